#include "app/camera_navigation.h"

#include "render/camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rgl {
namespace {

constexpr double kTolerance = 1e-9;

void expectNear(Vec3 actual, Vec3 expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, kTolerance) << what;
}

// A perspective camera at (0, 0, -5) looking along +z at the centre, the world origin.
CameraOptions perspectiveCamera() {
    CameraOptions c;
    c.projection = ProjectionKind::Perspective;
    c.fov = 40;
    c.cameraFromWorld = Matrix4::translate({0, 0, 5});
    return c;
}

RasterPoint rasterOf(const CameraOptions& view, Vec3 world) {
    const Camera camera(view);
    const std::optional<RasterPoint> p =
        camera.rasterFromCamera(view.cameraFromWorld.applyPoint(world));
    EXPECT_TRUE(p);
    return p.value_or(RasterPoint{});
}

struct OrbitCase {
    const char* label;
    double yaw, pitch;
    Vec3 eye;  // where the eye ends up, in the world
};

void PrintTo(const OrbitCase& c, std::ostream* os) { *os << c.label; }

class OrbitTest : public ::testing::TestWithParam<OrbitCase> {};

// The eye moves on the sphere about the centre, the centre stays where the picture had it, and
// the scene's near side goes the way the pointer went (so the eye the other way).
TEST_P(OrbitTest, MovesTheEyeAboutTheCentre) {
    const OrbitCase& c = GetParam();
    const Vec3 centre{0, 0, 0};
    const Matrix4 start = perspectiveCamera().cameraFromWorld;
    const Matrix4 moved = orbit(start, centre, c.yaw, c.pitch);
    expectNear(eyeInWorld(moved), c.eye, "eye");
    expectNear(moved.applyPoint(centre), start.applyPoint(centre), "centre in camera space");
}

INSTANTIATE_TEST_SUITE_P(
    Angles, OrbitTest,
    ::testing::Values(OrbitCase{"None", 0, 0, {0, 0, -5}},
                      OrbitCase{"HalfTurnPutsTheEyeOnTheOtherSide", 180, 0, {0, 0, 5}},
                      OrbitCase{"HalfTurnUpwards", 0, 180, {0, 0, 5}},
                      OrbitCase{"FullTurn", 360, 0, {0, 0, -5}},
                      // Dragging right brings the scene's left side into view.
                      OrbitCase{"QuarterTurnRight", 90, 0, {-5, 0, 0}},
                      // Dragging down brings the top into view.
                      OrbitCase{"QuarterTurnDown", 0, 90, {0, 5, 0}}),
    [](const ::testing::TestParamInfo<OrbitCase>& info) { return std::string(info.param.label); });

// An off-centre pivot: the turn is about it, not about the origin or the eye.
TEST(Orbit, TurnsAboutAPivotOffTheAxis) {
    const Vec3 centre{1, 2, 3};
    const Matrix4 start = perspectiveCamera().cameraFromWorld;
    const Matrix4 moved = orbit(start, centre, 180, 0);
    const Vec3 eye = eyeInWorld(start);
    expectNear(moved.applyPoint(centre), start.applyPoint(centre), "centre in camera space");
    EXPECT_NEAR(length(eyeInWorld(moved) - centre), length(eye - centre), kTolerance);
    // Half a turn about the camera's vertical axis through the centre mirrors x and z about it.
    expectNear(eyeInWorld(moved), {2 * centre.x - eye.x, eye.y, 2 * centre.z - eye.z}, "eye");
}

struct PanCase {
    const char* label;
    ProjectionKind projection;
    int dx, dy;
};

void PrintTo(const PanCase& c, std::ostream* os) { *os << c.label; }

class PanTest : public ::testing::TestWithParam<PanCase> {};

// The point at the centre's depth follows the pointer pixel for pixel.
TEST_P(PanTest, TheCentreFollowsThePointer) {
    const PanCase& c = GetParam();
    CameraOptions stream = perspectiveCamera();
    stream.projection = c.projection;
    const Vec3 centre{0.5, -0.25, 1};
    Navigation navigation;
    navigation.beginDrag(Navigation::Drag::Pan, 100, 100, stream, centre);
    navigation.dragTo(100 + c.dx, 100 + c.dy);
    const CameraOptions moved = navigation.view(stream, 640, 480);
    const RasterPoint before = rasterOf(stream, centre), after = rasterOf(moved, centre);
    EXPECT_NEAR(after.x - before.x, c.dx, 1e-6);
    EXPECT_NEAR(after.y - before.y, c.dy, 1e-6);
    EXPECT_TRUE(navigation.moved());
}

INSTANTIATE_TEST_SUITE_P(
    Projections, PanTest,
    ::testing::Values(PanCase{"PerspectiveRight", ProjectionKind::Perspective, 40, 0},
                      PanCase{"PerspectiveUpLeft", ProjectionKind::Perspective, -25, -60},
                      PanCase{"OrthographicDown", ProjectionKind::Orthographic, 10, 30}),
    [](const ::testing::TestParamInfo<PanCase>& info) { return std::string(info.param.label); });

struct DollyCase {
    const char* label;
    double notches;
};

void PrintTo(const DollyCase& c, std::ostream* os) { *os << c.label; }

class DollyTest : public ::testing::TestWithParam<DollyCase> {};

// Each notch takes the same share of the distance to the centre; the centre does not move in
// the picture, even off the axis.
TEST_P(DollyTest, MovesTowardsTheCentre) {
    const double notches = GetParam().notches;
    const CameraOptions stream = perspectiveCamera();
    const Vec3 centre{0.7, 0.3, 0.5};
    Navigation navigation;
    navigation.wheel(notches, stream, centre);
    const CameraOptions moved = navigation.view(stream, 640, 480);
    const double before = length(eyeInWorld(stream.cameraFromWorld) - centre);
    const double after = length(eyeInWorld(moved.cameraFromWorld) - centre);
    EXPECT_NEAR(after, before * std::pow(1 - kDollyStep, notches), 1e-9);
    const RasterPoint was = rasterOf(stream, centre), is = rasterOf(moved, centre);
    EXPECT_NEAR(is.x, was.x, 1e-6);
    EXPECT_NEAR(is.y, was.y, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Notches, DollyTest,
                         ::testing::Values(DollyCase{"OneIn", 1}, DollyCase{"ThreeIn", 3},
                                           DollyCase{"TwoOut", -2}),
                         [](const ::testing::TestParamInfo<DollyCase>& info) {
                             return std::string(info.param.label);
                         });

// An orthographic camera cannot come closer: the wheel narrows the screen window instead.
TEST(Dolly, OrthographicZoomsTheScreenWindow) {
    CameraOptions stream;
    stream.screenWindow = std::array<float, 4>{-2, 2, -1, 1};
    stream.xResolution = 400, stream.yResolution = 200;
    Navigation navigation;
    navigation.wheel(2, stream, {0, 0, 1});
    const CameraOptions moved = navigation.view(stream, 400, 200);
    const double k = (1 - kDollyStep) * (1 - kDollyStep);
    ASSERT_TRUE(moved.screenWindow);
    EXPECT_NEAR((*moved.screenWindow)[0], -2 * k, 1e-6);
    EXPECT_NEAR((*moved.screenWindow)[3], 1 * k, 1e-6);
    EXPECT_EQ(moved.cameraFromWorld, stream.cameraFromWorld);
}

// r: back to the stream's camera, whatever was done, and the stream's camera is followed again.
TEST(Navigation, ResetGivesTheStreamCameraBack) {
    const CameraOptions stream = perspectiveCamera();
    Navigation navigation;
    navigation.beginDrag(Navigation::Drag::Orbit, 0, 0, stream, {});
    navigation.dragTo(123, -45);
    navigation.endDrag();
    navigation.wheel(2, navigation.view(stream, 640, 480), {});
    ASSERT_NE(navigation.view(stream, 640, 480).cameraFromWorld, stream.cameraFromWorld);
    navigation.reset();
    EXPECT_FALSE(navigation.moved());
    EXPECT_EQ(navigation.view(stream, 640, 480).cameraFromWorld, stream.cameraFromWorld);
    CameraOptions next = stream;
    next.cameraFromWorld = Matrix4::translate({0, 1, 7});
    EXPECT_EQ(navigation.view(next, 640, 480).cameraFromWorld, next.cameraFromWorld);
}

// A drag ends where the pointer is, however it got there.
TEST(Navigation, DragDependsOnlyOnItsEnds) {
    const CameraOptions stream = perspectiveCamera();
    Navigation direct, winding;
    direct.beginDrag(Navigation::Drag::Orbit, 10, 10, stream, {});
    winding.beginDrag(Navigation::Drag::Orbit, 10, 10, stream, {});
    direct.dragTo(370, 10);
    for (int x : {50, 400, -30, 200}) winding.dragTo(x, x / 3);
    winding.dragTo(370, 10);
    EXPECT_EQ(direct.view(stream, 640, 480).cameraFromWorld,
              winding.view(stream, 640, 480).cameraFromWorld);
    // 360 pixels at half a degree each: the half turn.
    expectNear(eyeInWorld(direct.view(stream, 640, 480).cameraFromWorld), {0, 0, 5}, "eye");
}

// A view of another size keeps the stream's screen window whole and centred.
TEST(ViewCamera, OtherSizesShowMoreAroundTheStreamsWindow) {
    CameraOptions stream;  // 640x480: the window is [-4/3, 4/3] x [-1, 1]
    const CameraOptions same = viewCamera(stream, stream.cameraFromWorld, 1, 640, 480);
    EXPECT_FALSE(same.screenWindow);
    EXPECT_FALSE(same.frameAspect);

    const CameraOptions wide = viewCamera(stream, stream.cameraFromWorld, 1, 960, 480);
    ASSERT_TRUE(wide.screenWindow);
    EXPECT_NEAR((*wide.screenWindow)[0], -2, 1e-6);
    EXPECT_NEAR((*wide.screenWindow)[1], 2, 1e-6);
    EXPECT_NEAR((*wide.screenWindow)[2], -1, 1e-6);
    EXPECT_NEAR((*wide.screenWindow)[3], 1, 1e-6);

    const CameraOptions tall = viewCamera(stream, stream.cameraFromWorld, 1, 320, 480);
    ASSERT_TRUE(tall.screenWindow);
    EXPECT_NEAR((*tall.screenWindow)[0], -4.0 / 3, 1e-6);
    EXPECT_NEAR((*tall.screenWindow)[3], 2, 1e-6);
    EXPECT_EQ(tall.xResolution, 320);
}

// A picture of 1/block the size, stretched over the view, puts each block where the view's
// pixels are, also for sizes the block does not divide and frames narrower than the display.
TEST(BlockCamera, BlocksCoverTheViewsPixels) {
    for (auto [w, h, block, frameAspect] : std::vector<std::tuple<int, int, int, float>>{
             {640, 480, 2, 0}, {641, 479, 2, 0}, {100, 37, 4, 0}, {640, 480, 2, 1.0f}}) {
        CameraOptions view;
        view.xResolution = w, view.yResolution = h;
        if (frameAspect > 0) view.frameAspect = frameAspect;
        const CameraOptions small = blockCamera(view, block);
        const Camera full(view), coarse(small);
        const double sx = double(small.xResolution) / w, sy = double(small.yResolution) / h;
        for (double t : {0.0, 0.3, 0.7, 0.99}) {
            const double x = t * w, y = t * h;
            EXPECT_NEAR(coarse.screenX(x * sx), full.screenX(x), 1e-6) << w << "x" << h;
            EXPECT_NEAR(coarse.screenY(y * sy), full.screenY(y), 1e-6) << w << "x" << h;
            EXPECT_EQ(coarse.inFrame(x * sx, y * sy), full.inFrame(x, y))
                << w << "x" << h << " at " << t;
        }
        // Only the raster changes, so the quick pass and the finer ones share one solid tree.
        EXPECT_TRUE(coarse.projectsAs(full)) << w << "x" << h;
    }
}

// The centre of the world bound: primitives in the world, placed by their transformations.
TEST(WorldBounds, HoldsThePlacedPrimitives) {
    Scene scene;
    scene.placements.push_back({Matrix4::translate({10, 0, 0})});
    scene.placements.push_back({Matrix4::scale({2, 2, 2}) * Matrix4::translate({0, -4, 0})});
    scene.shapes.push_back(Sphere{1, -1, 1, 360});
    scene.primitives.push_back({0, 0});
    scene.primitives.push_back({0, 1});
    const Bounds3 b = worldBounds(scene);
    EXPECT_LE(b.lo.x, -2);
    EXPECT_GE(b.hi.x, 11);
    EXPECT_LE(b.lo.y, -6);
    EXPECT_GE(b.hi.y, 1);
    expectNear(orbitCentre(scene, Matrix4::identity()), (b.lo + b.hi) * 0.5, "centre");
    // Nothing to turn about: a point in front of the camera.
    expectNear(orbitCentre(Scene{}, Matrix4::translate({0, 0, 5})), {0, 0, -4}, "empty");
}

}  // namespace
}  // namespace rgl
