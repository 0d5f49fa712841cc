/*
 * Runs a child program with its standard input fed from a string and its standard output and error
 * captured together, and provides self-removing temporary directories. The child's environment is
 * the parent's, with same-named entries replaced by the caller's extras. A single poll loop both
 * writes the input and reads the output until the output pipe closes or the deadline passes. On a
 * timeout the child is killed with SIGKILL, and it is always reaped before the result is returned.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace e2e {

ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& stdinText, std::chrono::milliseconds timeout) {
    int out[2], in[2];
    // O_CLOEXEC keeps the spare pipe ends out of the child; the dup2 copies onto 0, 1 and 2 lose
    // the flag, so only those survive exec.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);

    std::vector<std::string> envStrings;
    // An inherited entry is dropped when an extra has the same name before '=', so passing PATH=/x
    // replaces PATH; an extra without '=' counts whole as its name.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const std::string& extra : env)
            if (extra.substr(0, extra.find('=')) == name) overridden = true;
        if (!overridden) envStrings.push_back(entry);
    }
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> envp, args;
    // These pointers stay valid only because envStrings and argvCopy are not changed until the
    // spawn is done.
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (std::string& s : argvCopy) args.push_back(s.data());
    args.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end, or read would never see end of file when the
    // child exits.
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    // Feed stdin and collect output together, so neither side can block the other.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    // Closing at once gives the child end of file on its first read.
    if (stdinText.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    bool outOpen = true;
    while (outOpen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[2] = {{out[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        // Waiting at most a second per round rechecks the deadline; once stdin is closed only the
        // output pipe is polled.
        const int n = poll(fds, in[1] >= 0 ? 2 : 1, int(std::min<long>(left.count(), 1000)));
        if (n < 0 && errno != EINTR) break;
        if (fds[0].revents) {
            const ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got > 0)
                result.output.append(buffer, std::size_t(got));
            else if (got == 0 || errno != EINTR)
                outOpen = false;
        }
        if (in[1] >= 0 && fds[1].revents) {
            const ssize_t put =
                write(in[1], stdinText.data() + written, stdinText.size() - written);
            if (put > 0) written += std::size_t(put);
            // On a hard write error the rest of the input is abandoned by counting it as written.
            if (put < 0 && errno != EAGAIN && errno != EINTR) written = stdinText.size();
            if (written == stdinText.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    if (in[1] >= 0) close(in[1]);
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // exitCode stays -1 after a timeout or a death by signal.
    if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "db-e2e-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern becomes the created path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace e2e
