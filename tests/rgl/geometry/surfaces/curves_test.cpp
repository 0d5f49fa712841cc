/*
 * Checks CurveSet and PointSet. It covers how curve type, wrap mode and basis step turn vertex
 * counts into segments and value counts, and which inputs make `make` throw and with which
 * messages. It also checks where evaluation puts points, tangents, widths and normals, and that
 * each segment's Bezier control points trace the same cubic as the source basis. Most control
 * points come from line(), so a point's x equals its index, which makes expected positions easy to
 * read off.
 */
#include "geometry/surfaces/curves.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "test_util.h"

namespace rgl {
namespace {

// Builds n points on the x axis at x = 0, 1, ..., n - 1, each with weight 1; n = 0 gives an empty
// vector.
std::vector<HPoint> line(int n) {
    std::vector<HPoint> p;
    for (int i = 0; i < n; ++i) p.push_back({static_cast<double>(i), 0, 0, 1});
    return p;
}

// One parameterized case: nvertices holds each curve's vertex count, segments the expected segment
// count per curve, and varying the expected number of varying values over all curves.
struct SegmentCase {
    const char* name;
    const char* type;
    std::vector<int> nvertices;
    const char* wrap;
    Basis basis;
    std::vector<int> segments;
    std::size_t varying;
};
void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.name; }

class CurveCounts : public testing::TestWithParam<SegmentCase> {};

TEST_P(CurveCounts, SegmentsPerCurveAndValueCounts) {
    const SegmentCase& c = GetParam();
    int total = 0;
    for (int n : c.nvertices) total += n;
    // line(total) supplies exactly as many control points as the curves' vertex counts add up to,
    // so only the per-curve rules are under test.
    const CurveSet s = CurveSet::make(c.type, c.nvertices, c.wrap, c.basis, line(total));
    ASSERT_EQ(s.curveCount(), static_cast<int>(c.segments.size()));
    for (int i = 0; i < s.curveCount(); ++i) EXPECT_EQ(s.segmentCount(i), c.segments[i]) << i;
    // Expected counts are one constant value, one uniform value per curve, the case's varying
    // count and one vertex value per control point.
    EXPECT_EQ(s.counts(),
              (ValueCounts{1, c.nvertices.size(), c.varying, static_cast<std::size_t>(total)}));
    // Widths of exactly the varying count are accepted.
    std::vector<float> widths(c.varying, 0.1f);
    EXPECT_NO_THROW(CurveSet::make(c.type, c.nvertices, c.wrap, c.basis, line(total), widths));
}

// Worked counts: a nonperiodic Bezier curve with 7 vertices has (7 - 4) / 3 + 1 = 2 segments and 3
// segment ends; a periodic curve has as many varying values as segments; a nonperiodic step-1
// Catmull-Rom curve with 6 vertices has 6 - 4 + 1 = 3 segments and 4 ends.
INSTANTIATE_TEST_SUITE_P(
    Curves, CurveCounts,
    testing::Values(
        SegmentCase{"OneBezier", "cubic", {4}, "nonperiodic", bezierBasis(), {1}, 2},
        SegmentCase{"TwoBezier", "cubic", {7}, "nonperiodic", bezierBasis(), {2}, 3},
        SegmentCase{"LinearPeriodic", "linear", {5}, "periodic", bezierBasis(), {5}, 5},
        SegmentCase{"LinearTwoCurves", "linear", {2, 4}, "nonperiodic", bezierBasis(), {1, 3}, 6},
        SegmentCase{"BSplinePeriodic", "cubic", {6, 4}, "periodic", bSplineBasis(), {6, 4}, 10},
        SegmentCase{"CatmullRom", "cubic", {6}, "nonperiodic", catmullRomBasis(), {3}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CurveSet, RejectsCountsThatDoNotFit) {
    // Each case uses the step-3 Bezier basis; make only builds a callable, so throwsWith can run
    // the construction and inspect what it throws.
    const auto make = [](const char* type, std::vector<int> nv, const char* wrap, int points,
                         std::vector<float> width = {}, std::optional<float> cw = std::nullopt,
                         std::vector<float> n = {}) {
        // The returned lambda outlives make's parameters, so it captures them by copy.
        return [=] { CurveSet::make(type, nv, wrap, bezierBasis(), line(points), width, cw, n); };
    };
    const struct {
        std::function<void()> make;
        const char* message;
    } cases[] = {
        {make("cubic", {5}, "nonperiodic", 5),
         "curve 0 has 5 vertices; a nonperiodic cubic curve needs 4 + k * 3 (the v step is 3)"},
        {make("cubic", {4, 5}, "periodic", 9),
         "curve 0 has 4 vertices; a periodic cubic curve needs a positive multiple of the v step "
         "(3)"},
        {make("linear", {1}, "nonperiodic", 1),
         "curve 0 has 1 vertices; a nonperiodic linear curve needs at least 2"},
        {make("cubic", {4}, "nonperiodic", 5),
         "the curves need 4 control points (the sum of nvertices), found 5"},
        {make("cubic", {4}, "nonperiodic", 4, {0.1f, 0.2f, 0.3f}),
         "\"width\" needs 2 values (one per segment end), found 3"},
        {make("cubic", {4}, "nonperiodic", 4, {0.1f, -0.2f}),
         "width 1 must be a finite number not below 0"},
        {make("cubic", {4}, "nonperiodic", 4, {}, -1.0f),
         "\"constantwidth\" must be a finite number not below 0"},
        {make("cubic", {4}, "nonperiodic", 4, {}, std::nullopt, {0, 0, 1}), "\"N\" needs 6 values"},
        {make("quadratic", {4}, "nonperiodic", 4), "unknown curve type \"quadratic\""},
        {make("cubic", {4}, "loop", 4), "unknown wrap mode \"loop\""},
    };
    for (const auto& c : cases) EXPECT_TRUE(throwsWith(c.make, c.message)) << c.message;
}

TEST(CurveSet, SegmentPointTangentAndWidth) {
    // Two Bezier segments of a parabola-like path; widths at the three segment ends.
    const std::vector<HPoint> p{{0, 0, 0, 1},  {1, 2, 0, 1},  {2, 2, 0, 1}, {3, 0, 0, 1},
                                {4, -2, 0, 1}, {5, -2, 0, 1}, {6, 0, 0, 1}};
    // One width per segment end: two segments have three ends.
    const std::vector<float> widths{0.1f, 0.3f, 0.2f};
    // Three normals, one per segment end, packed three floats each: (0, 0, 1), (0, 1, 0) and (1,
    // 0, 0).
    const std::vector<float> normals{0, 0, 1, 0, 1, 0, 1, 0, 0};
    const CurveSet c = CurveSet::make("cubic", std::vector<int>{7}, "nonperiodic", bezierBasis(), p,
                                      widths, std::nullopt, normals);
    // Segment 1 at t = 0 and segment 0 at t = 1 both land on the shared control point P3 = (3, 0,
    // 0).
    const CurveSample start = c.evaluate(0, 1, 0), end = c.evaluate(0, 0, 1);
    EXPECT_TRUE(near(start.p, {3, 0, 0}, 1e-12));
    EXPECT_TRUE(near(end.p, {3, 0, 0}, 1e-12));
    EXPECT_TRUE(near(c.evaluate(0, 0, 0).tangent, {3, 6, 0}, 1e-12));  // 3 (P1 - P0)
    // (P0 + 3 P1 + 3 P2 + P3) / 8 at the middle.
    EXPECT_TRUE(near(c.evaluate(0, 0, 0.5).p, {1.5, 1.5, 0}, 1e-12));
    // Width is linear along a segment: halfway from 0.1 to 0.3 is 0.2, and a quarter of the way
    // from 0.3 to 0.2 is 0.3 - 0.025 = 0.275.
    EXPECT_NEAR(c.evaluate(0, 0, 0.5).width, 0.2, 1e-7);
    EXPECT_NEAR(c.evaluate(0, 1, 0.25).width, 0.275, 1e-7);
    ASSERT_TRUE(c.evaluate(0, 1, 0.5).normal);
    // The normal is interpolated without normalizing: halfway from (0, 1, 0) to (1, 0, 0) gives
    // (0.5, 0.5, 0), of length about 0.707.
    EXPECT_TRUE(near(*c.evaluate(0, 1, 0.5).normal, {0.5, 0.5, 0}, 1e-7));

    const CurveSet cw = CurveSet::make("linear", std::vector<int>{3}, "periodic", bezierBasis(),
                                       line(3), {}, 0.05f);
    // With constantwidth and no per-end widths, every point of every segment gets that width.
    EXPECT_DOUBLE_EQ(cw.evaluate(0, 2, 0.5).width, 0.05f);
    // The periodic closing segment runs from the last vertex back to the first.
    EXPECT_TRUE(near(cw.evaluate(0, 2, 0.5).p, {1, 0, 0}, 1e-12));
    const CurveSet plain =
        CurveSet::make("linear", std::vector<int>{2}, "nonperiodic", bezierBasis(), line(2));
    // Without width or constantwidth the width is 1, and without N the normal stays empty.
    EXPECT_DOUBLE_EQ(plain.evaluate(0, 0, 0.5).width, 1);
    EXPECT_FALSE(plain.evaluate(0, 0, 0.5).normal);
}

// A segment under any basis, converted to Bezier control points, traces the same cubic.
TEST(CurveSet, BezierConversionKeepsTheCurve) {
    // A fixed seed keeps the random control points the same on every run.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> d(-3, 3);
    std::vector<HPoint> p;
    for (int i = 0; i < 8; ++i) p.push_back({d(rng), d(rng), d(rng), 1});
    // Sixteen matrix entries with a step of 2; this matrix is expected to map to no native kind.
    Basis custom{{1, -2, 0, 3, 0.5, 1, -1, 0, 2, 0, 1, -1, 0, 1, 0, 0}, 2};
    const struct {
        const char* name;
        Basis basis;
        CurveBasis native;
    } cases[] = {
        {"bezier", bezierBasis(), CurveBasis::Bezier},
        {"b-spline", bSplineBasis(), CurveBasis::BSpline},
        {"catmull-rom", catmullRomBasis(), CurveBasis::CatmullRom},
        {"hermite", hermiteBasis(), CurveBasis::Bezier},
        {"power", powerBasis(), CurveBasis::Bezier},
        {"custom", custom, CurveBasis::Bezier},
    };
    for (const auto& c : cases) {
        // Bezier, B-spline and Catmull-Rom keep their own native kind; the Hermite, power and
        // custom matrices here are expected to report Bezier.
        EXPECT_EQ(nativeCurveBasis(c.basis), c.native) << c.name;
        // Step 3 takes 7 = 4 + 1 * 3 points; the custom step 2 takes 8 = 4 + 2 * 2, and a step-1
        // basis takes 8 = 4 + 4 * 1.
        const int n = c.basis.step == 3 ? 7 : 8;  // 4 + k * step points
        const CurveSet s = CurveSet::make("cubic", std::vector<int>{n}, "nonperiodic", c.basis,
                                          std::vector<HPoint>(p.begin(), p.begin() + n));
        for (int seg = 0; seg < s.segmentCount(0); ++seg) {
            // The segment's four Bezier points become a one-segment Bezier curve, which is
            // compared with the source segment at both ends and two inner parameters.
            const std::array<HPoint, 4> b = s.bezierControlPoints(0, seg);
            const std::vector<HPoint> bv(b.begin(), b.end());
            const CurveSet bez =
                CurveSet::make("cubic", std::vector<int>{4}, "nonperiodic", bezierBasis(), bv);
            for (double t : {0.0, 0.3, 0.8, 1.0})
                EXPECT_TRUE(near(bez.evaluate(0, 0, t).p, s.evaluate(0, seg, t).p, 1e-10))
                    << c.name << " segment " << seg << " at " << t;
        }
    }
    // A linear segment as a Bezier: its ends and the thirds between.
    const CurveSet lin =
        CurveSet::make("linear", std::vector<int>{2}, "nonperiodic", bezierBasis(), line(2));
    // Point 1 of the segment from (0, 0, 0) to (1, 0, 0) sits a third of the way along, so the
    // cubic retraces the line at even speed.
    EXPECT_TRUE(near(lin.bezierControlPoints(0, 0)[1].xyz(), {1.0 / 3, 0, 0}, 1e-15));
}

TEST(PointSet, WidthsAndChecks) {
    // Twelve floats give four xyz positions at x = 0, 1, 2, 3.
    const std::vector<float> p{0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    const std::vector<float> w{.1f, .12f, .05f, .02f};
    EXPECT_EQ(PointSet::make(p, w).widths, w);
    // A constant width fills every point, and with neither widths nor constant width each point
    // gets 1.
    EXPECT_EQ(PointSet::make(p, {}, 0.5f).widths, std::vector<float>(4, 0.5f));
    EXPECT_EQ(PointSet::make(p).widths, std::vector<float>(4, 1.0f));
    EXPECT_TRUE(near(PointSet::make(p).positions[3], {3, 0, 0}, 0));
    EXPECT_TRUE(throwsWith(
        [&] {
            PointSet::make(p, std::vector<float>{1, 2});
        },
        "\"width\" needs 4 values (one per point), found 2"));
    EXPECT_TRUE(throwsWith(
        [&] {
            // Two floats are not a whole number of xyz triples.
            PointSet::make(std::vector<float>{0, 0});
        },
        "\"P\" needs 3 values per point, found 2"));
    // NaN is not finite, so it fails the constantwidth check.
    EXPECT_TRUE(throwsWith([&] { PointSet::make(p, {}, NAN); }, "\"constantwidth\" must be"));
}

}  // namespace
}  // namespace rgl
