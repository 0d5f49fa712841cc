// Destinations: the previewer search, faults between the program and the previewer, the seams.
#include "destination.h"

#include <ri.h>
#include "support/ri_session.h"
#include "support/test_env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

// Declared here for posix_spawnp below, so the sleep child receives this process's environment,
// including the PATH the fixture sets.
extern char** environ;

namespace {

using ribtest::ErrorRecorder;

// Requests enough to fill the pipe many times over when count is large.
void writeSpheres(int count) {
    RiWorldBegin();
    for (int i = 0; i < count; ++i) {
        // Each radius grows by 1e-6, so consecutive requests differ: with count 2 the stream holds
        // "Sphere 1" then "Sphere 1.000001", as the interrupted-wait test checks.
        RiSphere(1.0f + static_cast<float>(i) * 1e-6f, -1, 1, 360, RI_NULL);
    }
    RiWorldEnd();
}

// Passing null as the new action and the new mask only reads the current state. The result is true
// only when SIGPIPE keeps its default handler and is not blocked in this thread, that is, whatever
// the library changed to survive a closed pipe has been put back.
bool sigpipeIsUntouched() {
    struct sigaction action {};
    sigaction(SIGPIPE, nullptr, &action);
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return action.sa_handler == SIG_DFL && sigismember(&mask, SIGPIPE) == 0;
}

// Collects the target of every entry in a /proc/<pid>/fd folder, such as a "pipe:" link for a pipe
// end. A folder that cannot be opened gives an empty vector and an unreadable link gives an empty
// string, not an exception.
std::vector<std::string> fdLinks(const std::string& procFdDir) {
    std::vector<std::string> links;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(procFdDir, error)) {
        std::error_code ignored;
        links.push_back(std::filesystem::read_symlink(entry.path(), ignored).string());
    }
    return links;
}

// A temp dir with bin/ first on PATH and CAPTURE naming a file in it.
class PreviewerTest : public testing::Test {
  protected:
    // Members are initialised in declaration order, so dir_ exists before makeBin and dir_.file
    // use it; moving dir_ below bin_ or the ScopedEnv members would use an unconstructed TempDir.
    // PATH gets bin_ at its front, so an rgl written there is found before any other.
    PreviewerTest()
        : bin_(makeBin(dir_)),
          path_("PATH", ribtest::pathWith(bin_).c_str()),
          capture_("CAPTURE", dir_.file("capture").c_str()) {}

    static std::string makeBin(const ribtest::TempDir& dir) {
        std::string bin = dir.file("bin");
        ::mkdir(bin.c_str(), 0755);
        return bin;
    }

    // The same path the CAPTURE variable names, so a script that writes to "$CAPTURE" can be read
    // back from here.
    std::string capture() const { return dir_.file("capture"); }

    ribtest::TempDir dir_;
    std::string bin_;
    ribtest::ScopedEnv path_;
    ribtest::ScopedEnv capture_;
    // Gathers what the library reports during each test; tests count its entries, so any extra
    // report fails them.
    ErrorRecorder recorder_;
};

struct FaultCase {
    const char* description;
    const char* script;  // body of the stand-in; nullptr: none; "" : present but not executable
    // 200000 requests make far more than the 100000 bytes head reads, so the program is still
    // writing when the reader goes away; 10 suffices for cases that fail at start.
    int requests;
    RtInt code;
    std::vector<RtInt> severities;  // any of these
    // Must occur somewhere in the message; it need not be the whole of it.
    const char* fragment;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.description; }

// Each row sets up bin_ one way and names the single report it must lead to. Where the child may
// end before or after the program finishes writing, two severities are accepted.
const FaultCase kFaults[] = {
    {"not on PATH and not beside the program",
     nullptr,
     10,
     RIE_NOFILE,
     {RIE_SEVERE},
     "RiBegin: cannot start the previewer: no executable \"rgl\" on PATH ("},
    {"present but not executable",
     "",
     10,
     RIE_NOFILE,
     {RIE_SEVERE},
     "/bin/rgl exists but is not executable"},
    {"exits at once with a failure",
     "exit 3",
     10,
     RIE_SYSTEM,
     {RIE_WARNING, RIE_ERROR},
     "ended with exit status 3"},
    {"reads half the stream and exits",
     "head -c 100000 >/dev/null",
     200000,
     RIE_SYSTEM,
     {RIE_ERROR},
     "stopped reading the stream: it ended with exit status 0"},
    {"killed by a signal while the program writes",
     "head -c 100000 >/dev/null; kill -KILL $$",
     200000,
     RIE_SYSTEM,
     {RIE_ERROR},
     "was killed by signal 9 (Killed)"},
    {"crashes at once",
     "kill -SEGV $$",
     10,
     RIE_SYSTEM,
     {RIE_WARNING, RIE_ERROR},
     "was killed by signal 11 (Segmentation fault)"},
};

class PreviewerFaults : public PreviewerTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(PreviewerFaults, ReportOneClearMessageAndRiEndReturns) {
    const FaultCase& c = GetParam();
    // A non-empty script becomes an executable rgl in bin_; an empty one becomes a file with mode
    // 0644 that would run if it could; nullptr leaves bin_ empty so the search finds nothing.
    if (c.script != nullptr && c.script[0] != '\0') ribtest::writeStandIn(bin_, c.script);
    if (c.script != nullptr && c.script[0] == '\0') {
        ribtest::writeFile(bin_ + "/rgl", "#!/bin/sh\ncat > /dev/null\n", 0644);
    }
    RiBegin("rgl");
    writeSpheres(c.requests);
    RiEnd();  // returning at all is part of the check

    // One report for the whole session, though thousands of requests follow the fault: a broken
    // previewer is reported once and the rest is discarded.
    ASSERT_EQ(recorder_.errors().size(), 1u) << recorder_.summary();
    const ribtest::ReportedError& error = recorder_.errors()[0];
    EXPECT_EQ(error.code, c.code) << error.message;
    EXPECT_NE(std::find(c.severities.begin(), c.severities.end(), error.severity),
              c.severities.end())
        << error.message;
    EXPECT_NE(error.message.find(c.fragment), std::string::npos) << error.message;
    // The child must have been waited for before RiEnd returned, in every row.
    EXPECT_TRUE(ribtest::noChildren()) << "a previewer was left unreaped";
    EXPECT_TRUE(sigpipeIsUntouched());
}

INSTANTIATE_TEST_SUITE_P(Destination, PreviewerFaults, testing::ValuesIn(kFaults));

// With bin_ empty the search fails, and the message must quote the exact PATH value and the folder
// of the running program.
TEST_F(PreviewerTest, MissingPreviewerMessageSaysWhereItLooked) {
    RiBegin("rgl");
    RiEnd();
    ASSERT_EQ(recorder_.errors().size(), 1u);
    const std::string& message = recorder_.errors()[0].message;
    EXPECT_NE(message.find("on PATH (" + ribtest::pathWith(bin_) + ")"), std::string::npos)
        << message;
    EXPECT_NE(message.find("nor beside this program (in " + ribout::runningProgramDir() + ")"),
              std::string::npos)
        << message;
}

TEST_F(PreviewerTest, RiEndReturnsOnlyAfterALingeringPreviewerHasEnded) {
    // The script reads all input, sleeps, then creates capture.done; finding that file after RiEnd
    // shows RiEnd waited for the child to exit, not merely for its input to close.
    ribtest::writeStandIn(bin_, "cat > \"$CAPTURE\"; sleep 1; : > \"$CAPTURE.done\"");
    RiBegin("rgl");
    writeSpheres(3);
    RiEnd();
    EXPECT_TRUE(ribtest::fileExists(capture() + ".done"));
    EXPECT_EQ(recorder_.errors().size(), 0u) << recorder_.summary();
    EXPECT_TRUE(ribtest::noChildren());
}

TEST_F(PreviewerTest, AMillionRequestsArriveComplete) {
    ribtest::writeStandIn(bin_, "cat > \"$CAPTURE\"");
    // A million requests far exceed a pipe's buffer, so writing blocks and resumes many times.
    constexpr int kRequests = 1'000'000;
    RiBegin("rgl");
    writeSpheres(kRequests);
    RiEnd();
    // streamOf gives the body without the header, so the header is prepended before comparing.
    std::string expected = ribtest::streamOf([] { writeSpheres(kRequests); });
    std::string received = ribtest::readFile(capture());
    // Sizes are compared first so a mismatch prints two numbers; the full comparison uses
    // EXPECT_TRUE to avoid printing megabytes of text.
    ASSERT_EQ(received.size(), std::string(ribtest::kRibHeader).size() + expected.size());
    EXPECT_TRUE(received == ribtest::kRibHeader + expected);
    EXPECT_EQ(recorder_.errors().size(), 0u) << recorder_.summary();
}

// Records the previewer's pid so that its file descriptors can be inspected.
class SpawnRecorder : public ribout::SystemCalls {
  public:
    // Delegates to the real spawn and keeps the pid it filled in, so the test can look under
    // /proc/<pid>/fd.
    int spawn(pid_t* pid, const char* path, int stdinFd) override {
        int error = SystemCalls::spawn(pid, path, stdinFd);
        spawned = *pid;
        return error;
    }
    pid_t spawned = 0;
};

TEST_F(PreviewerTest, ThePipeReachesOnlyThePreviewer) {
    ribtest::writeStandIn(bin_, "cat > \"$CAPTURE\"");
    SpawnRecorder calls;
    // The hook is in place only across RiBegin, where the previewer is started; later calls go
    // back to the default.
    ribout::setSystemCallsForTesting(&calls);
    RiBegin("rgl");
    ribout::setSystemCallsForTesting(nullptr);
    ASSERT_GT(calls.spawned, 0);
    std::string procDir = "/proc/" + std::to_string(calls.spawned) + "/fd";
    std::error_code error;
    // The previewer's standard input must be a pipe; its link text then identifies that pipe in
    // any process's fd folder.
    std::string pipe = std::filesystem::read_symlink(procDir + "/0", error).string();
    ASSERT_EQ(pipe.rfind("pipe:", 0), 0u) << pipe;

    auto countOf = [&](const std::vector<std::string>& links) {
        return std::count(links.begin(), links.end(), pipe);
    };
    // The previewer must hold the pipe only as fd 0; another copy there could be a write end
    // keeping its own input open.
    EXPECT_EQ(countOf(fdLinks(procDir)), 1) << "the previewer holds more than its stdin";
    // Only the write end may remain here; the read end must already be closed in this process.
    EXPECT_EQ(countOf(fdLinks("/proc/self/fd")), 1);  // our write end only
    // Every descriptor of ours on that pipe must be close-on-exec, so no child started later by
    // exec inherits it.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored).string() != pipe) continue;
        int fd = std::stoi(entry.path().filename().string());
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }

    // Any other child started meanwhile must not hold the write end, or the previewer
    // would never see the end of its input.
    pid_t other = 0;
    // posix_spawnp takes non-const char* arguments, hence writable arrays instead of string
    // literals.
    char sleepName[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleepName, seconds, nullptr};
    // sleep 30 keeps the child alive while its descriptors are inspected; it is then killed and
    // reaped so it is not left for ribtest::noChildren to find.
    ASSERT_EQ(posix_spawnp(&other, "sleep", nullptr, nullptr, argv, environ), 0);
    EXPECT_EQ(countOf(fdLinks("/proc/" + std::to_string(other) + "/fd")), 0);
    ::kill(other, SIGKILL);
    int status = 0;
    ::waitpid(other, &status, 0);

    // Writing and ending afterwards confirms the pipe still works and the previewer ends once
    // RiEnd closes the write end.
    writeSpheres(2);
    RiEnd();
    EXPECT_EQ(recorder_.errors().size(), 0u) << recorder_.summary();
    EXPECT_TRUE(ribtest::noChildren());
}

TEST_F(PreviewerTest, StandardOutputThatIsGoneIsReportedOnceWithoutSigpipe) {
    // The read end is closed at once, so writing to the write end fails with EPIPE and would raise
    // SIGPIPE.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // The real stdout is kept in savedStdout and restored before any assertion, so gtest's output
    // does not vanish into the dead pipe.
    int savedStdout = ::dup(STDOUT_FILENO);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    RiBegin("-");
    // 5000 requests force writes before RiEnd, so the failure arrives mid-stream and later writes
    // must add no further report.
    writeSpheres(5000);
    RiEnd();
    ::dup2(savedStdout, STDOUT_FILENO);
    ::close(savedStdout);
    ASSERT_EQ(recorder_.errors().size(), 1u) << recorder_.summary();
    EXPECT_EQ(recorder_.errors()[0].code, RIE_SYSTEM);
    EXPECT_NE(recorder_.errors()[0].message.find("cannot write to standard output: Broken pipe"),
              std::string::npos);
    EXPECT_TRUE(sigpipeIsUntouched());
}

TEST_F(PreviewerTest, NullAndDashWriteToStandardOutput) {
    // RI_NULL is cast so the braced list has one element type with "-".
    for (const char* name : {static_cast<const char*>(RI_NULL), "-"}) {
        std::string path = dir_.file("stdout.rib");
        int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Flushing first keeps anything already buffered for stdout out of the file.
        std::fflush(stdout);
        int savedStdout = ::dup(STDOUT_FILENO);
        ::dup2(file, STDOUT_FILENO);
        ::close(file);
        RiBegin(name);
        RiSides(1);
        RiEnd();
        ::dup2(savedStdout, STDOUT_FILENO);
        ::close(savedStdout);
        // Both names must give the header plus the single request, with nothing else on stdout.
        EXPECT_EQ(ribtest::readFile(path), std::string(ribtest::kRibHeader) + "Sides 1\n");
    }
}

// ---- The previewer search ---------------------------------------------------------------------

TEST(PreviewerSearch, PathComesFirstThenBesideTheProgram) {
    ribtest::TempDir dir;
    std::string a = dir.file("a"), b = dir.file("b"), beside = dir.file("beside");
    for (const std::string& d : {a, b, beside}) ::mkdir(d.c_str(), 0755);
    std::string both = a + ":" + b;

    // Only beside holds rgl, so it is found whether PATH lists a and b or is unset.
    ribtest::writeStandIn(beside, "exit 0");
    EXPECT_EQ(ribout::findPreviewer("rgl", both.c_str(), beside).path, beside + "/rgl");
    EXPECT_EQ(ribout::findPreviewer("rgl", nullptr, beside).path, beside + "/rgl");

    ribtest::writeStandIn(b, "exit 0");
    // Once b has rgl, PATH wins over the program's folder.
    EXPECT_EQ(ribout::findPreviewer("rgl", both.c_str(), beside).path, b + "/rgl");

    ribtest::writeFile(a + "/rgl", "not a program", 0644);  // skipped, as a shell would
    ribout::PreviewerSearch search = ribout::findPreviewer("rgl", both.c_str(), beside);
    EXPECT_EQ(search.path, b + "/rgl");
    // The skipped file is listed in notExecutable, the source of the "exists but is not
    // executable" message seen in kFaults.
    EXPECT_EQ(search.notExecutable, std::vector<std::string>{a + "/rgl"});

    ribtest::writeStandIn(a, "exit 0");
    // A usable rgl in a, first on PATH, is now chosen over b.
    EXPECT_EQ(ribout::findPreviewer("rgl", both.c_str(), beside).path, a + "/rgl");

    ::mkdir((dir.file("d") + "/").c_str(), 0755);
    ::mkdir(dir.file("d/rgl").c_str(), 0755);  // a folder of that name is no program
    // d holds only a folder named rgl; the search must pass over it and take b's, and an empty
    // program folder adds no place.
    std::string folderFirst = dir.file("d") + ":" + b;
    EXPECT_EQ(ribout::findPreviewer("rgl", folderFirst.c_str(), "").path, b + "/rgl");
}

TEST(PreviewerSearch, NothingFoundNamesEveryPlace) {
    // Nothing found leaves path empty, and places names each place searched; an empty program
    // folder reads "its location is unknown".
    ribout::PreviewerSearch search = ribout::findPreviewer("rgl", "/nonexistent/x", "");
    EXPECT_EQ(search.path, "");
    EXPECT_EQ(search.places,
              "on PATH (/nonexistent/x) nor beside this program (its location is unknown)");
    // A null PATH is worded as "PATH is not set".
    search = ribout::findPreviewer("rgl", nullptr, "/nonexistent/y");
    EXPECT_EQ(search.places,
              "on PATH (PATH is not set) nor beside this program (in /nonexistent/y)");
}

// ---- Failing system calls ---------------------------------------------------------------------

class FailingCalls : public ribout::SystemCalls {
  public:
    // Each field set non-zero or true makes its call fail as the system would, setting errno and
    // returning -1, or for spawn returning the error number; at their defaults every call goes
    // through to SystemCalls.
    int makePipe(int fds[2]) override {
        if (pipeError != 0) {
            errno = pipeError;
            return -1;
        }
        return SystemCalls::makePipe(fds);
    }
    int spawn(pid_t* pid, const char* path, int stdinFd) override {
        return spawnError != 0 ? spawnError : SystemCalls::spawn(pid, path, stdinFd);
    }
    ssize_t writeSome(int fd, const void* data, std::size_t size) override {
        // Counted before any fault, so failed attempts are included in the total the tests read.
        ++writes;
        if (writeError != 0) {
            errno = writeError;
            return -1;
        }
        // With writes counted from 1, calls 1, 3, 5 and so on fail with EINTR and the others
        // proceed, so each chunk is interrupted once before it is written.
        if (interruptEveryOtherWrite && writes % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        // Handing the real write at most maxWrite bytes forces short writes the caller must
        // continue; SIZE_MAX leaves sizes unchanged.
        return SystemCalls::writeSome(fd, data, std::min(size, maxWrite));
    }
    pid_t waitChild(pid_t pid, int* status, int options) override {
        // Only waits with options 0 are interrupted; calls made with flags pass straight through.
        if (waitInterruptions > 0 && options == 0) {
            --waitInterruptions;
            errno = EINTR;
            return -1;
        }
        return SystemCalls::waitChild(pid, status, options);
    }

    int pipeError = 0;
    int spawnError = 0;
    int writeError = 0;
    bool interruptEveryOtherWrite = false;
    std::size_t maxWrite = SIZE_MAX;
    int waitInterruptions = 0;
    int writes = 0;
};

class SystemCallFaults : public PreviewerTest {
  protected:
    // Installed in the constructor and removed in the destructor, so a failed assertion cannot
    // leave the hook in place for the next test.
    SystemCallFaults() { ribout::setSystemCallsForTesting(&calls_); }
    ~SystemCallFaults() override { ribout::setSystemCallsForTesting(nullptr); }
    FailingCalls calls_;
};

TEST_F(SystemCallFaults, APipeThatCannotBeMadeIsSevere) {
    ribtest::writeStandIn(bin_, "cat > /dev/null");
    // EMFILE yields the text "Too many open files" checked below.
    calls_.pipeError = EMFILE;
    RiBegin("rgl");
    writeSpheres(3);
    RiEnd();
    ASSERT_EQ(recorder_.errors().size(), 1u) << recorder_.summary();
    EXPECT_EQ(recorder_.errors()[0].severity, RIE_SEVERE);
    EXPECT_NE(recorder_.errors()[0].message.find("cannot create a pipe to the previewer " + bin_ +
                                                 "/rgl: Too many open files"),
              std::string::npos)
        << recorder_.errors()[0].message;
    EXPECT_TRUE(ribtest::noChildren());
}

TEST_F(SystemCallFaults, AFailedSpawnIsSevereAndLeaksNoDescriptor) {
    ribtest::writeStandIn(bin_, "cat > /dev/null");
    calls_.spawnError = EAGAIN;
    // The descriptor count must match after the failed spawn: both pipe ends have to be closed
    // when the child cannot start.
    std::size_t before = fdLinks("/proc/self/fd").size();
    RiBegin("rgl");
    RiEnd();
    EXPECT_EQ(fdLinks("/proc/self/fd").size(), before);
    ASSERT_EQ(recorder_.errors().size(), 1u) << recorder_.summary();
    EXPECT_EQ(recorder_.errors()[0].code, RIE_SYSTEM);
    EXPECT_EQ(recorder_.errors()[0].severity, RIE_SEVERE);
    EXPECT_NE(recorder_.errors()[0].message.find("cannot start the previewer " + bin_ +
                                                 "/rgl: Resource temporarily unavailable"),
              std::string::npos)
        << recorder_.errors()[0].message;
}

TEST_F(SystemCallFaults, InterruptedAndShortWritesLoseNothing) {
    // Together these make every write interrupted once and at most 4093 bytes long.
    calls_.interruptEveryOtherWrite = true;
    calls_.maxWrite = 4093;
    // streamOf opens and ends its own context, so the same requests can be produced twice.
    std::string slow = ribtest::streamOf([] { writeSpheres(20000); });
    // Removing the hook gives a reference stream written with the real calls.
    ribout::setSystemCallsForTesting(nullptr);
    std::string normal = ribtest::streamOf([] { writeSpheres(20000); });
    // Well over 100 attempts shows the short and interrupted paths really ran.
    EXPECT_GT(calls_.writes, 100);
    EXPECT_TRUE(slow == normal);
    EXPECT_EQ(recorder_.errors().size(), 0u) << recorder_.summary();
}

TEST_F(SystemCallFaults, AFullDiskIsReportedOnce) {
    // Every write fails with ENOSPC, so the first flush fails and nothing after it may report
    // again.
    calls_.writeError = ENOSPC;
    RiBegin(dir_.file("full.rib").c_str());
    writeSpheres(10000);  // several buffer flushes
    // More requests after the failure, which must be discarded silently.
    RiFrameBegin(1);
    RiFrameEnd();
    RiEnd();
    ASSERT_EQ(recorder_.errors().size(), 1u) << recorder_.summary();
    EXPECT_EQ(recorder_.errors()[0].code, RIE_DISKFULL);
    EXPECT_NE(recorder_.errors()[0].message.find("No space left on device; the rest of the "
                                                 "stream is discarded"),
              std::string::npos);
}

TEST_F(SystemCallFaults, WaitingIsRetriedWhenInterrupted) {
    ribtest::writeStandIn(bin_, "cat > \"$CAPTURE\"");
    // Three blocking waits fail with EINTR before a real one runs; the counter reaching 0 shows
    // each was retried.
    calls_.waitInterruptions = 3;
    RiBegin("rgl");
    writeSpheres(2);
    RiEnd();
    EXPECT_EQ(calls_.waitInterruptions, 0);
    EXPECT_EQ(recorder_.errors().size(), 0u) << recorder_.summary();
    EXPECT_TRUE(ribtest::noChildren());
    // The capture must hold exactly the two spheres after the header, nothing lost or repeated by
    // the retries.
    EXPECT_EQ(ribtest::readFile(capture()).substr(std::string(ribtest::kRibHeader).size()),
              "WorldBegin\nSphere 1 -1 1 360\nSphere 1.000001 -1 1 360\nWorldEnd\n");
}

}  // namespace
