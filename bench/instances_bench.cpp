// Reading N places of one drilled ball (16 quadrics) into a scene: as N instances of one
// retained object, and as the same geometry written out N times. Counters: the scene's memory
// (what its arrays and the definitions it holds use) in all and per place.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "parse/diagnostics.h"
#include "scene/scene_loader.h"

namespace {

// The ball is a sphere minus a union of solids. The union holds three shafts, each a cylinder 4
// long from z = -2 with a disk on each end, turned about x, y and none, plus two capped cones at z
// = 0.9 and -0.9.
const std::string kBall =
    "SolidBegin \"difference\"\n"
    "SolidBegin \"primitive\" Sphere 1 -1 1 360 SolidEnd\n"
    "SolidBegin \"union\"\n"
    "SolidBegin \"primitive\" Translate 0 0 -2 Cylinder 0.3 0 4 360 Disk 0 0.3 -360 "
    "Disk 4 0.3 360 SolidEnd\n"
    "SolidBegin \"primitive\" Rotate 90 1 0 0 Translate 0 0 -2 Cylinder 0.3 0 4 360 "
    "Disk 0 0.3 -360 Disk 4 0.3 360 SolidEnd\n"
    "SolidBegin \"primitive\" Rotate 90 0 1 0 Translate 0 0 -2 Cylinder 0.3 0 4 360 "
    "Disk 0 0.3 -360 Disk 4 0.3 360 SolidEnd\n"
    "SolidBegin \"primitive\" Translate 0 0 0.9 Cone 0.2 0.5 360 Disk 0 0.5 -360 SolidEnd\n"
    "SolidBegin \"primitive\" Translate 0 0 -0.9 Cone -0.2 0.5 360 Disk 0 0.5 360 SolidEnd\n"
    "SolidEnd\nSolidEnd\n";

// Places fill rows of 100, at x = i % 100 - 50 and y = i / 100 - 50, each turned by i*37 mod 360
// degrees about y. For example, i = 250 goes to (0, -48) and turns 250 degrees.
std::string grid(long n, bool instanced) {
    std::string rib = "Projection \"perspective\"\nTranslate 0 0 100\nWorldBegin\n";
    // Only the instanced grid defines object 1, once before the places, and each place then names
    // it instead of repeating kBall.
    if (instanced) rib += "ObjectBegin 1\n" + kBall + "ObjectEnd\n";
    for (long i = 0; i < n; ++i) {
        rib += "AttributeBegin\nTranslate " + std::to_string(i % 100 - 50) + " " +
               std::to_string(i / 100 - 50) + " 0\nRotate " + std::to_string(i * 37 % 360) +
               " 0 1 0\n";
        rib += instanced ? "ObjectInstance 1\n" : kBall;
        rib += "AttributeEnd\n";
    }
    return rib + "WorldEnd\n";
}

template <class T>
std::size_t bytes(const std::vector<T>& v) {
    // This counts size, not capacity, so spare capacity from growth is left out.
    return v.size() * sizeof(T);  // reserved pages never touched take no memory
}

// It recurses into every definition the scene holds, so the memory of a retained object counts
// once per definition, not once per instance.
std::size_t sceneBytes(const rgl::Scene& s) {
    std::size_t total = bytes(s.attributes) + bytes(s.placements) + bytes(s.primitives) +
                        bytes(s.shapes) + bytes(s.nodes) + bytes(s.children) + bytes(s.roots) + bytes(s.definitions) +
                        bytes(s.instances);
    for (const auto& d : s.definitions) total += sceneBytes(*d);
    return total;
}

void load(benchmark::State& state, bool instanced) {
    const long n = state.range(0);
    const std::string rib = grid(n, instanced);
    std::size_t memory = 0;
    // A fresh loader and diagnostics are made each iteration, so the timing covers both parsing
    // and finish with no state carried over.
    for (auto _ : state) {
        rgl::Diagnostics diag;
        rgl::SceneLoader loader(diag);
        std::istringstream in(rib);
        loader.read(in, "grid.rib");
        std::vector<rgl::Scene> frames = loader.finish();
        // The run is skipped if there is any parse error or anything other than exactly one frame.
        if (diag.errorCount() != 0 || frames.size() != 1) {
            state.SkipWithError("the grid did not load");
            return;
        }
        memory = sceneBytes(frames[0]);
        benchmark::DoNotOptimize(frames);
    }
    // The memory figure comes from the last iteration's scene, and dividing by 2^20 gives
    // mebibytes.
    state.counters["scene_mb"] = double(memory) / (1 << 20);
    state.counters["bytes_per_place"] = double(memory) / double(n);
}

void BM_LoadInstances(benchmark::State& state) { load(state, true); }
void BM_LoadInline(benchmark::State& state) { load(state, false); }

BENCHMARK(BM_LoadInstances)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadInline)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

}  // namespace
