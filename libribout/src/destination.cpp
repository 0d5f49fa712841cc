/*
 * Turns the name given at RiBegin into a stream target: standard output, a created file, or a pipe
 * into a spawned previewer, optionally wrapped in gzip compression. Every system call goes through
 * systemCalls(), so tests can swap in failing ones. File and pipe writes share writeAll, which
 * blocks SIGPIPE on the calling thread for the duration of the write and retries short or
 * interrupted writes. A destination reports its first failure through report() and then silently
 * drops the rest. Any failure while opening also yields a DiscardDestination, so callers always
 * get a usable object. The previewer is looked for on PATH first, then beside the running
 * executable.
 */
#include "destination.h"

#include "errors.h"
#include "ri.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

extern char** environ;

namespace ribout {
namespace {

SystemCalls realCalls;
// Points at realCalls unless setSystemCallsForTesting has installed a replacement; systemCalls()
// dereferences it on every call.
SystemCalls* activeCalls = &realCalls;

std::string errorText(int error) { return std::strerror(error); }

// Blocks SIGPIPE on this thread while it exists, so a write to a pipe whose reader is gone
// fails with EPIPE instead of killing the process. The process-wide disposition is untouched.
class SigpipeBlock {
  public:
    SigpipeBlock() {
        sigemptyset(&sigpipe_);
        sigaddset(&sigpipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        // A SIGPIPE already pending is the program's own; it must not be consumed here.
        alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
        // saved_ receives the thread's previous mask; the destructor restores exactly that, so if
        // SIGPIPE was already blocked it stays blocked.
        pthread_sigmask(SIG_BLOCK, &sigpipe_, &saved_);
    }
    ~SigpipeBlock() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

    // Takes away the SIGPIPE that a failed write raised, before the mask is restored.
    void consume() {
        if (alreadyPending_) return;
        const timespec zero{0, 0};
        // With a zero timeout, sigtimedwait removes a pending SIGPIPE without waiting, or fails
        // with EAGAIN if none is pending; only EINTR repeats the loop. Without this, restoring the
        // mask would deliver the signal this write caused.
        while (sigtimedwait(&sigpipe_, nullptr, &zero) == -1 && errno == EINTR) {
        }
    }

  private:
    sigset_t sigpipe_;
    sigset_t saved_;
    bool alreadyPending_ = false;
};

// Writes everything, retrying after signals and short writes. Returns 0 or an error number.
int writeAll(int fd, const char* data, std::size_t size) {
    // The block spans every retry, so each write in the loop runs with SIGPIPE blocked.
    SigpipeBlock block;
    while (size > 0) {
        ssize_t written = systemCalls().writeSome(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            // EPIPE is the error that comes with a SIGPIPE, so only then is the signal taken away.
            if (error == EPIPE) block.consume();
            return error;
        }
        // A zero-byte write with data left would loop forever, so it is turned into EIO.
        if (written == 0) return EIO;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

std::string describeStatus(int status) {
    // Example: exit(2) gives "ended with exit status 2"; signal 9 gives the number followed by
    // strsignal's text in parentheses.
    if (WIFEXITED(status)) return "ended with exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        return "was killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    }
    return "ended with wait status " + std::to_string(status);
}

// Normal means exited with status 0; death by a signal or any nonzero exit status counts as
// abnormal.
bool isAbnormal(int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }

// Throws the stream away: what is left after a destination could not be opened.
class DiscardDestination final : public Destination {
  public:
    void write(const char*, std::size_t) override {}
    void close() override {}
};

// A file, or standard output (which is not closed at the end).
class FdDestination final : public Destination {
  public:
    FdDestination(int fd, std::string description, bool owned)
        : fd_(fd), description_(std::move(description)), owned_(owned) {}
    ~FdDestination() override {
        if (owned_ && fd_ >= 0) systemCalls().closeFd(fd_);
    }

    void write(const char* data, std::size_t size) override {
        // failed_ turns write into a no-op after the first failure, so the failure is reported
        // only once.
        if (failed_ || fd_ < 0) return;
        // Whatever the program itself printed on stdout goes first.
        if (!owned_) std::fflush(stdout);
        int error = writeAll(fd_, data, size);
        if (error == 0) return;
        failed_ = true;
        // ENOSPC becomes RIE_DISKFULL; every other errno becomes RIE_SYSTEM.
        report(error == ENOSPC ? RIE_DISKFULL : RIE_SYSTEM, RIE_ERROR,
               "cannot write to " + description_ + ": " + errorText(error) +
                   "; the rest of the stream is discarded");
    }

    void close() override {
        if (fd_ < 0) return;
        int fd = fd_;
        // fd_ is cleared before anything else, so a second close() or the destructor does nothing.
        // For stdout this also drops any later writes without closing the descriptor.
        fd_ = -1;
        if (!owned_) return;
        // Not retried on EINTR: the descriptor is released either way.
        if (systemCalls().closeFd(fd) != 0 && !failed_) {
            report(RIE_SYSTEM, RIE_ERROR, "cannot close " + description_ + ": " + errorText(errno));
        }
    }

  private:
    int fd_;
    std::string description_;
    bool owned_;
    bool failed_ = false;
};

// The write end of a pipe to the previewer's standard input, and the previewer's process.
class PreviewerDestination final : public Destination {
  public:
    PreviewerDestination(int fd, pid_t pid, std::string path)
        : fd_(fd), pid_(pid), path_(std::move(path)) {}
    ~PreviewerDestination() override {
        closePipe();
        // Only reached without RiEnd; never block here, and reap only a child that has ended.
        if (!reaped_) {
            int status = 0;
            systemCalls().waitChild(pid_, &status, WNOHANG);
        }
    }

    void write(const char* data, std::size_t size) override {
        if (failed_ || fd_ < 0) return;
        int error = writeAll(fd_, data, size);
        if (error == 0) return;
        failed_ = true;
        // The write end is closed at once; failed_ makes later writes return early.
        closePipe();
        std::string problem = who();
        if (error == EPIPE) {
            // If the child can be reaped within the short wait, the message includes its exit
            // status. statusReported_ then stops close() from warning a second time.
            if (reapSoon()) {
                problem += " stopped reading the stream: it " + describeStatus(status_);
                statusReported_ = true;
            } else {
                problem += " closed its input before the end of the stream";
            }
        } else {
            problem += " cannot be written to: " + errorText(error);
        }
        report(RIE_SYSTEM, RIE_ERROR, problem + "; the rest of the stream is discarded");
    }

    void close() override {
        closePipe();
        // Blocks until the previewer process ends, which may take as long as the previewer stays
        // open.
        if (!reaped_) waitForEnd();
        // Nothing is warned about if the status is unknown (reaped elsewhere) or was already
        // reported with a write failure.
        if (reaped_ && knownStatus_ && !statusReported_ && isAbnormal(status_)) {
            statusReported_ = true;
            report(RIE_SYSTEM, RIE_WARNING, who() + " " + describeStatus(status_));
        }
    }

  private:
    std::string who() const {
        return "the previewer " + path_ + " (pid " + std::to_string(pid_) + ")";
    }

    void closePipe() {
        if (fd_ < 0) return;
        systemCalls().closeFd(fd_);  // a pipe's close cannot lose data that was written
        fd_ = -1;
    }

    void waitForEnd() {
        for (;;) {
            int status = 0;
            pid_t result = systemCalls().waitChild(pid_, &status, 0);
            if (result == pid_) {
                noteEnded(status);
                return;
            }
            // Interrupted waits are retried; any other failure, such as ECHILD, is treated as the
            // child having ended.
            if (result < 0 && errno == EINTR) continue;
            // ECHILD: someone else reaped it (SIGCHLD ignored); its status is lost, but it ended.
            reaped_ = true;
            return;
        }
    }

    // After EPIPE the reader is gone; its process ends a moment later. Waits up to 200 ms.
    bool reapSoon() {
        // 100 tries with a 2 ms pause each give the 200 ms limit. A result of 0 means the child is
        // still running, so it sleeps and tries again.
        for (int attempt = 0; attempt < 100; ++attempt) {
            int status = 0;
            pid_t result = systemCalls().waitChild(pid_, &status, WNOHANG);
            if (result == pid_) {
                noteEnded(status);
                return true;
            }
            // A wait error other than EINTR means the child cannot be reaped here, so the search
            // stops early.
            if (result < 0 && errno != EINTR) return false;
            const timespec pause{0, 2'000'000};
            nanosleep(&pause, nullptr);
        }
        return false;
    }

    void noteEnded(int status) {
        reaped_ = true;
        knownStatus_ = true;
        status_ = status;
    }

    int fd_;
    pid_t pid_;
    std::string path_;
    bool failed_ = false;
    bool reaped_ = false;
    bool knownStatus_ = false;
    bool statusReported_ = false;
    int status_ = 0;
};

// Compresses the stream on its way to another destination, which reports any failure to write.
class GzipDestination final : public Destination {
  public:
    explicit GzipDestination(std::unique_ptr<Destination> inner)
        : inner_(std::move(inner)), out_(new unsigned char[kChunk]) {
        // A window of 2^15 bytes; the 16 asks for the gzip header and trailer.
        const int result = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                                        Z_DEFAULT_STRATEGY);
        // A memory failure in zlib becomes std::bad_alloc; any other setup failure becomes
        // std::runtime_error.
        if (result == Z_MEM_ERROR) throw std::bad_alloc();
        if (result != Z_OK) throw std::runtime_error("cannot start the gzip compression");
    }
    // Frees the compressor's state whether or not close() ran.
    ~GzipDestination() override { deflateEnd(&stream_); }
    GzipDestination(const GzipDestination&) = delete;
    GzipDestination& operator=(const GzipDestination&) = delete;

    void write(const char* data, std::size_t size) override {
        if (!finished_) compress(data, size, Z_NO_FLUSH);
    }

    void flush() override {
        // Z_SYNC_FLUSH pushes out everything compressed so far, so a reader can decompress up to
        // this point; then the inner destination flushes too.
        if (!finished_) compress(nullptr, 0, Z_SYNC_FLUSH);
        inner_->flush();
    }

    void close() override {
        // Z_FINISH writes the gzip trailer. finished_ then stops later writes and flushes from
        // feeding the finished stream, while the inner destination is still closed.
        if (!finished_) compress(nullptr, 0, Z_FINISH);
        finished_ = true;
        inner_->close();
    }

  private:
    static constexpr std::size_t kChunk = 64 * 1024;

    // Feeds data to the compressor and hands on all it gives back; mode applies at the end.
    void compress(const char* data, std::size_t size, int mode) {
        do {
            // avail_in is a uInt, so input larger than UINT_MAX is fed in pieces. Only the last
            // piece carries mode, so Z_FINISH or Z_SYNC_FLUSH is applied after all the data. A
            // flush or close passes size 0, which makes one empty piece carrying mode.
            const std::size_t piece = std::min<std::size_t>(size, UINT_MAX);
            stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
            stream_.avail_in = static_cast<uInt>(piece);
            data += piece;
            size -= piece;
            const int flush = size == 0 ? mode : Z_NO_FLUSH;
            // A full output buffer means deflate may hold more, so the loop drains it. Example:
            // 100 KiB of output comes out as 64 KiB, then 36 KiB; the second pass leaves avail_out
            // above 0 and the loop stops.
            do {
                stream_.next_out = out_.get();
                stream_.avail_out = static_cast<uInt>(kChunk);
                deflate(&stream_, flush);  // cannot fail on a stream set up as here
                const std::size_t produced = kChunk - stream_.avail_out;
                if (produced > 0)
                    inner_->write(reinterpret_cast<const char*>(out_.get()), produced);
            } while (stream_.avail_out == 0);
        } while (size > 0);
    }

    std::unique_ptr<Destination> inner_;
    std::unique_ptr<unsigned char[]> out_;
    z_stream stream_{};
    bool finished_ = false;
};

// stat follows symbolic links, and only regular files count. The flag is set, never cleared, and
// only for a regular file that access(X_OK) refuses, so the caller must start it at false.
bool isExecutableFile(const std::string& path, bool& existsButNotExecutable) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    if (!S_ISREG(info.st_mode)) return false;
    if (::access(path.c_str(), X_OK) == 0) return true;
    existsButNotExecutable = true;
    return false;
}

std::unique_ptr<Destination> discard() { return std::make_unique<DiscardDestination>(); }

std::unique_ptr<Destination> openPreviewer() {
    const char* program = "rgl";
    // The previewer is looked for on PATH, then in the directory of the running executable.
    PreviewerSearch search = findPreviewer(program, std::getenv("PATH"), runningProgramDir());
    if (search.path.empty()) {
        std::string problem = "cannot start the previewer: no executable \"rgl\" " + search.places;
        for (const std::string& candidate : search.notExecutable) {
            problem += "; " + candidate + " exists but is not executable";
        }
        report(RIE_NOFILE, RIE_SEVERE, problem);
        return discard();
    }
    int fds[2];
    if (systemCalls().makePipe(fds) != 0) {
        report(RIE_SYSTEM, RIE_SEVERE,
               "cannot create a pipe to the previewer " + search.path + ": " + errorText(errno));
        return discard();
    }
    if (fds[0] < 3) {
        // With stdin closed the read end may be fd 0, and dup2 onto itself would keep it
        // close-on-exec; move it out of the way first.
        int moved = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 3);
        if (moved >= 0) {
            systemCalls().closeFd(fds[0]);
            fds[0] = moved;
        }
    }
    pid_t pid = 0;
    // spawn makes fds[0] the child's standard input. The parent then closes its copy of the read
    // end, so once the previewer exits, writes fail with EPIPE instead of blocking on a pipe this
    // process still reads.
    int error = systemCalls().spawn(&pid, search.path.c_str(), fds[0]);
    systemCalls().closeFd(fds[0]);
    if (error != 0) {
        // When the spawn fails, the write end is closed as well, so neither end of the pipe stays
        // open.
        systemCalls().closeFd(fds[1]);
        report(RIE_SYSTEM, RIE_SEVERE,
               "cannot start the previewer " + search.path + ": " + errorText(error));
        return discard();
    }
    return std::make_unique<PreviewerDestination>(fds[1], pid, search.path);
}

}  // namespace

int SystemCalls::openFile(const char* path) {
    // An existing file is truncated. O_CLOEXEC keeps the spawned previewer from inheriting it, and
    // 0666 is further limited by the umask.
    return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// pipe2 sets close-on-exec on both ends as it creates them; the child's stdin survives only
// through the dup2 done by spawn.
int SystemCalls::makePipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC); }

int SystemCalls::spawn(pid_t* pid, const char* path, int stdinFd) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (int error = posix_spawn_file_actions_init(&actions); error != 0) return error;
    if (int error = posix_spawnattr_init(&attributes); error != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return error;
    }
    // The duplicate made by dup2 loses close-on-exec, so the child keeps stdin while the original
    // pipe descriptors close at exec.
    int error = posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    // The previewer gets SIGPIPE back at its default and unblocked, whatever this process did.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t mask;
    // The child starts with this thread's signal mask minus SIGPIPE.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    sigdelset(&mask, SIGPIPE);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &mask);
    if (error == 0) {
        error =
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    if (error == 0) {
        // argv[0] is "rgl" whatever path was found; it is a writable array because argv takes
        // non-const char*.
        char name[] = "rgl";
        char* argv[] = {name, nullptr};
        // Passing environ lets the previewer inherit this process's environment.
        error = posix_spawn(pid, path, &actions, &attributes, argv, environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

pid_t SystemCalls::waitChild(pid_t pid, int* status, int options) {
    return ::waitpid(pid, status, options);
}

ssize_t SystemCalls::writeSome(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}

int SystemCalls::closeFd(int fd) { return ::close(fd); }

SystemCalls& systemCalls() { return *activeCalls; }

void setSystemCallsForTesting(SystemCalls* calls) {
    activeCalls = calls != nullptr ? calls : &realCalls;
}

std::unique_ptr<Destination> openDestination(const char* name) {
    // A null name and "-" both mean standard output, which is never closed.
    if (name == nullptr || std::strcmp(name, "-") == 0) {
        return std::make_unique<FdDestination>(STDOUT_FILENO, "standard output", false);
    }
    if (std::strcmp(name, "rgl") == 0) return openPreviewer();
    int fd = systemCalls().openFile(name);
    if (fd < 0) {
        int error = errno;
        // A missing directory in the path (ENOENT) is reported as RIE_NOFILE; other errors as
        // RIE_SYSTEM.
        report(error == ENOENT ? RIE_NOFILE : RIE_SYSTEM, RIE_SEVERE,
               "cannot create RIB file " + quoted(name) + ": " + errorText(error));
        return discard();
    }
    return std::make_unique<FdDestination>(fd, "RIB file " + quoted(name), true);
}

bool namesGzipFile(const char* name) {
    const std::string_view text = name != nullptr ? name : "";
    // The suffix test is case-sensitive: "scene.rib.gz" and ".gz" match, "scene.GZ" does not.
    return text.size() >= 3 && text.substr(text.size() - 3) == ".gz";
}

std::unique_ptr<Destination> gzipDestination(std::unique_ptr<Destination> inner) {
    return std::make_unique<GzipDestination>(std::move(inner));
}

PreviewerSearch findPreviewer(std::string_view program, const char* pathVariable,
                              const std::string& besideDir) {
    PreviewerSearch search;
    std::vector<std::string> directories;
    if (pathVariable != nullptr) {
        std::string_view rest = pathVariable;
        for (;;) {
            std::size_t colon = rest.find(':');
            std::string_view entry = rest.substr(0, colon);
            // Example: "/usr/bin::/bin" gives "/usr/bin", ".", "/bin". A trailing colon, or a PATH
            // of "", also adds ".".
            directories.emplace_back(entry.empty() ? "." : entry);  // empty means the cwd
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const std::string& directory : directories) {
        std::string candidate = directory + "/" + std::string(program);
        bool notExecutable = false;
        // The first executable candidate wins. Non-executable ones found before it are kept for
        // the error message.
        if (isExecutableFile(candidate, notExecutable)) {
            search.path = candidate;
            break;
        }
        if (notExecutable) search.notExecutable.push_back(candidate);
    }
    // The directory beside the program is tried only when PATH gave nothing, and only if that
    // directory is known.
    if (search.path.empty() && !besideDir.empty()) {
        std::string candidate = besideDir + "/" + std::string(program);
        bool notExecutable = false;
        if (isExecutableFile(candidate, notExecutable)) search.path = candidate;
        if (notExecutable) search.notExecutable.push_back(candidate);
    }
    // The text follows "no executable \"rgl\" " in openPreviewer's message, e.g. "on PATH
    // (/usr/bin:/bin) nor beside this program (in /opt/app)".
    search.places = pathVariable != nullptr ? "on PATH (" + std::string(pathVariable) + ")"
                                            : std::string("on PATH (PATH is not set)");
    search.places += besideDir.empty() ? " nor beside this program (its location is unknown)"
                                       : " nor beside this program (in " + besideDir + ")";
    return search;
}

std::string runningProgramDir() {
    char buffer[PATH_MAX];
    // readlink does not add a terminator; the length it returns sets the string's size.
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    std::string path(buffer, static_cast<std::size_t>(length));
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // Example: "/usr/bin/app" gives "/usr/bin", while "/app" gives "/" rather than an empty
    // string.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace ribout
