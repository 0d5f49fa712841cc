// Requests per second written by libribout to a RIB file: quadrics through the C API in each
// encoding, and a large mesh through the request API.
#include <ri.h>
#include "destination.h"
#include "param_list.h"
#include "rib_writer.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr int kRequestsPerStream = 200'000;

// A RIB file in a fresh temp folder, removed afterwards.
class TempRib {
  public:
    TempRib() {
        char pattern[] = "/tmp/ribout-bench-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        path_ = dir_ + "/bench.rib";
    }
    ~TempRib() {
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    const char* path() const { return path_.c_str(); }

  private:
    std::string dir_;
    std::string path_;
};

// Sphere, Cylinder, Cone and Disk in turn, with values that change like a real scene's.
void writeQuadrics(int count) {
    for (int i = 0; i < count; i += 4) {
        float f = static_cast<float>(i) * 1e-5f;
        RiSphere(0.3f + f, -0.3f, 0.3f, 360.0f, RI_NULL);
        RiCylinder(0.03f, -0.3f - f, -0.15f, 360.0f, RI_NULL);
        RiCone(0.075f, 0.045f + f, 360.0f, RI_NULL);
        RiDisk(-0.15f + f, 0.03f, 360.0f, RI_NULL);
    }
}

// One stream per iteration: open the file, a world block of quadrics, close it.
void BM_QuadricsToFile(benchmark::State& state) {
    TempRib file;
    for (auto _ : state) {
        RiBegin(file.path());
        RiWorldBegin();
        writeQuadrics(kRequestsPerStream);
        RiWorldEnd();
        RiEnd();
    }
    state.SetItemsProcessed(state.iterations() * kRequestsPerStream);
}
BENCHMARK(BM_QuadricsToFile)->Unit(benchmark::kMillisecond);

// The same quadrics in the binary encoding, and in each encoding gzip-compressed.
void quadricsInFormat(benchmark::State& state, const char* format, const char* compression) {
    TempRib file;
    RtString formatValue[] = {format};
    RtString compressionValue[] = {compression};
    for (auto _ : state) {
        RiBegin(file.path());
        RiOption("rib", "format", formatValue, "compression", compressionValue, RI_NULL);
        RiWorldBegin();
        writeQuadrics(kRequestsPerStream);
        RiWorldEnd();
        RiEnd();
    }
    state.SetItemsProcessed(state.iterations() * kRequestsPerStream);
}
void BM_BinaryQuadricsToFile(benchmark::State& state) { quadricsInFormat(state, "binary", "none"); }
BENCHMARK(BM_BinaryQuadricsToFile)->Unit(benchmark::kMillisecond);
void BM_GzipQuadricsToFile(benchmark::State& state) { quadricsInFormat(state, "ascii", "gzip"); }
BENCHMARK(BM_GzipQuadricsToFile)->Unit(benchmark::kMillisecond);
void BM_GzipBinaryQuadricsToFile(benchmark::State& state) {
    quadricsInFormat(state, "binary", "gzip");
}
BENCHMARK(BM_GzipBinaryQuadricsToFile)->Unit(benchmark::kMillisecond);

// One PointsPolygons request of a grid of 1 M triangles (501 x 1001 vertices), written through
// the request API: the mesh's arrays, not the calls, are what costs here.
void BM_MillionTrianglesToFile(benchmark::State& state) {
    constexpr int kColumns = 1001;
    constexpr int kRows = 501;
    std::vector<RtInt> counts;
    std::vector<RtInt> vertices;
    for (int row = 0; row + 1 < kRows; ++row) {
        for (int column = 0; column + 1 < kColumns; ++column) {
            const int corner = row * kColumns + column;
            for (int v : {corner, corner + 1, corner + kColumns, corner + 1, corner + kColumns + 1,
                          corner + kColumns}) {
                vertices.push_back(v);
            }
        }
    }
    counts.assign(vertices.size() / 3, 3);
    std::vector<RtFloat> points;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            points.insert(points.end(),
                          {static_cast<float>(column) * 0.001f, static_cast<float>(row) * 0.002f,
                           0.25f * static_cast<float>((row ^ column) & 7)});
        }
    }
    ribout::Param p{"P", "P", {}, points.data(), points.size()};
    p.declaration.storage = ribout::StorageClass::Vertex;
    p.declaration.type = ribout::ValueType::Point;
    const ribout::Arg args[] = {ribout::Arg::ints("nvertices", counts.data(), counts.size()),
                                ribout::Arg::ints("vertices", vertices.data(), vertices.size())};
    const ribout::Param params[] = {p};
    TempRib file;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        ribout::RibWriter writer(ribout::openDestination(file.path()));
        writer.setFormat(state.range(0) != 0 ? ribout::RibFormat::Binary
                                             : ribout::RibFormat::Ascii);
        writer.header();
        writer.request("PointsPolygons", args, params);
        writer.close();
        struct stat written {};
        ::stat(file.path(), &written);
        bytes = written.st_size;
    }
    // Triangles per second, and bytes of RIB per second (the binary stream is the smaller).
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(counts.size()));
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetLabel(state.range(0) != 0 ? "binary" : "ascii");
}
BENCHMARK(BM_MillionTrianglesToFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same with a parameter list on every request, which goes through the token dictionary.
void BM_QuadricsWithParametersToFile(benchmark::State& state) {
    TempRib file;
    RtFloat kd[] = {0.5f};
    for (auto _ : state) {
        RiBegin(file.path());
        RiWorldBegin();
        for (int i = 0; i < kRequestsPerStream; ++i) {
            RiSphere(0.3f + static_cast<float>(i) * 1e-5f, -0.3f, 0.3f, 360.0f, RI_KD, kd, RI_NULL);
        }
        RiWorldEnd();
        RiEnd();
    }
    state.SetItemsProcessed(state.iterations() * kRequestsPerStream);
}
BENCHMARK(BM_QuadricsWithParametersToFile)->Unit(benchmark::kMillisecond);

}  // namespace
