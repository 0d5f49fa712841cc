/*
 * Starts a test's helper program with fork and execve and returns a ChildProcess that owns its pid
 * and, when asked, the read end of a pipe on its stdout. start resolves the program and builds
 * argv and environment as C arrays before forking, so the child only redirects descriptors,
 * changes directory and execs. readLine and readAll share the pending_ buffer and eof_ flag.
 * waitFor caches the wait status in status_, which running and stop consult, so the child is
 * reaped only once. The destructor stops the child before closing the pipe.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

// The process environment, which mergedEnvironment copies and then edits.
extern char** environ;

namespace rgl::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Builds the child's environment: ours with the given assignments and removals applied.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(env, [&](const std::string& e) {
            // Matching the name followed by '=' keeps "PATH" from removing "PATHX=...". For
            // changes {"A=1", "B"}, every "A=..." entry is replaced by one "A=1", and every
            // "B=..." entry is dropped.
            return e.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (change.find('=') != std::string::npos) env.push_back(change);
    }
    return env;
}

// The pointers alias the strings' buffers and end with the null that execve needs, so the strings
// must stay alive and unchanged until exec.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  const Options& options, std::string& error) {
    if (argv.empty()) {
        error = "no program given";
        return nullptr;
    }
    const std::optional<std::string> path =
        argv[0].find('/') != std::string::npos ? argv[0] : findInPath(argv[0]);
    // Checking here reports a missing program through error, instead of through a child that exits
    // with 127.
    if (!path || ::access(path->c_str(), X_OK) != 0) {
        error = argv[0] + ": not found or not executable";
        return nullptr;
    }
    std::vector<std::string> args = argv;
    std::vector<std::string> env = mergedEnvironment(options.env);
    std::vector<char*> cArgs = cStrings(args);
    std::vector<char*> cEnv = cStrings(env);

    int out[2] = {-1, -1};
    // O_CLOEXEC keeps the read end out of the exec'd program; the copy that dup2 makes on stdout
    // does not carry the flag.
    if (options.captureStdout && ::pipe2(out, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        // Both pipe ends are closed; the comma keeps this one statement under the if.
        if (out[0] >= 0) ::close(out[0]), ::close(out[1]);
        return nullptr;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, leaving no one to trigger the
        // SIGKILL, so the child gives up.
        if (::getppid() != parent) ::_exit(127);
        if (out[1] >= 0) ::dup2(out[1], STDOUT_FILENO);
        if (options.silenceStderr || !options.stderrPath.empty()) {
            const char* target =
                options.stderrPath.empty() ? "/dev/null" : options.stderrPath.c_str();
            // If the file cannot be opened, stderr stays the test's own; O_TRUNC leaves only this
            // run's output in it.
            const int fd = ::open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) ::dup2(fd, STDERR_FILENO);
        }
        // A failed chdir ends with 127, like a failed exec, so the parent sees only the status.
        if (!options.workingDir.empty() && ::chdir(options.workingDir.c_str()) != 0) ::_exit(127);
        ::execve(path->c_str(), cArgs.data(), cEnv.data());
        ::_exit(127);
    }
    // The parent's copy of the write end must be closed, or the read end would never see end of
    // file after the child exits.
    if (out[1] >= 0) ::close(out[1]);
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, out[0]));
}

ChildProcess::~ChildProcess() {
    stop();
    if (stdoutFd_ >= 0) ::close(stdoutFd_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const std::size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        // stdoutFd_ is -1 when stdout was not captured.
        if (eof_ || stdoutFd_ < 0) return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{stdoutFd_, POLLIN, 0};
        // The wait is capped by the time left, so repeated polls never run past the deadline set
        // on entry.
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::read(stdoutFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero means end of stream, and a read error other than EINTR is treated the same; the
        // loop then returns any whole lines still pending.
        if (n <= 0) {
            eof_ = true;
            continue;
        }
        pending_.append(buffer, std::size_t(n));
    }
}

std::string ChildProcess::readAll(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string all;
    // Each call gets the time left to the shared deadline, clamped at zero; a zero timeout still
    // returns lines that are already buffered.
    while (auto line = readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
               std::max(Clock::duration::zero(), deadline - Clock::now())))) {
        all += *line + "\n";
    }
    // After the last full line comes whatever partial line remains, with no newline added.
    all += pending_;
    pending_.clear();
    return all;
}

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        // WNOHANG makes this a poll, repeated every 10 ms until the deadline.
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = status;
            return status_;
        }
        if (r < 0 && errno != EINTR) {
            status_ = -1;  // not our child any more: nothing left to wait for
            return status_;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A zero timeout checks once without sleeping.
bool ChildProcess::running() { return !waitFor(std::chrono::milliseconds(0)); }

void ChildProcess::stop() {
    // Nothing is left to do once the child has been reaped or lost.
    if (status_) return;
    ::kill(pid_, SIGTERM);
    if (waitFor(std::chrono::seconds(2))) return;
    ::kill(pid_, SIGKILL);
    waitFor(std::chrono::seconds(5));
}

std::optional<std::string> findInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets an empty last entry count: for "/usr/bin:" the tries are "/usr/bin/prog" and
    // then "./prog".
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty entry stands for the current directory.
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

std::string describeStatus(int status) {
    // -1 is the value waitFor stores when waitpid fails.
    if (status == -1) return "unknown status";
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace rgl::testing
