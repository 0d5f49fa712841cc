// Reading speed of RIB made of quadric requests: a grid of drilled balls, each in its own
// attribute block, as a scene grows. Reports bytes per second of RIB read.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "parse/lexer.h"
#include "parse/parser.h"
#include "scene/scene_loader.h"

namespace {

std::string ballGrid(int balls) {
    std::ostringstream rib;
    rib << "##RenderMan RIB-Structure 1.1\nversion 3.03\n"
           "Projection \"perspective\" \"fov\" [40]\nLightSource \"distantlight\" 1\n"
           "Translate 0 0 20\nWorldBegin\nSurface \"plastic\" \"Kd\" [0.7]\n";
    for (int i = 0; i < balls; ++i) {
        rib << "AttributeBegin\nTranslate " << (i % 100) * 0.7 - 35 << ' ' << (i / 100) * 0.7 - 35
            << " 0\nRotate " << i * 7 % 360 << " 0 1 0\n"
            << "SolidBegin \"difference\"\nAttributeBegin\nSolidBegin \"primitive\"\n"
               "Color [0.2 0.5 0.9]\nSphere 0.3 -0.3 0.3 360\nSolidEnd\nAttributeEnd\n"
               "SolidBegin \"union\"\nColor [1 1 0.9]\nRotate 170 1 0 0\n";
        for (int h = 0; h < 3; ++h) {
            if (h == 1) rib << "SolidBegin \"union\"\nRotate 30 -1 1 0\n";
            if (h == 2) rib << "Rotate 30 1 0 0\n";
            rib << "SolidBegin \"union\"\nSolidBegin \"primitive\"\n"
                   "Cylinder 0.03 -0.3 -0.15 360\nDisk -0.15 0.03 360\nDisk -0.3 0.03 360\n"
                   "SolidEnd\nTranslate 0 0 -0.315\nSolidBegin \"primitive\"\n"
                   "Cone 0.075 0.045 360\nDisk 0 0.045 360\nSolidEnd\nSolidEnd\n";
        }
        rib << "SolidEnd\nSolidEnd\nSolidEnd\nAttributeEnd\n";
    }
    rib << "WorldEnd\n";
    return rib.str();
}

class NullDiagnostics : public rgl::Diagnostics {};

// The lexer and parser only, into a handler that does nothing.
void BM_ParseRib(benchmark::State& state) {
    const std::string rib = ballGrid(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::istringstream in(rib);
        NullDiagnostics diag;
        rgl::RequestHandler handler;
        rgl::Parser parser(diag);
        rgl::Lexer lexer(in, "bench.rib");
        parser.parse(lexer, handler);
        benchmark::DoNotOptimize(diag.errorCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rib.size()));
    state.counters["rib_bytes"] = static_cast<double>(rib.size());
}

// The whole loader: parse, graphics state and the Scene in camera space.
void BM_LoadRib(benchmark::State& state) {
    const std::string rib = ballGrid(static_cast<int>(state.range(0)));
    std::size_t primitives = 0;
    for (auto _ : state) {
        std::istringstream in(rib);
        NullDiagnostics diag;
        rgl::SceneLoader loader(diag);
        loader.read(in, "bench.rib");
        const auto scenes = loader.finish();
        primitives = scenes.empty() ? 0 : scenes[0].primitives.size();
        benchmark::DoNotOptimize(primitives);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rib.size()));
    state.counters["rib_bytes"] = static_cast<double>(rib.size());
    state.counters["primitives"] = static_cast<double>(primitives);
}

BENCHMARK(BM_ParseRib)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRib)->Arg(1)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
