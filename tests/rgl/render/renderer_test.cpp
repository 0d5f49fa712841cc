/*
 * Drives render() and SceneRenderer over scenes built with SceneMaker and compares the resulting
 * RGBA bytes with exact expectations. Small helpers build a 65 x 49 perspective frame with a box
 * filter and no dither, place spheres, and build a sphere with a capped shaft subtracted from it.
 * The tests cover pixel colours, depth order, one-sided surfaces, clipping, and equal images with
 * and without acceleration and across thread counts. They also cover defined output for degenerate
 * camera options, invalid_argument for out-of-range scene indices or cycles, and the exposure,
 * quantization and dither mappings. The last tests check that one SceneRenderer reused across many
 * views matches a fresh render each time.
 */
#include "render/renderer.h"

#include "test_scenes.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace rgl {
namespace {

using test::SceneMaker;

// Three colours that differ from each other in every channel, so a pixel's bytes tell which
// surface it shows.
constexpr Color kBall{0.2f, 0.5f, 0.9f};
constexpr Color kHole{1.0f, 1.0f, 0.9f};
constexpr Color kFloor{0.9f, 0.3f, 0.1f};

// Copies the four bytes Image::pixel points at into ints, so expectations compare as arrays and
// print readably in failure messages.
std::array<int, 4> rgba(const Image& image, int x, int y) {
    const std::uint8_t* p = image.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// Expected bytes for a fully opaque colour: each channel times 255, rounded half away from zero by
// lround (0.5 gives 127.5, which becomes 128), with alpha 255.
std::array<int, 4> opaque(Color c) {
    return {int(std::lround(255.0 * c.r)), int(std::lround(255.0 * c.g)),
            int(std::lround(255.0 * c.b)), 255};
}

// Transparent black, the bytes of a pixel that no surface covers.
constexpr std::array<int, 4> kClear{0, 0, 0, 0};

// A small perspective frame with an odd size, so that a pixel sits on the axis: pixel (32, 24)
// of 65 x 49 is centred on it. Box filter one pixel wide, no dither: each pixel shows exactly
// what its own samples see.
SceneMaker smallFrame() {
    SceneMaker m;
    CameraOptions& c = m.scene.camera;
    c.xResolution = 65;
    c.yResolution = 49;
    c.projection = ProjectionKind::Perspective;
    c.filter = FilterKind::Box;
    c.filterXWidth = c.filterYWidth = 1;
    c.ditherAmplitude = 0;
    // One default light; the matte test relies on it shining along +z from behind the eye.
    m.scene.lights.push_back(Light{});
    return m;
}

// A sphere of radius 2 whose centre is 5 in front of the eye.
void addBall(SceneMaker& m, std::uint32_t attributes, double z = 5, double radius = 2) {
    // Set before m.primitive so that the sphere made next is placed with its centre at z on the
    // axis.
    m.worldFromObject = Matrix4::translate({0, 0, z});
    m.scene.roots.push_back(m.node(
        SolidOp::Primitive, {m.primitive(Sphere{radius, -radius, radius, 360}, attributes)}));
}

std::size_t differingPixels(const Image& a, const Image& b) {
    // Walks a's width and height only, so b must be at least as large. A pixel counts once however
    // many of its channels differ.
    std::size_t n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (rgba(a, x, y) != rgba(b, x, y)) ++n;
    return n;
}

TEST(RendererTest, ConstantSphereShowsExactlyItsColourOnBlack) {
    SceneMaker m = smallFrame();
    addBall(m, m.attributes(kBall));
    const Image image = render(m.scene, {});
    ASSERT_EQ(image.width, 65);
    ASSERT_EQ(image.height, 49);
    EXPECT_EQ(rgba(image, 32, 24), opaque(kBall));
    // Nine pixels right of centre is still inside the 10.7-pixel silhouette; twelve is outside it.
    EXPECT_EQ(rgba(image, 32 + 9, 24), opaque(kBall));
    EXPECT_EQ(rgba(image, 32 + 12, 24), kClear);  // the silhouette is at 10.7 pixels
    EXPECT_EQ(rgba(image, 0, 0), kClear);
    EXPECT_EQ(rgba(image, 64, 48), kClear);
}

TEST(RendererTest, MatteSphereIsBrightestWhereItFacesTheDistantLight) {
    SceneMaker m = smallFrame();
    const std::uint32_t matte = m.attributes(kBall, SurfaceKind::Matte);
    m.scene.attributes[matte].surface.kd = 1;
    addBall(m, matte);
    const Image image = render(m.scene, {});
    // The light shines along +z from behind the eye: at the centre N.L is 1 within a pixel.
    const std::array<int, 4> centre = rgba(image, 32, 24);
    const std::array<int, 4> full = opaque(kBall);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(centre[c], full[c], 1);
    EXPECT_EQ(centre[3], 255);
    // Blue is kBall's largest channel, so it shows the fall-off most clearly. It must drop
    // strictly every two pixels out to dx = 10, just inside the silhouette, as N.L falls away from
    // the centre.
    int previous = centre[2];
    for (int dx = 2; dx <= 10; dx += 2) {
        const int blue = rgba(image, 32 + dx, 24)[2];
        EXPECT_LT(blue, previous) << "dx " << dx;
        previous = blue;
    }
}

// A sphere minus a shaft closed by two disks: through the hole the shaft's own surfaces show,
// the wall in one colour and the bottom in another.
Scene drilledSphere(SurfaceKind kind = SurfaceKind::Constant) {
    SceneMaker m = smallFrame();
    const std::uint32_t ball = m.attributes(kBall, kind);
    const std::uint32_t wall = m.attributes(kHole, kind);
    const std::uint32_t bottom = m.attributes(kFloor, kind);
    m.worldFromObject = Matrix4::translate({0, 0, 5});
    const std::uint32_t sphere =
        m.node(SolidOp::Primitive, {m.primitive(Sphere{2, -2, 2, 360}, ball)});
    // In the object space moved to z = 5, the cylinder spans z -3 to 0, that is world z 2 to 5. It
    // pokes out past the sphere's front at 3 and is closed by a floor-coloured disk at height 0
    // and a wall-coloured one at -3.
    const std::uint32_t shaft =
        m.node(SolidOp::Primitive,
               {m.primitive(Cylinder{0.5, -3, 0, 360}, wall),
                m.primitive(Disk{0, 0.5, 360}, bottom), m.primitive(Disk{-3, 0.5, 360}, wall)});
    // The shaft is the second operand, so it is the part carved out of the sphere.
    m.scene.roots.push_back(m.node(SolidOp::Difference, {sphere, shaft}));
    return m.scene;
}

TEST(RendererTest, SubtractedSolidShowsItsOwnSurfacesInsideTheHole) {
    const Image image = render(drilledSphere(), {});
    // Screen radius r sees the bottom (z = 5) for 5r < 0.5, the wall up to the rim at z = 3.06.
    EXPECT_EQ(rgba(image, 32, 24), opaque(kFloor));
    // Three pixels off centre, in x or in y, lands on the shaft wall; six pixels off lands on the
    // sphere beyond the rim.
    EXPECT_EQ(rgba(image, 32 + 3, 24), opaque(kHole));
    EXPECT_EQ(rgba(image, 32, 24 - 3), opaque(kHole));
    EXPECT_EQ(rgba(image, 32 + 6, 24), opaque(kBall));
    EXPECT_EQ(rgba(image, 0, 0), kClear);
}

TEST(RendererTest, SubtractedWallsAreLitFromInsideTheHole) {
    // A point light on the axis inside the hole lights the wall only if the wall's normal,
    // flipped by the subtraction, faces into the hole; faceforward makes that hold either way,
    // so this checks that the normal reaching the shader is the wall's and not garbage.
    Scene scene = drilledSphere(SurfaceKind::Matte);
    scene.lights = {Light{LightKind::Point, {2, 2, 2}, {0, 0, 4}, {0, 0, 1}}};
    // The default light is replaced, so each attribute set is made to list index 0, the point
    // light now alone in scene.lights.
    for (Attributes& a : scene.attributes) a.lights = {0};
    const Image image = render(scene, {});
    // Red is checked because both kHole and kFloor have a large red channel, 1.0 and 0.9, so a lit
    // wall or bottom easily passes 100.
    EXPECT_GT(rgba(image, 32 + 3, 24)[0], 100);
    EXPECT_GT(rgba(image, 32, 24)[0], 100);
}

TEST(RendererTest, NearestObjectWinsAndTiesGoToTheEarlierObject) {
    // The order of hits, ties included, must not depend on whether rays walk the acceleration
    // structure.
    for (const bool accelerate : {true, false}) {
        SCOPED_TRACE(accelerate ? "accelerated" : "plain");
        RenderSettings settings;
        settings.accelerate = accelerate;

        SceneMaker m = smallFrame();
        const std::uint32_t far = m.attributes(kFloor);
        const std::uint32_t near = m.attributes(kBall);
        // The far ball, radius 6 centred at z 12, shows around the near one, which hides it at the
        // centre.
        addBall(m, far, 12, 6);  // behind and larger
        addBall(m, near);
        Image image = render(m.scene, settings);
        EXPECT_EQ(rgba(image, 32, 24), opaque(kBall));
        EXPECT_EQ(rgba(image, 32 + 12, 24), opaque(kFloor));  // 10.7 to 14.1 pixels out

        SceneMaker same = smallFrame();
        addBall(same, same.attributes(kBall));
        addBall(same, same.attributes(kHole));
        image = render(same.scene, settings);
        EXPECT_EQ(rgba(image, 32, 24), opaque(kBall));
        // The two balls coincide exactly, so swapping the roots must swap the winner: ties go by
        // root order, not by attribute index.
        std::swap(same.scene.roots[0], same.scene.roots[1]);
        image = render(same.scene, settings);
        EXPECT_EQ(rgba(image, 32, 24), opaque(kHole));
    }
}

TEST(RendererTest, OneSidedSurfacesHideTheirBacks) {
    struct Case {
        std::string name;
        bool solid;
        double thetaMax;  // disk: 360 faces +z, away from the eye; -360 faces the eye
        int sides;
        bool visible;
    };
    const Case cases[] = {
        {"disk facing away, two-sided", false, 360, 2, true},
        {"disk facing away, one-sided", false, 360, 1, false},
        {"disk facing the eye, one-sided", false, -360, 1, true},
        {"inside a sphere, two-sided", true, 0, 2, true},
        {"inside a sphere, one-sided", true, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneMaker m = smallFrame();
        const std::uint32_t a = m.attributes(kBall);
        m.scene.attributes[a].sides = c.sides;
        if (c.solid) {
            // A radius-10 ball centred on the eye, so the eye is inside it and sees only the
            // inner, back faces.
            addBall(m, a, 0, 10);
        } else {
            m.worldFromObject = Matrix4::identity();
            // m.surface adds the disk as a plain surface, not as a solid. At height 5 with radius
            // 3 it covers the centre pixel.
            m.surface(Disk{5, 3, c.thetaMax}, a);
        }
        const Image image = render(m.scene, {});
        EXPECT_EQ(rgba(image, 32, 24), c.visible ? opaque(kBall) : kClear);
    }
}

TEST(RendererTest, OnlyWhatLiesBetweenTheClippingPlanesShows) {
    struct Case {
        std::string name;
        float nearClip, farClip;
        bool visible;
    };
    // On the axis the ball spans z 3 to 7. A far plane at 2.5 cuts all of it. A near plane at 4
    // removes only the front, so the back at 7 shows in the same constant colour. A near plane at
    // 8 leaves nothing.
    const Case cases[] = {
        {"default range", 1e-10f, 1e38f, true},
        {"beyond the far plane", 0.1f, 2.5f, false},
        {"near plane inside the ball: its back shows", 4, 100, true},
        {"in front of the near plane", 8, 100, false},
        {"near beyond far", 6, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneMaker m = smallFrame();
        m.scene.camera.nearClip = c.nearClip;
        m.scene.camera.farClip = c.farClip;
        addBall(m, m.attributes(kBall));
        // The accelerated and plain paths must clip identically for every case.
        for (const bool accelerate : {true, false}) {
            RenderSettings settings;
            settings.accelerate = accelerate;
            const Image image = render(m.scene, settings);
            EXPECT_EQ(rgba(image, 32, 24), c.visible ? opaque(kBall) : kClear);
        }
    }
}

// The ball, and a grid of more balls than one task of the tracer's roots takes, enough for
// its hierarchy over them to be built on several threads.
TEST(RendererTest, SameImageForAnyThreadCount) {
    // Each scene is taken by value so that its resolution can be changed without touching the
    // helper's result.
    for (Scene scene : {test::drilledBallScene(SurfaceKind::Matte), test::ballGridScene(5000)}) {
        scene.camera.xResolution = 160;
        scene.camera.yResolution = 120;
        RenderSettings one;
        one.threads = 1;
        const Image reference = render(scene, one);
        // A blank reference would let every thread count agree trivially.
        ASSERT_TRUE(std::any_of(reference.rgba.begin(), reference.rgba.end(),
                                [](auto v) { return v != 0; }));
        for (unsigned threads : {2u, 3u, 8u}) {
            RenderSettings s;
            s.threads = threads;
            const Image image = render(scene, s);
            // The images must match byte for byte, not within a tolerance, for 2, 3 and 8 threads
            // alike.
            EXPECT_EQ(image.rgba, reference.rgba)
                << scene.roots.size() << " roots, " << threads << " threads";
        }
    }
}

// Scenes for comparing the accelerated renderer with the plain one.
SceneMaker comparisonFrame() {
    SceneMaker m = smallFrame();
    // A larger frame than smallFrame, so each scene below covers more pixels and blocks.
    m.scene.camera.xResolution = 96;
    m.scene.camera.yResolution = 72;
    return m;
}

Scene manyOperandScene() {
    SceneMaker m = comparisonFrame();
    const std::uint32_t a = m.attributes(kBall, SurfaceKind::Matte);
    const std::uint32_t b = m.attributes(kHole, SurfaceKind::Plastic);
    const std::uint32_t c = m.attributes(kFloor, SurfaceKind::Default);
    // A union of twelve spheres in a row (enough operands for their own hierarchy) minus a bar.
    std::vector<std::uint32_t> row;
    for (int i = 0; i < 12; ++i) {
        // x runs from -2.2 to 2.2 in steps of 0.4, so neighbouring spheres of radius 0.35 leave
        // 0.1 between them. y wobbles by up to 0.3.
        m.worldFromObject = Matrix4::translate({-2.2 + 0.4 * i, 0.3 * std::sin(i), 6});
        row.push_back(m.node(SolidOp::Primitive, {m.primitive(Sphere{0.35, -0.35, 0.35, 360}, a)}));
    }
    const std::uint32_t beads = m.node(SolidOp::Union, row);
    m.worldFromObject = Matrix4::rotate(90, {0, 1, 0}) * Matrix4::translate({0, 0.1, 6});
    const std::uint32_t bar =
        m.node(SolidOp::Primitive,
               {m.primitive(Cylinder{0.15, -3, 3, 360}, b), m.primitive(Disk{3, 0.15, 360}, b),
                m.primitive(Disk{-3, 0.15, 360}, b)});
    m.scene.roots.push_back(m.node(SolidOp::Difference, {beads, bar}));
    // A lens: the intersection of two spheres.
    m.worldFromObject = Matrix4::translate({0.3, 1.2, 5});
    // Centres 0.6 apart with radius 0.6 each, so the two spheres overlap and their intersection is
    // not empty.
    const std::uint32_t s1 =
        m.node(SolidOp::Primitive, {m.primitive(Sphere{0.6, -0.6, 0.6, 360}, c)});
    m.worldFromObject = Matrix4::translate({-0.3, 1.2, 5});
    const std::uint32_t s2 =
        m.node(SolidOp::Primitive, {m.primitive(Sphere{0.6, -0.6, 0.6, 360}, b)});
    m.scene.roots.push_back(m.node(SolidOp::Intersection, {s1, s2}));
    // A sphere made of eight bands: one primitive solid with many surfaces meeting at edges.
    m.worldFromObject = Matrix4::rotate(35, {1, 1, 0}) * Matrix4::translate({1.2, -1.1, 5});
    std::vector<std::uint32_t> bands;
    for (int i = 0; i < 8; ++i)
        bands.push_back(m.primitive(Sphere{0.7, -0.7 + 0.175 * i, -0.7 + 0.175 * (i + 1), 360}, a));
    m.scene.roots.push_back(m.node(SolidOp::Primitive, bands));
    // A plain surface, partly behind the others.
    m.worldFromObject = Matrix4::rotate(20, {1, 0, 0}) * Matrix4::translate({-1.5, -1, 7});
    // A disk swept through 270 degrees rather than 360, made as a plain surface with the third
    // attributes.
    m.surface(Disk{0, 1.5, 270}, c);
    return m.scene;
}

// Geometry no one should send, mixed with a normal ball: nothing may crash or change the image.
Scene brokenGeometryScene() {
    SceneMaker m = smallFrame();
    const std::uint32_t a = m.attributes(kBall, SurfaceKind::Matte);
    addBall(m, a);
    // A NaN scale, a sphere of radius 1e300, an infinite radius inside a solid and a singular
    // scale each come after the normal ball, which must still render as usual.
    m.worldFromObject = Matrix4::scale({NAN, 1, 1});
    m.surface(Sphere{1, -1, 1, 360}, a);
    m.worldFromObject = Matrix4::translate({0, 0, 4});
    m.surface(Sphere{1e300, -1e300, 1e300, 360}, a);
    m.scene.roots.push_back(
        m.node(SolidOp::Primitive, {m.primitive(Sphere{INFINITY, -1, 1, 360}, a)}));
    m.worldFromObject = Matrix4::scale({0, 0, 0});  // singular: no inverse
    m.surface(Disk{1, 1, 360}, a);
    return m.scene;
}

// More objects in reach of one block than it lists, at depths out of stream order: rays walk
// the hierarchy there, and scan the nearest-first list at the rim.
Scene crowdScene() {
    SceneMaker m = comparisonFrame();
    const std::uint32_t a = m.attributes(kBall, SurfaceKind::Matte);
    const std::uint32_t b = m.attributes(kHole, SurfaceKind::Plastic);
    for (int i = 0; i < 40; ++i) {
        // (i * 7) % 40 visits 0 to 39 once each, because 7 and 40 share no factor. The depths 6 to
        // 7.95 are therefore all distinct but out of the order of i: i = 1 gives 6.35 and i = 6
        // gives 6.1.
        m.worldFromObject =
            Matrix4::translate({1.2 * std::sin(i), 0.9 * std::cos(i), 6 + 0.05 * ((i * 7) % 40)});
        m.scene.roots.push_back(
            m.node(SolidOp::Primitive, {m.primitive(Sphere{1.5, -1.5, 1.5, 360}, i % 2 ? a : b)}));
    }
    return m.scene;
}

TEST(RendererTest, AccelerationDoesNotChangeTheImage) {
    struct Case {
        std::string name;
        Scene scene;
    };
    Scene ball = test::drilledBallScene();
    ball.camera.xResolution = 200;
    ball.camera.yResolution = 150;
    Scene matteBall = test::drilledBallScene(SurfaceKind::Matte);
    matteBall.camera.xResolution = 120;
    matteBall.camera.yResolution = 90;
    // Enough balls for a hierarchy over them; small enough to trace every ball on every ray.
    Scene grid = test::ballGridScene(12);
    grid.camera.xResolution = 160;
    grid.camera.yResolution = 120;
    // Balls of 6 by 4.5 pixels: several to a block, which lists them and scans per pixel
    // only those its row and column reach.
    Scene smallGrid = test::ballGridScene(64);
    smallGrid.camera.xResolution = 48;
    smallGrid.camera.yResolution = 36;
    const Case cases[] = {
        {"drilled ball", ball},
        {"matte drilled ball", matteBall},
        {"grid of 12 balls", grid},
        {"grid of 64 small balls", smallGrid},
        {"many operands, intersections, bands, a plain surface", manyOperandScene()},
        {"non-finite and singular placements", brokenGeometryScene()},
        {"forty spheres crowding one place", crowdScene()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSettings plain;
        plain.accelerate = false;
        // {} keeps the default settings; only plain switches acceleration off.
        const Image fast = render(c.scene, {});
        const Image slow = render(c.scene, plain);
        EXPECT_EQ(differingPixels(fast, slow), 0u);
        // Not an empty picture that trivially agrees.
        std::size_t covered = 0;
        // Alpha is every fourth byte from index 3. More than one pixel in fifty must be covered;
        // at 96 x 72, for example, that is more than 138 of 6912 pixels.
        for (std::size_t i = 3; i < fast.rgba.size(); i += 4) covered += fast.rgba[i] > 0;
        EXPECT_GT(covered, fast.rgba.size() / 4 / 50);
    }
}

TEST(RendererTest, DegenerateOptionsGiveADefinedImage) {
    struct Case {
        std::string name;
        void (*change)(CameraOptions&);
        bool blank;  // every pixel transparent black
    };
    // Only fov 0, fov 180, or near beyond far is expected to blank the frame. Every other bad
    // value must still leave some of the ball drawn.
    const Case cases[] = {
        {"fov 0", [](CameraOptions& c) { c.fov = 0; }, true},
        {"fov 180", [](CameraOptions& c) { c.fov = 180; }, true},
        {"screen window of no area",
         [](CameraOptions& c) {
             c.screenWindow = std::array<float, 4>{0, 0, 0, 0};
         },
         false},
        {"inverted screen window",
         [](CameraOptions& c) {
             c.screenWindow = std::array<float, 4>{1, -1, 1, -1};
         },
         false},
        {"near beyond far",
         [](CameraOptions& c) {
             c.nearClip = 10;
             c.farClip = 1;
         },
         true},
        {"no samples", [](CameraOptions& c) { c.xSamples = c.ySamples = 0; }, false},
        {"samples not a number", [](CameraOptions& c) { c.xSamples = NAN; }, false},
        {"huge sample rate", [](CameraOptions& c) { c.xSamples = c.ySamples = 1e9f; }, false},
        {"filter of no width", [](CameraOptions& c) { c.filterXWidth = c.filterYWidth = 0; },
         false},
        {"huge filter",
         [](CameraOptions& c) {
             c.filter = FilterKind::Sinc;
             c.filterXWidth = c.filterYWidth = 1e9f;
         },
         false},
        {"gamma 0 and gain not a number",
         [](CameraOptions& c) {
             c.gamma = 0;
             c.gain = NAN;
         },
         false},
        {"quantize min above max",
         [](CameraOptions& c) {
             c.quantizeMin = 200;
             c.quantizeMax = 100;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneMaker m = smallFrame();
        m.scene.camera.xResolution = 17;
        m.scene.camera.yResolution = 13;
        // A radius-3 ball at z 5 fills much of the small 17 x 13 frame, so any view that sees
        // anything covers some pixels.
        addBall(m, m.attributes(kBall), 5, 3);
        c.change(m.scene.camera);
        const Image image = render(m.scene, {});
        ASSERT_EQ(image.width, 17);
        ASSERT_EQ(image.height, 13);
        // Four bytes per pixel, 17 * 13 * 4 = 884, whatever the options did to the picture.
        ASSERT_EQ(image.rgba.size(), 17u * 13 * 4);
        bool blank = true;
        for (std::uint8_t v : image.rgba) blank = blank && v == 0;
        EXPECT_EQ(blank, c.blank);
    }
}

TEST(RendererTest, EmptyFramesAndBrokenScenes) {
    SceneMaker m = smallFrame();
    addBall(m, m.attributes(kBall));
    Scene empty = m.scene;
    empty.camera.xResolution = 0;
    // A zero-width frame is not an error: it yields an image with no bytes at all.
    const Image none = render(empty, {});
    EXPECT_EQ(none.width, 0);
    EXPECT_TRUE(none.rgba.empty());

    Scene huge = m.scene;
    // 2^20 by 2^20 makes 2^40 pixels, or 2^42 bytes at four per pixel, and render must refuse it
    // by throwing.
    huge.camera.xResolution = huge.camera.yResolution = 1 << 20;
    EXPECT_THROW(render(huge, {}), std::invalid_argument);

    Scene missingNode = m.scene;
    missingNode.roots.push_back(99);
    EXPECT_THROW(render(missingNode, {}), std::invalid_argument);

    Scene missingPrimitive = m.scene;
    // Node 0 is the ball's Primitive node. Its first child entry is pointed at primitive 42, far
    // past the one primitive the scene holds.
    missingPrimitive.children[missingPrimitive.nodes[0].first] = 42;
    EXPECT_THROW(render(missingPrimitive, {}), std::invalid_argument);

    Scene missingChildren = m.scene;
    // The node now claims one child more than the whole children list holds, so its range runs off
    // the end.
    missingChildren.nodes[0].count = std::uint32_t(missingChildren.children.size()) + 1;
    EXPECT_THROW(render(missingChildren, {}), std::invalid_argument);

    Scene missingPlacement = m.scene;
    // Primitive 0 is pointed at placement 7, past the placements this small scene holds.
    missingPlacement.primitives[0].placement = 7;
    EXPECT_THROW(render(missingPlacement, {}), std::invalid_argument);

    Scene missingShape = m.scene;
    // shapes.size() is one past the last shape, the smallest index that is out of range.
    missingShape.primitives[0].shape = std::uint32_t(missingShape.shapes.size());
    EXPECT_THROW(render(missingShape, {}), std::invalid_argument);

    Scene cycle = m.scene;
    // Node 1 is a union whose children are node 1 itself and node 0, so walking down from root 1
    // would never end.
    cycle.nodes.push_back({SolidOp::Union, std::uint32_t(cycle.children.size()), 2});
    cycle.children.insert(cycle.children.end(), {1, 0});
    cycle.roots = {1};
    EXPECT_THROW(render(cycle, {}), std::invalid_argument);

    Scene nothing = m.scene;
    nothing.roots.clear();
    // No roots is valid: it gives a frame of the full size with every byte zero.
    const Image black = render(nothing, {});
    for (std::uint8_t v : black.rgba) ASSERT_EQ(v, 0);
}

TEST(RendererTest, ExposureAndQuantizationMapEveryPixel) {
    struct Case {
        std::string name;
        float value, opacity;
        void (*change)(CameraOptions&);
        int colour, alpha;
    };
    // Worked cases: 0.3 with gain 2 is 0.6, and times 255 gives 153. 0.8 with gain 2 saturates at
    // 255. Gamma 2 takes 0.25 to 0.25^(1/2) = 0.5, giving 128, and gamma 0.5 squares it to 0.0625,
    // giving 16. 0.5 at one 1000 is 500 of 1000, scaled back to 128. Clamping to max 100 clamps
    // alpha too, from 255 to 100.
    const Case cases[] = {
        {"defaults", 0.5f, 1, [](CameraOptions&) {}, 128, 255},
        {"gain", 0.3f, 1, [](CameraOptions& c) { c.gain = 2; }, 153, 255},
        {"gain saturates", 0.8f, 1, [](CameraOptions& c) { c.gain = 2; }, 255, 255},
        {"gamma 2", 0.25f, 1, [](CameraOptions& c) { c.gamma = 2; }, 128, 255},
        {"gamma 0.5", 0.25f, 1, [](CameraOptions& c) { c.gamma = 0.5f; }, 16, 255},
        {"one 0 writes the value itself", 0.25f, 1, [](CameraOptions& c) { c.quantizeOne = 0; }, 64,
         255},
        {"one 1000 scaled to 8 bits", 0.5f, 1,
         [](CameraOptions& c) {
             c.quantizeOne = 1000;
             c.quantizeMax = 1000;
         },
         128, 255},
        {"clamped to max", 0.5f, 1, [](CameraOptions& c) { c.quantizeMax = 100; }, 100, 100},
        {"clamped to min", 0.1f, 1, [](CameraOptions& c) { c.quantizeMin = 60; }, 60, 255},
        {"half opacity: straight colour, half alpha", 0.5f, 0.5f, [](CameraOptions&) {}, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneMaker m = smallFrame();
        m.scene.camera.xResolution = 9;
        m.scene.camera.yResolution = 7;
        const std::uint32_t a = m.attributes({c.value, c.value, c.value});
        m.scene.attributes[a].opacity = {c.opacity, c.opacity, c.opacity};
        m.surface(Disk{5, 100, 360}, a);  // fills the frame
        c.change(m.scene.camera);
        const Image image = render(m.scene, {});
        // Every pixel must map alike, not only the centre, since the disk fills the whole frame.
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                ASSERT_EQ(rgba(image, x, y),
                          (std::array<int, 4>{c.colour, c.colour, c.colour, c.alpha}))
                    << x << "," << y;
    }
}

TEST(RendererTest, DitherSpreadsValuesBetweenNeighboursReproducibly) {
    SceneMaker m = smallFrame();
    m.scene.camera.ditherAmplitude = 0.5f;
    m.surface(Disk{5, 100, 360}, m.attributes({0.5f, 0.5f, 0.5f}));  // 127.5 before rounding
    const Image image = render(m.scene, {});
    std::set<int> seen;
    // Red bytes of every pixel go into the set, which must be exactly {127, 128}: amplitude 0.5
    // only ever moves 127.5 to one of its two neighbours.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) seen.insert(image.rgba[i]);
    EXPECT_EQ(seen, (std::set<int>{127, 128}));
    // A second render gives the same bytes, so the dither pattern is fixed from run to run.
    EXPECT_EQ(render(m.scene, {}).rgba, image.rgba);
}

TEST(RendererTest, FilterOfNoWidthAveragesEachPixelsOwnSamples) {
    Scene scene = drilledSphere();
    scene.camera.xSamples = scene.camera.ySamples = 3;
    Scene zero = scene;
    zero.camera.filter = FilterKind::Gaussian;
    zero.camera.filterXWidth = zero.camera.filterYWidth = 0;
    // With 3 x 3 samples per pixel, a Gaussian of width 0 must give exactly what smallFrame's
    // one-pixel box gives.
    EXPECT_EQ(render(zero, {}).rgba, render(scene, {}).rgba);
    // A wide filter reaches neighbours: edges soften, so the pictures differ.
    Scene wide = scene;
    wide.camera.filter = FilterKind::Gaussian;
    wide.camera.filterXWidth = wide.camera.filterYWidth = 3;
    EXPECT_GT(differingPixels(render(wide, {}), render(scene, {})), 20u);
}

TEST(RendererTest, FrameShrunkToItsAspectLeavesTheRestTransparent) {
    SceneMaker m = smallFrame();
    m.scene.camera.xResolution = 64;
    m.scene.camera.yResolution = 48;
    m.scene.camera.frameAspect = 2;  // 64 x 32 at the top
    m.surface(Disk{5, 100, 360}, m.attributes(kBall));
    const Image image = render(m.scene, {});
    // Row 30 is inside the 32 drawn rows and row 33 is below them; (60, 47) checks the bottom
    // corner.
    EXPECT_EQ(rgba(image, 5, 30), opaque(kBall));
    EXPECT_EQ(rgba(image, 5, 33), kClear);
    EXPECT_EQ(rgba(image, 60, 47), kClear);
}

}  // namespace
}  // namespace rgl

namespace rgl {
namespace {

// One SceneRenderer through a run of views, as the viewer moves and refines: each image is the
// one render() gives, whether the renderer keeps its tree (the same camera at another size or
// sample rate), redoes it in place (moved, zoomed, clipped, another projection or lens) or
// makes a new one (acceleration switched).
TEST(SceneRendererTest, EveryViewAsRenderDrawsIt) {
    Scene scene = test::ballGridScene(12);
    scene.camera.xResolution = 96;
    scene.camera.yResolution = 72;
    const CameraOptions own = scene.camera;
    // Rotates about y, placed between translations of -1 and +1 along z, so the turn is about an
    // axis one unit along z from the eye rather than through it.
    auto turned = [&](double degrees) {
        CameraOptions c = own;
        c.cameraFromWorld = Matrix4::translate({0, 0, -1}) * Matrix4::rotate(degrees, {0, 1, 0}) *
                            Matrix4::translate({0, 0, 1}) * own.cameraFromWorld;
        return c;
    };
    struct View {
        const char* name;
        CameraOptions camera;
        RenderSettings settings;
    };
    std::vector<View> views;
    auto add = [&](const char* name, CameraOptions c, RenderSettings s = {}) {
        views.push_back({name, c, s});
    };
    add("the stream's camera", own, {.threads = 2, .samples = 1});
    add("the same, fully sampled", own, {.threads = 2});
    CameraOptions small = own;
    small.xResolution = 48, small.yResolution = 36;
    add("the same at half the size", small);
    add("turned", turned(30));
    add("turned back", own);
    add("turned the other way, one thread", turned(-50), {.threads = 1});
    CameraOptions narrow = own;
    narrow.fov = 40;
    add("a narrower field of view", narrow);
    CameraOptions clipped = own;
    clipped.nearClip = 0.99f;
    add("the near plane through the balls", clipped);
    CameraOptions lens = own;
    lens.fStop = 2, lens.focalLength = 0.2f, lens.focalDistance = 1;
    add("through a lens", lens);
    CameraOptions flat = own;
    flat.projection = ProjectionKind::Orthographic;
    add("orthographic", flat);
    add("without acceleration", turned(10), {.accelerate = false});
    add("with it again", turned(10));

    // A single renderer serves all the views in order, and each result is compared with a fresh
    // render of the same scene, camera and settings.
    SceneRenderer renderer(scene);
    for (const View& v : views)
        EXPECT_EQ(renderer.render(v.camera, v.settings).rgba,
                  render(scene, v.camera, v.settings).rgba)
            << v.name;
}

TEST(SceneRendererTest, ABrokenSceneFailsEachTimeAndACancelledRenderLeavesNothingBehind) {
    Scene broken = test::drilledBallScene();
    broken.roots.push_back(99);
    SceneRenderer failing(broken);
    // The second call must throw again, so a failed build is not kept and reused as if it had
    // succeeded.
    EXPECT_THROW(failing.render(broken.camera, {}), std::invalid_argument);
    EXPECT_THROW(failing.render(broken.camera, {}), std::invalid_argument);

    const Scene scene = test::drilledBallScene();
    SceneRenderer renderer(scene);
    // Set before the call, so the render is cancelled from its start and must return a fully zero
    // image.
    const std::atomic<bool> cancelled{true};
    const Image nothing = renderer.render(scene.camera, {.cancel = &cancelled});
    for (std::uint8_t v : nothing.rgba) ASSERT_EQ(v, 0);
    // After the cancelled run, the same renderer must still produce the full image that render()
    // gives.
    EXPECT_EQ(renderer.render(scene.camera, {}).rgba, render(scene, {}).rgba);
}

}  // namespace
}  // namespace rgl
