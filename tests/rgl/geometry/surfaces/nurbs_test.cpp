/*
 * Checks NuPatch evaluation, value counts and input checks, and TrimRegion's inside tests. The
 * NURBS tests build surfaces whose exact shape is known, a rational circle arc extruded along z
 * and a cubic that reproduces a straight line, and compare points and derivatives against it. The
 * trim tests build one set of flat per-curve arrays describing a square loop with a circular hole.
 * Copies of those arrays with single entries spoiled reach each error message.
 */
#include "geometry/surfaces/nurbs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "geometry/surfaces/trim.h"
#include "test_util.h"

namespace rgl {
namespace {

// Weight of the middle control point of a rational quadratic quarter circle (cos 45 degrees).
const double kHalfRoot2 = std::sqrt(0.5);

// A rational quadratic arc extruded from z = 0 to z = 2 (order 2 in v), as "Pw" gives it.
NuPatch extrudedArc(const std::vector<std::array<double, 3>>& arc, std::vector<float> knots) {
    // Pw holds weight-premultiplied coordinates, so each (x, y, w) becomes (x w, y w, z w, w); the
    // z = 0 row comes first, then the z = 2 row.
    std::vector<HPoint> pw;
    for (double z : {0.0, 2.0})
        for (const auto& [x, y, w] : arc) pw.push_back({x * w, y * w, z * w, w});
    const int n = static_cast<int>(arc.size());
    // u has arc.size() points of order 3, so knots has arc.size() + 3 values and the domain runs
    // from knots[2] to knots[arc.size()], which is knots[knots.size() - 3]; v is order 2 over the
    // two rows, with range 0 to 1.
    return NuPatch::make(n, 3, knots, knots[2], knots[knots.size() - 3], 2, 2,
                         std::vector<float>{0, 0, 1, 1}, 0, 1, pw);
}

TEST(NuPatch, RationalQuarterCylinderIsExactlyOnTheCircle) {
    // Three points with knots {0, 0, 0, 1, 1, 1} form a single rational quadratic span from (1, 0)
    // to (0, 1).
    const NuPatch p = extrudedArc({{1, 0, 1}, {1, 1, kHalfRoot2}, {0, 1, 1}}, {0, 0, 0, 1, 1, 1});
    for (double u = 0; u <= 1; u += 1.0 / 32) {
        for (double v : {0.0, 0.3, 1.0}) {
            const SurfacePoint s = p.evaluate(u, v);
            EXPECT_NEAR(std::hypot(s.p.x, s.p.y), 1, 1e-7) << u;  // "Pw" holds floats
            EXPECT_NEAR(s.p.z, 2 * v, 1e-12);
            // The normal of a cylinder is radial.
            const Vec3 n = normalize(s.normal());
            // Only the direction is compared, up to sign, so the test does not depend on which way
            // the normal faces.
            EXPECT_NEAR(std::abs(dot(n, normalize(Vec3{s.p.x, s.p.y, 0}))), 1, 1e-6);
            const double h = 1e-6;
            // Keeps u - h and u + h inside the domain [0, 1] for the central difference.
            if (u > h && u < 1 - h) {
                EXPECT_TRUE(near(
                    s.dpdu, (p.evaluate(u + h, v).p - p.evaluate(u - h, v).p) / (2 * h), 1e-5));
            }
        }
    }
    EXPECT_TRUE(near(p.evaluate(0, 0).p, {1, 0, 0}, 1e-12));
    EXPECT_TRUE(near(p.evaluate(1, 1).p, {0, 1, 2}, 1e-12));
}

TEST(NuPatch, WholeCircleCylinderAndItsCounts) {
    const double w = kHalfRoot2;
    // Four quarter arcs joined with doubled interior knots, so each unit of u from 0 to 4 is one
    // quarter turn.
    const NuPatch p = extrudedArc({{1, 0, 1},
                                   {1, 1, w},
                                   {0, 1, 1},
                                   {-1, 1, w},
                                   {-1, 0, 1},
                                   {-1, -1, w},
                                   {0, -1, 1},
                                   {1, -1, w},
                                   {1, 0, 1}},
                                  {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4});
    for (double u = 0; u <= 4; u += 1.0 / 16) {
        const Vec3 q = p.evaluate(u, 0.5).p;
        EXPECT_NEAR(std::hypot(q.x, q.y), 1, 1e-7) << u;
    }
    // u = 2 is half the domain, the point opposite (1, 0, 0).
    EXPECT_TRUE(near(p.evaluate(2, 0).p, {-1, 0, 0}, 1e-7));
    // Counts follow nu - order + 1 = 9 - 3 + 1 = 7 spans in u by 1 in v, giving 7 uniform, (7 + 1)
    // * (1 + 1) = 16 varying and 9 * 2 = 18 vertex values; the zero-length spans from doubled
    // knots still count here, while breaks lists only the 5 distinct knot values.
    EXPECT_EQ(p.counts(), (ValueCounts{1, 7, 16, 18}));
    EXPECT_EQ(p.u().breaks(), (std::vector<double>{0, 1, 2, 3, 4}));
}

TEST(NuPatch, NonUniformCubicReproducesALine) {
    // Control values at the Greville abscissae make x(u) = u whatever the knots.
    const std::vector<float> knots{0, 0, 0, 0, 0.3f, 0.35f, 1, 1, 1, 1};
    std::vector<HPoint> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 6; ++i) {
            // Greville abscissa of point i for a cubic: the mean of knots i + 1 to i + 3; the
            // outer loop makes row j have y = j, so y equals v.
            const double g = (double(knots[i + 1]) + knots[i + 2] + knots[i + 3]) / 3;
            pts.push_back({g, static_cast<double>(j), 0, 1});
        }
    const NuPatch p =
        NuPatch::make(6, 4, knots, 0, 1, 2, 2, std::vector<float>{0, 0, 1, 1}, 0, 1, pts);
    for (double u : {0.0, 0.1, 0.3, 0.32, 0.35, 0.6, 1.0}) {
        const SurfacePoint s = p.evaluate(u, 0.25);
        EXPECT_NEAR(s.p.x, u, 1e-12) << u;
        EXPECT_NEAR(s.dpdu.x, 1, 1e-12) << u;
        EXPECT_NEAR(s.p.y, 0.25, 1e-12);
    }
    // Varying values sit at the ends of the knot spans of the domain (three spans here).
    const auto [segment, along] = p.u().varyingPlace(0.325);
    EXPECT_EQ(segment, 1);
    // The looser tolerance allows for the knots being floats.
    EXPECT_NEAR(along, 0.5, 1e-6);
    // 6 - 4 + 1 = 3 spans give 3 uniform values, (3 + 1) * 2 = 8 varying values and 6 * 2 = 12
    // vertex values.
    EXPECT_EQ(p.counts(), (ValueCounts{1, 3, 8, 12}));
}

TEST(NuPatch, FewerPointsThanTheOrderLowersIt) {
    // Two points of order 4: a line from the first point to the second.
    const std::vector<HPoint> pts{{0, 0, 0, 1}, {4, 0, 0, 1}, {0, 1, 0, 1}, {4, 1, 0, 1}};
    // Two u points of order 4 come with 2 + 4 = 6 knots; make lowers the order to 2, so u = 0.25
    // gives x = 0.25 * 4 = 1.
    const NuPatch p = NuPatch::make(2, 4, std::vector<float>{0, 0, 0, 1, 1, 1}, 0, 1, 2, 2,
                                    std::vector<float>{0, 0, 1, 1}, 0, 1, pts);
    EXPECT_EQ(p.u().order(), 2);
    EXPECT_TRUE(near(p.evaluate(0.25, 0).p, {1, 0, 0}, 1e-12));
}

TEST(NuPatch, RejectsBadKnotsOrdersRangesAndCounts) {
    const std::vector<HPoint> four(4);
    // Every case has 2 u points and a fixed linear v; the lambda copies its arguments so
    // throwsWith can run it after make returns.
    const auto make = [&](int order, std::vector<float> knots, double lo, double hi,
                          std::size_t points = 4) {
        return [=] {
            NuPatch::make(2, order, knots, lo, hi, 2, 2, std::vector<float>{0, 0, 1, 1}, 0, 1,
                          std::vector<HPoint>(points));
        };
    };
    // Each case breaks one rule: decreasing knots, a knot count other than nu + order, an order
    // outside 1 to 32, a range outside the domain or reversed, equal knots leaving no domain, or
    // too few control points. For order 0, two knots fit 2 + 0, so only the order check fails.
    const struct {
        std::function<void()> make;
        const char* message;
    } cases[] = {
        {make(2, {0, 0.5f, 0.25f, 1}, 0, 1),
         "u: the knots must not decrease, but knot 2 (0.250000) is below knot 1 (0.500000)"},
        {make(2, {0, 0, 1}, 0, 1), "u: 2 control points of order 2 need 4 knots, found 3"},
        {make(0, {0, 0}, 0, 1), "u: the order must be from 1 to 32, found 0"},
        {make(2, {0, 0, 1, 1}, 2, 3), "lies outside the knots' domain [0.000000, 1.000000]"},
        {make(2, {0, 0, 1, 1}, 1, 0), "u: the parameter range [1.000000, 0.000000] is empty"},
        {make(2, {0, 0, 0, 0}, 0, 1), "u: the knots leave no domain"},
        {make(2, {0, 0, 1, 1}, 0, 1, 3), "nu * nv = 4 control points needed, found 3"},
    };
    for (const auto& c : cases) EXPECT_TRUE(throwsWith(c.make, c.message)) << c.message;
}

// ---- Trim curves -------------------------------------------------------------------------

// One loop: the square [0.1, 0.9]^2 counter-clockwise, a closed polyline of order 2. Another:
// a circle of radius 0.2 about (0.5, 0.5), clockwise, nine rational quadratic points.
struct TrimArrays {
    // Per-loop arrays: each loop holds one curve, the square of order 2 with 5 points and the
    // circle of order 3 with 9; min and max give each curve the whole knot domain 0 to 4.
    std::vector<int> ncurves{1, 1}, order{2, 3}, n{5, 9};
    std::vector<float> knot, min{0, 0}, max{4, 4}, u, v, w;

    TrimArrays() {
        // Square knots, 5 + 2 = 7 values; the circle's 9 + 3 = 12 follow, 19 in all.
        knot = {0, 0, 1, 2, 3, 4, 4};
        for (float k : {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}) knot.push_back(k);
        // Five corners, the first repeated at the end to close the loop.
        const float square[5][2] = {
            {0.1f, 0.1f}, {0.9f, 0.1f}, {0.9f, 0.9f}, {0.1f, 0.9f}, {0.1f, 0.1f}};
        for (const auto& p : square) {
            u.push_back(p[0]);
            v.push_back(p[1]);
            w.push_back(1);
        }
        // Clockwise: angles 0, -45, -90, ...
        const float c[9][3] = {{1, 0, 1},  {1, -1, 0.70710678f}, {0, -1, 1}, {-1, -1, 0.70710678f},
                               {-1, 0, 1}, {-1, 1, 0.70710678f}, {0, 1, 1},  {1, 1, 0.70710678f},
                               {1, 0, 1}};
        for (const auto& p : c) {
            // u and v are stored premultiplied by the weight, as Pw stores x, y and z.
            u.push_back((0.5f + 0.2f * p[0]) * p[2]);
            v.push_back((0.5f + 0.2f * p[1]) * p[2]);
            w.push_back(p[2]);
        }
    }
    TrimRegion make() const { return TrimRegion::make(ncurves, order, knot, min, max, n, u, v, w); }
};

TEST(TrimRegion, SquareWithAHole) {
    TrimRegion t = TrimArrays().make();
    // The counter-clockwise square counts +1 and the clockwise circle -1, so the ring between them
    // has winding 1 and the hole 0.
    ASSERT_EQ(t.loops().size(), 2u);
    const struct {
        double u, v;
        bool kept;
        int winding;
    } points[] = {
        {0.2, 0.2, true, 1},     // in the ring
        {0.5, 0.5, false, 0},    // in the hole
        {0.05, 0.5, false, 0},   // outside the square
        {0.5, 0.29, true, 1},    // 0.21 from the centre
        {0.5, 0.31, false, 0},   // 0.19 from the centre
        {0.64, 0.64, false, 0},  // 0.198 from the centre, on the diagonal
        {0.65, 0.65, true, 1},   // 0.212
        {0.95, 0.95, false, 0},
    };
    for (const auto& p : points) {
        EXPECT_EQ(t.kept(p.u, p.v), p.kept) << p.u << ", " << p.v;
        EXPECT_EQ(t.winding(p.u, p.v), p.winding) << p.u << ", " << p.v;
    }
    // cover takes the box's u range then its v range: Kept for a box wholly in the ring, Removed
    // for one wholly in the hole, Boundary where the circle at u = 0.7 crosses the box.
    EXPECT_EQ(t.cover(0.12, 0.2, 0.12, 0.2), TrimCover::Kept);
    EXPECT_EQ(t.cover(0.45, 0.55, 0.45, 0.55), TrimCover::Removed);
    EXPECT_EQ(t.cover(0.6, 0.75, 0.45, 0.55), TrimCover::Boundary);
    // A strip left of the square's edge at u = 0.1 lies wholly outside.
    EXPECT_EQ(t.cover(0, 0.05, 0, 1), TrimCover::Removed);
    // A loop along a box's side leaves the box on one side of it.
    EXPECT_EQ(t.cover(double(0.1f), 0.2, 0.3, 0.4), TrimCover::Kept);
    EXPECT_EQ(t.cover(0, double(0.1f), 0.3, 0.4), TrimCover::Removed);
    EXPECT_EQ(t.cover(0.05, 0.15, 0.3, 0.4), TrimCover::Boundary);
    // The flattened circle stays on the circle.
    for (const auto& q : t.polylines()[1])
        EXPECT_NEAR(std::hypot(q[0] - 0.5, q[1] - 0.5), 0.2, 1e-6);

    // The outside sense keeps the complement: the hole is kept and the ring removed.
    t.setSense(TrimSense::Outside);
    EXPECT_TRUE(t.kept(0.5, 0.5));
    EXPECT_FALSE(t.kept(0.2, 0.2));
}

TEST(TrimRegion, RejectsArraysOfTheWrongLength) {
    // Expected lengths come from the two loops: 7 + 12 = 19 knots and 5 + 9 = 14 weights; knot[9]
    // is the circle's third knot, set below its two zeros.
    const struct {
        std::function<void(TrimArrays&)> spoil;
        const char* message;
    } cases[] = {
        {[](TrimArrays& a) { a.order.pop_back(); },
         "order (one per curve) needs 2 values, found 1"},
        {[](TrimArrays& a) { a.max.push_back(1); }, "max (one per curve) needs 2 values, found 3"},
        {[](TrimArrays& a) { a.knot.pop_back(); },
         "knot (n + order per curve) needs 19 values, found 18"},
        {[](TrimArrays& a) { a.w.pop_back(); }, "w (n per curve) needs 14 values, found 13"},
        {[](TrimArrays& a) { a.w[3] = 0; },
         "trim control point 3 needs finite u, v and a positive weight w"},
        {[](TrimArrays& a) {
             a.ncurves = {0, 2};
         },
         "trim loop 0 has 0 curves"},
        {[](TrimArrays& a) { a.knot[9] = -1; }, "trim curve 1: the knots must not decrease"},
    };
    // Each case spoils a fresh TrimArrays, so earlier spoils never carry over.
    for (const auto& c : cases) {
        TrimArrays a;
        c.spoil(a);
        EXPECT_TRUE(throwsWith([&] { a.make(); }, c.message)) << c.message;
    }
}

}  // namespace
}  // namespace rgl
