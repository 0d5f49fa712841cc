// Where the RIB stream goes: a file, standard output, or a pipe to a spawned previewer; plain or
// gzip-compressed.
#ifndef LIBRIBOUT_SRC_DESTINATION_H
#define LIBRIBOUT_SRC_DESTINATION_H

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ribout {

// The system calls the destinations make, behind one seam so that tests can make them fail.
// Each returns what the system call returns and leaves errno set on failure, except spawn,
// which returns 0 or an error number, as posix_spawn does.
class SystemCalls {
  public:
    virtual ~SystemCalls() = default;
    virtual int openFile(const char* path);
    // Both ends are close-on-exec.
    virtual int makePipe(int fds[2]);
    // Runs path with stdinFd as its standard input; no shell, SIGPIPE at its default.
    virtual int spawn(pid_t* pid, const char* path, int stdinFd);
    virtual pid_t waitChild(pid_t pid, int* status, int options);
    virtual ssize_t writeSome(int fd, const void* data, std::size_t size);
    virtual int closeFd(int fd);
};

SystemCalls& systemCalls();
// Replaces the system calls (nullptr restores the real ones). For tests.
void setSystemCallsForTesting(SystemCalls* calls);

// A RAII stream target. Failures are reported through the error handler, each at most once.
class Destination {
  public:
    virtual ~Destination() = default;
    // Writes all bytes; after the first failure everything is discarded.
    virtual void write(const char* data, std::size_t size) = 0;
    // Passes on at once what was written so far (a compressing destination holds some back).
    virtual void flush() {}
    // Ends the stream: closes it and, for the previewer, waits until the process has ended.
    virtual void close() = 0;
};

// Opens the destination named at RiBegin: nullptr or "-" is standard output, "rgl" the
// previewer, anything else a file. A failure is a severe error; a destination that discards
// the stream is returned then.
std::unique_ptr<Destination> openDestination(const char* name);

// Whether the destination name is a file that is to be gzip-compressed (it ends in ".gz").
bool namesGzipFile(const char* name);

// Compresses what is written with gzip and hands the result to inner.
std::unique_ptr<Destination> gzipDestination(std::unique_ptr<Destination> inner);

// Where the previewer was looked for, and what was found.
struct PreviewerSearch {
    std::string path;                        // the executable to run, empty if none
    std::string places;                      // where it was looked for, for messages
    std::vector<std::string> notExecutable;  // candidates found that cannot be run
};

// Looks for program in each directory of pathVariable (may be null), then in besideDir.
PreviewerSearch findPreviewer(std::string_view program, const char* pathVariable,
                              const std::string& besideDir);

// The directory of the running executable, from /proc/self/exe; empty if unknown.
std::string runningProgramDir();

}  // namespace ribout

#endif  // LIBRIBOUT_SRC_DESTINATION_H
