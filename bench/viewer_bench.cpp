// One pass of the viewer at 640x480 with 2 render threads, the camera turned a little further
// about the scene's centre each time, as a drag does: the level shown while moving (one sample
// per 2x2 pixels), then the finer ones. The drilled ball and the grid of 10000 balls.
// BM_Refining* draws the three passes of one camera, as the viewer does once the camera stops;
// BM_Paced* the passes of a drag at the block side the viewer's pace picks.

#include "app/camera_navigation.h"
#include "app/progressive_renderer.h"
#include "test_scenes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {

// The camera turned a little further about the scene's centre at each call, as a drag does.
class Drag {
  public:
    explicit Drag(const rgl::Scene& scene)
        : scene_(scene), centre_(rgl::orbitCentre(scene, scene.camera.cameraFromWorld)) {}
    rgl::CameraOptions next() {
        navigation_.beginDrag(rgl::Navigation::Drag::Orbit, 0, 0, scene_.camera, centre_);
        navigation_.dragTo(x_ = (x_ + 7) % 720, 3);
        return navigation_.view(scene_.camera, 640, 480);
    }

  private:
    const rgl::Scene& scene_;
    rgl::Vec3 centre_;
    rgl::Navigation navigation_;
    int x_ = 0;
};

rgl::RenderSettings twoThreads() {
    rgl::RenderSettings settings;
    settings.threads = 2;
    return settings;
}

void renderMoving(benchmark::State& state, const rgl::Scene& scene) {
    const auto level = rgl::Refinement(state.range(0));
    const rgl::RenderSettings settings = twoThreads();
    // As the viewer renders: one renderer per frame, kept from pass to pass.
    rgl::SceneRenderer renderer(scene);
    Drag drag(scene);
    for (auto _ : state) {
        rgl::Image image = rgl::renderPass(renderer, drag.next(), level, settings);
        benchmark::DoNotOptimize(image.rgba.data());
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MovingDrilledBall(benchmark::State& state) {
    static const rgl::Scene scene = rgl::test::drilledBallScene();
    renderMoving(state, scene);
}

void BM_MovingBallGrid10000(benchmark::State& state) {
    static const rgl::Scene scene = rgl::test::ballGridScene(10000);
    renderMoving(state, scene);
}

// The passes of a drag as the viewer draws them: each at the block side its MovingPace chose
// from the time of the one before. Reports the passes per second and the mean side.
void renderPaced(benchmark::State& state, const rgl::Scene& scene) {
    const rgl::RenderSettings settings = twoThreads();
    rgl::SceneRenderer renderer(scene);
    Drag drag(scene);
    rgl::MovingPace pace;
    double sides = 0;
    for (auto _ : state) {
        const rgl::CameraOptions view = drag.next();
        const int block = pace.block();
        const auto started = std::chrono::steady_clock::now();
        rgl::Image image = rgl::renderPass(renderer, view, rgl::Refinement::Blocks, settings, block);
        benchmark::DoNotOptimize(image.rgba.data());
        pace.passed(block, std::chrono::duration<double, std::milli>(
                               std::chrono::steady_clock::now() - started)
                               .count());
        sides += block;
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["block"] = sides / double(std::max<std::int64_t>(1, state.iterations()));
}

void BM_PacedDrilledBall(benchmark::State& state) {
    static const rgl::Scene scene = rgl::test::drilledBallScene();
    renderPaced(state, scene);
}
BENCHMARK(BM_PacedDrilledBall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PacedBallGrid10000(benchmark::State& state) {
    static const rgl::Scene scene = rgl::test::ballGridScene(10000);
    renderPaced(state, scene);
}
BENCHMARK(BM_PacedBallGrid10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void refining(benchmark::State& state, const rgl::Scene& scene) {
    const rgl::RenderSettings settings = twoThreads();
    rgl::SceneRenderer renderer(scene);
    Drag drag(scene);
    for (auto _ : state) {
        const rgl::CameraOptions view = drag.next();
        for (rgl::Refinement level :
             {rgl::Refinement::Blocks, rgl::Refinement::Pixels, rgl::Refinement::Full}) {
            rgl::Image image = rgl::renderPass(renderer, view, level, settings);
            benchmark::DoNotOptimize(image.rgba.data());
        }
    }
}

void BM_RefiningBallGrid10000(benchmark::State& state) {
    static const rgl::Scene scene = rgl::test::ballGridScene(10000);
    refining(state, scene);
}
BENCHMARK(BM_RefiningBallGrid10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// 0: Blocks (while moving), 1: Pixels, 2: Full.
BENCHMARK(BM_MovingDrilledBall)
    ->ArgName("level")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MovingBallGrid10000)
    ->ArgName("level")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
