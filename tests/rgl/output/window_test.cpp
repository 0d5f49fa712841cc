// The window shown on a real X server: a virtual one (Xvfb) started by each test, the window
// owned by the show-window program, found, grabbed and closed from here like a user would.

#include "output/png_writer.h"
#include "output/window.h"

#include "child_process.h"
#include "x11_client.h"
#include "xvfb.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace rgl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kShowClosed = 0, kShowNoDisplay = 3;

// 96x64 in bands that catch swapped channels, flipped rows and mishandled alpha: the top half
// has opaque red, green, blue and a brown; the bottom half white at alpha 128 and 64, a
// transparent colour and opaque white, which the window must show over black.
Image testFrame() {
    Image image(96, 64);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            const int band = x / 24;
            if (y < 32) {
                const std::uint8_t top[4][3] = {
                    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {90, 60, 30}};
                p[0] = top[band][0], p[1] = top[band][1], p[2] = top[band][2], p[3] = 255;
            } else {
                const std::uint8_t alpha[4] = {128, 64, 0, 255};
                p[0] = 255, p[1] = 255, p[2] = band == 2 ? 77 : 255, p[3] = alpha[band];
            }
        }
    }
    return image;
}

// What the window must show of testFrame(), written out by hand.
std::uint8_t expectedChannel(int x, int y, int c) {
    const int band = x / 24;
    if (y < 32) {
        const std::uint8_t top[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {90, 60, 30}};
        return top[band][c];
    }
    const std::uint8_t grey[4] = {128, 64, 0, 255};  // 255 * alpha / 255, rounded
    return grey[band];
}

// Returns "" when the grab shows testFrame() exactly, else the first difference.
std::string differenceFromFrame(const Image& grab) {
    if (grab.width != 96 || grab.height != 64) {
        return "size " + std::to_string(grab.width) + "x" + std::to_string(grab.height);
    }
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 96; ++x) {
            for (int c = 0; c < 3; ++c) {
                if (grab.pixel(x, y)[c] != expectedChannel(x, y, c)) {
                    std::ostringstream os;
                    os << "pixel " << x << "," << y << " channel " << c << " is "
                       << int(grab.pixel(x, y)[c]) << ", expected "
                       << int(expectedChannel(x, y, c));
                    return os.str();
                }
            }
        }
    }
    return "";
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The environment for a program that opens a window under test: our server, no Wayland, and
// in sanitizer builds the suppression of libdbus's one-time allocation that SDL2 never frees.
std::vector<std::string> windowEnv(const std::string& displayEnv) {
    const char* lsan = std::getenv("LSAN_OPTIONS");
    std::string options = lsan != nullptr && *lsan != '\0' ? std::string(lsan) + ":" : "";
    return {displayEnv, "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
            "LSAN_OPTIONS=" + options + "suppressions=" + LSAN_SUPPRESSIONS};
}

// One virtual server, the test frame as a PNG and a temp directory per test.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!windowSupported()) GTEST_SKIP() << "built without SDL2";
        if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        std::string pattern = (fs::temp_directory_path() / "window_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        framePath_ = (dir_ / "frame.png").string();
        std::string error;
        ASSERT_TRUE(writePng(testFrame(), framePath_, error)) << error;
        xvfb_ = Xvfb::start(error);
        ASSERT_TRUE(xvfb_) << error;
        x11_ = X11Client::open(xvfb_->display(), error);
        ASSERT_TRUE(x11_) << error;
        // Unique per test, so that a window left by another test is never taken for ours.
        title_ = "rgl window test " + std::to_string(::getpid()) + " " +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        shower_.reset();  // before the server goes
        x11_.reset();
        xvfb_.reset();
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // Starts show-window on the frame and waits for its window; returns 0 on failure.
    WindowId showFrame() {
        ChildProcess::Options options;
        options.captureStdout = true;
        options.env = windowEnv(xvfb_->displayEnv());
        options.stderrPath = (dir_ / "show-window.err").string();
        std::string error;
        shower_ = ChildProcess::start({SHOW_WINDOW, framePath_, title_}, options, error);
        EXPECT_TRUE(shower_) << error;
        if (!shower_) return 0;
        const WindowId window = x11_->waitForWindow(title_, 10s);
        EXPECT_NE(window, 0u) << "no window titled '" << title_ << "' within 10 s";
        return window;
    }

    // Grabs until the window shows the frame (it may still be drawing); returns the last
    // difference, "" when it matched within timeout.
    std::string waitForFrame(WindowId window, std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string difference;
        for (;;) {
            Image grab;
            std::string error;
            difference = x11_->grab(window, grab, error) ? differenceFromFrame(grab) : error;
            if (difference.empty() || std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(20ms);
        }
        return difference;
    }

    // Runs xdotool on our server; returns its exit status or -1.
    int xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess::Options options;
        options.env = {xvfb_->displayEnv()};
        std::string error;
        auto tool = ChildProcess::start(argv, options, error);
        if (!tool) return -1;
        const std::optional<int> status = tool->waitFor(10s);
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    // Checks that show-window ended, returned Closed, and took its window with it.
    void expectClosed(WindowId window) {
        const std::optional<int> status = shower_->waitFor(5s);
        ASSERT_TRUE(status) << "the window call did not return within 5 s";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == kShowClosed)
            << describeStatus(*status) << "; its stderr:\n"
            << readFile(dir_ / "show-window.err");
        EXPECT_EQ(shower_->readAll(1s), "Closed\n");
        EXPECT_TRUE(x11_->waitUntilGone(window, 2s)) << "the window stayed";
    }

    fs::path dir_;
    std::string framePath_;
    std::string title_;
    std::unique_ptr<Xvfb> xvfb_;
    std::unique_ptr<X11Client> x11_;
    std::unique_ptr<ChildProcess> shower_;
};

TEST_F(WindowTest, ShowsFrameAtItsSizeWithTheTitle) {
    const WindowId window = showFrame();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(x11_->name(window), title_);
    int width = 0, height = 0;
    ASSERT_TRUE(x11_->size(window, width, height));
    EXPECT_EQ(width, 96);
    EXPECT_EQ(height, 64);
    EXPECT_EQ(waitForFrame(window), "");
}

// How a user ends the window: a key or the window manager's close button.
struct CloseCase {
    const char* label;
    std::vector<std::string> xdotoolArgs;  // {} for the close button; "%w" is the window id
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.label; }

class WindowCloseTest : public WindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(WindowCloseTest, ReturnsClosed) {
    const CloseCase& c = GetParam();
    const WindowId window = showFrame();
    ASSERT_NE(window, 0u);
    ASSERT_EQ(waitForFrame(window), "");
    if (c.xdotoolArgs.empty()) {
        std::string error;
        ASSERT_TRUE(x11_->requestClose(window, error)) << error;
    } else {
        if (!findInPath("xdotool"))
            GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
        std::vector<std::string> args = c.xdotoolArgs;
        for (std::string& a : args) {
            if (a == "%w") a = std::to_string(window);
        }
        ASSERT_EQ(xdotool(args), 0);
    }
    expectClosed(window);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WindowCloseTest,
    ::testing::Values(CloseCase{"KeyQ", {"key", "--window", "%w", "q"}},
                      CloseCase{"KeyEscape", {"key", "--window", "%w", "Escape"}},
                      CloseCase{"CloseButton", {}}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.label); });

TEST_F(WindowTest, OtherKeysLeaveItOpen) {
    if (!findInPath("xdotool")) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    const WindowId window = showFrame();
    ASSERT_NE(window, 0u);
    ASSERT_EQ(waitForFrame(window), "");
    const std::string id = std::to_string(window);
    ASSERT_EQ(xdotool({"key", "--window", id, "a", "space", "Return", "w"}), 0);
    // Nothing acknowledges a key that was ignored: give the window a moment to misbehave.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(shower_->running()) << "a key other than q or Esc closed the window";
    EXPECT_TRUE(x11_->isViewable(window));
    ASSERT_EQ(xdotool({"key", "--window", id, "q"}), 0);
    expectClosed(window);
}

TEST_F(WindowTest, RedrawsWhenUncovered) {
    const WindowId window = showFrame();
    ASSERT_NE(window, 0u);
    ASSERT_EQ(waitForFrame(window), "");
    std::string error;
    ASSERT_TRUE(x11_->cover(window, 200ms, error)) << error;
    // Xvfb keeps no backing store: the white cover stays in the window unless it redraws.
    EXPECT_EQ(waitForFrame(window, 3s), "");
    EXPECT_TRUE(shower_->running());
}

// The grab tool the end-to-end test uses: writes the settled window and prints its id.
TEST_F(WindowTest, GrabToolWritesTheWindowAndItsId) {
    const WindowId window = showFrame();
    ASSERT_NE(window, 0u);
    const std::string out = (dir_ / "grab.png").string();
    ChildProcess::Options options;
    options.captureStdout = true;
    options.env = {xvfb_->displayEnv()};
    std::string error;
    auto grab = ChildProcess::start({X11_GRAB, "--name", title_, "--out", out, "--timeout", "10"},
                                    options, error);
    ASSERT_TRUE(grab) << error;
    const std::optional<int> status = grab->waitFor(15s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describeStatus(*status);
    EXPECT_EQ(grab->readAll(1s), std::to_string(window) + "\n");
    Image png;
    ASSERT_TRUE(readPng(out, png, error)) << error;
    EXPECT_EQ(differenceFromFrame(png), "");
}

TEST_F(WindowTest, GrabToolTimesOutWithoutTheWindow) {
    ChildProcess::Options options;
    options.env = {xvfb_->displayEnv()};
    std::string error;
    const std::string out = (dir_ / "none.png").string();
    const auto started = std::chrono::steady_clock::now();
    auto grab = ChildProcess::start(
        {X11_GRAB, "--name", "no such window", "--out", out, "--timeout=0.3"}, options, error);
    ASSERT_TRUE(grab) << error;
    const std::optional<int> status = grab->waitFor(10s);
    ASSERT_TRUE(status) << "x11-grab ignored its timeout";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << describeStatus(*status);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_FALSE(fs::exists(out));

    auto usage = ChildProcess::start({X11_GRAB, "--name", "x"}, options, error);
    ASSERT_TRUE(usage) << error;
    const std::optional<int> usageStatus = usage->waitFor(10s);
    ASSERT_TRUE(usageStatus);
    EXPECT_TRUE(WIFEXITED(*usageStatus) && WEXITSTATUS(*usageStatus) == 2);
}

// The script for end-to-end runs: its own server, the program's window grabbed, q, the
// program's exit status passed on.
TEST(WindowSessionTest, GrabsClosesAndPassesOnTheStatus) {
    if (!windowSupported()) GTEST_SKIP() << "built without SDL2";
    if (!Xvfb::installed() || !findInPath("xdotool")) GTEST_SKIP() << "needs xvfb and xdotool";
    std::string pattern = (fs::temp_directory_path() / "window_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::string frame = (dir / "frame.png").string(), grab = (dir / "grab.png").string();
    std::string error;
    ASSERT_TRUE(writePng(testFrame(), frame, error)) << error;

    ChildProcess::Options options;
    options.env = windowEnv("DISPLAY");
    auto session =
        ChildProcess::start({WINDOW_SESSION, "--grab", X11_GRAB, "--name", "session test", "--out",
                             grab, "--timeout", "10", "--", SHOW_WINDOW, frame, "session test"},
                            options, error);
    ASSERT_TRUE(session) << error;
    const std::optional<int> status = session->waitFor(30s);
    ASSERT_TRUE(status) << "the script outlived its own timeouts";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == kShowClosed)
        << describeStatus(*status);
    Image png;
    ASSERT_TRUE(readPng(grab, png, error)) << error;
    EXPECT_EQ(differenceFromFrame(png), "");
    fs::remove_all(dir);
}

// Refusals that need no server: they must come back at once with a reason, never a window.
TEST(WindowCallTest, RefusesWhatItCannotShow) {
    std::string error;
    if (!windowSupported()) {
        EXPECT_EQ(showInWindow(testFrame(), "t", error), WindowResult::Unavailable);
        EXPECT_EQ(error, "built without SDL2");
        return;
    }
    EXPECT_EQ(showInWindow(Image(), "t", error), WindowResult::Unavailable);
    EXPECT_EQ(error, "cannot show an empty or malformed image (0x0)");
    Image truncated(4, 4);
    truncated.rgba.resize(12);
    EXPECT_EQ(showInWindow(truncated, "t", error), WindowResult::Unavailable);
    EXPECT_EQ(error, "cannot show an empty or malformed image (4x4)");
}

// Without a reachable display the call returns NoDisplay at once, so the caller can fall back.
struct NoDisplayCase {
    const char* label;
    std::vector<std::string> env;
};

void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.label; }

class WindowNoDisplayTest : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(WindowNoDisplayTest, ReturnsNoDisplay) {
    if (!windowSupported()) GTEST_SKIP() << "built without SDL2";
    std::string pattern = (fs::temp_directory_path() / "window_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string frame = pattern + "/frame.png";
    std::string error;
    ASSERT_TRUE(writePng(testFrame(), frame, error)) << error;

    ChildProcess::Options options;
    options.captureStdout = true;
    options.env = windowEnv("DISPLAY");
    options.env.insert(options.env.end(), GetParam().env.begin(), GetParam().env.end());
    auto shower = ChildProcess::start({SHOW_WINDOW, frame, "no display"}, options, error);
    ASSERT_TRUE(shower) << error;
    const std::optional<int> status = shower->waitFor(10s);
    fs::remove_all(pattern);
    ASSERT_TRUE(status) << "the window call hung without a display";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == kShowNoDisplay)
        << describeStatus(*status);
    EXPECT_EQ(shower->readAll(1s), "NoDisplay\n");
}

INSTANTIATE_TEST_SUITE_P(
    Environments, WindowNoDisplayTest,
    ::testing::Values(NoDisplayCase{"NoDisplayVariable", {"DISPLAY", "WAYLAND_DISPLAY"}},
                      // Display numbers this high are never served here.
                      NoDisplayCase{"UnservedDisplay", {"DISPLAY=:4093", "WAYLAND_DISPLAY"}},
                      // SDL's dummy driver would "show" a window nobody can see or close.
                      NoDisplayCase{"DummyDriver", {"DISPLAY", "SDL_VIDEODRIVER=dummy"}}),
    [](const ::testing::TestParamInfo<NoDisplayCase>& info) {
        return std::string(info.param.label);
    });

}  // namespace
}  // namespace rgl::testing
