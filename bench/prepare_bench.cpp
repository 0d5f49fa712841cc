// What a frame costs between WorldEnd and its first traced ray, on the N-ball grid that
// ball-grid writes (read once, outside the timing): the camera-free preparation of the solid
// trees, the whole tree for the frame's camera with the tracer over its roots, and the tree
// seen again from another camera, as the viewer does. "threads" 0 is every hardware thread.

#include "render/camera.h"
#include "render/solid_tree.h"
#include "render/thread_pool.h"
#include "render/tracer.h"
#include "scene/scene_loader.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

extern char** environ;

namespace {

namespace fs = std::filesystem;

class QuietDiagnostics : public rgl::Diagnostics {};

// The grid of n balls, loaded; ball-grid runs once per size.
const rgl::Scene& grid(long n) {
    static std::map<long, std::unique_ptr<rgl::Scene>> scenes;
    std::unique_ptr<rgl::Scene>& scene = scenes[n];
    if (scene) return *scene;
    const fs::path rib =
        fs::temp_directory_path() /
        ("db-prepare-bench-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".rib");
    std::string program = DB_BALL_GRID, count = std::to_string(n), file = rib.string();
    char* argv[] = {program.data(), count.data(), file.data(), nullptr};
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("ball-grid could not write " + file);
    QuietDiagnostics diagnostics;
    rgl::SceneLoader loader(diagnostics);
    {
        std::ifstream in(rib, std::ios::binary);
        loader.read(in, file);
    }
    fs::remove(rib);
    std::vector<rgl::Scene> frames = loader.finish();
    if (frames.empty()) throw std::runtime_error(file + " holds no frame");
    scene = std::make_unique<rgl::Scene>(std::move(frames.front()));
    return *scene;
}

unsigned threadsOf(const benchmark::State& state) {
    return state.range(1) > 0 ? unsigned(state.range(1))
                              : rgl::availableCores();
}

// The part no camera changes: the scene checked, the trees flattened, the shapes prepared.
void BM_PreparedScene(benchmark::State& state) {
    const rgl::Scene& scene = grid(state.range(0));
    for (auto _ : state) {
        rgl::PreparedScene prepared(scene);
        benchmark::DoNotOptimize(&prepared);
    }
    state.counters["primitives"] = double(scene.primitives.size());
    state.counters["placements"] = double(scene.placements.size());
    state.counters["nodes"] = double(scene.nodes.size());
}

// Everything a plain frame makes before its first ray, as the renderer makes it.
void BM_PrepareFrame(benchmark::State& state) {
    const rgl::Scene& scene = grid(state.range(0));
    const rgl::Camera camera(scene.camera);
    const unsigned threads = threadsOf(state);
    for (auto _ : state) {
        rgl::SolidTree tree(scene, camera, /*accelerate=*/true, threads);
        if (tree.holdsMeshes()) state.SkipWithError("the grid holds no mesh");
        rgl::Tracer tracer(tree, camera, nullptr, threads);
        benchmark::DoNotOptimize(&tracer);
    }
    state.counters["primitives"] = double(scene.primitives.size());
}

// The same tree seen from another camera, in the memory it has.
void BM_Reproject(benchmark::State& state) {
    const rgl::Scene& scene = grid(state.range(0));
    rgl::CameraOptions moved = scene.camera;
    moved.cameraFromWorld = moved.cameraFromWorld * rgl::Matrix4::translate({0.01f, 0, 0});
    const rgl::Camera first(scene.camera), second(moved);
    const unsigned threads = threadsOf(state);
    rgl::SolidTree tree(std::make_shared<const rgl::PreparedScene>(scene), first, true, threads);
    bool flip = false;
    for (auto _ : state) {
        tree.reproject((flip = !flip) ? second : first, threads);
        benchmark::DoNotOptimize(&tree);
    }
}

void gridSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"balls", "threads"});
    for (long n : {1000, 10000})
        for (long t : {0, 2, 1}) b->Args({n, t});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_PreparedScene)->Apply([](benchmark::internal::Benchmark* b) {
    b->ArgNames({"balls"})->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
});
BENCHMARK(BM_PrepareFrame)->Apply(gridSizes);
BENCHMARK(BM_Reproject)->Apply(gridSizes);

}  // namespace
