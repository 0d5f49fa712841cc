// The camera's effects, each drawn from a RIB stream and measured against its formula: the crop
// window's pixel bounds, the thin lens's circle of confusion, the shutter's smear, the imager's
// background and the atmospheres' colours.

#include "render/renderer.h"
#include "scene/scene_loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>

#include "../parse/recording_diagnostics.h"

namespace rgl {
namespace {

Scene load(const std::string& rib) {
    RecordingDiagnostics diag;
    SceneLoader loader(diag);
    std::istringstream in(rib);
    loader.read(in, "c.rib");
    std::vector<Scene> scenes = loader.finish();
    EXPECT_EQ(diag.errorCount(), 0u) << rib;
    EXPECT_EQ(scenes.size(), 1u);
    return scenes.empty() ? Scene{} : std::move(scenes[0]);
}

struct Rgba {
    double r, g, b, a;  // 0 to 255
};

Rgba pixel(const Image& im, int x, int y) {
    const std::uint8_t* p = im.pixel(x, y);
    return {double(p[0]), double(p[1]), double(p[2]), double(p[3])};
}

double alpha(const Image& im, int x, int y) { return im.pixel(x, y)[3] / 255.0; }

void expectPixel(const Image& im, int x, int y, Rgba want, double tolerance = 1) {
    const Rgba got = pixel(im, x, y);
    EXPECT_NEAR(got.r, want.r, tolerance) << "red at " << x << "," << y;
    EXPECT_NEAR(got.g, want.g, tolerance) << "green at " << x << "," << y;
    EXPECT_NEAR(got.b, want.b, tolerance) << "blue at " << x << "," << y;
    EXPECT_NEAR(got.a, want.a, tolerance) << "alpha at " << x << "," << y;
}

// The mean coverage of the pixels whose centres lie within half a pixel of the circle of
// radius r about (cx, cy), in raster units.
double ringAlpha(const Image& im, double cx, double cy, double r) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (d >= r - 0.5 && d < r + 0.5) sum += alpha(im, x, y), ++n;
        }
    return n ? sum / n : -1;
}

// The fraction of a disc of radius b centred at distance d from the centre of a disc of radius
// R (b <= R) that lies inside it: the coverage of a sharp disc seen through a blur of radius b.
double discOverlap(double R, double b, double d) {
    if (d >= R + b) return 0;
    if (d <= R - b) return 1;
    const double area = R * R * std::acos((d * d + R * R - b * b) / (2 * d * R)) +
                        b * b * std::acos((d * d + b * b - R * R) / (2 * d * b)) -
                        0.5 * std::sqrt((-d + R + b) * (d + R - b) * (d - R + b) * (d + R + b));
    return area / (std::numbers::pi * b * b);
}

// The shutter's share of time from 0 to 1 during which a point at x is within half-width h of a
// centre moving linearly from c0 to c1.
double sweptCoverage(double x, double h, double c0, double c1) {
    const double lo = std::max(x - h, std::min(c0, c1)), hi = std::min(x + h, std::max(c0, c1));
    return std::max(0.0, hi - lo) / std::abs(c1 - c0);
}

struct PictureCase {
    const char* what;
    std::string rib;
    std::function<void(const Image&)> check;
};

class CameraEffectsTest : public testing::TestWithParam<PictureCase> {};

TEST_P(CameraEffectsTest, DrawsWhatTheFormulaSays) {
    const PictureCase& c = GetParam();
    SCOPED_TRACE(c.what);
    const Image image = render(load(c.rib), {.threads = 2});
    c.check(image);
}

// A thin lens of radius focallength / (2 fstop) = 0.16 focused at depth 1 under a 90 degree
// view (tan = 1), 0.01 screen units a pixel: a disc at depth 2 of screen radius 0.25 (25 pixels)
// spreads over a circle of confusion of 0.16 * |1/2 - 1/1| / 1 = 0.08 screen units, 8 pixels.
const std::string kLensFrame =
    "Format 200 200 1\nProjection \"perspective\" \"fov\" [90]\n"
    "PixelSamples 8 8\nPixelFilter \"box\" 1 1\n";
const std::string kDisc =
    "WorldBegin\nSurface \"constant\"\nTranslate 0 0 2\nDisk 0 0.5 360\nWorldEnd\n";

// An orthographic frame of 4 x 2 units over 200 x 100 pixels: 50 pixels a unit, the origin at
// raster (100, 50), and a mean of the two rows about y = 0.
const std::string kShutterFrame = "Format 200 100 1\nPixelSamples 8 8\nPixelFilter \"box\" 1 1\n";
double rowAlpha(const Image& im, int x) { return (alpha(im, x, 49) + alpha(im, x, 50)) / 2; }
double rowX(int x) { return (x + 0.5) / 50 - 2; }

// A white plane facing the camera at z, over an orthographic 20 x 20 frame.
std::string plane(double z, const std::string& attributes) {
    const std::string d = std::to_string(z);
    return "WorldBegin\nSurface \"constant\"\n" + attributes + "\nPolygon \"P\" [-5 -5 " + d +
           " -5 5 " + d + " 5 5 " + d + " 5 -5 " + d + "]\nWorldEnd\n";
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, CameraEffectsTest,
    testing::Values(
        // Pixels ceil(64 * 0.3) = 20 to ceil(64 * 0.6 - 1) = 38 and ceil(48 * 0.1) = 5 to
        // ceil(48 * 0.55 - 1) = 26, inclusive; the frame keeps its size and the rest is empty.
        PictureCase{"crop window", "Format 64 48 1\nCropWindow 0.3 0.6 0.1 0.55\n" + plane(1, ""),
                    [](const Image& im) {
                        ASSERT_EQ(im.width, 64);
                        ASSERT_EQ(im.height, 48);
                        for (int y = 0; y < 48; ++y)
                            for (int x = 0; x < 64; ++x) {
                                const bool inside = x >= 20 && x <= 38 && y >= 5 && y <= 26;
                                ASSERT_EQ(alpha(im, x, y), inside ? 1.0 : 0.0) << x << "," << y;
                            }
                    }},
        PictureCase{"a disc out of focus blurs by its circle of confusion",
                    kLensFrame + "DepthOfField 2 0.64 1\n" + kDisc,
                    [](const Image& im) {
                        for (double r : {8.0, 14.0, 18.0, 20.0, 22.0, 25.0, 28.0, 30.0, 32.0, 36.0})
                            EXPECT_NEAR(ringAlpha(im, 100, 100, r), discOverlap(25, 8, r), 0.04)
                                << "at radius " << r;
                    }},
        PictureCase{"a disc in the plane of focus stays sharp",
                    kLensFrame + "DepthOfField 2 0.64 2\n" + kDisc,
                    [](const Image& im) {
                        EXPECT_NEAR(ringAlpha(im, 100, 100, 23), 1, 0.01);
                        EXPECT_NEAR(ringAlpha(im, 100, 100, 27), 0, 0.01);
                    }},
        PictureCase{"DepthOfField without arguments is a pinhole",
                    kLensFrame + "DepthOfField 2 0.64 1\nDepthOfField\n" + kDisc,
                    [](const Image& im) {
                        EXPECT_NEAR(ringAlpha(im, 100, 100, 23), 1, 0.01);
                        EXPECT_NEAR(ringAlpha(im, 100, 100, 27), 0, 0.01);
                    }},
        // A ball of radius 0.5 moving from x = -0.4 to 0.4 while the shutter is open: covered
        // all the time within 0.1 of the middle, half the time at 0.5, never beyond 0.9; the
        // smear is the motion plus the ball.
        PictureCase{
            "a translating ball smears over its motion",
            kShutterFrame + "Shutter 0 1\nWorldBegin\nSurface \"constant\"\nMotionBegin [0 1]\n"
                            "Translate -0.4 0 5\nTranslate 0.4 0 5\nMotionEnd\n"
                            "Sphere 0.5 -0.5 0.5 360\nWorldEnd\n",
            [](const Image& im) {
                for (int x = 0; x < im.width; ++x)
                    EXPECT_NEAR(rowAlpha(im, x), sweptCoverage(rowX(x), 0.4999, -0.4, 0.4), 0.04)
                        << "at x " << rowX(x);
                EXPECT_NEAR(rowAlpha(im, 124), 0.5, 0.04);  // x = 0.49
                EXPECT_NEAR(rowAlpha(im, 75), 0.5, 0.04);   // x = -0.49
                EXPECT_EQ(rowAlpha(im, 146), 0);            // x = 0.93
                EXPECT_EQ(rowAlpha(im, 53), 0);             // x = -0.93
            }},
        // The camera moving right to left is the ball moving left to right under it.
        PictureCase{
            "a moving camera smears the still world over its motion",
            kShutterFrame + "Shutter 0 1\nMotionBegin [0 1]\nTranslate -0.4 0 5\n"
                            "Translate 0.4 0 5\nMotionEnd\nWorldBegin\nSurface \"constant\"\n"
                            "Sphere 0.5 -0.5 0.5 360\nWorldEnd\n",
            [](const Image& im) {
                for (int x = 0; x < im.width; ++x)
                    EXPECT_NEAR(rowAlpha(im, x), sweptCoverage(rowX(x), 0.4999, -0.4, 0.4), 0.04)
                        << "at x " << rowX(x);
                EXPECT_EQ(rowAlpha(im, 146), 0);  // x = 0.93
                EXPECT_EQ(rowAlpha(im, 53), 0);   // x = -0.93
            }},
        // The camera turns a quarter about the ball while the light stays in the world: the
        // point facing the camera gets cos(90 t) of the light at time t, 2 / pi on average.
        PictureCase{"a turning camera sees the world's light turn",
                    kShutterFrame + "Shutter 0 1\nTranslate 0 0 5\nMotionBegin [0 1]\n"
                                    "Rotate 0 0 1 0\nRotate 90 0 1 0\nMotionEnd\nWorldBegin\n"
                                    "LightSource \"distantlight\" 1\nSurface \"matte\"\n"
                                    "Sphere 0.5 -0.5 0.5 360\nWorldEnd\n",
                    [](const Image& im) {
                        EXPECT_NEAR(pixel(im, 100, 50).r, 255 * 2 / std::numbers::pi, 5);
                    }},
        PictureCase{"a shutter that does not open shows the first time",
                    kShutterFrame + "WorldBegin\nSurface \"constant\"\nMotionBegin [0 1]\n"
                                    "Translate -0.4 0 5\nTranslate 0.4 0 5\nMotionEnd\n"
                                    "Sphere 0.5 -0.5 0.5 360\nWorldEnd\n",
                    [](const Image& im) {
                        EXPECT_EQ(rowAlpha(im, 58), 1);   // x = -0.83
                        EXPECT_EQ(rowAlpha(im, 103), 1);  // x = 0.07
                        EXPECT_EQ(rowAlpha(im, 106), 0);  // x = 0.13
                    }},
        // Halfway from a scale of 1 to one of -1 the ball is flat: at that instant nothing of
        // it can be drawn.
        PictureCase{"a placement singular at the instant leaves the object out",
                    kShutterFrame +
                        "Shutter 0.5 0.5\nWorldBegin\nSurface \"constant\"\nTranslate 0 0 5\n"
                        "MotionBegin [0 1]\nScale 1 1 1\nScale -1 1 1\nMotionEnd\n"
                        "Sphere 0.5 -0.5 0.5 360\nWorldEnd\n",
                    [](const Image& im) {
                        for (int x = 0; x < im.width; ++x) ASSERT_EQ(rowAlpha(im, x), 0) << x;
                    }},
        // The same flat ball, and after it another moving one of the same shape: only the flat
        // one is left out.
        PictureCase{"a singular placement leaves out only its own object",
                    kShutterFrame +
                        "Shutter 0.5 0.5\nWorldBegin\nSurface \"constant\"\nTranslate 0 0 5\n"
                        "AttributeBegin\nMotionBegin [0 1]\nScale 1 1 1\nScale -1 1 1\n"
                        "MotionEnd\nSphere 0.5 -0.5 0.5 360\nAttributeEnd\nMotionBegin [0 1]\n"
                        "Translate 0.5 0 0\nTranslate 0.7 0 0\nMotionEnd\n"
                        "Sphere 0.5 -0.5 0.5 360\nWorldEnd\n",
                    [](const Image& im) {
                        EXPECT_EQ(rowAlpha(im, 90), 0);   // x = -0.19: the flat ball's
                        EXPECT_EQ(rowAlpha(im, 130), 1);  // x = 0.61: the other's
                    }},
        // The radius grows from 0.2 to 0.6 over the shutter: a point at distance r is covered
        // from the time the radius reaches it, 1 - (r - 0.2) / 0.4 of the time.
        PictureCase{"a growing ball blurs over its radii",
                    kShutterFrame +
                        "Shutter 0 1\nWorldBegin\nSurface \"constant\"\nTranslate 0 0 5\n"
                        "MotionBegin [0 1]\nSphere 0.2 -0.2 0.2 360\nSphere 0.6 -0.6 0.6 360\n"
                        "MotionEnd\nWorldEnd\n",
                    [](const Image& im) {
                        for (double r : {5.0, 12.0, 15.0, 20.0, 25.0, 28.0, 33.0}) {
                            const double want = std::clamp(1 - (r / 50 - 0.2) / 0.4, 0.0, 1.0);
                            EXPECT_NEAR(ringAlpha(im, 100, 50, r), want, 0.04) << "at " << r;
                        }
                    }},
        // Ci += (1 - alpha) * background, alpha = 1: the half-opaque red of the left half lets
        // half of the background through.
        PictureCase{"imager background",
                    "Format 40 30 1\nImager \"background\" \"background\" [0.2 0.4 0.6]\n"
                    "WorldBegin\nSurface \"constant\"\nColor [1 0 0]\nOpacity [0.5 0.5 0.5]\n"
                    "Polygon \"P\" [-2 -2 1 -2 2 1 0 2 1 0 -2 1]\nWorldEnd\n",
                    [](const Image& im) {
                        expectPixel(im, 5, 15, {153, 51, 76.5, 255});
                        expectPixel(im, 35, 15, {51, 102, 153, 255});
                        expectPixel(im, 39, 0, {51, 102, 153, 255});
                    }},
        // d = 1 - exp(-3 / 2): the red plane at distance 3 mixed with the blue background.
        PictureCase{"fog",
                    "Format 20 20 1\n" + plane(3,
                                               "Color [1 0 0]\nAtmosphere \"fog\" "
                                               "\"distance\" [2] \"background\" [0 0 1]"),
                    [](const Image& im) {
                        const double d = 1 - std::exp(-1.5);
                        expectPixel(im, 10, 10, {255 * (1 - d), 0, 255 * d, 255});
                    }},
        // depth (6 - 1) / (11 - 1) = 0.5 between the clipping planes; d = (0.5 - 0.2) / 0.5.
        PictureCase{"depthcue",
                    "Format 20 20 1\nClipping 1 11\n" +
                        plane(6,
                              "Color [1 0 0]\nAtmosphere \"depthcue\" \"mindistance\" [0.2] "
                              "\"maxdistance\" [0.7] \"background\" [0 0 1]"),
                    [](const Image& im) {
                        expectPixel(im, 10, 10, {102, 0, 153, 255});
                    }},
        PictureCase{"depthcue before its nearest depth leaves the colour",
                    "Format 20 20 1\nClipping 1 11\n" +
                        plane(2,
                              "Color [1 0 0]\nAtmosphere \"depthcue\" \"mindistance\" [0.2] "
                              "\"maxdistance\" [0.7] \"background\" [0 0 1]"),
                    [](const Image& im) {
                        expectPixel(im, 10, 10, {255, 0, 0, 255});
                    }}));

// Objects at several depths, a solid among them, a lens and a moving ball: the screen bounds
// that cull work must hold every ray through the lens and every instant of the shutter, so
// culling on or off, on any number of threads, the picture is the same.
TEST(CameraEffectsTest, CullingAndThreadsDoNotChangeTheBlur) {
    const Scene scene = load(
        "Format 96 72 1\nProjection \"perspective\" \"fov\" [50]\nDepthOfField 0.4 0.5 4\n"
        "Shutter 0 1\nPixelSamples 3 3\n"
        "WorldBegin\nLightSource \"distantlight\" 1 \"from\" [1 1 -1] \"to\" [0 0 0]\n"
        "Surface \"plastic\"\n"
        "AttributeBegin Translate -1 0.3 2 Sphere 0.4 -0.4 0.4 360 AttributeEnd\n"
        "AttributeBegin Translate 0.8 -0.2 7 SolidBegin \"difference\"\n"
        "SolidBegin \"primitive\" Sphere 0.9 -0.9 0.9 360 SolidEnd\n"
        "SolidBegin \"primitive\" Translate 0 0 -0.6 Sphere 0.5 -0.5 0.5 360 SolidEnd\n"
        "SolidEnd AttributeEnd\n"
        "AttributeBegin MotionBegin [0 1] Translate -0.5 -0.8 3 Translate 0.6 -0.6 3 MotionEnd\n"
        "Sphere 0.25 -0.25 0.25 360 AttributeEnd\n"
        "AttributeBegin Atmosphere \"fog\" \"distance\" [6] Translate 0 0 12 "
        "Polygon \"P\" [-9 -9 0 -9 9 0 9 9 0 9 -9 0] AttributeEnd\n"
        "WorldEnd\n");
    const Image culled = render(scene, {.threads = 1});
    const Image threaded = render(scene, {.threads = 3});
    const Image everything = render(scene, {.threads = 2, .accelerate = false});
    EXPECT_TRUE(culled.rgba == threaded.rgba);
    EXPECT_TRUE(culled.rgba == everything.rgba);
}

}  // namespace
}  // namespace rgl
