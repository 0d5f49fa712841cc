// The whole system: drilled-ball -> libribout -> pipe -> rgl -> PNG, and rgl's command line.

#include "png_read.h"
#include "process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <queue>

namespace {

// DB_BIN_DIR is a macro supplied at compile time naming the directory that holds both drilled-ball
// and rgl.
const std::string kBin = DB_BIN_DIR;
const std::string kDrilledBall = kBin + "/drilled-ball";
const std::string kRgl = kBin + "/rgl";

// The camera sees the ball of radius 0.3 from distance 1 with a 90 degree field of view over
// 480 rows: its outline is a circle of radius tan(asin(0.3)) * 240 pixels about the centre.
const double kBallRadiusPx = std::tan(std::asin(0.3)) * 240.0;
// The centre of the 640x480 picture. Pixel centres are taken at x + 0.5, y + 0.5 when measured
// against it.
constexpr double kCentreX = 320, kCentreY = 240;

// Compares each colour channel within tolerance. Alpha is left to the callers, which each check it
// their own way.
bool near(const e2e::Rgba& p, int r, int g, int b, int tolerance) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
           std::abs(p.b - b) <= tolerance;
}
// The ball's and the holes' colours as 8-bit values, allowing 2 for rounding, and both must be
// fully opaque.
bool isBallColor(const e2e::Rgba& p) { return near(p, 51, 128, 230, 2) && p.a == 255; }
bool isHoleColor(const e2e::Rgba& p) { return near(p, 255, 255, 230, 2) && p.a == 255; }
// The base colour gets a wide tolerance of 30 and any nonzero alpha, so even a faint or shaded
// trace of it counts when the test asserts it never shows.
bool isBaseColor(const e2e::Rgba& p) { return near(p, 230, 230, 128, 30) && p.a > 0; }

// Puts dir ahead of the inherited PATH so a program started with it finds that directory's rgl
// first. With no PATH set it falls back to /usr/bin:/bin.
std::string pathWith(const std::string& dir) {
    const char* path = std::getenv("PATH");
    return "PATH=" + dir + ":" + (path ? path : "/usr/bin:/bin");
}

// Pixel count and mean pixel-centre position of one connected region.
struct Region {
    int size = 0;
    double centreX = 0, centreY = 0;
};

// The 4-connected regions of pixels that satisfy pred.
template <class Pred>
std::vector<Region> regions(const e2e::Picture& pic, Pred pred) {
    // One flag per pixel in row-major order, so each pixel joins at most one region.
    std::vector<char> seen(std::size_t(pic.width) * pic.height, 0);
    std::vector<Region> found;
    for (int y0 = 0; y0 < pic.height; ++y0)
        for (int x0 = 0; x0 < pic.width; ++x0) {
            // A pixel already taken by an earlier region, or failing pred, cannot seed a new
            // region.
            if (seen[y0 * pic.width + x0] || !pred(pic.at(x0, y0))) continue;
            Region region;
            std::queue<std::pair<int, int>> todo;
            todo.emplace(x0, y0);
            // Marking on enqueue rather than on pop stops a pixel from entering the queue twice
            // through two neighbours.
            seen[y0 * pic.width + x0] = 1;
            while (!todo.empty()) {
                auto [x, y] = todo.front();
                todo.pop();
                ++region.size;
                region.centreX += x + 0.5;
                region.centreY += y + 0.5;
                // Four neighbours only: pixels touching diagonally belong to separate regions.
                const std::pair<int, int> next[4] = {
                    {x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
                for (auto [nx, ny] : next) {
                    if (nx < 0 || ny < 0 || nx >= pic.width || ny >= pic.height) continue;
                    if (seen[ny * pic.width + nx] || !pred(pic.at(nx, ny))) continue;
                    seen[ny * pic.width + nx] = 1;
                    todo.emplace(nx, ny);
                }
            }
            // Dividing the sums by the count gives the centroid. The count is at least 1, because
            // the seed pixel passed pred.
            region.centreX /= region.size;
            region.centreY /= region.size;
            found.push_back(region);
        }
    return found;
}

// Each test gets a fresh temporary directory through dir_ for its files.
class DrilledBall : public ::testing::Test {
  protected:
    e2e::TempDir dir_;

    // Runs drilled-ball with its real rgl writing the frame to png.
    e2e::Picture renderBall(const std::string& png) {
        // drilled-ball finds rgl through PATH, and RGL_OUTPUT says where the picture goes.
        const auto run = e2e::runProcess({kDrilledBall}, {pathWith(kBin), "RGL_OUTPUT=" + png});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // Nothing may be printed: any message from either program fails the test.
        EXPECT_EQ(run.output, "");
        return e2e::readPng(png);
    }
};

TEST_F(DrilledBall, ShowsTheBallWithThreeHolesWhereTheCameraPutsIt) {
    const e2e::Picture pic = renderBall(dir_.file("ball.png"));
    ASSERT_EQ(pic.width, 640);
    ASSERT_EQ(pic.height, 480);

    int ballPixels = 0, inside = 0;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            const e2e::Rgba p = pic.at(x, y);
            // Distance of the pixel centre from the image centre. Within 2.5 pixels of the
            // outline, edge pixels may take any value, so only pixels clearly inside or outside
            // are checked.
            const double r = std::hypot(x + 0.5 - kCentreX, y + 0.5 - kCentreY);
            EXPECT_FALSE(isBaseColor(p)) << "base colour visible at " << x << "," << y;
            if (r > kBallRadiusPx + 2.5) {
                ASSERT_TRUE(p.r == 0 && p.g == 0 && p.b == 0 && p.a == 0)
                    << "not black and transparent at " << x << "," << y;
            } else if (r < kBallRadiusPx - 2.5) {
                ASSERT_EQ(p.a, 255) << "not opaque inside the outline at " << x << "," << y;
                ++inside;
                ballPixels += isBallColor(p);
            }
        }
    // The holes are small: most of the disk shows the ball's own colour.
    EXPECT_GT(ballPixels, inside * 8 / 10);

    // Three separate hole-coloured regions on the ball's upper left: the holes' rotations
    // turn them towards the camera there, so a wrong sense of rotation would show elsewhere.
    std::vector<Region> holes = regions(pic, isHoleColor);
    // Regions of fewer than 20 pixels are not counted as holes.
    std::erase_if(holes, [](const Region& r) { return r.size < 20; });
    EXPECT_EQ(holes.size(), 3u);
    for (const Region& hole : holes) {
        // Each hole must lie within the ball's outline, and left of and above the centre with
        // margins of 5 and 10 pixels.
        EXPECT_LT(std::hypot(hole.centreX - kCentreX, hole.centreY - kCentreY), kBallRadiusPx);
        EXPECT_LT(hole.centreX, kCentreX + 5);
        EXPECT_LT(hole.centreY, kCentreY + 10);
    }
}

TEST_F(DrilledBall, CapturedStreamGivesTheSameFrameFromAFile) {
    // A stand-in rgl first on PATH keeps a copy of the stream and hands it to the real one.
    const std::string capture = dir_.file("ball.rib");
    const std::string standIn = dir_.file("rgl");
    // The script tees its stdin into capture and execs the real rgl with the same arguments, so
    // the stream is copied as it passes through.
    std::ofstream(standIn) << "#!/bin/sh\ntee '" << capture << "' | exec '" << kRgl << "' \"$@\"\n";
    // Mode 0755 makes the script executable so the PATH lookup can run it.
    chmod(standIn.c_str(), 0755);
    const std::string piped = dir_.file("piped.png");
    const auto run =
        e2e::runProcess({kDrilledBall}, {pathWith(dir_.path()), "RGL_OUTPUT=" + piped});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::string fromFile = dir_.file("file.png");
    // RGL_OUTPUT is emptied so that only -o names the output of the rerun.
    const auto again = e2e::runProcess({kRgl, "-o", fromFile, capture}, {"RGL_OUTPUT="});
    ASSERT_EQ(again.exitCode, 0) << again.output;

    const e2e::Picture a = e2e::readPng(piped), b = e2e::readPng(fromFile);
    ASSERT_GT(a.width, 0);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    // Pixel-for-pixel equality: reading the captured stream from a file must give exactly what the
    // pipe gave.
    EXPECT_TRUE(a.rgba == b.rgba);
}

// One rgl run: its arguments, the text fed to stdin, the expected exit status and a substring the
// output must contain. An empty fragment matches any output.
struct CliCase {
    const char* name;
    std::vector<std::string> args;
    std::string stdinText;
    int exitCode;
    std::string fragment;
};

class RglCommandLine : public ::testing::TestWithParam<CliCase> {};

TEST_P(RglCommandLine, ExitStatusAndMessage) {
    const CliCase& c = GetParam();
    e2e::TempDir dir;
    std::vector<std::string> argv = {kRgl};
    // The placeholder @png becomes a path inside this test's own temporary directory.
    for (const std::string& a : c.args) argv.push_back(a == "@png" ? dir.file("out.png") : a);
    // RGL_OUTPUT and DISPLAY are emptied so the inherited environment gives rgl neither an output
    // name nor a display.
    const auto run = e2e::runProcess(argv, {"RGL_OUTPUT=", "DISPLAY="}, c.stdinText);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.fragment), std::string::npos) << run.output;
}

// A minimal stream: one perspective frame holding a unit sphere, with every other setting left to
// rgl.
const std::string kGoodFrame =
    "Projection \"perspective\"\nWorldBegin\nSphere 1 -1 1 360\nWorldEnd\n";

// The cases show rgl's exit codes: 2 for misuse of the command line, 1 for failures reading the
// stream or writing the output, and 0 otherwise.
INSTANTIATE_TEST_SUITE_P(
    Cases, RglCommandLine,
    ::testing::Values(
        CliCase{"Help", {"--help"}, "", 0, "usage: rgl"},
        CliCase{"Version", {"--version"}, "", 0, "rgl "},
        CliCase{"UnknownOption", {"--bogus"}, "", 2, "unknown option '--bogus'"},
        CliCase{"ZeroThreads", {"--threads", "0"}, "", 2, "--threads takes a whole number"},
        CliCase{"ThreadsNotANumber", {"--threads=many"}, "", 2, "not 'many'"},
        CliCase{"OutputWithoutValue", {"-o"}, "", 2, "-o needs a value"},
        CliCase{"MissingFile",
                {"-o", "@png", "/nonexistent/scene.rib"},
                "",
                1,
                "/nonexistent/scene.rib: cannot open"},
        CliCase{"EmptyStream", {"-o", "@png"}, "", 1, "no frame"},
        CliCase{"BadRequestNamesItsLine",
                {"-o", "@png"},
                "WorldBegin\nSphre 1 -1 1 360\nWorldEnd\n",
                1,
                "rgl: <stdin>:2:"},
        CliCase{"UnwritableOutput",
                {"-o", "/nonexistent/dir/out.png"},
                kGoodFrame,
                1,
                "/nonexistent/dir/out.png"},
        CliCase{"GoodFrameToPng", {"-o", "@png"}, kGoodFrame, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
