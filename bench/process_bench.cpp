// Whole-process times: drilled-ball through its pipe to rgl, and rgl reading an N-ball grid
// from a file, each from process start to written PNG. Also reports the peak resident size
// of the rgl process (maxrss_mb).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path& workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("db-process-bench-" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

struct RunResult {
    bool ok = false;
    long maxRssKb = 0;  // of the largest child: rgl
    long ownRssKb = 0;  // of the program run itself
};

// Runs argv with extra environment entries and waits for it and everything it started.
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
              bool quiet = false) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp, args;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (auto& s : argvCopy) args.push_back(s.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {  // a chatty program's progress would bury the figures
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0,
            std::max(usage.ru_maxrss, children.ru_maxrss), usage.ru_maxrss};
}

const std::string kBin = DB_BIN_DIR;

// rgl's whole run on the scene to a PNG in the work folder, each run timed; reports rgl's own
// peak and the stream's size. An empty path is a generator that failed.
void timeRgl(benchmark::State& state, const fs::path& rib, const std::string& png) {
    if (rib.empty()) {
        state.SkipWithError("the scene's generator failed");
        return;
    }
    const std::string out = (workDir() / png).string();
    RunResult last;
    for (auto _ : state) {
        last = run({kBin + "/rgl", "-o", out, rib.string()}, {});
        if (!last.ok) state.SkipWithError("rgl failed");
    }
    state.counters["maxrss_mb"] = double(last.ownRssKb) / 1024.0;
    state.counters["rib_mb"] = double(fs::file_size(rib)) / 1e6;
}

// POV-Ray's run on the same frame written as a POV-Ray scene, when it is installed: 640x480,
// every pixel sampled 2x2 as rgl's default PixelSamples does; reports POV-Ray's own peak.
void timePovray(benchmark::State& state, const fs::path& pov, const std::string& png) {
    if (pov.empty() || !fs::exists(pov) || !fs::exists("/usr/bin/povray")) {
        state.SkipWithError("povray or the scene missing");
        return;
    }
    const std::string out = (workDir() / png).string();
    RunResult last;
    for (auto _ : state) {
        last = run({"/usr/bin/povray", "-D", "-GA", "+W640", "+H480", "+A0.0", "+AM1", "+R2",
                    "+I" + pov.string(), "+O" + out},
                   {}, true);
        if (!last.ok) state.SkipWithError("povray failed");
    }
    state.counters["maxrss_mb"] = double(last.ownRssKb) / 1024.0;
}

// The RIB file a generator writes for its arguments, under the stem, with the POV-Ray scene
// beside it when withPov; both kept for later runs. Empty when the generator failed.
fs::path generated(const std::string& stem, std::vector<std::string> args, bool withPov) {
    const fs::path rib = workDir() / (stem + ".rib"), pov = workDir() / (stem + ".pov");
    if (fs::exists(rib) && (!withPov || fs::exists(pov))) return rib;
    args.push_back(rib.string());
    if (withPov) args.push_back(pov.string());
    return run(args, {}).ok ? rib : fs::path();
}

fs::path povBeside(const fs::path& rib) {
    return rib.empty() ? rib : fs::path(rib).replace_extension(".pov");
}

void BM_DrilledBallToPng(benchmark::State& state) {
    const std::string png = (workDir() / "ball.png").string();
    const char* path = std::getenv("PATH");
    const std::vector<std::string> env = {"RGL_OUTPUT=" + png,
                                          "PATH=" + kBin + ":" + (path ? path : "/usr/bin")};
    for (auto _ : state)
        if (!run({kBin + "/drilled-ball"}, env).ok) state.SkipWithError("drilled-ball failed");
}
BENCHMARK(BM_DrilledBallToPng)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same ball drawn by POV-Ray from bench/drilled_ball.pov (the same camera, solids and flat
// colours, 2x2 samples in every pixel), when it is installed: the figure the drilled ball's
// whole run is compared with.
void BM_PovrayDrilledBallToPng(benchmark::State& state) {
    timePovray(state, DB_BALL_POV, "ball-pov.png");
}
BENCHMARK(BM_PovrayDrilledBallToPng)->Unit(benchmark::kMillisecond)->UseRealTime();

// An empty world at 640x480 and at 1x1, rgl's whole run to a PNG: what a frame costs beyond
// start-up when there is nothing to draw (the buffer, the empty tiles, the PNG).
void BM_RglEmptyWorldToPng(benchmark::State& state) {
    const long side = state.range(0);
    const fs::path rib = workDir() / ("empty-" + std::to_string(side) + ".rib");
    if (!fs::exists(rib)) {
        std::FILE* out = std::fopen(rib.c_str(), "w");
        if (out == nullptr) {
            state.SkipWithError("cannot write the empty world");
            return;
        }
        const long height = side == 1 ? 1 : side * 3 / 4;
        std::fprintf(out, "Format %ld %ld 1\nWorldBegin\nWorldEnd\n", side, height);
        std::fclose(out);
    }
    const std::string png = (workDir() / "empty.png").string();
    for (auto _ : state)
        if (!run({kBin + "/rgl", "-o", png, rib.string()}, {}).ok)
            state.SkipWithError("rgl failed");
}
BENCHMARK(BM_RglEmptyWorldToPng)
    ->ArgName("width")
    ->Arg(1)
    ->Arg(640)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The N-ball grid of ball-grid (the balls written out, or with --instanced one ball defined as
// an object and instanced at each place), and the same frame as a POV-Ray scene beside it;
// empty when ball-grid failed.
fs::path ballGrid(long n, bool instanced) {
    // ball-grid takes its flag between the two files, so it is called here, not by generated.
    const std::string stem = (instanced ? "instanced-grid-" : "grid-") + std::to_string(n);
    const fs::path rib = workDir() / (stem + ".rib"), pov = workDir() / (stem + ".pov");
    if (fs::exists(rib) && fs::exists(pov)) return rib;
    std::vector<std::string> make = {DB_BALL_GRID, std::to_string(n), rib.string()};
    if (instanced) make.push_back("--instanced");
    make.push_back(pov.string());
    return run(make, {}).ok ? rib : fs::path();
}

// rgl's whole run on a ball grid to a PNG, and rgl's own peak.
void rglBallGridToPng(benchmark::State& state, bool instanced) {
    timeRgl(state, ballGrid(state.range(0), instanced), "grid.png");
}

void BM_RglBallGridToPng(benchmark::State& state) { rglBallGridToPng(state, false); }
BENCHMARK(BM_RglBallGridToPng)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same grid drawn by POV-Ray, when it is installed: the same quadrics and CSG, the same
// frame at 640x480, every pixel sampled 2x2 as rgl's default PixelSamples does.
void BM_PovrayBallGridToPng(benchmark::State& state) {
    timePovray(state, povBeside(ballGrid(state.range(0), false)), "grid-pov.png");
}
BENCHMARK(BM_PovrayBallGridToPng)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// A flipbook: 100 frames of a drilled sphere turning, at 320x240, each written to its own PNG
// (-o with a frame number) as it arrives.
void BM_RglHundredFrames(benchmark::State& state) {
    const fs::path rib = workDir() / "flipbook.rib";
    if (!fs::exists(rib)) {
        std::string text;
        for (int f = 1; f <= 100; ++f) {
            text += "FrameBegin " + std::to_string(f) +
                    "\nFormat 320 240 1\nProjection \"perspective\"\nTranslate 0 0 1\n"
                    "Rotate " + std::to_string(3.6 * f) + " 0 1 0\n"
                    "WorldBegin\nLightSource \"distantlight\" 1\nSurface \"plastic\"\n"
                    "SolidBegin \"difference\"\nSolidBegin \"primitive\"\nSphere 0.3 -0.3 0.3 "
                    "360\nSolidEnd\nSolidBegin \"primitive\"\nCylinder 0.1 -0.4 0.4 360\n"
                    "Disk 0.4 0.1 360\nDisk -0.4 0.1 -360\nSolidEnd\nSolidEnd\nWorldEnd\nFrameEnd\n";
        }
        FILE* out = std::fopen(rib.c_str(), "w");
        if (out == nullptr) {
            state.SkipWithError("cannot write the flipbook");
            return;
        }
        std::fputs(text.c_str(), out);
        std::fclose(out);
    }
    const std::string pattern = (workDir() / "flip.%03d.png").string();
    for (auto _ : state)
        if (!run({kBin + "/rgl", "-o", pattern, rib.string()}, {}).ok)
            state.SkipWithError("rgl failed");
    state.counters["frames_per_s"] =
        benchmark::Counter(100.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RglHundredFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mesh scenes of mesh-scene, each at three sizes: tori of 10,000 to 1,000,000 triangles
// and of 1,000 to 100,000 subdivision quads (near the most one request may hold), and 100 to
// 10,000 instances of a 1,000-triangle torus; 640x480 with 2x2 samples. Each is drawn by rgl
// and, when it is installed, by POV-Ray from the same triangles (the subdivision mesh's
// control faces cut in two), each reporting its own peak resident size.
const char* const kMeshKinds[] = {"triangles", "subdivision", "instances"};
const long kMeshSizes[][3] = {{10000, 100000, 1000000}, {1000, 10000, 100000}, {100, 1000, 10000}};

void meshSizes(benchmark::internal::Benchmark* b) {
    for (long kind = 0; kind < 3; ++kind)
        for (long n : kMeshSizes[kind]) b->Args({kind, n});
}

// The RIB file (and with withPov the POV-Ray scene beside it) of kind at size n.
fs::path meshScene(long kind, long n, bool withPov) {
    return generated(std::string(kMeshKinds[kind]) + "-" + std::to_string(n),
                     {DB_MESH_SCENE, kMeshKinds[kind], std::to_string(n)}, withPov);
}

void BM_RglMeshToPng(benchmark::State& state) {
    timeRgl(state, meshScene(state.range(0), state.range(1), false), "mesh.png");
    state.SetLabel(kMeshKinds[state.range(0)]);
}
BENCHMARK(BM_RglMeshToPng)->Apply(meshSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same scenes drawn by POV-Ray (mesh2, 2x2 samples in every pixel), when it is installed:
// the figures rgl's are compared with.
void BM_PovrayMeshToPng(benchmark::State& state) {
    timePovray(state, povBeside(meshScene(state.range(0), state.range(1), true)),
               "mesh-pov.png");
    state.SetLabel(kMeshKinds[state.range(0)]);
}
BENCHMARK(BM_PovrayMeshToPng)
    ->Apply(meshSizes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The curve scenes of curve-scene: a head of 100,000 hairs (cubic B-splines whose width
// tapers) and a cloud of a million points; 640x480 with 2x2 samples.
const char* const kCurveKinds[] = {"hair", "points"};
const long kCurveSizes[] = {100000, 1000000};

fs::path curveScene(long kind, long n, bool withPov) {
    return generated(std::string(kCurveKinds[kind]) + "-" + std::to_string(n),
                     {DB_CURVE_SCENE, kCurveKinds[kind], std::to_string(n)}, withPov);
}

// Arguments: the kind, and the count (0: the full one).
void BM_RglCurvesToPng(benchmark::State& state) {
    const long kind = state.range(0);
    const long n = state.range(1) ? state.range(1) : kCurveSizes[kind];
    timeRgl(state, curveScene(kind, n, false), "curves.png");
    state.SetLabel(std::string(kCurveKinds[kind]) + " " + std::to_string(n));
}
// POV-Ray's sphere sweeps are slow to trace: its comparison takes 2,000 hairs, rgl's as well.
BENCHMARK(BM_RglCurvesToPng)
    ->Args({0, 0})
    ->Args({0, 2000})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same scenes drawn by POV-Ray (2x2 samples in every pixel), when it is installed.
void BM_PovrayCurvesToPng(benchmark::State& state) {
    const long kind = state.range(0);
    const long n = state.range(1) ? state.range(1) : kCurveSizes[kind];
    timePovray(state, povBeside(curveScene(kind, n, true)), "curves-pov.png");
    state.SetLabel(std::string(kCurveKinds[kind]) + " " + std::to_string(n));
}
BENCHMARK(BM_PovrayCurvesToPng)
    ->Args({0, 2000})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The NURBS torus of patch-scene: one NuPatch of 10,000 bicubic patches, cut for the frame and
// drawn at 640x480 with 2x2 samples; and the same patches drawn by POV-Ray as bicubic_patch
// objects (2x2 samples in every pixel), when it is installed.
fs::path patchScene(bool withPov) {
    return generated("nurbs", {DB_PATCH_SCENE, "10000"}, withPov);
}

void BM_RglNurbsToPng(benchmark::State& state) {
    timeRgl(state, patchScene(false), "nurbs.png");
}
BENCHMARK(BM_RglNurbsToPng)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PovrayNurbsToPng(benchmark::State& state) {
    timePovray(state, povBeside(patchScene(true)), "nurbs-pov.png");
}
BENCHMARK(BM_PovrayNurbsToPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same grid with the ball defined once as a retained object and instanced at each place.
void BM_RglInstancedGridToPng(benchmark::State& state) { rglBallGridToPng(state, true); }
BENCHMARK(BM_RglInstancedGridToPng)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
