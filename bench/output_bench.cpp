// The PNG of a 640x480 frame, from the finished image to the closed file: the drilled ball
// (flat colours with soft edges) and an empty frame (every pixel transparent black).

#include "output/png_writer.h"
#include "render/renderer.h"
#include "test_scenes.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

void writeFrame(benchmark::State& state, const rgl::Image& image) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("db-output-bench-" + std::to_string(getpid()) + ".png"))
                                 .string();
    std::string error;
    for (auto _ : state)
        if (!rgl::writePng(image, path, error)) state.SkipWithError(error.c_str());
    state.counters["file_kb"] = double(std::filesystem::file_size(path)) / 1e3;
    std::remove(path.c_str());
}

void BM_WritePngDrilledBall(benchmark::State& state) {
    writeFrame(state, rgl::render(rgl::test::drilledBallScene(), {}));
}
BENCHMARK(BM_WritePngDrilledBall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WritePngEmpty(benchmark::State& state) { writeFrame(state, rgl::Image(640, 480)); }
BENCHMARK(BM_WritePngEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
