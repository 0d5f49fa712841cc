// Render time at 640x480 with 2x2 samples, Gaussian 2x2, constant shading: the drilled ball
// with every thread and with one, without acceleration for scale, and grids of N balls.

#include "render/renderer.h"
#include "test_scenes.h"

#include <benchmark/benchmark.h>

namespace {

void renderScene(benchmark::State& state, const rgl::Scene& scene, rgl::RenderSettings settings) {
    for (auto _ : state) {
        rgl::Image image = rgl::render(scene, settings);
        benchmark::DoNotOptimize(image.rgba.data());
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(scene.camera.xResolution) * scene.camera.yResolution,
                           benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DrilledBall(benchmark::State& state) {
    rgl::RenderSettings settings;
    settings.threads = unsigned(state.range(0));  // 0: every hardware thread
    renderScene(state, rgl::test::drilledBallScene(), settings);
}
BENCHMARK(BM_DrilledBall)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DrilledBallMatte(benchmark::State& state) {
    renderScene(state, rgl::test::drilledBallScene(rgl::SurfaceKind::Matte), {});
}
BENCHMARK(BM_DrilledBallMatte)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrilledBallUnaccelerated(benchmark::State& state) {
    rgl::RenderSettings settings;
    settings.accelerate = false;
    renderScene(state, rgl::test::drilledBallScene(), settings);
}
BENCHMARK(BM_DrilledBallUnaccelerated)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BallGrid(benchmark::State& state) {
    const rgl::Scene scene = rgl::test::ballGridScene(int(state.range(0)));
    renderScene(state, scene, {});
    state.counters["quadrics"] = double(scene.primitives.size());
}
BENCHMARK(BM_BallGrid)
    ->ArgName("balls")
    ->RangeMultiplier(10)
    ->Range(1, 10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
