// Quadric requests per second written by libribout to a RIB file.
#include <ri.h>

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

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
