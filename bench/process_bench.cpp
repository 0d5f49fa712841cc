// Whole-process times: drilled-ball through its pipe to rgl, and rgl reading an N-ball grid
// from a file, each from process start to written PNG. Also reports the peak resident size
// of the rgl process (maxrss_mb).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
};

// Runs argv with extra environment entries and waits for it and everything it started.
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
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
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return {};
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0,
            std::max(usage.ru_maxrss, children.ru_maxrss)};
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

void BM_RglBallGridToPng(benchmark::State& state) {
    const long n = state.range(0);
    const fs::path rib = workDir() / ("grid-" + std::to_string(n) + ".rib");
    if (!fs::exists(rib) && !run({DB_BALL_GRID, std::to_string(n), rib.string()}, {}).ok) {
        state.SkipWithError("ball-grid failed");
        return;
    }
    const std::string png = (workDir() / "grid.png").string();
    RunResult last;
    for (auto _ : state) {
        last = run({kBin + "/rgl", "-o", png, rib.string()}, {});
        if (!last.ok) state.SkipWithError("rgl failed");
    }
    state.counters["maxrss_mb"] = double(last.maxRssKb) / 1024.0;
    state.counters["rib_mb"] = double(fs::file_size(rib)) / 1e6;
}
BENCHMARK(BM_RglBallGridToPng)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same grid with the ball defined once as a retained object and instanced at each place.
void BM_RglInstancedGridToPng(benchmark::State& state) {
    const long n = state.range(0);
    const fs::path rib = workDir() / ("instanced-grid-" + std::to_string(n) + ".rib");
    if (!fs::exists(rib) &&
        !run({DB_BALL_GRID, std::to_string(n), rib.string(), "--instanced"}, {}).ok) {
        state.SkipWithError("ball-grid failed");
        return;
    }
    const std::string png = (workDir() / "grid.png").string();
    RunResult last;
    for (auto _ : state) {
        last = run({kBin + "/rgl", "-o", png, rib.string()}, {});
        if (!last.ok) state.SkipWithError("rgl failed");
    }
    state.counters["maxrss_mb"] = double(last.maxRssKb) / 1024.0;
    state.counters["rib_mb"] = double(fs::file_size(rib)) / 1e6;
}
BENCHMARK(BM_RglInstancedGridToPng)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
