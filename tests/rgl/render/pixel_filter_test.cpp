/*
 * Checks PixelFilter against known values in four ways: each filter kind's exact formula and its
 * tabulated weight at chosen points, the tables against the formulas over a dense grid that runs
 * past both half-widths, the separable factors against the full weight, and the neighbour radius
 * against the filter width.
 */
#include "render/pixel_filter.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>

namespace rgl {
namespace {

// Widths are full widths, so a point is in reach up to half of each, and box width 2 keeps x = 1
// but drops 1.01. Triangle half way is (1 - 0.5/1) times (1 - 1/2), which gives 0.25. The Gaussian
// rows fit exp(-2 (x / half-width)^2): that is exp(-2) at x = 1 of half-width 1 and exp(-0.5) at 1
// of half-width 2. Sinc at 0.5 is sin(pi/2)/(pi/2) = 2/pi per axis, so the product is 4/pi^2.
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
        const PixelFilter f(c.kind, c.xWidth, c.yWidth);
        // The formula must match to 1e-12, while the tabulated weight only needs to match to 1e-6.
        EXPECT_NEAR(f.exact(c.x, c.y), c.weight, 1e-12);
        EXPECT_NEAR(f.weight(c.x, c.y), c.weight, 1e-6);
    }
}

// The tables stay within 1e-6 of the formulas everywhere, not only at the rows above.
TEST(PixelFilterTest, TabulatedWeightsFollowTheFormulas) {
    for (FilterKind kind : {FilterKind::Box, FilterKind::Triangle, FilterKind::Gaussian,
                            FilterKind::CatmullRom, FilterKind::Sinc}) {
        const PixelFilter f(kind, 4, 3);
        double worst = 0;
        // Steps of 0.00917 and 0.00911 reach about 2.11 in x and 1.55 in y, just past the
        // half-widths of 2 and 1.5, so the grid also checks the cut-off at each edge.
        for (int i = -230; i <= 230; ++i)
            for (int j = -170; j <= 170; ++j) {
                const double x = i * 0.00917, y = j * 0.00911;
                worst = std::max(worst, std::abs(f.weight(x, y) - f.exact(x, y)));
            }
        EXPECT_LT(worst, 1e-6) << int(kind);
    }
}

// The renderer weighs a sample at several pixels by factors looked up once: their product must
// be the very weight, bit for bit, and a zero factor must mean a zero weight.
TEST(PixelFilterTest, SeparableWeightsAreTheProductsOfTheirFactors) {
    for (FilterKind kind :
         {FilterKind::Box, FilterKind::Triangle, FilterKind::Gaussian, FilterKind::Sinc}) {
        for (double width : {4.0, 2.0, 0.0}) {
            const PixelFilter f(kind, width, 3);
            ASSERT_TRUE(f.separable());
            for (int i = -230; i <= 230; ++i)
                for (int j = -170; j <= 170; ++j) {
                    const double x = i * 0.00917, y = j * 0.00911;
                    const double fx = f.factorX(x), fy = f.factorY(y);
                    // When either factor is zero, only a zero weight passes, so callers may skip
                    // the product. Otherwise the weight must equal fx * fy exactly, with no
                    // tolerance.
                    if (fx == 0 || fy == 0)
                        ASSERT_EQ(f.weight(x, y), 0) << int(kind) << " " << x << " " << y;
                    else
                        ASSERT_EQ(f.weight(x, y), fx * fy) << int(kind) << " " << x << " " << y;
                }
            // A NaN offset must come out of factorX as a zero factor, not as a NaN.
            EXPECT_EQ(f.factorX(NAN), 0);
        }
    }
    // The Catmull-Rom weight depends on the distance from the centre: it is zero at (0.6, 0.8),
    // distance 1, even though neither coordinate is 1, so it cannot be split into x and y factors.
    EXPECT_FALSE(PixelFilter(FilterKind::CatmullRom, 4, 4).separable());
}

TEST(PixelFilterTest, RadiusCoversTheNeighboursThatHoldSamplesInReach) {
    struct Case {
        double width;
        int radius;
    };
    // Samples of pixel p - k lie at least k - 1/2 from the centre of p.
    const Case cases[] = {{0, 0}, {1, 0}, {1.2, 1}, {2, 1}, {3, 1}, {3.2, 2}, {4, 2}, {1000, 8}};
    // The radius is the largest k with k - 1/2 below half the width, capped at 8. Width 1 gives
    // 0.5, which is not above 0.5, so 0. Width 3 gives 1.5, so 1. Width 3.2 gives 2, and width
    // 1000 stays at 8.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const PixelFilter f(FilterKind::Box, c.width, 1);
        EXPECT_EQ(f.radiusX(), c.radius);
        EXPECT_EQ(f.radiusY(), 0);
    }
}

}  // namespace
}  // namespace rgl
