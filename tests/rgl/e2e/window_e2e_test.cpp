// The real run: drilled-ball starts rgl, whose window shows the ball until q is pressed; then
// rgl ends and so does drilled-ball.

#include "child_process.h"
#include "x11_client.h"
#include "xvfb.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using rgl::testing::ChildProcess;
using rgl::testing::WindowId;
using rgl::testing::X11Client;
using rgl::testing::Xvfb;

// kBin is the directory holding drilled-ball, taken from the DB_BIN_DIR build definition. It is
// put first on the child's PATH, so programs that drilled-ball starts by bare name are looked up
// there before anywhere else.
const std::string kBin = DB_BIN_DIR;

// Splits PATH on ':' and reports whether any listed directory holds an executable file with this
// name. An unset PATH gives an empty stream and therefore false.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Compares the first three bytes at p, as red, green and blue, with a tolerance of 2 per channel.
// p must point at three or more readable bytes.
bool near(const std::uint8_t* p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
}

TEST(DrilledBallWindow, ShowsTheBallUntilQThenBothProgramsEnd) {
    // Skips rather than fails when the X tools are missing, so the test is harmless on machines
    // without them.
    if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    if (!onPath("xdotool")) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    std::string error;
    auto xvfb = Xvfb::start(error);
    ASSERT_TRUE(xvfb) << error;
    auto x11 = X11Client::open(xvfb->display(), error);
    ASSERT_TRUE(x11) << error;

    // The process id in the name keeps concurrent runs of this test from sharing one stderr file.
    const std::string errPath = (std::filesystem::temp_directory_path() /
                                 ("drilled-ball-window-" + std::to_string(getpid()) + ".err"))
                                    .string();
    ChildProcess::Options options;
    const char* path = std::getenv("PATH");
    const char* lsan = std::getenv("LSAN_OPTIONS");
    options.env = {xvfb->displayEnv(), "WAYLAND_DISPLAY", "RGL_OUTPUT",
                   "PATH=" + kBin + ":" + (path ? path : "/usr/bin:/bin"),
                   "LSAN_OPTIONS=" + std::string(lsan && *lsan ? std::string(lsan) + ":" : "") +
                       "suppressions=" + LSAN_SUPPRESSIONS + ":print_suppressions=0"};
    options.stderrPath = errPath;
    auto program = ChildProcess::start({kBin + "/drilled-ball"}, options, error);
    ASSERT_TRUE(program) << error;

    const WindowId window = x11->waitForWindow("rgl", 20s);
    ASSERT_NE(window, 0u) << "no rgl window within 20 s";
    int width = 0, height = 0;
    ASSERT_TRUE(x11->size(window, width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);

    // The window may still be drawing: grab until the ball's colour is at its centre.
    rgl::Image grab;
    // Polls for up to 10 s with 50 ms pauses. A grab counts only when it succeeds at the full
    // 640x480, because the pixel reads below assume that size.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool ballShown = false;
    while (!ballShown && std::chrono::steady_clock::now() < deadline) {
        if (x11->grab(window, grab, error) && grab.width == 640 && grab.height == 480)
            ballShown = near(grab.pixel(340, 280), 51, 128, 230);
        if (!ballShown) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(ballShown) << "the window never showed the ball's colour: " << error;
    EXPECT_TRUE(near(grab.pixel(5, 5), 0, 0, 0)) << "the background is not black";
    // A hole lies on the upper left of the ball.
    int holePixels = 0;
    // The scanned box is 80 by 90 pixels, 7200 in all, and more than 100 of them must have the
    // hole's colour.
    for (int y = 160; y < 250; ++y)
        for (int x = 250; x < 330; ++x) holePixels += near(grab.pixel(x, y), 255, 255, 230);
    EXPECT_GT(holePixels, 100);

    // q closes the window; rgl ends, so RiEnd returns and drilled-ball ends too.
    ChildProcess::Options toolOptions;
    // The child's environment holds only DISPLAY, which is enough for xdotool to reach the Xvfb
    // server.
    toolOptions.env = {xvfb->displayEnv()};
    auto key = ChildProcess::start({"xdotool", "key", "--window", std::to_string(window), "q"},
                                   toolOptions, error);
    ASSERT_TRUE(key) << error;
    // The key tool's own exit status is not checked; only drilled-ball's status decides the test.
    key->waitFor(10s);
    const std::optional<int> status = program->waitFor(10s);
    // stderr is read and its file removed before the assertion below, so a failing ASSERT does not
    // leave the file behind.
    std::ifstream errFile(errPath);
    std::stringstream errText;
    errText << errFile.rdbuf();
    std::filesystem::remove(errPath);
    ASSERT_TRUE(status) << "drilled-ball still runs 10 s after q";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errText.str();
    // Empty stderr also means no sanitizer report was printed by the child.
    EXPECT_EQ(errText.str(), "");
    EXPECT_TRUE(x11->waitUntilGone(window, 2s));
}

}  // namespace
