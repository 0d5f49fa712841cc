/*
 * Tests presentFrame, which either writes the frame to a PNG, hands it to a window function, or,
 * when no window opens, prints a one-line reason with a save hint, drawing the frame first on a
 * terminal. A FakeWindow stands in for the window function and records what it was given. A Pty
 * supplies a terminal of chosen size, and /dev/null stands for a stderr that is not a terminal.
 * Each test gets its own temporary directory for PNG output, removed in TearDown. The last tests
 * pass linesDrawn from one call into drawOver of the next to check that frames repaint in place.
 */
#include "output/presenter.h"

#include "output/png_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <sstream>
#include <string>

namespace rgl {
namespace {

namespace fs = std::filesystem;

const std::string kHint = "use -o FILE.png or RGL_OUTPUT=FILE.png to save the frame";

// Records what the presenter asked of the window and answers with a fixed result.
struct FakeWindow {
    // The answer every call gives; tests set it, and reason, before presenting to pick a fallback
    // path.
    WindowResult result = WindowResult::Closed;
    std::string reason;
    int calls = 0;
    std::string title;
    int width = 0;

    WindowShower shower() {
        // The lambda captures this and reads result and reason when it is called, so the
        // FakeWindow must outlive any PresentOptions that holds it.
        return [this](const Image& image, const std::string& t, std::string& error) {
            ++calls;
            title = t;
            width = image.width;
            error = reason;
            return result;
        };
    }
};

// A pseudo-terminal of a chosen size, standing in for the user's stderr.
class Pty {
  public:
    Pty(int columns, int rows) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        // On any failure here slave_ stays -1, so fd() reports it and the tests skip rather than
        // fail.
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = static_cast<unsigned short>(rows);
        // The size is set on the slave side, where terminalSize-style queries will read it back.
        if (slave_ >= 0) ::ioctl(slave_, TIOCSWINSZ, &ws);
    }
    ~Pty() {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    // Returns -1 when no pseudo-terminal could be opened.
    int fd() const { return slave_; }

  private:
    int master_ = -1;
    int slave_ = -1;
};

class PresenterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the string's buffer becomes the
        // created directory's path.
        std::string pattern = (fs::temp_directory_path() / "presenter_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Writable but not a terminal, so presentFrame takes the one-line path and draws nothing.
        nullFd_ = ::open("/dev/null", O_WRONLY);
        ASSERT_GE(nullFd_, 0);
        options_.showWindow = window_.shower();
        options_.terminalFd = nullFd_;  // not a terminal
        options_.title = "scene.rib";
    }
    void TearDown() override {
        ::close(nullFd_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    Image image_{40, 40};
    FakeWindow window_;
    PresentOptions options_;
    std::ostringstream err_;
    fs::path dir_;
    int nullFd_ = -1;
};

TEST_F(PresenterTest, WritesPngInsteadOfShowing) {
    options_.outputPath = (dir_ / "frame.png").string();
    EXPECT_EQ(presentFrame(image_, options_, err_), 0);
    EXPECT_EQ(window_.calls, 0);
    EXPECT_EQ(err_.str(), "");
    Image back;
    std::string error;
    // Reading the file back proves a real PNG was written, not just that the call returned 0.
    ASSERT_TRUE(readPng(*options_.outputPath, back, error)) << error;
    EXPECT_EQ(back.width, 40);
}

TEST_F(PresenterTest, FailedWriteReportsAndReturnsOne) {
    // The parent directory does not exist, so opening the file fails.
    options_.outputPath = (dir_ / "missing" / "frame.png").string();
    EXPECT_EQ(presentFrame(image_, options_, err_), 1);
    EXPECT_EQ(window_.calls, 0) << "a failed write must not open a window instead";
    // The message is the path, the step that failed and the system error text, on one line.
    EXPECT_EQ(err_.str(), "rgl: " + *options_.outputPath +
                              ": cannot open for writing: No such file or directory\n");
}

TEST_F(PresenterTest, ShowsWindowWithTheTitle) {
    EXPECT_EQ(presentFrame(image_, options_, err_), 0);
    EXPECT_EQ(window_.calls, 1);
    EXPECT_EQ(window_.title, "scene.rib");
    EXPECT_EQ(window_.width, 40);
    EXPECT_EQ(err_.str(), "");

    // An empty title falls back to the window title rgl.
    options_.title.clear();
    presentFrame(image_, options_, err_);
    EXPECT_EQ(window_.title, "rgl");
}

struct FallbackCase {
    const char* label;
    WindowResult result;
    const char* reason;
    const char* expected;  // the whole output away from a terminal
};

// Makes gtest print the case by its label instead of dumping the struct's bytes.
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.label; }

class PresenterFallbackTest : public PresenterTest,
                              public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(PresenterFallbackTest, PrintsOneLineAwayFromATerminal) {
    const FallbackCase& c = GetParam();
    window_.result = c.result;
    window_.reason = c.reason;
    options_.showWindow = window_.shower();
    EXPECT_EQ(presentFrame(image_, options_, err_), 0);
    // Every fallback line ends with the same hint after a semicolon.
    EXPECT_EQ(err_.str(), c.expected + ("; " + kHint + "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Results, PresenterFallbackTest,
    ::testing::Values(FallbackCase{"NoDisplay", WindowResult::NoDisplay,
                                   "No available video device",
                                   "rgl: no display (No available video device)"},
                      FallbackCase{"NoSdl", WindowResult::Unavailable, "built without SDL2",
                                   "rgl: no window (built without SDL2)"},
                      // A library message over several lines still gives one line.
                      FallbackCase{"MultiLineReason", WindowResult::NoDisplay, "first\nsecond\n",
                                   "rgl: no display (first second)"},
                      FallbackCase{"NoReason", WindowResult::NoDisplay, "", "rgl: no display"}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) {
        // The label becomes the test name, so labels must be unique valid identifiers.
        return std::string(info.param.label);
    });

TEST_F(PresenterTest, DrawsOnTerminalLeavingRoomForTheHint) {
    Pty pty(20, 6);
    // Some sandboxes have no pseudo-terminals; the test cannot run there.
    if (pty.fd() < 0) GTEST_SKIP() << "no pseudo-terminals here";
    window_.result = WindowResult::NoDisplay;
    options_.showWindow = window_.shower();
    options_.terminalFd = pty.fd();
    EXPECT_EQ(presentFrame(image_, options_, err_), 0);

    // 40x40 in 20x(6-2) cells: 8 pixel rows bind, so 8x8 pixels on 4 lines, then the hint.
    std::istringstream out(err_.str());
    std::string line;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(std::getline(out, line)) << "line " << i;
        // Each drawn line ends with the attribute reset, so colours do not leak into the next
        // line.
        EXPECT_TRUE(line.ends_with("\x1b[0m")) << "line " << i;
    }
    ASSERT_TRUE(std::getline(out, line));
    EXPECT_EQ(line, "rgl: no display; " + kHint);
    EXPECT_FALSE(std::getline(out, line)) << "unexpected: " << line;
}

// Frames in turn: each goes back over the rows the one before took (its drawing and its hint,
// which wraps onto two rows of a narrow terminal), clears below, and draws itself there.
TEST_F(PresenterTest, EachFrameIsDrawnOverTheOneBefore) {
    Pty pty(20, 6);
    if (pty.fd() < 0) GTEST_SKIP() << "no pseudo-terminals here";
    window_.result = WindowResult::NoDisplay;
    options_.showWindow = window_.shower();
    options_.terminalFd = pty.fd();
    int lines = -1;
    // presentFrame writes through this pointer how many terminal rows the call took up.
    options_.linesDrawn = &lines;
    EXPECT_EQ(presentFrame(image_, options_, err_), 0);
    // Rounds the hint line's length up to whole 20-column rows, since a narrow terminal wraps it;
    // a 21-character line would take 2 rows.
    const int hintRows = int(("rgl: no display; " + kHint).size() + 19) / 20;
    EXPECT_EQ(lines, 4 + hintRows);
    // Without drawOver there is no earlier frame, so no clear-to-end-of-screen sequence is sent.
    EXPECT_EQ(err_.str().find("\x1b[J"), std::string::npos) << "nothing to draw over yet";

    std::ostringstream second;
    // Feeds the first call's row count back so the second call moves up over exactly those rows.
    options_.drawOver = lines;
    EXPECT_EQ(presentFrame(image_, options_, second), 0);
    // The cursor goes up by the earlier row count, returns to the first column, then clears
    // everything below before drawing.
    EXPECT_TRUE(second.str().starts_with("\x1b[" + std::to_string(4 + hintRows) + "A\r\x1b[J"))
        << second.str();
    EXPECT_EQ(lines, 4 + hintRows);

    // Without the hint only the drawing counts.
    options_.hint = false;
    std::ostringstream third;
    EXPECT_EQ(presentFrame(image_, options_, third), 0);
    // With the hint off, only the 4 drawing lines are counted, and no rgl: line appears.
    EXPECT_EQ(lines, 4);
    EXPECT_EQ(third.str().find("rgl:"), std::string::npos);
}

TEST_F(PresenterTest, FailureInsideShowingIsReportedNotThrown) {
    // A throwing window function must turn into a reported error and exit code 1.
    options_.showWindow = [](const Image&, const std::string&, std::string&) -> WindowResult {
        throw std::bad_alloc();
    };
    EXPECT_EQ(presentFrame(image_, options_, err_), 1);
    // rfind with start 0 matches only at the beginning, so this checks the message prefix.
    EXPECT_EQ(err_.str().rfind("rgl: cannot show the frame: ", 0), 0u) << err_.str();

    // With no window function at all the call still succeeds and falls back with its own reason.
    options_.showWindow = nullptr;
    std::ostringstream none;
    EXPECT_EQ(presentFrame(image_, options_, none), 0);
    EXPECT_EQ(none.str(), "rgl: no window (no window function); " + kHint + "\n");
}

}  // namespace
}  // namespace rgl
