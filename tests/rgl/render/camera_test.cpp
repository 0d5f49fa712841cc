/*
 * Tests Camera's mapping of camera-space points to raster positions, and the way back through
 * screenFromRaster and rayThroughScreen. They also check that points behind the perspective eye
 * are refused, that a frame shrunk by frameAspect leaves part of the display empty, that
 * degenerate options are reported through valid(), and that projectBounds rectangles hold sampled
 * box points and honour the clipping range. Each case builds a Camera from CameraOptions and
 * checks it only through its public queries.
 */
#include "render/camera.h"

#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <string>

namespace rgl {
namespace {

// Builds perspective options; every other option keeps its default.
CameraOptions perspective(int x, int y, float fov = 90) {
    CameraOptions o;
    o.xResolution = x;
    o.yResolution = y;
    o.projection = ProjectionKind::Perspective;
    o.fov = fov;
    return o;
}

// One expected raster position for a camera-space point under the given options.
struct MappingCase {
    std::string name;
    CameraOptions options;
    Vec3 point;  // camera space
    double rasterX, rasterY;
};

TEST(CameraTest, MapsCameraPointsToRaster) {
    // The expected 440, 120 for (0.5, 0.5) mean 240 pixels per unit about the centre (320, 240).
    // The same scale in perspective at 640 x 480 puts x / z = 1 at 560 and y / z = 1 at row 0, so
    // fov 90 spans the shorter side.
    CameraOptions ortho;  // no Projection: screen space is camera space
    CameraOptions window = perspective(200, 100);
    // Over 200 x 100, the point (1, 0.5, 1) has x / z = 1, the middle of [0, 2], so column 100; y
    // = 0.5 is the middle of [0, 1], so row 50.
    window.screenWindow = std::array<float, 4>{0, 2, 0, 1};
    CameraOptions wideFrame = perspective(640, 480);
    // A 640 x 320 frame, so its centre is (320, 160).
    wideFrame.frameAspect = 2;  // frame 640 x 320 at the top of the display
    // A field of view whose tangent is 1/2 at half angle, as far as a float holds it.
    const float narrowFov = float(2 * std::atan(0.5) * 180 / M_PI);
    // Taking the tangent of the float-rounded fov keeps the expected column 50 + 50 * 0.5 /
    // narrowTan exact, rather than exactly 75.
    const double narrowTan = std::tan(double(narrowFov) * M_PI / 360);
    const MappingCase cases[] = {
        {"perspective centre", perspective(640, 480), {0, 0, 5}, 320, 240},
        {"perspective top row at 45 degrees", perspective(640, 480), {5, 5, 5}, 560, 0},
        {"perspective bottom edge", perspective(640, 480), {0, -5, 5}, 320, 480},
        // A tall frame: the horizontal angle is the field of view.
        {"tall frame right edge", perspective(480, 640), {5, 0, 5}, 480, 320},
        {"tall frame top edge", perspective(480, 640), {0, 5 * 4.0 / 3, 5}, 240, 0},
        {"narrow field of view",
         perspective(100, 100, narrowFov),
         {1, 0, 2},
         50 + 50 * 0.5 / narrowTan,
         50},
        {"orthographic default", ortho, {0.5, 0.5, 3}, 440, 120},
        {"orthographic ignores depth", ortho, {0.5, 0.5, 300}, 440, 120},
        {"explicit screen window", window, {1, 0.5, 1}, 100, 50},
        {"frame shrunk to its aspect", wideFrame, {0, 0, 1}, 320, 160},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Camera camera(c.options);
        ASSERT_TRUE(camera.valid());
        const auto raster = camera.rasterFromCamera(c.point);
        ASSERT_TRUE(raster);
        EXPECT_NEAR(raster->x, c.rasterX, 1e-9);
        EXPECT_NEAR(raster->y, c.rasterY, 1e-9);

        // The ray through that raster position passes through the point.
        const auto screen = camera.screenFromRaster({c.rasterX, c.rasterY});
        ASSERT_TRUE(screen);
        const Ray ray = camera.rayThroughScreen(screen->x, screen->y);
        EXPECT_EQ(ray.direction.z, 1);
        const Vec3 at = ray.at(c.point.z);
        EXPECT_NEAR(at.x, c.point.x, 1e-9);
        EXPECT_NEAR(at.y, c.point.y, 1e-9);
        EXPECT_NEAR(at.z, c.point.z, 1e-12);  // t is camera z
    }
}

TEST(CameraTest, PointsBehindThePerspectiveEyeHaveNoRasterPosition) {
    const Camera camera(perspective(640, 480));
    // A depth of 0 is refused just as a negative one is.
    EXPECT_FALSE(camera.rasterFromCamera({1, 1, 0}));
    EXPECT_FALSE(camera.rasterFromCamera({1, 1, -2}));
}

TEST(CameraTest, FrameShrunkToItsAspectLeavesTheRestOfTheDisplayEmpty) {
    CameraOptions o = perspective(640, 480);
    o.frameAspect = 2;
    const Camera wide(o);
    // With frameAspect 2 only rows 0 to 319 belong to the frame. With aspect 1 the frame is 480 x
    // 480, so column 481 falls outside.
    EXPECT_TRUE(wide.screenFromRaster({639, 319}));
    EXPECT_FALSE(wide.screenFromRaster({10, 321}));
    o.frameAspect = 1;
    const Camera square(o);
    EXPECT_TRUE(square.screenFromRaster({479, 479}));
    EXPECT_FALSE(square.screenFromRaster({481, 10}));
}

// A zero width, an fov outside (0, 180) or a NaN window make the camera invalid. A flat window and
// out-of-range aspects stay valid and must still give finite ray directions.
TEST(CameraTest, DegenerateOptionsGiveNoPictureButNoFault) {
    struct Case {
        std::string name;
        CameraOptions options;
        bool valid;
    };
    CameraOptions zeroWidth = perspective(0, 480);
    CameraOptions nanWindow = perspective(64, 48);
    nanWindow.screenWindow = std::array<float, 4>{0, NAN, 0, 1};
    CameraOptions flatWindow = perspective(64, 48);
    flatWindow.screenWindow = std::array<float, 4>{1, 1, 0, 0};
    CameraOptions badAspect = perspective(64, 48);
    badAspect.pixelAspect = 0;
    badAspect.frameAspect = -1;
    const Case cases[] = {
        {"zero width", zeroWidth, false},
        {"fov 0", perspective(64, 48, 0), false},
        {"fov 180", perspective(64, 48, 180), false},
        {"fov not a number", perspective(64, 48, NAN), false},
        {"screen window not a number", nanWindow, false},
        {"screen window of no area", flatWindow, true},
        {"aspect ratios out of range", badAspect, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Camera camera(c.options);
        EXPECT_EQ(camera.valid(), c.valid);
        if (!camera.valid()) continue;
        const auto screen = camera.screenFromRaster({1.5, 2.5});
        ASSERT_TRUE(screen);
        const Ray ray = camera.rayThroughScreen(screen->x, screen->y);
        EXPECT_TRUE(std::isfinite(ray.direction.x) && std::isfinite(ray.direction.y));
    }
}

// Every point of a box between the clipping planes projects inside the box's rectangle.
TEST(CameraTest, ProjectedBoundsHoldEveryPointOfTheBox) {
    // A fixed seed makes the 200 trials repeat exactly.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(-3, 3);
    CameraOptions clipped = perspective(64, 48);
    clipped.nearClip = 0.5f;
    // The third camera is the orthographic default.
    for (const CameraOptions& options : {perspective(64, 48), clipped, CameraOptions{}}) {
        const Camera camera(options);
        for (int trial = 0; trial < 200; ++trial) {
            Bounds3 box;
            // z is drawn from [0, 6], so some boxes reach the eye plane.
            box.grow(Vec3{u(random), u(random), u(random) + 3});
            box.grow(Vec3{u(random), u(random), u(random) + 3});
            const auto rect = camera.projectBounds(box);
            for (int k = 0; k < 20; ++k) {
                // A 5 by 4 grid over x and y. (k * 7) % 11 scatters z over 11 levels from lo to
                // hi.
                const Vec3 p{box.lo.x + (box.hi.x - box.lo.x) * (k % 5) / 4.0,
                             box.lo.y + (box.hi.y - box.lo.y) * (k / 5) / 3.0,
                             box.lo.z + (box.hi.z - box.lo.z) * ((k * 7) % 11) / 10.0};
                // Points the camera clips are skipped. Any point that remains requires a
                // rectangle.
                if (p.z < camera.nearClip() || (camera.perspective() && p.z <= 0)) continue;
                ASSERT_TRUE(rect) << "trial " << trial;
                // Screen coordinates divide by depth only in perspective.
                const double xs = camera.perspective() ? p.x / p.z : p.x;
                const double ys = camera.perspective() ? p.y / p.z : p.y;
                EXPECT_TRUE(rect->contains(xs, ys)) << "trial " << trial << " point " << k;
            }
        }
    }
}

TEST(CameraTest, BoxesOutsideTheClippingRangeProjectToNothing) {
    CameraOptions o = perspective(64, 48);
    o.nearClip = 1;
    o.farClip = 10;
    const Camera camera(o);
    // A box wholly nearer than nearClip 1 projects to nothing, as does one wholly beyond farClip
    // 10. A box straddling the near plane still projects.
    EXPECT_FALSE(camera.projectBounds({{-1, -1, 0.1}, {1, 1, 0.9}}));
    EXPECT_FALSE(camera.projectBounds({{-1, -1, 11}, {1, 1, 12}}));
    EXPECT_TRUE(camera.projectBounds({{-1, -1, 0.1}, {1, 1, 1.5}}));
    // Reaching the eye plane: as wide as the near plane makes it.
    const Camera open(perspective(64, 48));
    // The box spans z from -1 to 1 with default clipping, so x / z grows without bound.
    const auto rect = open.projectBounds({{-1, -1, -1}, {1, 1, 1}});
    ASSERT_TRUE(rect);
    EXPECT_TRUE(rect->contains(1e9, -1e9));  // x / z near the eye
}

}  // namespace
}  // namespace rgl
