/*
 * Checks the ray and box helpers. These clip a ray's parameter interval to double and float boxes,
 * test whether a point lies in a box, carry rays and boxes through 4x4 matrices, invert directions
 * per axis, bound how much a matrix stretches a vector, and round boxes outward. Matrices hold the
 * translation in row 3 and the projective terms in column 3. Random inputs come from fixed seeds,
 * so every run sees the same cases.
 */
#include "geometry/ray_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace rgl {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const Bounds3 kUnitBox{{-1, -1, -1}, {1, 1, 1}};

// The slab test against the box [-1, 1]^3, in doubles and in floats (whose corners are exact
// here, so both agree).
TEST(RayBox, ClipRayKeepsThePartInsideTheBox) {
    struct Case {
        std::string name;
        Ray ray;
        double lo, hi;
        bool hits;
        double wantLo, wantHi;
    };
    // lo and hi are the interval passed in; wantLo and wantHi are the clipped interval. A ray from
    // z = -5 moving along +z meets z = -1 at t = 4 and z = 1 at t = 6. For the corner case, x = t
    // allows t in [-1, 1] and y = 2 - t allows t in [1, 3], leaving only t = 1. Faces, edges and
    // corners count as hits.
    const Case cases[] = {
        {"through the middle", {{0, 0, -5}, {0, 0, 1}}, -kInf, kInf, true, 4, 6},
        {"backwards through the middle", {{0, 0, 5}, {0, 0, -1}}, -kInf, kInf, true, 4, 6},
        {"along the diagonal", {{-3, -3, -3}, {1, 1, 1}}, -kInf, kInf, true, 2, 4},
        {"slanted, every axis moving", {{-2, 0.5, -4}, {0.5, -0.25, 1}}, -kInf, kInf, true, 3, 5},
        {"parallel to a face, outside", {{2, 0, -5}, {0, 0, 1}}, -kInf, kInf, false, 0, 0},
        {"grazing a face", {{1, 0, -5}, {0, 0, 1}}, -kInf, kInf, true, 4, 6},
        {"grazing an edge", {{1, -1, -5}, {0, 0, 1}}, -kInf, kInf, true, 4, 6},
        {"touching a corner only", {{0, 2, 1}, {1, -1, 0}}, -kInf, kInf, true, 1, 1},
        {"passing a corner by a hair", {{0, 2.000001, 1}, {1, -1, 0}}, -kInf, kInf, false, 0, 0},
        {"range inside the box", {{0, 0, -5}, {0, 0, 1}}, 5, 5.5, true, 5, 5.5},
        {"range ending before the box", {{0, 0, -5}, {0, 0, 1}}, 0, 3.9, false, 0, 0},
        {"range ending on the face", {{0, 0, -5}, {0, 0, 1}}, 0, 4, true, 4, 4},
        {"box behind the origin", {{0, 0, 5}, {0, 0, 1}}, 0, kInf, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reciprocal is computed once and used for both box types. A zero component becomes an
        // infinity, which the rays parallel to a face need.
        const Vec3 inverse = reciprocal(c.ray.direction);
        double lo = c.lo, hi = c.hi;
        // clipRay narrows lo and hi in place and returns whether any interval remains. The
        // narrowed values are only checked on a hit.
        ASSERT_EQ(clipRay(c.ray, inverse, kUnitBox, lo, hi), c.hits);
        if (c.hits) {
            EXPECT_NEAR(lo, c.wantLo, 1e-12);
            EXPECT_NEAR(hi, c.wantHi, 1e-12);
        }
        double flo = c.lo, fhi = c.hi;
        // The float box must give exactly the same interval as the double box, not just a close
        // one.
        EXPECT_EQ(clipRay(c.ray, inverse, FloatBox(kUnitBox), flo, fhi), c.hits);
        if (c.hits) {
            EXPECT_EQ(flo, lo);
            EXPECT_EQ(fhi, hi);
        }
    }
}

// A point on a face is inside, and one ulp past z = 1 is not. A NaN coordinate makes the point
// outside, and a default Bounds3 does not contain even the origin.
TEST(RayBox, ContainsCountsTheFaces) {
    EXPECT_TRUE(contains(kUnitBox, {0, 0, 0}));
    EXPECT_TRUE(contains(kUnitBox, {1, -1, 0.5}));
    EXPECT_FALSE(contains(kUnitBox, {0, 0, std::nextafter(1.0, 2.0)}));
    EXPECT_FALSE(contains(kUnitBox, {0, NAN, 0}));
    EXPECT_FALSE(contains(Bounds3{}, {0, 0, 0}));
    EXPECT_TRUE(contains(FloatBox(kUnitBox), {-1, 1, -1}));
}

// An affine matrix moves the ray without changing its parameter: the point at t maps to the
// point at t. A projective one maps origin and direction as a point and a vector.
TEST(RayBox, TransformRayKeepsTheParameterUnderAffineMaps) {
    struct Case {
        std::string name;
        Matrix4 m;
    };
    // A 1 in row 2, column 3 and a 0 in the corner make the matrix non-affine.
    Matrix4 projective = Matrix4::identity();
    projective.m[2][3] = 1;
    projective.m[3][3] = 0;
    const Case cases[] = {
        {"identity", Matrix4::identity()},
        {"translation", Matrix4::translate({1, -2, 3})},
        {"rotation then translation",
         Matrix4::rotate(37, {1, 2, 3}) * Matrix4::translate({0.5, 0, -4})},
        {"non-uniform scale and shear",
         Matrix4::scale({2, 0.5, 3}) * Matrix4::skew(30, {1, 0, 0}, {0, 1, 0})},
    };
    const Ray rays[] = {{{0, 0, 0}, {0.25, -0.5, 1}}, {{1.5, -2, 0.5}, {0.3, 0.2, -1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Ray& r : rays) {
            const Ray moved = transformRay(c.m, r);
            for (const double t : {0.0, 1.0, -2.5, 7.0}) {
                // Each affine map must keep the parameter for every t, negative ones included: the
                // moved ray at t is the image of the old point at t.
                const Vec3 want = c.m.applyPoint(r.at(t)), got = moved.at(t);
                EXPECT_NEAR(got.x, want.x, 1e-12);
                EXPECT_NEAR(got.y, want.y, 1e-12);
                EXPECT_NEAR(got.z, want.z, 1e-12);
            }
            // The direction must match applyVector exactly, bit for bit.
            EXPECT_EQ(moved.direction, c.m.applyVector(r.direction));
        }
        // From the eye, the ray starts at the translation, exactly.
        EXPECT_EQ(transformRay(c.m, rays[0]).origin, (Vec3{c.m.m[3][0], c.m.m[3][1], c.m.m[3][2]}));
    }
    // For the projective map only the origin and direction are checked, since points along the ray
    // need not keep their parameter.
    const Ray moved = transformRay(projective, rays[1]);
    EXPECT_EQ(moved.origin, projective.applyPoint(rays[1].origin));
    EXPECT_EQ(moved.direction, projective.applyVector(rays[1].direction));
}

// Each component must equal 1 / d to within 1e-15 relative. Where 1 / d is infinite it must be
// that infinity exactly, sign included.
TEST(RayBox, ReciprocalMatchesDivision) {
    const Vec3 cases[] = {
        {0.3, -0.7, 1},       // a camera ray: one division
        {2, -4, 8},           // a general direction: one division
        {0, 0.5, 1},          // along an axis: infinities where the component is 0
        {0, 0, -2},           //
        {1e-200, 3e-200, 1},  // product too small to invert: one division each
        {-0.0, 1, 1},         // the sign of zero is kept
    };
    for (const Vec3 d : cases) {
        SCOPED_TRACE(std::to_string(d.x) + " " + std::to_string(d.y) + " " + std::to_string(d.z));
        const Vec3 r = reciprocal(d);
        for (int i = 0; i < 3; ++i) {
            // 1 / -0.0 is negative infinity, so checking equality also checks the sign of zero.
            const double want = 1 / d[i];
            if (std::isinf(want)) {
                EXPECT_EQ(r[i], want);
            } else {
                EXPECT_NEAR(r[i], want, 1e-15 * std::abs(want));
            }
        }
    }
}

// The largest stretch of a unit vector that a few thousand directions find.
double measuredStretch(const Matrix4& m) {
    // With a fixed seed the sampled maximum repeats each run. Normalized Gaussian triples spread
    // evenly over the sphere. The result can only underestimate the true largest stretch.
    std::mt19937 random(7);
    std::normal_distribution<double> normal;
    double most = 0;
    for (int i = 0; i < 4000; ++i) {
        const Vec3 v = normalize({normal(random), normal(random), normal(random)});
        most = std::max(most, length(m.applyVector(v)));
    }
    return most;
}

// The expected bounds are: the scale factor, plus a 1e-8 relative margin, for rotation with
// uniform scale (translation is ignored); the Frobenius norm of the 3x3 part otherwise, e.g.
// sqrt(1 + 4 + 9) for scale (1, 2, 3); and infinity for a projective or NaN matrix.
TEST(RayBox, StretchBoundHoldsEveryDirection) {
    struct Case {
        std::string name;
        Matrix4 m;
        double want;  // the bound itself
    };
    Matrix4 projective = Matrix4::identity();
    projective.m[2][3] = 1;
    Matrix4 broken = Matrix4::scale({1, 2, 3});
    // A NaN in the linear part must produce an infinite bound, not a NaN.
    broken.m[1][1] = NAN;
    const Case cases[] = {
        {"rotation and uniform scale: exact, with a sliver of margin",
         Matrix4::rotate(70, {1, 2, 3}) * Matrix4::scale({2.5, 2.5, 2.5}) *
             Matrix4::translate({9, 9, 9}),
         2.5 * (1 + 1e-8)},
        {"reflection", Matrix4::scale({-1, 1, 1}), 1 + 1e-8},
        {"non-uniform scale: the Frobenius norm", Matrix4::scale({1, 2, 3}), std::sqrt(14.0)},
        {"shear: the Frobenius norm", Matrix4::skew(40, {1, 0, 0}, {0, 1, 0}),
         std::sqrt(3 + std::pow(std::tan(40 * std::numbers::pi / 180), 2))},
        {"projective", projective, kInf},
        {"not a number", broken, kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double bound = stretchBound(c.m);
        if (std::isinf(c.want)) {
            EXPECT_EQ(bound, kInf);
            continue;
        }
        EXPECT_NEAR(bound, c.want, 1e-12 * c.want);
        // Besides matching the formula, the bound must be at least as large as the stretch the
        // random directions actually find.
        EXPECT_GE(bound, measuredStretch(c.m));
    }
}

TEST(RayBox, PaddedAndTransformedBoxes) {
    // padded widens by less than 1e-6 on the unit box. The margin grows with coordinate size: at
    // 1e6 the low y drops by more than 0.05. A single-point box still gets positive width.
    const Bounds3 p = padded(kUnitBox);
    EXPECT_LT(p.lo.x, -1);
    EXPECT_GT(p.lo.x, -1 - 1e-6);
    EXPECT_GT(p.hi.z, 1);
    const Bounds3 far = padded({{1e6, 1e6, 1e6}, {1e6 + 1, 1e6, 1e6}});
    EXPECT_LT(far.lo.y, 1e6 - 0.05);  // relative to the size of the coordinates
    const Bounds3 point = padded({{0, 0, 0}, {0, 0, 0}});
    EXPECT_LT(point.lo.x, 0);
    EXPECT_GT(point.hi.x, 0);

    // finite is false when any coordinate is infinite or NaN. infiniteBounds contains even points
    // at plus and minus 1e300.
    EXPECT_TRUE(finite(kUnitBox));
    EXPECT_FALSE(finite(infiniteBounds()));
    EXPECT_FALSE(finite({{0, 0, 0}, {1, NAN, 1}}));
    EXPECT_TRUE(contains(infiniteBounds(), {1e300, -1e300, 0}));

    // An empty box stays empty when transformed, even under a pure translation.
    EXPECT_TRUE(transformBounds(Matrix4::translate({1, 2, 3}), Bounds3{}).empty());
    // A 45 degree turn about z sends the corner (1, 1) to x = sqrt(2). The padded result lies at
    // or beyond that point but within 1e-6 of it.
    const Bounds3 turned = transformBounds(Matrix4::rotate(45, {0, 0, 1}), kUnitBox);
    EXPECT_NEAR(turned.hi.x, std::sqrt(2.0), 1e-6);
    EXPECT_GE(turned.hi.x, std::sqrt(2.0));
    EXPECT_LE(turned.lo.y, -std::sqrt(2.0));
    EXPECT_NEAR(turned.hi.z, 1, 1e-6);
    const Bounds3 moved = transformBounds(Matrix4::translate({10, 0, 0}), kUnitBox);
    EXPECT_TRUE(contains(moved, {9, -1, 1}));
    EXPECT_FALSE(contains(moved, {0, 0, 0}));
    // A NaN in the matrix makes transformBounds return a box open to infinity, checked here on
    // lo.x and hi.z.
    Matrix4 broken = Matrix4::identity();
    broken.m[0][0] = NAN;
    const Bounds3 untrusted = transformBounds(broken, kUnitBox);
    EXPECT_EQ(untrusted.lo.x, -kInf);
    EXPECT_EQ(untrusted.hi.z, kInf);
}

// The box of an affine image is found per axis from the least and greatest terms; it must be
// bit for bit the box of the eight transformed corners, as grown one by one and padded.
TEST(RayBox, AffineImageIsTheBoxOfItsCorners) {
    // Only columns 0 to 2 are filled, so each matrix stays affine. Every fifth trial zeroes the
    // entries where i + j is odd, to exercise zero terms. Every seventh box is flat in z.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> entry(-3, 3), size(0, 2);
    for (int trial = 0; trial < 2000; ++trial) {
        SCOPED_TRACE(trial);
        Matrix4 m = Matrix4::identity();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j)
                m.m[i][j] = trial % 5 == 0 && (i + j) % 2 ? 0.0 : entry(random);
        Bounds3 box;
        box.grow(Vec3{entry(random), entry(random), entry(random)});
        box.grow(box.lo + Vec3{size(random), size(random), trial % 7 == 0 ? 0 : size(random)});
        Bounds3 corners;
        // Bit 0 of c picks hi on x, bit 1 on y and bit 2 on z. For example, c = 5 is the corner
        // (hi.x, lo.y, hi.z).
        for (int c = 0; c < 8; ++c)
            corners.grow(m.applyPoint({(c & 1) ? box.hi.x : box.lo.x,
                                       (c & 2) ? box.hi.y : box.lo.y,
                                       (c & 4) ? box.hi.z : box.lo.z}));
        const Bounds3 expected = padded(corners), got = transformBounds(m, box);
        // The comparison is exact, and ASSERT stops at the first trial that differs.
        ASSERT_EQ(got.lo, expected.lo);
        ASSERT_EQ(got.hi, expected.hi);
    }
}

TEST(RayBox, FloatBoxesRoundOutwards) {
    // Also values that round to zero from either side, and the least subnormal float's double.
    const double values[] = {0.1,   -0.1,   1.0,    1.0 / 3, -7e-39, 1e300, -1e300,
                             kInf,  -kInf,  1e-50,  -1e-50,  0.0,    -0.0,
                             double(std::numeric_limits<float>::denorm_min())};
    for (const double v : values) {
        SCOPED_TRACE(std::to_string(v));
        // floatBelow rounds a double down to a float and floatAbove rounds it up. The checked
        // values include infinities, both zeros, doubles beyond the float range and doubles below
        // the smallest float.
        const float below = floatBelow(v), above = floatAbove(v);
        EXPECT_LE(double(below), v);
        EXPECT_GE(double(above), v);
        // The nearest floats on each side: one step apart, or both v.
        EXPECT_GE(std::nextafter(below, std::numeric_limits<float>::infinity()), above);
    }
    // When v is already a float, such as 1.0, both roundings return it unchanged.
    EXPECT_EQ(floatBelow(1.0), 1.0f);
    EXPECT_EQ(floatAbove(1.0), 1.0f);

    const Bounds3 b{{0.1, -0.3, 1e-9}, {0.7, 1.0 / 3, 1e300}};
    // The float box must round outward, so its widened double copy still holds b's corners. The
    // 0.6 width on x grows by less than 1e-7, and an empty FloatBox widens to an empty box.
    const Bounds3 wide = FloatBox(b).wide();
    EXPECT_TRUE(contains(wide, b.lo));
    EXPECT_TRUE(contains(wide, b.hi));
    EXPECT_LT(wide.hi.x - wide.lo.x, 0.6 + 1e-7);
    EXPECT_TRUE(FloatBox().wide().empty());
}

}  // namespace
}  // namespace rgl
