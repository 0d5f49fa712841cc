// The pixels before quantization and their depth, which files of more than 8 bits are made
// from: asking for them leaves the 8-bit image as it was, they agree with it, and depth is the
// camera z of the nearest hit.

#include "render/renderer.h"

#include "test_scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rgl {
namespace {

TEST(FloatImage, AskingForItLeavesTheEightBitImageAlone) {
    for (SurfaceKind kind : {SurfaceKind::Constant, SurfaceKind::Plastic}) {
        const Scene scene = test::drilledBallScene(kind);
        const Image plain = render(scene, {});
        FloatImage floats;
        RenderProgress progress;
        const Image with = render(scene, {.floats = &floats, .progress = &progress});
        EXPECT_TRUE(plain.rgba == with.rgba);
        ASSERT_EQ(floats.width, plain.width);
        ASSERT_EQ(floats.height, plain.height);
        ASSERT_EQ(floats.depth.size(), std::size_t(plain.width) * plain.height);
        // Every tile counted, once.
        EXPECT_GT(progress.total.load(), 0u);
        EXPECT_EQ(progress.done.load(), progress.total.load());

        // The 8-bit values are the floats quantized (dither moves them by at most one).
        std::size_t covered = 0;
        for (int y = 0; y < plain.height; ++y)
            for (int x = 0; x < plain.width; ++x) {
                const float* f = floats.pixel(x, y);
                const std::uint8_t* p = plain.pixel(x, y);
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(std::clamp(f[c], 0.0f, 1.0f) * 255, p[c], 1.01)
                        << x << "," << y << " channel " << c;
                const float z = floats.depthAt(x, y);
                if (std::isinf(z)) {
                    // Only the filter can give a pixel whose samples hit nothing some coverage.
                    EXPECT_LT(f[3], 1.0f) << x << "," << y << ": full coverage without a hit";
                } else {
                    ++covered;
                    // The ball of radius 0.3 sits 1 in front of the eye.
                    EXPECT_GE(z, 0.7f - 1e-4f);
                    EXPECT_LE(z, 1.3f + 1e-4f);
                }
            }
        EXPECT_GT(covered, 1000u);
    }
}

// A sphere of radius 2 whose centre is 5 in front of the eye, orthographic: depth is 5 minus
// the sphere's height over each pixel, the camera z of the front surface.
TEST(FloatImage, DepthIsTheCameraZOfTheNearestHit) {
    test::SceneMaker m;
    CameraOptions& c = m.scene.camera;
    c.xResolution = c.yResolution = 41;
    c.screenWindow = std::array<float, 4>{-2.05f, 2.05f, -2.05f, 2.05f};
    c.xSamples = c.ySamples = 1;
    m.worldFromObject = Matrix4::translate({0, 0, 5});
    m.scene.roots.push_back(m.node(
        SolidOp::Primitive, {m.primitive(Sphere{2, -2, 2, 360}, m.attributes({1, 1, 1}))}));
    FloatImage floats;
    render(m.scene, {.floats = &floats});
    // Pixel centres are 0.1 apart; the sample lies somewhere in its pixel (jitter), so the
    // front varies across it by the slope there.
    EXPECT_NEAR(floats.depthAt(20, 20), 3.0f, 0.01f);
    const double r = 1.5;  // pixel (35, 20) is 1.5 right of the axis
    EXPECT_NEAR(floats.depthAt(35, 20), 5 - std::sqrt(4 - r * r), 0.1);
    EXPECT_EQ(floats.depthAt(0, 0), std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(floats.pixel(20, 20)[0], 1.0f);
    EXPECT_FLOAT_EQ(floats.pixel(20, 20)[3], 1.0f);
    EXPECT_EQ(floats.pixel(0, 0)[3], 0.0f);
}

}  // namespace
}  // namespace rgl
