#include "render/pixel_filter.h"

#include <gtest/gtest.h>
#include <cmath>
#include <string>

namespace rgl {
namespace {

TEST(PixelFilterTest, WeightsFollowEachFilterWithinItsWidth) {
    struct Case {
        std::string name;
        FilterKind kind;
        double xWidth, yWidth, x, y, weight;
    };
    const Case cases[] = {
        {"box inside", FilterKind::Box, 2, 2, 0.9, -0.9, 1},
        {"box on the edge", FilterKind::Box, 2, 2, 1, 1, 1},
        {"box outside", FilterKind::Box, 2, 2, 1.01, 0, 0},
        {"box narrow in y", FilterKind::Box, 2, 1, 0, 0.6, 0},
        {"triangle centre", FilterKind::Triangle, 2, 2, 0, 0, 1},
        {"triangle half way", FilterKind::Triangle, 2, 4, 0.5, 1, 0.25},
        {"triangle edge", FilterKind::Triangle, 2, 2, 1, 0, 0},
        {"gaussian centre", FilterKind::Gaussian, 2, 2, 0, 0, 1},
        {"gaussian edge", FilterKind::Gaussian, 2, 2, 1, 0, std::exp(-2.0)},
        {"gaussian stretched", FilterKind::Gaussian, 4, 2, 1, 0, std::exp(-0.5)},
        {"catmull-rom centre", FilterKind::CatmullRom, 4, 4, 0, 0, 1},
        {"catmull-rom first zero", FilterKind::CatmullRom, 4, 4, 0.6, 0.8, 0},
        {"catmull-rom negative lobe", FilterKind::CatmullRom, 4, 4, 1.5, 0, -0.0625},
        {"catmull-rom cut by width", FilterKind::CatmullRom, 2, 2, 1.5, 0, 0},
        {"sinc centre", FilterKind::Sinc, 4, 4, 0, 0, 1},
        {"sinc zero at one pixel", FilterKind::Sinc, 4, 4, 1, 0, 0},
        {"sinc half pixel", FilterKind::Sinc, 4, 4, 0.5, 0.5, 4 / (M_PI * M_PI)},
        {"zero width", FilterKind::Gaussian, 0, 0, 0.1, 0, 0},
        {"width not a number", FilterKind::Box, NAN, 2, 0.2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(PixelFilter(c.kind, c.xWidth, c.yWidth).weight(c.x, c.y), c.weight, 1e-12);
    }
}

TEST(PixelFilterTest, RadiusCoversTheNeighboursThatHoldSamplesInReach) {
    struct Case {
        double width;
        int radius;
    };
    // Samples of pixel p - k lie at least k - 1/2 from the centre of p.
    const Case cases[] = {{0, 0}, {1, 0}, {1.2, 1}, {2, 1}, {3, 1}, {3.2, 2}, {4, 2}, {1000, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const PixelFilter f(FilterKind::Box, c.width, 1);
        EXPECT_EQ(f.radiusX(), c.radius);
        EXPECT_EQ(f.radiusY(), 0);
    }
}

}  // namespace
}  // namespace rgl
