#ifndef TESTS_RGL_E2E_PROCESS_H
#define TESTS_RGL_E2E_PROCESS_H

#include <chrono>
#include <string>
#include <vector>

namespace e2e {

struct ProcessResult {
    int exitCode = -1;  // -1 when killed by a signal or timed out
    bool timedOut = false;
    std::string output;  // standard output and standard error together
};

// Runs argv with extra "NAME=value" environment entries and standard input from stdinText
// (empty: /dev/null), killing it after the timeout.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& stdinText = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A fresh temporary directory, removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace e2e

#endif
