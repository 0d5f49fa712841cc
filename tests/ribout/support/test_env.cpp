/*
 * Supplies process-level test scaffolding: folders that remove themselves, environment variables
 * restored at scope exit, small file helpers, executable shell scripts, and a child-process runner
 * with a time limit. runProcess keeps the child's stdout and stderr in a TempDir of its own and
 * collects them with readFile before that folder is removed.
 */
#include "support/test_env.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ribtest {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ribout-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the created folder's name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        hadValue_ = true;
        // The old value is copied because the pointer from getenv need not survive the setenv
        // below.
        saved_ = old;
    }
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (hadValue_) {
        ::setenv(name_.c_str(), saved_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text, unsigned mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    ::chmod(path.c_str(), mode);
}

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string writeStandIn(const std::string& dir, const std::string& body) {
    std::string path = dir + "/rgl";
    writeFile(path, "#!/bin/sh\n" + body + "\n", 0755);
    return path;
}

std::string pathWith(const std::string& dir) { return dir + ":/usr/bin:/bin"; }

int ProcessResult::exitCode() const {
    // Gives -1 unless the child ended by exiting on its own; a kill after the time limit or any
    // other signal also gives -1.
    return finished && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, double timeLimitSeconds) {
    ProcessResult result;
    TempDir outputs;
    std::string outPath = outputs.file("out");
    std::string errPath = outputs.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> argv;
    // argv and envp need mutable char pointers, so the strings are copied into local vectors that
    // outlive the posix_spawn call.
    std::vector<std::string> argStore = args;
    argStore.insert(argStore.begin(), program);
    for (std::string& arg : argStore) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = environment;
    std::vector<char*> envp;
    for (std::string& entry : envStore) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program must be a path. The child's environment is
    // exactly envStore, with nothing inherited.
    int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot run " + program);
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeLimitSeconds);
    for (;;) {
        // Polls every 5 ms without blocking. Past the deadline the child is killed and then reaped
        // with a blocking wait.
        pid_t done = ::waitpid(pid, &result.status, WNOHANG);
        if (done == pid) {
            result.finished = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &result.status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The files are read before outputs goes out of scope and deletes them.
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

bool noChildren() {
    int status = 0;
    // ECHILD comes only when no child exists at all. A running child makes waitpid return 0, and
    // an unreaped child is reaped by this call, so both give false.
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

}  // namespace ribtest
