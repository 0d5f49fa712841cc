// rgl with streams of several frames: each frame to the files its Display requests name, -o with
// and without a frame number, --frames, --size, --samples and --check; depth and colour values
// read back from the files; frames written while the stream is still being read; and a C
// program's 100-frame animation.

#include "image_read.h"
#include "process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kBin = DB_BIN_DIR;
const std::string kRgl = kBin + "/rgl";

// Runs rgl in dir (where the stream's relative file names land), with no display.
e2e::ProcessResult rglIn(const e2e::TempDir& dir, const std::vector<std::string>& args,
                         const std::string& stdinText = {}) {
    // sh -c receives the directory as $0 and rgl with its arguments as $@. It changes into the
    // directory and then execs rgl, so no path is pasted into the script text.
    std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path(), kRgl};
    argv.insert(argv.end(), args.begin(), args.end());
    // The emptied variables stop rgl from picking up an inherited output name or an X11 or Wayland
    // display.
    return e2e::runProcess(argv, {"RGL_OUTPUT=", "DISPLAY=", "WAYLAND_DISPLAY="}, stdinText);
}

// Only whether stat succeeds matters: a path that cannot be stat'ed for any reason counts as
// absent.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A frame of a constant-coloured ball at x; numbered when number >= 0.
std::string ballFrame(int number, float x, const std::string& display) {
    std::string rib;
    // FrameBegin and FrameEnd wrap the frame only when it is numbered, so number -1 gives an
    // unnumbered single frame.
    if (number >= 0) rib += "FrameBegin " + std::to_string(number) + "\n";
    // ScreenWindow -2 2 spreads 4 units over 32 pixels, 8 pixels per unit, and -1 1 does the same
    // over 16 rows. The ball of radius 0.5 therefore spans 8 pixels, and x = 0.5 moves it 4 pixels
    // right.
    rib += display + "Format 32 16 1\nScreenWindow -2 2 -1 1\nWorldBegin\nSurface \"constant\"\n"
           "Translate " + std::to_string(x) + " 0 5\nSphere 0.5 -0.5 0.5 360\nWorldEnd\n";
    if (number >= 0) rib += "FrameEnd\n";
    return rib;
}

// The mean x of the pixels the ball covers (alpha above half).
double ballCentreX(const testimg::Read& r) {
    // Returns -1 when no pixel is covered, so a frame without the ball fails the callers'
    // moved-right comparison.
    double sum = 0, n = 0;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            if (r.at(x, y, 3) > 127) sum += x + 0.5, ++n;
    return n > 0 ? sum / n : -1;
}

// A plane at camera z = 5 filling a perspective view, in a constant colour: every pixel's depth
// is 5 (camera z, not the distance along the ray, which is longer towards the corners).
const std::string kPlane =
    "Display \"plane.tif\" \"file\" \"rgbaz\"\n"
    "Display \"+plane.exr\" \"file\" \"z\"\n"
    "Format 40 30 1\nPixelSamples 1 1\nProjection \"perspective\" \"fov\" 60\n"
    "WorldBegin\nSurface \"constant\"\nColor [0.25 0.5 0.75]\n"
    "Polygon \"P\" [-100 -100 5  100 -100 5  100 100 5  -100 100 5]\nWorldEnd\n";

TEST(Displays, DepthAndColourOfAPlaneAtAKnownDistance) {
    e2e::TempDir dir;
    const auto run = rglIn(dir, {}, kPlane);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const testimg::Read tif = testimg::readTiff(dir.file("plane.tif"));
    // rgbaz gives five channels, and the TIFF must store them as floats so the exact colours can
    // be compared.
    ASSERT_EQ(tif.error, "");
    ASSERT_EQ(tif.channels, 5);
    EXPECT_TRUE(tif.floats);
    // Two opposite corners and the centre: the depth must read 5 even at the corners, where the
    // ray is longest.
    for (auto [x, y] : {std::pair{0, 0}, {20, 15}, {39, 29}}) {
        EXPECT_FLOAT_EQ(tif.at(x, y, 0), 0.25f);
        EXPECT_FLOAT_EQ(tif.at(x, y, 1), 0.5f);
        EXPECT_FLOAT_EQ(tif.at(x, y, 2), 0.75f);
        EXPECT_FLOAT_EQ(tif.at(x, y, 3), 1.0f);
        EXPECT_NEAR(tif.at(x, y, 4), 5.0f, 1e-4) << x << "," << y;
    }
    // The + prefix adds this second Display to the frame instead of replacing the first. It asks
    // for a single Z channel in OpenEXR.
    const testimg::Read exr = testimg::readExr(dir.file("plane.exr"));
    ASSERT_EQ(exr.error, "");
    ASSERT_EQ(exr.names, "Z");
    EXPECT_NEAR(exr.at(0, 0, 0), 5.0f, 1e-4);
    EXPECT_NEAR(exr.at(39, 29, 0), 5.0f, 1e-4);
}

TEST(Displays, NothingHitHasInfiniteDepthAndNoAlpha) {
    e2e::TempDir dir;
    const auto run =
        rglIn(dir, {}, ballFrame(-1, 0, "Display \"ball.tif\" \"file\" \"az\"\nPixelSamples 1 1\n"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const testimg::Read r = testimg::readTiff(dir.file("ball.tif"));
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.channels, 2);
    // The corner misses the ball: alpha 0 and depth +infinity rather than some far finite value.
    EXPECT_EQ(r.at(0, 0, 0), 0.0f);
    EXPECT_EQ(r.at(0, 0, 1), std::numeric_limits<float>::infinity());
    // The ball's front at the centre: radius 0.5 in front of z = 5.
    EXPECT_EQ(r.at(16, 8, 0), 1.0f);
    // Pixel 16,8 samples at 16.5,8.5, a sixteenth of a unit off the ball's axis in each direction.
    // Its depth is 5 - sqrt(0.25 - 2/256), about 4.508, within the 0.02 allowed.
    EXPECT_NEAR(r.at(16, 8, 1), 4.5f, 0.02);
}

TEST(Displays, EveryFrameToItsOwnFileInOrder) {
    e2e::TempDir dir;
    std::string rib;
    // Frames 1 to 3 put the ball at x = -0.5, 0 and 0.5. At 8 pixels per unit they lie 4 pixels
    // apart, more than the 2 the loop demands.
    for (int f = 1; f <= 3; ++f)
        rib += ballFrame(f, -1.0f + f * 0.5f,
                         "Display \"ball" + std::to_string(f) + ".png\" \"file\" \"rgba\"\n");
    const auto run = rglIn(dir, {}, rib);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "");  // no warning about other frames
    double lastX = -1;
    for (int f = 1; f <= 3; ++f) {
        const testimg::Read r = testimg::readPngFile(dir.file("ball" + std::to_string(f) + ".png"));
        ASSERT_EQ(r.error, "") << f;
        const double x = ballCentreX(r);
        EXPECT_GT(x, lastX + 2) << "frame " << f << " moved right";
        lastX = x;
    }
}

// Four frames numbered 10 to 13, the ball further right in each.
std::string numberedFrames() {
    // Frames 10 to 13 put the ball at x = -1.5, -0.75, 0 and 0.75. There is no Display, so output
    // names come only from -o.
    std::string rib;
    for (int f = 10; f <= 13; ++f) rib += ballFrame(f, -1.5f + (f - 10) * 0.75f, "");
    return rib;
}

// The files in written must exist after the run and those in absent must not.
struct OutputCase {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::string> written;
    std::vector<std::string> absent;
    const char* fragment;  // in rgl's output; "" for no output at all
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.label; }

class OutputOption : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputOption, WritesTheFramesAsked) {
    const OutputCase& c = GetParam();
    e2e::TempDir dir;
    const auto run = rglIn(dir, c.args, numberedFrames());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // An empty fragment demands silence: any warning fails the case.
    if (*c.fragment == '\0') {
        EXPECT_EQ(run.output, "");
    } else {
        EXPECT_NE(run.output.find(c.fragment), std::string::npos) << run.output;
    }
    for (const std::string& name : c.written) EXPECT_TRUE(exists(dir.file(name))) << name;
    for (const std::string& name : c.absent) EXPECT_FALSE(exists(dir.file(name))) << name;
}

// --frames takes one number, a range a-b or an open range a-. A run of three hashes pads frame 10
// to f.010.tif.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputOption,
    ::testing::Values(
        OutputCase{"PrintfPattern", {"-o", "f.%04d.png"},
                   {"f.0010.png", "f.0011.png", "f.0012.png", "f.0013.png"}, {}, ""},
        OutputCase{"HashRun", {"-o", "f.###.tif"}, {"f.010.tif", "f.013.tif"}, {}, ""},
        OutputCase{"FrameRange", {"-o", "f.%d.png", "--frames", "11-12"},
                   {"f.11.png", "f.12.png"}, {"f.10.png", "f.13.png"}, ""},
        OutputCase{"OneFrame", {"-o", "f.%d.png", "--frames=12"}, {"f.12.png"},
                   {"f.10.png", "f.11.png", "f.13.png"}, ""},
        OutputCase{"FromOn", {"-o", "f.%d.png", "--frames", "12-"}, {"f.12.png", "f.13.png"},
                   {"f.11.png"}, ""},
        OutputCase{"NoPatternLastWins", {"-o", "f.png"}, {"f.png"}, {},
                   "f.png has no frame number (# or %d): each frame replaces the one before"}),
    [](const auto& info) { return std::string(info.param.label); });

// The same stream is written once to a single name and once per frame, so last.png can be compared
// with frame 13 and frame 12.
TEST(OutputOption, WithoutAPatternTheLastFrameStays) {
    e2e::TempDir dir;
    ASSERT_EQ(rglIn(dir, {"-o", "last.png"}, numberedFrames()).exitCode, 0);
    ASSERT_EQ(rglIn(dir, {"-o", "f.%d.png"}, numberedFrames()).exitCode, 0);
    const testimg::Read last = testimg::readPngFile(dir.file("last.png"));
    EXPECT_EQ(last.samples, testimg::readPngFile(dir.file("f.13.png")).samples);
    EXPECT_NE(last.samples, testimg::readPngFile(dir.file("f.12.png")).samples);
}

TEST(CommandLineOverrides, SizeAndSamplesReplaceTheStreams) {
    e2e::TempDir dir;
    const std::string frame = ballFrame(-1, 0, "");
    ASSERT_EQ(rglIn(dir, {"-o", "big.png", "--size", "48x20"}, frame).exitCode, 0);
    const testimg::Read big = testimg::readPngFile(dir.file("big.png"));
    EXPECT_EQ(big.width, 48);
    EXPECT_EQ(big.height, 20);

    ASSERT_EQ(rglIn(dir, {"-o", "one.png", "--samples", "1"}, frame).exitCode, 0);
    // --samples 1 must give the same picture as a stream's PixelSamples 1 1, and a different one
    // from rgl's default.
    ASSERT_EQ(rglIn(dir, {"-o", "stream.png"}, "PixelSamples 1 1\n" + frame).exitCode, 0);
    ASSERT_EQ(rglIn(dir, {"-o", "default.png"}, frame).exitCode, 0);
    const auto one = testimg::readPngFile(dir.file("one.png")).samples;
    EXPECT_EQ(one, testimg::readPngFile(dir.file("stream.png")).samples);
    EXPECT_NE(one, testimg::readPngFile(dir.file("default.png")).samples);
    // The command line wins over the stream.
    ASSERT_EQ(rglIn(dir, {"-o", "over.png", "--samples", "1"}, "PixelSamples 4 4\n" + frame)
                  .exitCode,
              0);
    EXPECT_EQ(one, testimg::readPngFile(dir.file("over.png")).samples);
}

// absent names a file that must not exist after the run. The empty string means there is nothing
// to check.
struct FaultCase {
    const char* label;
    std::string rib;
    std::vector<std::string> args;
    const char* fragment;
    const char* absent;  // a file that must not be written
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }

class DisplayFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DisplayFaults, ExitOneAndSayWhere) {
    const FaultCase& c = GetParam();
    e2e::TempDir dir;
    // Every case must fail with exit 1 and a message naming the cause.
    const auto run = rglIn(dir, c.args, c.rib);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(c.fragment), std::string::npos) << run.output;
    if (*c.absent) {
        EXPECT_FALSE(exists(dir.file(c.absent)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayFaults,
    ::testing::Values(
        FaultCase{"PngWithDepth", ballFrame(-1, 0, "Display \"d.png\" \"file\" \"rgbz\"\n"), {},
                  "rgl: <stdin>:1: Display: d.png: PNG holds no depth", "d.png"},
        FaultCase{"PngWithFloats",
                  ballFrame(-1, 0, "Quantize \"rgba\" 0 0 0 0\nDisplay \"d.png\" \"file\" \"rgba\"\n"),
                  {}, "rgl: <stdin>:2: Display: d.png: PNG holds no floating-point samples", "d.png"},
        FaultCase{"UnknownMode", ballFrame(-1, 0, "Display \"d.tif\" \"file\" \"zrgb\"\n"), {},
                  "rgl: <stdin>:1: Display: unknown mode \"zrgb\"", ""},
        FaultCase{"OutsideTheDirectory",
                  ballFrame(-1, 0, "Display \"../escaped.tif\" \"file\" \"rgba\"\n"), {},
                  "rgl: <stdin>:1: Display: \"../escaped.tif\": a stream may only name files "
                  "below the current directory",
                  "../escaped.tif"},
        FaultCase{"AbsolutePath", ballFrame(-1, 0, "Display \"/tmp/rgl-absolute.tif\" \"file\" \"rgba\"\n"),
                  {}, "may only name files below the current directory", ""},
        FaultCase{"NoFrameInTheRange", numberedFrames(), {"-o", "f.%d.png", "--frames", "20-"},
                  "no frame of the stream is numbered as --frames asks", "f.10.png"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Check, OneLinePerFrameAndNothingRendered) {
    e2e::TempDir dir;
    const std::string rib =
        "FrameBegin 3\nDisplay \"x.png\" \"file\" \"rgba\"\nFormat 320 240 1\n"
        "Projection \"perspective\" \"fov\" 45\nWorldBegin\nLightSource \"distantlight\" 1\n"
        "SolidBegin \"difference\"\nSolidBegin \"primitive\"\nSphere 1 -1 1 360\nSolidEnd\n"
        "SolidBegin \"primitive\"\nCylinder 0.5 -2 2 360\nDisk 2 0.5 360\nDisk -2 0.5 -360\n"
        "SolidEnd\nSolidEnd\nSphere 0.2 -0.2 0.2 360\nWorldEnd\nFrameEnd\n"
        "WorldBegin\nWorldEnd\n";
    // --check prints one summary per frame and renders nothing, so x.png must not appear even
    // though the frame names it.
    const auto run = rglIn(dir, {"--check"}, rib);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The unnumbered second world is reported as frame 2, its place in the stream. It shows
    // orthographic 640x480, which applies when the stream sets neither.
    EXPECT_EQ(run.output,
              "frame 3: 5 primitives (Sphere 2, Cylinder 1, Disk 2), 1 light, 1 solid; "
              "perspective 320x240, fov 45\n"
              "frame 2: 0 primitives, 0 lights, 0 solids; orthographic 640x480\n");
    EXPECT_FALSE(exists(dir.file("x.png")));

    // --size replaces the resolution in the summary, and --frames 3 keeps only the numbered frame.
    const auto sized = rglIn(dir, {"--check", "--size", "64x32", "--frames", "3"}, rib);
    EXPECT_EQ(sized.output,
              "frame 3: 5 primitives (Sphere 2, Cylinder 1, Disk 2), 1 light, 1 solid; "
              "perspective 64x32, fov 45\n");

    // A misspelt request fails the run with exit 1 and its location, yet the frame is still
    // summarised.
    const auto bad = rglIn(dir, {"--check"}, "WorldBegin\nSphre 1 -1 1 360\nWorldEnd\n");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.output.find("rgl: <stdin>:2:"), std::string::npos) << bad.output;
    EXPECT_NE(bad.output.find("frame 1: 0 primitives"), std::string::npos) << bad.output;
}

// The first frame's file is there while the stream is still open: rgl renders as it reads.
TEST(Streaming, AFrameIsWrittenBeforeTheStreamEnds) {
    e2e::TempDir dir;
    // popen runs the command through the shell, so the directory change and the emptied variables
    // apply to rgl alone.
    const std::string command = "cd '" + dir.path() + "' && DISPLAY= RGL_OUTPUT= '" + kRgl + "'";
    std::FILE* pipe = ::popen(command.c_str(), "w");
    ASSERT_NE(pipe, nullptr);
    const std::string first = ballFrame(1, 0, "Display \"first.png\" \"file\" \"rgba\"\n");
    std::fputs(first.c_str(), pipe);
    // Flushing hands the first frame to rgl while the pipe stays open. The loop then polls for its
    // file for up to 400 x 25 ms, 10 seconds.
    std::fflush(pipe);
    bool seen = false;
    for (int i = 0; i < 400 && !seen; ++i) {
        seen = exists(dir.file("first.png"));
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    const std::string second = ballFrame(2, 1, "Display \"second.png\" \"file\" \"rgba\"\n");
    std::fputs(second.c_str(), pipe);
    // pclose ends rgl's stdin and waits for rgl to exit. A status of 0 means it exited normally
    // with code 0.
    const int status = ::pclose(pipe);
    EXPECT_TRUE(seen) << "the first frame was not written while the stream was open";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(exists(dir.file("second.png")));
}

// A C program writes 100 frames through libribout to rgl, each with its own Display.
TEST(Flipbook, AHundredFramesEachInItsFile) {
    e2e::TempDir dir;
    const char* path = std::getenv("PATH");
    // $1 is the flipbook program, run inside dir with kBin first on PATH so that it finds rgl
    // there.
    const auto run = e2e::runProcess(
        {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\"", dir.path(), DB_FLIPBOOK},
        {"PATH=" + kBin + ":" + (path ? path : "/usr/bin:/bin"), "RGL_OUTPUT=", "DISPLAY="});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    double lastX = -1;
    for (int f = 1; f <= 100; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "flip.%03d.png", f);
        const testimg::Read r = testimg::readPngFile(dir.file(name));
        ASSERT_EQ(r.error, "") << name;
        ASSERT_EQ(r.width, 64);
        const double x = ballCentreX(r);
        EXPECT_GT(x, lastX) << name << ": the ball moves right from frame to frame";
        lastX = x;
        // Red turns to blue: the centre pixel's colour follows the frame number.
        const int cx = int(x), t255 = int(std::lround((f - 1) / 99.0 * 255));
        EXPECT_NEAR(r.at(cx, 16, 0), 255 - t255, 1) << name;
        EXPECT_NEAR(r.at(cx, 16, 2), t255, 1) << name;
    }
    // The last frame's ball centre must lie past x = 50 of the 64-pixel width.
    EXPECT_GT(lastX, 50);
}

}  // namespace
