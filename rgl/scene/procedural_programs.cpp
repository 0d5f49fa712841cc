/*
 * Runs helper programs as long-lived child processes and trades one request line for one answer
 * ended by the byte 0xFF with each. ask keys a program by its argv, starts it through start on
 * first use, writes the request, then reads until the end byte, keeping any bytes past it in the
 * program's pending buffer for the next answer. A program that fails is erased and its key kept in
 * failed_, so it is not asked again until closeAll stops every running program and clears both
 * containers. stop closes our ends first so the program sees end of input, then waits or kills,
 * and exitText reaps the child and turns its status into text.
 */
#include "scene/procedural_programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>

// Passed to posix_spawnp so the child gets rgl's environment.
extern char** environ;

namespace rgl {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll waits forever on a negative time-out; once the deadline has passed,
// poll returns 0 at once and the caller treats that as a time-out.
int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Sets -1 after closing so a second call on the same descriptor does nothing.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// Runs of blanks separate words and give no empty words: "  a\tb " gives {"a", "b"}; an empty or
// all-blank command gives an empty vector.
std::vector<std::string> splitCommand(std::string_view command) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < command.size()) {
        while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < command.size() && command[i] != ' ' && command[i] != '\t') ++i;
        if (i > start) out.emplace_back(command.substr(start, i - start));
    }
    return out;
}

ProgramRunner::~ProgramRunner() { closeAll(); }

std::string ProgramRunner::key(const std::vector<std::string>& argv) {
    std::string k;
    // The NUL after each argument keeps {"ab", "c"} ("ab\0c\0") and {"a", "bc"} ("a\0bc\0") as
    // different keys.
    for (const std::string& a : argv) k.append(a).push_back('\0');
    return k;
}

bool ProgramRunner::start(const std::vector<std::string>& argv, Program& p, std::string& error) {
    // Its input is a socket so that writing to a program that has gone away fails with EPIPE
    // (MSG_NOSIGNAL) instead of killing rgl with SIGPIPE.
    int in[2], out[2];
    // in[1] becomes the child's stdin and in[0] stays ours; CLOEXEC keeps both out of other
    // children, while the dup2 onto fd 0 and 1 in the child gives descriptors without that flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        error = std::string("cannot make its input: ") + std::strerror(errno);
        return false;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error = std::string("cannot make its output: ") + std::strerror(errno);
        ::close(in[0]), ::close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // The child starts with no signals blocked and SIGPIPE at its default, whatever rgl has set
    // for itself.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // A group of its own, so that stopping a program that hangs stops what it started too.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns its error number instead of setting errno, hence strerror(rc) below.
    // Our copies of the child's ends are closed next either way, so reading out[0] sees end of
    // file once the child exits.
    const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[1]);
    ::close(out[1]);
    if (rc != 0) {
        error = std::string("cannot start it: ") + std::strerror(rc);
        ::close(in[0]), ::close(out[0]);
        return false;
    }
    p.pid = pid;
    p.in = in[0];
    p.out = out[0];
    return true;
}

std::string ProgramRunner::exitText(Program& p, bool kill) {
    if (p.pid < 0) return {};
    // The negative pid sends the signal to the whole process group made by setpgroup.
    if (kill) ::kill(-p.pid, SIGKILL);
    int status = 0;
    pid_t got;
    do {
        // A blocking wait that is retried on EINTR, so the child is reaped rather than left
        // behind.
        got = ::waitpid(p.pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    // Cleared even when waitpid fails, so no later call waits on this pid again.
    p.pid = -1;
    if (got < 0) return {};
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + std::to_string(WTERMSIG(status));
    return {};
}

void ProgramRunner::stop(Program& p, bool kill) {
    closeFd(p.in);
    closeFd(p.out);
    if (p.pid >= 0 && !kill) {
        // A program that has its input closed should end at once; one that does not is killed.
        const auto deadline = Clock::now() + std::chrono::milliseconds(1000);
        int status = 0;
        // Polls every 2 ms for up to 1000 ms; a reaped child (or a waitpid error) ends the loop,
        // and a child still running at the deadline is killed by exitText.
        while (::waitpid(p.pid, &status, WNOHANG) == 0) {
            if (Clock::now() >= deadline) {
                kill = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Already reaped here, so exitText returns at once without waiting again.
        if (!kill) p.pid = -1;
    }
    exitText(p, kill);
}

ProgramRunner::Answer ProgramRunner::ask(const std::vector<std::string>& argv, double detail,
                                         std::string_view data) {
    Answer answer;
    if (argv.empty()) {
        answer.error = "no program is named";
        return answer;
    }
    const std::string k = key(argv);
    if (failed_.count(k)) {
        answer.error = "the program failed earlier in this frame; it is not asked again";
        return answer;
    }
    auto it = running_.find(k);
    if (it == running_.end()) {
        Program p;
        if (!start(argv, p, answer.error)) {
            failed_.insert(k);
            return answer;
        }
        it = running_.emplace(k, std::move(p)).first;
    }
    Program& p = it->second;
    // After fail erases the entry, p and it are no longer valid, so each caller returns its result
    // at once.
    auto fail = [&](std::string why, bool kill) {
        closeFd(p.in);
        closeFd(p.out);
        const std::string how = exitText(p, kill);
        answer.error = how.empty() ? why : why + " (" + how + ")";
        running_.erase(it);
        failed_.insert(k);
        return answer;
    };

    // One line per request: the detail, a blank, the data block. A newline inside the data
    // would end the request early, so it is sent as a blank.
    char number[32];
    // The shortest form that reads back to the same value, e.g. 0.5 gives "0.5".
    const auto end = std::to_chars(number, number + sizeof number, detail).ptr;
    std::string line(number, end);
    line.push_back(' ');
    // Detail 2 with data "a\nb" gives the line "2 a b\n".
    for (char c : data) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    line.push_back('\n');

    // One deadline covers both sending the request and reading the answer.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
    std::size_t sent = 0;
    while (sent < line.size()) {
        pollfd pfd{p.in, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, msLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0)
            return fail("it did not take its request within " + std::to_string(timeoutMs_) +
                            " ms; it is stopped",
                        true);
        const ssize_t n = ::send(p.in, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A send error such as EPIPE after the child has closed its input counts as its end; it is
        // reaped without a kill.
        if (n < 0) return fail("it ended without answering", false);  // before reading, even
        sent += static_cast<std::size_t>(n);
    }

    std::string& buf = p.pending;
    std::size_t searched = 0;
    for (;;) {
        // The search starts at searched, so bytes already scanned are not scanned again.
        const std::size_t mark = buf.find('\xff', searched);
        if (mark != std::string::npos) {
            answer.ok = true;
            answer.rib = buf.substr(0, mark);
            // Bytes after the marker stay in pending for the next ask.
            buf.erase(0, mark + 1);
            return answer;
        }
        searched = buf.size();
        // Checked before each read, so buf may grow past the limit by up to one chunk before it is
        // caught.
        if (buf.size() > kMaxProceduralAnswerBytes)
            return fail("its answer is longer than " + std::to_string(kMaxProceduralAnswerBytes) +
                            " bytes (the limit); it is stopped",
                        true);
        pollfd pfd{p.out, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, msLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0)
            return fail("it did not end its answer with the byte 0xFF (\\377) within " +
                            std::to_string(timeoutMs_) + " ms; it is stopped",
                        true);
        char chunk[65536];
        const ssize_t n = ::read(p.out, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // n == 0 is end of file: the child has closed its output.
        if (n <= 0)
            return fail(buf.empty() ? "it ended without answering"
                                    : "it ended before ending its answer with the byte 0xFF "
                                      "(\\377); the partial answer is dropped",
                        false);
        buf.append(chunk, static_cast<std::size_t>(n));
    }
}

void ProgramRunner::closeAll() {
    // Each program gets the gentle stop: input closed, up to a second to end, then killed.
    for (auto& [k, p] : running_) stop(p, false);
    running_.clear();
    failed_.clear();
}

}  // namespace rgl
