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
    if (!fs::exists("/usr/bin/povray")) {
        state.SkipWithError("povray missing");
        return;
    }
    const std::string png = (workDir() / "ball-pov.png").string();
    for (auto _ : state)
        if (!run({"/usr/bin/povray", "-D", "-GA", "+W640", "+H480", "+A0.0", "+AM1", "+R2",
                  std::string("+I") + DB_BALL_POV, "+O" + png},
                 {}, true)
                 .ok)
            state.SkipWithError("povray failed");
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
// an object and instanced at each place), rgl's whole run to a PNG, and rgl's own peak.
void rglBallGridToPng(benchmark::State& state, bool instanced) {
    const long n = state.range(0);
    const fs::path rib =
        workDir() / ((instanced ? "instanced-grid-" : "grid-") + std::to_string(n) + ".rib");
    std::vector<std::string> make = {DB_BALL_GRID, std::to_string(n), rib.string()};
    if (instanced) make.push_back("--instanced");
    if (!fs::exists(rib) && !run(make, {}).ok) {
        state.SkipWithError("ball-grid failed");
        return;
    }
    const std::string png = (workDir() / "grid.png").string();
    RunResult last;
    for (auto _ : state) {
        last = run({kBin + "/rgl", "-o", png, rib.string()}, {});
        if (!last.ok) state.SkipWithError("rgl failed");
    }
    state.counters["maxrss_mb"] = double(last.ownRssKb) / 1024.0;
    state.counters["rib_mb"] = double(fs::file_size(rib)) / 1e6;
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

// The mesh scenes of mesh-scene: a torus of a million triangles, one of 100,000 subdivision
// quads, and 10,000 instances of a 1,000-triangle torus; 640x480 with 2x2 samples.
const char* const kMeshKinds[] = {"triangles", "subdivision", "instances"};
const long kMeshSizes[] = {1000000, 100000, 10000};

fs::path meshScene(long kind, bool withPov) {
    const fs::path rib = workDir() / (std::string(kMeshKinds[kind]) + ".rib");
    const fs::path pov = workDir() / (std::string(kMeshKinds[kind]) + ".pov");
    if (fs::exists(rib) && (!withPov || fs::exists(pov))) return rib;
    std::vector<std::string> args = {DB_MESH_SCENE, kMeshKinds[kind],
                                     std::to_string(kMeshSizes[kind]), rib.string()};
    if (withPov) args.push_back(pov.string());
    return run(args, {}).ok ? rib : fs::path();
}

void BM_RglMeshToPng(benchmark::State& state) {
    const fs::path rib = meshScene(state.range(0), false);
    if (rib.empty()) {
        state.SkipWithError("mesh-scene failed");
        return;
    }
    const std::string png = (workDir() / "mesh.png").string();
    RunResult last;
    for (auto _ : state) {
        last = run({kBin + "/rgl", "-o", png, rib.string()}, {});
        if (!last.ok) state.SkipWithError("rgl failed");
    }
    state.SetLabel(kMeshKinds[state.range(0)]);
    state.counters["maxrss_mb"] = double(last.ownRssKb) / 1024.0;
    state.counters["rib_mb"] = double(fs::file_size(rib)) / 1e6;
}
BENCHMARK(BM_RglMeshToPng)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same million triangles drawn by POV-Ray (mesh2, 2x2 samples in every pixel), when it is
// installed: the figure the mesh timing is compared with.
void BM_PovrayMeshToPng(benchmark::State& state) {
    const fs::path rib = meshScene(0, true);
    const fs::path pov = workDir() / "triangles.pov";
    if (rib.empty() || !fs::exists("/usr/bin/povray")) {
        state.SkipWithError("povray or mesh-scene missing");
        return;
    }
    const std::string png = (workDir() / "mesh-pov.png").string();
    for (auto _ : state)
        if (!run({"/usr/bin/povray", "-D", "-GA", "+W640", "+H480", "+A0.0", "+AM1", "+R2",
                  "+I" + pov.string(), "+O" + png},
                 {}, true)
                 .ok)
            state.SkipWithError("povray failed");
}
BENCHMARK(BM_PovrayMeshToPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same grid with the ball defined once as a retained object and instanced at each place.
void BM_RglInstancedGridToPng(benchmark::State& state) { rglBallGridToPng(state, true); }
BENCHMARK(BM_RglInstancedGridToPng)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
