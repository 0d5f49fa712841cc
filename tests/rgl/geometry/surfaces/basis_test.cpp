/*
 * Checks the cubic bases (Bezier, B-spline, Catmull-Rom, Hermite and power) by evaluating
 * one-dimensional segments from weights(). It then checks Patch, which builds bicubic or bilinear
 * surfaces from homogeneous control points and returns the position and both partial derivatives.
 * Bases are tested at segment ends, against finite differences and for summing to one. Patches are
 * tested on an exact plane, corner interpolation, a height field and rational weights. Errors are
 * matched on their full message through throwsWith.
 */
#include "geometry/surfaces/basis.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "geometry/surfaces/control_points.h"
#include "geometry/surfaces/patch.h"
#include "test_util.h"

namespace rgl {
namespace {

// A cubic segment of four scalar control values.
double segment(const Basis& b, std::array<double, 4> g, double t, bool derivative = false) {
    // weights gives four value weights and four derivative weights at t, and the segment is their
    // dot product with g.
    const BasisWeights w = weights(b, t);
    double s = 0;
    for (int i = 0; i < 4; ++i) s += (derivative ? w.derivative[i] : w.value[i]) * g[i];
    return s;
}

// Each case gives a basis name, the step its basis must report, and the segment's values at t = 0
// and t = 1.
struct EndCase {
    const char* name;
    Basis basis;
    int step;
    // Value at 0 and 1 for the control values g = (1, 10, 100, 1000).
    double at0, at1;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class BasisEnds : public testing::TestWithParam<EndCase> {};

TEST_P(BasisEnds, ValuesAtTheSegmentEndsAndStep) {
    const EndCase& c = GetParam();
    const std::array<double, 4> g{1, 10, 100, 1000};
    EXPECT_NEAR(segment(c.basis, g, 0), c.at0, 1e-12);
    EXPECT_NEAR(segment(c.basis, g, 1), c.at1, 1e-12);
    EXPECT_EQ(c.basis.step, c.step);
    const auto named = namedBasis(c.name);
    ASSERT_TRUE(named);
    // namedBasis must return the same basis under the case's name.
    EXPECT_EQ(*named, c.basis);
}

// With g = (1, 10, 100, 1000): Bezier ends on the outer values 1 and 1000. Catmull-Rom ends on the
// inner values 10 and 100. B-spline gives (1 + 40 + 100) / 6 and (10 + 400 + 1000) / 6. Power
// gives the constant 1000 at 0 and the sum 1111 at 1.
INSTANTIATE_TEST_SUITE_P(Named, BasisEnds,
                         testing::Values(EndCase{"bezier", bezierBasis(), 3, 1, 1000},
                                         EndCase{"catmull-rom", catmullRomBasis(), 1, 10, 100},
                                         // (P0 + 4 P1 + P2) / 6 and (P1 + 4 P2 + P3) / 6
                                         EndCase{"b-spline", bSplineBasis(), 1, 141.0 / 6,
                                                 1410.0 / 6},
                                         // geometry (point0, vector0, point1, vector1)
                                         EndCase{"hermite", hermiteBasis(), 2, 1, 100},
                                         // coefficients of t^3, t^2, t, 1
                                         EndCase{"power", powerBasis(), 4, 1000, 1111}),
                         [](const auto& info) {
                             // Parameter names may hold only letters, digits and underscores, so
                             // "catmull-rom" becomes catmull_rom.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

TEST(Basis, HermiteTangentsAreTheVectors) {
    const std::array<double, 4> g{2, 7, 5, -3};  // p0, v0, p1, v1
    // Hermite's derivative at 0 is v0 = 7, and at 1 it is v1 = -3.
    EXPECT_NEAR(segment(hermiteBasis(), g, 0, true), 7, 1e-12);
    EXPECT_NEAR(segment(hermiteBasis(), g, 1, true), -3, 1e-12);
}

TEST(Basis, ApproximatingBasesSumToOneAndDerivativesToZero) {
    // Value weights summing to one keep a constant control sequence constant, and derivative
    // weights summing to zero give it a zero tangent.
    for (const Basis& b : {bezierBasis(), bSplineBasis(), catmullRomBasis()}) {
        for (double t : {0.0, 0.3, 0.77, 1.0}) {
            const BasisWeights w = weights(b, t);
            EXPECT_NEAR(w.value[0] + w.value[1] + w.value[2] + w.value[3], 1, 1e-12);
            EXPECT_NEAR(w.derivative[0] + w.derivative[1] + w.derivative[2] + w.derivative[3], 0,
                        1e-12);
        }
    }
}

TEST(Basis, DerivativeMatchesDifferences) {
    const std::array<double, 4> g{0.3, -2, 4, 1.5};
    for (const Basis& b : {bezierBasis(), bSplineBasis(), catmullRomBasis(), hermiteBasis()}) {
        const double h = 1e-6, t = 0.41;
        // The analytic derivative is compared with a central difference at step 1e-6.
        EXPECT_NEAR(segment(b, g, t, true), (segment(b, g, t + h) - segment(b, g, t - h)) / (2 * h),
                    1e-6);
    }
}

TEST(Basis, UnknownNamesAndMatrices) {
    // Names are exact and case-sensitive. basisNamed throws with the list of valid names, rejects
    // a step below 1, and otherwise pairs the named matrix with the given step.
    EXPECT_FALSE(namedBasis("bspline"));
    EXPECT_FALSE(namedBasis("Bezier"));
    EXPECT_TRUE(throwsWith([] { basisNamed("bspline", 1); },
                           "unknown basis \"bspline\" (expected \"bezier\", \"b-spline\", "
                           "\"catmull-rom\", \"hermite\" or \"power\")"));
    EXPECT_TRUE(
        throwsWith([] { basisNamed("bezier", 0); }, "a basis step must be at least 1, found 0"));
    EXPECT_EQ(basisNamed("b-spline", 3), (Basis{bSplineBasis().m, 3}));
    // This is the B-spline matrix without its 1/6 factor. Its last row, the constant terms, gives
    // the second control value a weight of 4 at t = 0.
    const std::array<float, 16> m{-1, 3, -3, 1, 3, -6, 3, 0, -3, 0, 3, 0, 1, 4, 1, 0};
    const Basis b = matrixBasis(std::span<const float, 16>(m), 1);
    EXPECT_NEAR(segment(b, {0, 1, 0, 0}, 0), 4, 1e-12);  // the unscaled B-spline: 6 times
    // invert reports a failure as an empty optional.
    EXPECT_FALSE(invert({}).has_value());
}

// ---- Patches -------------------------------------------------------------------------------

// Control points of the plane z = 2x + 3y + 1 on the Bezier grid x = i/3, y = j/3.
std::vector<HPoint> planeGrid() {
    // Points are stored row by row, with index j * 4 + i and i running fastest. Bezier reproduces
    // linear data on evenly spaced control points, so the patch is exactly the plane, with x = u
    // and y = v.
    std::vector<HPoint> g;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double x = i / 3.0, y = j / 3.0;
            g.push_back({x, y, 2 * x + 3 * y + 1, 1});
        }
    return g;
}

TEST(Patch, BezierPlaneIsExact) {
    const Patch p = Patch::make("bicubic", planeGrid(), bezierBasis(), bezierBasis());
    for (double u : {0.0, 0.25, 0.6, 1.0}) {
        for (double v : {0.0, 0.5, 0.9}) {
            const SurfacePoint s = p.evaluate(u, v);
            EXPECT_TRUE(near(s.p, {u, v, 2 * u + 3 * v + 1}, 1e-12));
            EXPECT_TRUE(near(s.dpdu, {1, 0, 2}, 1e-12));
            EXPECT_TRUE(near(s.dpdv, {0, 1, 3}, 1e-12));
            // The cross product (1, 0, 2) x (0, 1, 3) = (-2, -3, 1). Comparing normalized vectors
            // also checks its sign.
            EXPECT_TRUE(near(normalize(s.normal()), normalize(Vec3{-2, -3, 1}), 1e-12));
        }
    }
}

TEST(Patch, BezierInterpolatesItsCornersAndHeightFieldTakesXYFromTheSquare) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-5, 5);
    std::vector<HPoint> g;
    for (int k = 0; k < 16; ++k) g.push_back({d(rng), d(rng), d(rng), 1});
    const Patch p = Patch::make("bicubic", g, bezierBasis(), bezierBasis());
    // The corners are indices 0, 3, 12 and 15: u picks the column and v picks the row.
    EXPECT_TRUE(near(p.evaluate(0, 0).p, g[0].xyz(), 1e-12));
    EXPECT_TRUE(near(p.evaluate(1, 0).p, g[3].xyz(), 1e-12));
    EXPECT_TRUE(near(p.evaluate(0, 1).p, g[12].xyz(), 1e-12));
    EXPECT_TRUE(near(p.evaluate(1, 1).p, g[15].xyz(), 1e-12));
    // The edge tangent at a corner points at the next control point: 3 (P1 - P0).
    EXPECT_TRUE(near(p.evaluate(0, 0).dpdu, (g[1].xyz() - g[0].xyz()) * 3, 1e-11));

    // Height field: z = u^2 from the Bezier control heights 0, 0, 1/3, 1 in every row.
    std::vector<float> pz;
    for (int j = 0; j < 4; ++j)
        for (float z : {0.f, 0.f, 1.f / 3, 1.f}) pz.push_back(z);
    // pointsFromPz spreads the grid over the unit square in x and y. 0, 0, 1/3, 1 are the
    // Bernstein coefficients of u^2. The heights are floats, hence the 1e-7 tolerance.
    const Patch h = Patch::make("bicubic", pointsFromPz(pz, 4, 4), bezierBasis(), bezierBasis());
    for (double u : {0.0, 0.3, 1.0})
        for (double v : {0.2, 0.8}) EXPECT_TRUE(near(h.evaluate(u, v).p, {u, v, u * u}, 1e-7));
}

TEST(Patch, RationalDerivativesFollowTheQuotientRule) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> d(-2, 2), w(0.5, 3);
    std::vector<HPoint> g;
    // Each point's coordinates are premultiplied by its weight, making the patch rational. Its
    // derivatives are checked against central differences of evaluated positions for three bases
    // along u.
    for (int k = 0; k < 16; ++k) g.push_back(HPoint::of({d(rng), d(rng), d(rng)}) * w(rng));
    for (const Basis& b : {bezierBasis(), bSplineBasis(), catmullRomBasis()}) {
        const Patch p = Patch::make("bicubic", g, b, bezierBasis());
        const double u = 0.37, v = 0.62, h = 1e-6;
        const SurfacePoint s = p.evaluate(u, v);
        EXPECT_TRUE(
            near(s.dpdu, (p.evaluate(u + h, v).p - p.evaluate(u - h, v).p) / (2 * h), 1e-5));
        EXPECT_TRUE(
            near(s.dpdv, (p.evaluate(u, v + h).p - p.evaluate(u, v - h).p) / (2 * h), 1e-5));
    }
    // Scaling every weight (coordinates premultiplied) changes nothing.
    std::vector<HPoint> plain = planeGrid(), heavy;
    // Multiplying all four homogeneous components by 2.5 cancels in the division, so position and
    // tangent stay the same.
    for (HPoint q : plain) heavy.push_back(q * 2.5);
    const Patch a = Patch::make("bicubic", plain, bezierBasis(), bezierBasis());
    const Patch c = Patch::make("bicubic", heavy, bezierBasis(), bezierBasis());
    EXPECT_TRUE(near(a.evaluate(0.3, 0.4).p, c.evaluate(0.3, 0.4).p, 1e-12));
    EXPECT_TRUE(near(a.evaluate(0.3, 0.4).dpdu, c.evaluate(0.3, 0.4).dpdu, 1e-12));
}

TEST(Patch, BilinearCornersInTheirOrder) {
    // (0,0), (1,0), (0,1), (1,1): a twisted quad.
    const std::vector<HPoint> c{{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 1, 0, 1}, {2, 1, 1, 1}};
    // At (0.5, 0.5) the point is the mean of the corners, (1, 0.5, 0.25). dpdu averages c1 - c0
    // and c3 - c2, giving (2, 0, 0.5). dpdv averages c2 - c0 and c3 - c1, giving (0, 1, 0.5).
    // Corners must be exact.
    const Patch p = Patch::make("bilinear", c, bezierBasis(), bezierBasis());
    EXPECT_TRUE(near(p.evaluate(1, 0).p, {2, 0, 0}, 0));
    EXPECT_TRUE(near(p.evaluate(0, 1).p, {0, 1, 0}, 0));
    const SurfacePoint s = p.evaluate(0.5, 0.5);
    EXPECT_TRUE(near(s.p, {1, 0.5, 0.25}, 1e-15));
    EXPECT_TRUE(near(s.dpdu, {2, 0, 0.5}, 1e-15));
    EXPECT_TRUE(near(s.dpdv, {0, 1, 0.5}, 1e-15));
    const std::array<double, 4> corners{1, 2, 3, 4};
    // bilinear on scalars returns the second corner at (1, 0) and the mean, 2.5, at the centre.
    EXPECT_DOUBLE_EQ(bilinear(corners, 1, 0), 2);
    EXPECT_DOUBLE_EQ(bilinear(corners, 0.5, 0.5), 2.5);
}

TEST(Patch, RejectsBadTypesAndCounts) {
    const std::vector<HPoint> four(4), sixteen(16);
    // Patch::make needs 16 points for bicubic and 4 for bilinear, and its message reports the
    // count it found. Any other type name is rejected.
    EXPECT_TRUE(throwsWith([&] { Patch::make("bicubic", four, bezierBasis(), bezierBasis()); },
                           "a bicubic patch needs 16 control points, found 4"));
    EXPECT_TRUE(throwsWith([&] { Patch::make("bilinear", sixteen, bezierBasis(), bezierBasis()); },
                           "a bilinear patch needs 4 control points, found 16"));
    EXPECT_TRUE(throwsWith([&] { Patch::make("cubic", sixteen, bezierBasis(), bezierBasis()); },
                           "unknown patch type \"cubic\""));
}

}  // namespace
}  // namespace rgl
