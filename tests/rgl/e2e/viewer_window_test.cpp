// rgl's interactive window on a virtual X server, driven by real input events (xdotool): the
// camera moved by drags and the wheel, the view saved with s and compared with a render of the
// moved camera, frames stepped, a watched file drawn again, and q ending the program.

#include "app/camera_navigation.h"
#include "output/composite.h"
#include "output/png_writer.h"
#include "parse/diagnostics.h"
#include "render/renderer.h"
#include "scene/scene_loader.h"

#include "child_process.h"
#include "x11_client.h"
#include "xvfb.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace rgl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kRgl = std::string(DB_BIN_DIR) + "/rgl";
const fs::path kBallRib = fs::path(DB_TEST_DATA_DIR) / "pinned" / "drilled_ball.rib";

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, const std::string& text) {
    // Written beside and renamed over, as editors do, so the reader never sees half a file.
    const fs::path temporary = path.string() + ".new";
    std::ofstream(temporary, std::ios::binary) << text;
    fs::rename(temporary, path);
}

Scene loadFirstFrame(const std::string& rib) {
    std::ostringstream messages;
    StreamDiagnostics diagnostics(messages);
    SceneLoader loader(diagnostics);
    std::istringstream in(rib);
    loader.read(in, "test.rib");
    std::vector<Scene> frames = loader.finish();
    EXPECT_EQ(messages.str(), "");
    EXPECT_FALSE(frames.empty());
    return frames.empty() ? Scene{} : std::move(frames.front());
}

bool isHole(const std::uint8_t* p) {
    return std::abs(p[0] - 255) <= 3 && std::abs(p[1] - 255) <= 3 && std::abs(p[2] - 230) <= 3;
}

// Where the holes lie across the ball: their mean x minus the ball's, in pixels; nothing when
// no hole shows.
std::optional<double> holesRightOfCentre(const Image& image) {
    double ballX = 0, holeX = 0;
    int ball = 0, holes = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            if (p[3] == 0) continue;
            ballX += x, ++ball;
            if (isHole(p)) holeX += x, ++holes;
        }
    }
    if (holes < 50 || ball == 0) return std::nullopt;
    return holeX / holes - ballX / ball;
}

std::string firstDifference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height)
        return std::to_string(a.width) + "x" + std::to_string(a.height) + " against " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 4; ++c)
                if (a.pixel(x, y)[c] != b.pixel(x, y)[c])
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " +
                           std::to_string(c) + ": " + std::to_string(a.pixel(x, y)[c]) +
                           " against " + std::to_string(b.pixel(x, y)[c]);
    return "";
}

class ViewerWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        if (!findInPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
        std::string pattern = (fs::temp_directory_path() / "viewer_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        rib_ = dir_ / "ball.rib";
        ballText_ = readText(kBallRib);
        ASSERT_FALSE(ballText_.empty());
        writeText(rib_, ballText_);
        std::string error;
        xvfb_ = Xvfb::start(error);
        ASSERT_TRUE(xvfb_) << error;
        x11_ = X11Client::open(xvfb_->display(), error);
        ASSERT_TRUE(x11_) << error;
    }
    void TearDown() override {
        rgl_.reset();
        x11_.reset();
        xvfb_.reset();
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    std::string errText() const { return readText(dir_ / "rgl.err"); }

    // Starts rgl in the temp directory and waits until its window shows the fully sampled
    // first picture.
    WindowId startRgl(std::vector<std::string> args) {
        args.insert(args.begin(), kRgl);
        ChildProcess::Options options;
        const char* lsan = std::getenv("LSAN_OPTIONS");
        options.env = {xvfb_->displayEnv(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "RGL_OUTPUT",
                       "LSAN_OPTIONS=" + std::string(lsan && *lsan ? std::string(lsan) + ":" : "") +
                           "suppressions=" + LSAN_SUPPRESSIONS + ":print_suppressions=0"};
        options.stderrPath = (dir_ / "rgl.err").string();
        options.workingDir = dir_.string();
        std::string error;
        rgl_ = ChildProcess::start(args, options, error);
        EXPECT_TRUE(rgl_) << error;
        if (!rgl_) return 0;
        const WindowId window = x11_->waitForWindow("rgl: ", 20s);
        EXPECT_NE(window, 0u) << "no window; stderr:\n" << errText();
        if (window != 0) {
            EXPECT_TRUE(waitForTitle(window, "2x2 samples")) << x11_->name(window);
        }
        return window;
    }

    bool waitForTitle(WindowId window, const std::string& part,
                      std::chrono::seconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (x11_->name(window).find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Runs xdotool on our server with "%w" standing for the window.
    void xdotool(WindowId window, std::vector<std::string> args) {
        for (std::string& a : args)
            if (a == "%w") a = std::to_string(window);
        args.insert(args.begin(), "xdotool");
        ChildProcess::Options options;
        options.env = {xvfb_->displayEnv()};
        std::string error;
        auto tool = ChildProcess::start(args, options, error);
        ASSERT_TRUE(tool) << error;
        const std::optional<int> status = tool->waitFor(10s);
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }

    // Presses s and returns the picture it saved as name.
    Image save(WindowId window, const std::string& name) {
        xdotool(window, {"key", "--window", "%w", "s"});
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (errText().find("rgl: saved " + name + "\n") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        Image image;
        std::string error;
        EXPECT_TRUE(readPng((dir_ / name).string(), image, error)) << error << "\n" << errText();
        return image;
    }

    // Grabs until the window shows the picture over black; returns the last difference.
    std::string waitForPicture(WindowId window, const Image& picture) {
        const Image expected = composedOverBlack(picture);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::string difference;
        for (;;) {
            Image grab;
            std::string error;
            difference = x11_->grab(window, grab, error) ? firstDifference(grab, expected) : error;
            if (difference.empty() || std::chrono::steady_clock::now() >= deadline)
                return difference;
            std::this_thread::sleep_for(50ms);
        }
    }

    // Presses q and checks that rgl ended with status 0 and took its window along.
    void quit(WindowId window) {
        xdotool(window, {"key", "--window", "%w", "q"});
        const std::optional<int> status = rgl_->waitFor(10s);
        ASSERT_TRUE(status) << "rgl still runs 10 s after q";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << describeStatus(*status) << "\n"
            << errText();
        EXPECT_TRUE(x11_->waitUntilGone(window, 2s));
    }

    fs::path dir_, rib_;
    std::string ballText_;
    std::unique_ptr<Xvfb> xvfb_;
    std::unique_ptr<X11Client> x11_;
    std::unique_ptr<ChildProcess> rgl_;
};

// What a user does, and the same done to a Navigation for the camera the picture must show.
struct MoveCase {
    const char* label;
    std::vector<std::vector<std::string>> xdotool;  // commands; "%w" is the window
    std::function<void(Navigation&, const CameraOptions& stream, Vec3 centre)> expected;
    int width = 640, height = 480;  // the view's size afterwards
    enum class Holes { Left, Right, Shown, Hidden } holes;
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.label; }

// A drag with button (1 left, 2 middle), shift held from the first move to the release when
// asked. Keys go to the window itself: without a window manager it never has the focus.
std::vector<std::string> drag(int x0, int y0, int x1, int y1, bool shift = false, int button = 1) {
    const std::string b = std::to_string(button);
    auto moveTo = [](int x, int y) {
        return std::vector<std::string>{"mousemove", "--window", "%w", std::to_string(x),
                                        std::to_string(y)};
    };
    std::vector<std::string> a = moveTo(x0, y0);
    if (shift) a.insert(a.end(), {"keydown", "--window", "%w", "shift"});
    a.insert(a.end(), {"mousedown", b});
    for (const auto& part : {moveTo((x0 + x1) / 2, (y0 + y1) / 2), moveTo(x1, y1)})
        a.insert(a.end(), part.begin(), part.end());
    a.insert(a.end(), {"mouseup", b});
    if (shift) a.insert(a.end(), {"keyup", "--window", "%w", "shift"});
    return a;
}

void orbitBy(Navigation& n, const CameraOptions& stream, Vec3 centre, int x0, int y0, int x1,
             int y1, Navigation::Drag kind = Navigation::Drag::Orbit) {
    n.beginDrag(kind, x0, y0, n.view(stream, 640, 480), centre);
    n.dragTo(x1, y1);
    n.endDrag();
}

class ViewerMoveTest : public ViewerWindowTest, public ::testing::WithParamInterface<MoveCase> {};

// The saved view is exactly a render of the moved camera, the window shows it, and the holes
// (on the upper left of the ball in the stream's view) are where the move puts them.
TEST_P(ViewerMoveTest, SavesWhatTheMovedCameraSees) {
    const MoveCase& c = GetParam();
    const WindowId window = startRgl({rib_.string()});
    ASSERT_NE(window, 0u);
    for (const std::vector<std::string>& command : c.xdotool) xdotool(window, command);
    const Image saved = save(window, "rgl-0001.png");

    const Scene scene = loadFirstFrame(ballText_);
    Navigation navigation;
    c.expected(navigation, scene.camera, orbitCentre(scene, scene.camera.cameraFromWorld));
    const CameraOptions moved = navigation.view(scene.camera, c.width, c.height);
    const Image expected = render(scene, moved, {});
    EXPECT_EQ(firstDifference(saved, expected), "");
    EXPECT_EQ(waitForPicture(window, expected), "");

    const std::optional<double> holes = holesRightOfCentre(saved);
    switch (c.holes) {
        case MoveCase::Holes::Left:
            ASSERT_TRUE(holes);
            EXPECT_LT(*holes, -5);
            break;
        case MoveCase::Holes::Right:
            ASSERT_TRUE(holes);
            EXPECT_GT(*holes, 5);
            break;
        case MoveCase::Holes::Shown:
            EXPECT_TRUE(holes);
            break;
        case MoveCase::Holes::Hidden:
            EXPECT_FALSE(holes) << "holes at " << *holes;
            break;
    }
    // A second save takes the next name.
    EXPECT_EQ(firstDifference(save(window, "rgl-0002.png"), expected), "");
    quit(window);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, ViewerMoveTest,
    ::testing::Values(MoveCase{"Still",
                               {},
                               [](Navigation&, const CameraOptions&, Vec3) {},
                               640,
                               480,
                               MoveCase::Holes::Left},
                      // 120 pixels at half a degree: the holes come round to the right.
                      MoveCase{"OrbitSixtyDegrees",
                               {drag(200, 240, 320, 240)},
                               [](Navigation& n, const CameraOptions& s, Vec3 c) {
                                   orbitBy(n, s, c, 200, 240, 320, 240);
                               },
                               640,
                               480,
                               MoveCase::Holes::Right},
                      // The far side of the ball, which has no holes.
                      MoveCase{"OrbitHalfTurn",
                               {drag(140, 240, 500, 240)},
                               [](Navigation& n, const CameraOptions& s, Vec3 c) {
                                   orbitBy(n, s, c, 140, 240, 500, 240);
                               },
                               640,
                               480,
                               MoveCase::Holes::Hidden},
                      MoveCase{"ShiftDragPans",
                               {drag(300, 200, 400, 260, true)},
                               [](Navigation& n, const CameraOptions& s, Vec3 c) {
                                   orbitBy(n, s, c, 300, 200, 400, 260, Navigation::Drag::Pan);
                               },
                               640,
                               480,
                               MoveCase::Holes::Shown},
                      MoveCase{"MiddleDragPans",
                               {drag(300, 200, 250, 150, false, 2)},
                               [](Navigation& n, const CameraOptions& s, Vec3 c) {
                                   orbitBy(n, s, c, 300, 200, 250, 150, Navigation::Drag::Pan);
                               },
                               640,
                               480,
                               MoveCase::Holes::Shown},
                      MoveCase{"WheelDollies",
                               {{"mousemove", "--window", "%w", "320", "240", "click", "4", "click",
                                 "4"}},
                               [](Navigation& n, const CameraOptions& s, Vec3 c) {
                                   n.wheel(1, n.view(s, 640, 480), c);
                                   n.wheel(1, n.view(s, 640, 480), c);
                               },
                               640,
                               480,
                               MoveCase::Holes::Left},
                      MoveCase{"ResetAfterOrbit",
                               {drag(140, 240, 500, 240), {"key", "--window", "%w", "r"}},
                               [](Navigation&, const CameraOptions&, Vec3) {},
                               640,
                               480,
                               MoveCase::Holes::Left},
                      // A resized window shows the stream's view at its new size.
                      MoveCase{"Resized",
                               {{"windowsize", "%w", "400", "360"}},
                               [](Navigation&, const CameraOptions&, Vec3) {},
                               400,
                               360,
                               MoveCase::Holes::Left}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.label); });

// A stream of three frames of different colours: the window follows to the last, the arrows
// step back and forth, and the title says which frame is shown.
TEST_F(ViewerWindowTest, StepsThroughTheFramesOfAStream) {
    std::string rib = "Format 64 48 1\n";
    for (const char* color : {"1 0 0", "0 1 0", "0 0 1"})
        rib += std::string("WorldBegin\nSurface \"constant\"\nColor ") + color +
               "\nTranslate 0 0 5\nSphere 4 -4 4 360\nWorldEnd\n";
    writeText(rib_, rib);
    const WindowId window = startRgl({rib_.string()});
    ASSERT_NE(window, 0u);
    auto centreColour = [&](int channel) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            Image grab;
            std::string error;
            if (x11_->grab(window, grab, error) && grab.width == 64) {
                const std::uint8_t* p = grab.pixel(32, 24);
                if (p[channel] == 255 && p[(channel + 1) % 3] == 0 && p[(channel + 2) % 3] == 0)
                    return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(30ms);
        }
    };
    EXPECT_TRUE(waitForTitle(window, "frame 3/3")) << x11_->name(window);
    EXPECT_TRUE(centreColour(2));
    xdotool(window, {"key", "--window", "%w", "Left"});
    EXPECT_TRUE(waitForTitle(window, "frame 2/3")) << x11_->name(window);
    EXPECT_TRUE(centreColour(1));
    xdotool(window, {"key", "--window", "%w", "Left", "Left"});
    EXPECT_TRUE(waitForTitle(window, "frame 3/3")) << x11_->name(window);
    EXPECT_TRUE(centreColour(2));
    xdotool(window, {"key", "--window", "%w", "Right"});
    EXPECT_TRUE(waitForTitle(window, "frame 1/3")) << x11_->name(window);
    EXPECT_TRUE(centreColour(0));
    xdotool(window, {"key", "--window", "%w", "space"});
    EXPECT_TRUE(waitForTitle(window, "(playing)")) << x11_->name(window);
    xdotool(window, {"key", "--window", "%w", "space"});
    quit(window);
}

// With the window open, the files the frames' displays name are still written, one per frame,
// and a framebuffer display beside them (a "+" name) lets the window show each frame.
TEST_F(ViewerWindowTest, WritesTheFilesOfTheFramesItShows) {
    std::string rib = "Format 64 48 1\n";
    int number = 1;
    for (const char* color : {"1 0 0", "0 1 0", "0 0 1"}) {
        const std::string n = std::to_string(number++);
        rib += "FrameBegin " + n + "\nDisplay \"frame" + n + ".png\" \"file\" \"rgba\"\n" +
               "Display \"+window\" \"framebuffer\" \"rgb\"\nWorldBegin\nSurface \"constant\"\n" +
               "Color " + color + "\nTranslate 0 0 5\nSphere 4 -4 4 360\nWorldEnd\nFrameEnd\n";
    }
    writeText(rib_, rib);
    const WindowId window = startRgl({rib_.string()});
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(waitForTitle(window, "frame 3/3")) << x11_->name(window);
    for (int n = 1; n <= 3; ++n) {
        Image image;
        std::string error;
        const fs::path file = dir_ / ("frame" + std::to_string(n) + ".png");
        ASSERT_TRUE(readPng(file.string(), image, error)) << error << "\n" << errText();
        const std::uint8_t* centre = image.pixel(32, 24);
        EXPECT_EQ(centre[n - 1], 255) << file;  // red, green, blue in turn
        EXPECT_EQ(centre[n % 3], 0) << file;
    }
    quit(window);
}

// --watch: an edit is drawn again from the moved camera; a broken edit prints its error and
// leaves the last good picture.
TEST_F(ViewerWindowTest, WatchDrawsTheEditedFileFromTheMovedCamera) {
    const WindowId window = startRgl({"--watch", rib_.string()});
    ASSERT_NE(window, 0u);
    xdotool(window, drag(200, 240, 320, 240));

    std::string edited = ballText_;
    const std::string from = "Color 0.2 0.5 0.9", to = "Color 0.9 0.2 0.2";
    ASSERT_NE(edited.find(from), std::string::npos);
    edited.replace(edited.find(from), from.size(), to);
    writeText(rib_, edited);

    const Scene scene = loadFirstFrame(edited);
    Navigation navigation;
    orbitBy(navigation, scene.camera, orbitCentre(scene, scene.camera.cameraFromWorld), 200, 240,
            320, 240);
    const Image expected = render(scene, navigation.view(scene.camera, 640, 480), {});
    EXPECT_EQ(waitForPicture(window, expected), "");

    writeText(rib_, "WorldBegin\nSphere 1 -1 1\nWorldEnd\n");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (errText().find("keeping the last good picture") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(errText().find("ball.rib:2: Sphere"), std::string::npos) << errText();
    EXPECT_NE(errText().find("keeping the last good picture"), std::string::npos) << errText();
    EXPECT_EQ(firstDifference(save(window, "rgl-0001.png"), expected), "");
    quit(window);
}

}  // namespace
}  // namespace rgl::testing
