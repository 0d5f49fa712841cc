#ifndef TESTS_RGL_OUTPUT_CHILD_PROCESS_H
#define TESTS_RGL_OUTPUT_CHILD_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rgl::testing {

// A program started for a test, stopped and reaped when this object goes. The child also gets
// SIGKILL if the test process dies first, so no server outlives a crashed test.
class ChildProcess {
  public:
    struct Options {
        std::vector<std::string> env;  // "NAME=VALUE" sets, "NAME" removes, the rest is inherited
        bool captureStdout = false;    // read it with readLine
        bool silenceStderr = false;    // send stderr to /dev/null instead of the test's
        std::string stderrPath;        // or, when set, to this file (for a failure message)
        std::string workingDir;        // run there when set (argv[0] is found before)
    };

    // Starts argv[0] (looked up in PATH) with argv. Returns null and sets error when the
    // program cannot be started.
    static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                               const Options& options, std::string& error);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Returns the next line of the captured stdout without its newline, or nothing when none
    // arrives within timeout or the stream ends.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    // Returns the rest of the captured stdout, waiting at most timeout for its end.
    std::string readAll(std::chrono::milliseconds timeout);

    // Waits at most timeout for the child to end. Returns its wait status (see WIFEXITED), or
    // nothing when it is still running.
    std::optional<int> waitFor(std::chrono::milliseconds timeout);

    // Returns true while the child has not ended.
    bool running();

    // Sends SIGTERM, waits up to two seconds, then sends SIGKILL and reaps the child.
    void stop();

  private:
    ChildProcess(pid_t pid, int stdoutFd) : pid_(pid), stdoutFd_(stdoutFd) {}

    pid_t pid_;
    int stdoutFd_;
    std::optional<int> status_;
    std::string pending_;  // captured output read but not yet returned
    bool eof_ = false;
};

// Returns the full path of program when it is in PATH, or nothing.
std::optional<std::string> findInPath(const std::string& program);

// Describes a wait status: "exit code 3", "signal 9".
std::string describeStatus(int status);

}  // namespace rgl::testing

#endif
