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

namespace {

// The drilled ball through the camera effects: a lens (f/4, 0.1 units, focused 1 unit away),
// the ball turning 20 degrees about the world's y axis while the shutter is open, and the
// imager alone, which is what taking the effects path costs by itself.
void BM_DrilledBallCameraEffects(benchmark::State& state) {
    rgl::Scene scene = rgl::test::drilledBallScene();
    switch (state.range(0)) {
        case 0:
            scene.camera.fStop = 4, scene.camera.focalLength = 0.1f, scene.camera.focalDistance = 1;
            break;
        case 1:
            scene.camera.shutterOpen = 0, scene.camera.shutterClose = 1;
            for (std::uint32_t i = 0; i < scene.placements.size(); ++i) {
                rgl::MotionPath path;
                path.factors.push_back(
                    {rgl::MotionKind::Fixed, scene.placements[i].worldFromObject, {}, {}});
                path.factors.push_back({rgl::MotionKind::Rotate,
                                        rgl::Matrix4::identity(),
                                        {0, 1},
                                        {0, 0, 1, 0, 20, 0, 1, 0}});
                scene.movingPlacements.push_back({i, std::move(path)});
            }
            break;
        default:
            scene.camera.imagerBackground = rgl::Color{0, 0, 0};
            break;
    }
    renderScene(state, scene, {});
}
BENCHMARK(BM_DrilledBallCameraEffects)
    ->ArgName("lens_motion_imager")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
