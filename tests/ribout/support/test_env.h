// Test helpers: temporary folders, environment changes, files, stand-in previewers, processes.
#ifndef TESTS_RIBOUT_SUPPORT_TEST_ENV_H
#define TESTS_RIBOUT_SUPPORT_TEST_ENV_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace ribtest {

// A fresh folder under the system's temp dir, removed with everything in it at the end.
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

// Sets (or unsets, with a null value) an environment variable for the scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::string saved_;
    bool hadValue_ = false;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text, unsigned mode = 0644);
bool fileExists(const std::string& path);

// Writes an executable /bin/sh script named rgl into dir and returns its path.
std::string writeStandIn(const std::string& dir, const std::string& body);

// The PATH for a test: dir first, then the system folders that hold sh, cat and head.
std::string pathWith(const std::string& dir);

struct ProcessResult {
    bool finished = false;  // false if it had to be killed after the time limit
    int status = 0;         // as from waitpid
    std::string out;
    std::string err;
    int exitCode() const;
};

// Runs program with args (argv[0] is program) and exactly the given environment, stdin empty.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, double timeLimitSeconds);

// True if this process has no child left, running or unreaped.
bool noChildren();

// Lines of text, without their newline characters.
std::vector<std::string> lines(const std::string& text);

}  // namespace ribtest

#endif  // TESTS_RIBOUT_SUPPORT_TEST_ENV_H
