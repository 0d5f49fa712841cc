/*
 * Tests the interval algebra on per-ray span lists and the building of spans from surface
 * crossings. Hand-written span lists, whose surface ids encode which operand and which end they
 * came from, go through uniteSpans, intersectSpans and subtractSpans. Table cases check the exact
 * surviving ends and flips, and random grid lists are checked point by point against boolean set
 * algebra. Solid wraps prepared shapes, tags each crossing with the index of the shape it hit, and
 * feeds them to spansFromCrossings. Those spans are compared with analytic membership tests along
 * lines through rims, apexes, cube edges and corners, and the file ends with ties, crossings
 * without a sense, open boundaries and tangents.
 */
#include "geometry/csg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace rgl {
namespace {

// ---- Span lists ------------------------------------------------------------------------------

// Operand a's i-th span has surfaces 100 + 2i (enter) and 101 + 2i (exit); b's start at 200.
Spans makeSpans(const std::vector<std::pair<double, double>>& ts, std::uint32_t base) {
    // The surface id is base + 2i for the enter end and one more for the exit. For example, base
    // 100 gives the second span (i = 1) ids 102 and 103. Every end starts unflipped, with an empty
    // third field.
    Spans out;
    for (std::size_t i = 0; i < ts.size(); ++i) {
        const auto id = static_cast<std::uint32_t>(base + 2 * i);
        out.push_back({{ts[i].first, id, {}, false}, {ts[i].second, id + 1, {}, false}});
    }
    return out;
}

// The expected form of one span end: where it lies, which surface made it, and whether that
// surface's facing was reversed.
struct End {
    double t;
    std::uint32_t surface;
    bool flipped;
};
struct Piece {
    End enter, exit;
};

enum class SetOp { Union, Intersection, Difference };

struct SetCase {
    std::string name;
    SetOp op;
    std::vector<std::pair<double, double>> a, b;
    std::vector<Piece> want;
};
// googletest uses this overload, so a failing case prints its name instead of raw bytes.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

// Runs the chosen operation into a fresh, empty output list.
Spans apply(SetOp op, const Spans& a, const Spans& b) {
    Spans out;
    switch (op) {
        case SetOp::Union:
            uniteSpans(a, b, out);
            break;
        case SetOp::Intersection:
            intersectSpans(a, b, out);
            break;
        case SetOp::Difference:
            subtractSpans(a, b, out);
            break;
    }
    return out;
}

class SpanSetOps : public testing::TestWithParam<SetCase> {};

TEST_P(SpanSetOps, KeepTheRightEnds) {
    const SetCase& c = GetParam();
    const Spans got = apply(c.op, makeSpans(c.a, 100), makeSpans(c.b, 200));
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("span " + std::to_string(i));
        const auto check = [](const SpanEnd& g, const End& w) {
            // Exact equality holds because the operations copy ends from their inputs rather than
            // computing new values.
            EXPECT_EQ(g.t, w.t);
            EXPECT_EQ(g.surface, w.surface);
            EXPECT_EQ(g.flipped, w.flipped);
        };
        check(got[i].enter, c.want[i].enter);
        check(got[i].exit, c.want[i].exit);
    }
}

// These one-letter names keep the rows of the case table short.
constexpr bool F = true;   // flipped
constexpr bool K = false;  // kept as it was

// In "DifferenceHole", a = (0,3) has ids 100/101 and b = (1,2) has ids 200/201. The result (0,1)
// exits on b's enter surface 200, flipped, and (2,3) enters on 201, flipped. On equal t, the union
// and intersection rows expect a's surface, and touching spans merge in a union but give nothing
// in an intersection.
const SetCase kSetCases[] = {
    {"UnionDisjoint",
     SetOp::Union,
     {{0, 1}},
     {{2, 3}},
     {{{0, 100, K}, {1, 101, K}}, {{2, 200, K}, {3, 201, K}}}},
    {"UnionOverlap", SetOp::Union, {{0, 2}}, {{1, 3}}, {{{0, 100, K}, {3, 201, K}}}},
    {"UnionTouchingMerges", SetOp::Union, {{0, 1}}, {{1, 2}}, {{{0, 100, K}, {2, 201, K}}}},
    {"UnionNested", SetOp::Union, {{0, 3}}, {{1, 2}}, {{{0, 100, K}, {3, 101, K}}}},
    {"UnionWithEmpty", SetOp::Union, {}, {{1, 2}}, {{{1, 200, K}, {2, 201, K}}}},
    {"UnionBothEmpty", SetOp::Union, {}, {}, {}},
    {"UnionBridges", SetOp::Union, {{0, 1}, {2, 3}}, {{0.5, 2.5}}, {{{0, 100, K}, {3, 103, K}}}},
    {"UnionSameStartTakesFirst", SetOp::Union, {{0, 1}}, {{0, 2}}, {{{0, 100, K}, {2, 201, K}}}},
    {"IntersectionOverlap", SetOp::Intersection, {{0, 2}}, {{1, 3}}, {{{1, 200, K}, {2, 101, K}}}},
    {"IntersectionNested", SetOp::Intersection, {{0, 3}}, {{1, 2}}, {{{1, 200, K}, {2, 201, K}}}},
    {"IntersectionDisjoint", SetOp::Intersection, {{0, 1}}, {{2, 3}}, {}},
    {"IntersectionTouchingIsEmpty", SetOp::Intersection, {{0, 1}}, {{1, 2}}, {}},
    {"IntersectionWithEmpty", SetOp::Intersection, {{0, 1}}, {}, {}},
    {"IntersectionSeveral",
     SetOp::Intersection,
     {{0, 1}, {2, 3}},
     {{0.5, 2.5}},
     {{{0.5, 200, K}, {1, 101, K}}, {{2, 102, K}, {2.5, 201, K}}}},
    {"IntersectionIdenticalTakesFirst",
     SetOp::Intersection,
     {{0, 1}},
     {{0, 1}},
     {{{0, 100, K}, {1, 101, K}}}},
    {"DifferenceHole",
     SetOp::Difference,
     {{0, 3}},
     {{1, 2}},
     {{{0, 100, K}, {1, 200, F}}, {{2, 201, F}, {3, 101, K}}}},
    {"DifferenceCutsEnd", SetOp::Difference, {{0, 2}}, {{1, 3}}, {{{0, 100, K}, {1, 200, F}}}},
    {"DifferenceCutsStart", SetOp::Difference, {{1, 3}}, {{0, 2}}, {{{2, 201, F}, {3, 101, K}}}},
    {"DifferenceSwallowed", SetOp::Difference, {{1, 2}}, {{0, 3}}, {}},
    {"DifferenceTouchingAfter",
     SetOp::Difference,
     {{0, 1}},
     {{1, 2}},
     {{{0, 100, K}, {1, 101, K}}}},
    {"DifferenceTouchingBefore",
     SetOp::Difference,
     {{1, 2}},
     {{0, 1}},
     {{{1, 100, K}, {2, 101, K}}}},
    {"DifferenceSameStart", SetOp::Difference, {{0, 2}}, {{0, 1}}, {{{1, 201, F}, {2, 101, K}}}},
    {"DifferenceSameEnd", SetOp::Difference, {{0, 2}}, {{1, 2}}, {{{0, 100, K}, {1, 200, F}}}},
    {"DifferenceOfItselfIsEmpty", SetOp::Difference, {{0, 1}, {2, 3}}, {{0, 1}, {2, 3}}, {}},
    {"DifferenceOfNothing", SetOp::Difference, {{0, 1}}, {}, {{{0, 100, K}, {1, 101, K}}}},
    {"DifferenceFromNothing", SetOp::Difference, {}, {{0, 1}}, {}},
    {"DifferenceOneAcrossSeveral",
     SetOp::Difference,
     {{0, 1}, {2, 3}, {4, 5}},
     {{0.5, 4.5}},
     {{{0, 100, K}, {0.5, 200, F}}, {{4.5, 201, F}, {5, 105, K}}}},
    {"DifferenceSeveralInOne",
     SetOp::Difference,
     {{0, 10}},
     {{1, 2}, {3, 4}},
     {{{0, 100, K}, {1, 200, F}}, {{2, 201, F}, {3, 202, F}}, {{4, 203, F}, {10, 101, K}}}},
};

// The name generator turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(Spans, SpanSetOps, testing::ValuesIn(kSetCases),
                         [](const auto& info) { return info.param.name; });

TEST(Spans, SubtractingASubtractedEndFlipsItBack) {
    // b's exit came from an operand subtracted inside b: its surface already faced the other
    // way, and subtracting b turns it once more.
    Spans b = makeSpans({{1, 2}}, 200);
    // Only b's exit is marked as already flipped. So out[0].exit, which comes from b's enter,
    // becomes flipped, while out[1].enter, which comes from b's exit, flips back to unflipped.
    b[0].exit.flipped = true;
    Spans out;
    subtractSpans(makeSpans({{0, 3}}, 100), b, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0].exit.flipped);
    EXPECT_FALSE(out[1].enter.flipped);
}

// The interval is open, so a point exactly on an end is outside. The sample points below never
// land on an end.
bool inside(const Spans& s, double t) {
    return std::any_of(s.begin(), s.end(),
                       [t](const Span& x) { return x.enter.t < t && t < x.exit.t; });
}

// Random lists on a coarse grid, so that ends often coincide and spans often touch.
Spans randomSpans(std::mt19937& rng, std::uint32_t base) {
    // Zero to four spans, starting from t = -6. Each span is 1 to 4 long and each gap is 0 to 3,
    // so a gap of 0 makes spans touch. The last end stays at or below -6 + 4 * 10 = 34.
    std::uniform_int_distribution<int> count(0, 4), step(0, 3);
    std::vector<std::pair<double, double>> ts;
    double t = -6;
    for (int n = count(rng); n > 0; --n) {
        const double enter = t + step(rng);
        const double exit = enter + 1 + step(rng);
        ts.emplace_back(enter, exit);
        t = exit + step(rng);
    }
    return makeSpans(ts, base);
}

// The operations agree with set algebra point by point, keep their output sorted and
// disjoint, and satisfy the identities: union and intersection commute, A - A is empty,
// A - B - C is A - (B u C).
TEST(Spans, SetAlgebraOnRandomLists) {
    // A fixed seed makes every failing iteration reproducible from its number.
    std::mt19937 rng(2024);
    for (int iter = 0; iter < 3000; ++iter) {
        const Spans a = randomSpans(rng, 100), b = randomSpans(rng, 200), c = randomSpans(rng, 300);
        SCOPED_TRACE("iteration " + std::to_string(iter));
        const Spans u = apply(SetOp::Union, a, b), i = apply(SetOp::Intersection, a, b),
                    d = apply(SetOp::Difference, a, b);
        // Every output span must be non-empty, and spans must follow in order without overlapping;
        // touching is still allowed here.
        for (const Spans* s : {&u, &i, &d}) {
            for (std::size_t k = 0; k < s->size(); ++k) {
                EXPECT_LT((*s)[k].enter.t, (*s)[k].exit.t);
                if (k > 0) {
                    EXPECT_LE((*s)[k - 1].exit.t, (*s)[k].enter.t);
                }
            }
        }
        // The union alone must leave a real gap between spans, because touching spans have to be
        // merged.
        for (std::size_t k = 1; k < u.size(); ++k) EXPECT_LT(u[k - 1].exit.t, u[k].enter.t);
        Spans bc, abc, ab_c, ba, ib;
        uniteSpans(b, c, bc);
        subtractSpans(a, bc, abc);
        subtractSpans(d, c, ab_c);
        uniteSpans(b, a, ba);
        intersectSpans(b, a, ib);
        // The range covers every possible end, from -6 to 34, with margin. All ends are integers,
        // so the samples at .25 and .75 never sit on one.
        for (double t = -7.25; t < 40; t += 0.5) {
            const bool ia = inside(a, t), ibb = inside(b, t), ic = inside(c, t);
            EXPECT_EQ(inside(u, t), ia || ibb) << t;
            EXPECT_EQ(inside(i, t), ia && ibb) << t;
            EXPECT_EQ(inside(d, t), ia && !ibb) << t;
            EXPECT_EQ(inside(abc, t), ia && !ibb && !ic) << t;
            EXPECT_EQ(inside(ab_c, t), inside(abc, t)) << t;
            EXPECT_EQ(inside(ba, t), inside(u, t)) << t;
            EXPECT_EQ(inside(ib, t), inside(i, t)) << t;
        }
        EXPECT_TRUE(apply(SetOp::Difference, a, a).empty());
        // Every end of a difference that came from b is flipped, every one from a is not.
        for (const Span& s : d)
            for (const SpanEnd* e : {&s.enter, &s.exit}) EXPECT_EQ(e->flipped, e->surface >= 200);
    }
}

// ---- Primitive solids --------------------------------------------------------------------------

// The surfaces of one primitive solid; surface ids are the indices.
struct Solid {
    std::vector<PreparedShape> parts;

    // Each Shape is prepared once, and its position in the list becomes its surface id.
    explicit Solid(std::initializer_list<Shape> shapes) {
        for (const Shape& s : shapes) parts.emplace_back(s);
    }
    // The scratch vector c is cleared for each part, so every crossing is tagged with the index of
    // the part that produced it.
    std::vector<TaggedCrossing> crossings(const Ray& ray) const {
        std::vector<TaggedCrossing> out;
        std::vector<Crossing> c;
        for (std::uint32_t i = 0; i < parts.size(); ++i) {
            c.clear();
            parts[i].intersectLine(ray, c);
            for (const Crossing& x : c) out.push_back({x, i});
        }
        return out;
    }
    Spans spans(const Ray& ray) const {
        std::vector<TaggedCrossing> c = crossings(ray);
        Spans out;
        spansFromCrossings(c, out);
        return out;
    }
};

// The drilled ball's shaft and tip.
constexpr double kShaftR = 0.03, kShaftLo = -0.3, kShaftHi = -0.15;
constexpr double kTipH = 0.075, kTipR = 0.045;

// Closed shafts, with their caps facing every way: inside-ness must not depend on it.
Solid shaft(double topSweep, double bottomSweep) {
    return Solid{Cylinder{kShaftR, kShaftLo, kShaftHi, 360}, Disk{kShaftHi, kShaftR, topSweep},
                 Disk{kShaftLo, kShaftR, bottomSweep}};
}
Solid tip(double baseSweep) { return Solid{Cone{kTipH, kTipR, 360}, Disk{0, kTipR, baseSweep}}; }

// The inequalities are strict, so points on the boundary are outside, matching inside() on spans.
bool insideShaft(Vec3 p) {
    return p.x * p.x + p.y * p.y < kShaftR * kShaftR && p.z > kShaftLo && p.z < kShaftHi;
}
// The allowed radius shrinks linearly from kTipR at z = 0 to zero at the apex. At z = 0.0375 it is
// 0.045 * 0.5 = 0.0225.
bool insideTip(Vec3 p) {
    return p.z > 0 && p.z < kTipH && std::hypot(p.x, p.y) < kTipR * (1 - p.z / kTipH);
}

struct SolidCase {
    std::string name;
    Ray ray;
    std::vector<std::pair<double, double>> want;
};
void PrintTo(const SolidCase& c, std::ostream* os) { *os << c.name; }

// The sizes must match exactly, while ends may differ by up to 1e-9 to absorb floating-point error
// from the intersections.
void expectSpans(const Spans& got, const std::vector<std::pair<double, double>>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].enter.t, want[i].first, 1e-9);
        EXPECT_NEAR(got[i].exit.t, want[i].second, 1e-9);
    }
}

// The top rim is at (0.03, 0, -0.15), the bottom rim at z = -0.3.
const SolidCase kShaftCases[] = {
    {"AlongAxisUp", {{0, 0, -1}, {0, 0, 1}}, {{0.7, 0.85}}},
    {"AlongAxisDown", {{0, 0, 1}, {0, 0, -1}}, {{1.15, 1.3}}},
    {"ParallelToAxisInside", {{0.02, 0.01, -1}, {0, 0, 1}}, {{0.7, 0.85}}},
    {"ParallelToAxisOutside", {{0.031, 0, -1}, {0, 0, 1}}, {}},
    {"AcrossAxis", {{-1, 0, -0.2}, {1, 0, 0}}, {{0.97, 1.03}}},
    {"ThroughTopAndWall", {{0, 0, 0}, {0.15, 0, -1}}, {{0.15, 0.2}}},
    {"IntoTopRimOutOfWall", {{1.03, 0, 0.85}, {-1, 0, -1}}, {{1, 1.06}}},
    {"IntoWallOutOfBottomRim", {{-0.97, 0, 0.7}, {1, 0, -1}}, {{0.94, 1}}},
    {"GrazesTopRim", {{-0.97, 0, 0.85}, {1, 0, -1}}, {}},
    {"GrazesBottomRim", {{-0.97, 0, -1.3}, {1, 0, 1}}, {}},
    {"RimToRim", {{0.09, 0, 0}, {-0.06, 0, -0.15}}, {{1, 2}}},
    {"OriginInside", {{0, 0, -0.2}, {1, 0, 0}}, {{-0.03, 0.03}}},
};

struct ShaftCaps {
    double top, bottom;
};
void PrintTo(const ShaftCaps& c, std::ostream* os) { *os << "caps " << c.top << " " << c.bottom; }
// Each of the 12 rays runs against each of the 4 cap orientations, giving 48 tests.
class ClosedShaft : public testing::TestWithParam<std::tuple<SolidCase, ShaftCaps>> {};

TEST_P(ClosedShaft, InsideNessComesFromTheBoundary) {
    const auto& [c, caps] = GetParam();
    expectSpans(shaft(caps.top, caps.bottom).spans(c.ray), c.want);
}

INSTANTIATE_TEST_SUITE_P(Spans, ClosedShaft,
                         testing::Combine(testing::ValuesIn(kShaftCases),
                                          testing::Values(ShaftCaps{360, 360}, ShaftCaps{360, -360},
                                                          ShaftCaps{-360, -360},
                                                          ShaftCaps{-360, 360})),
                         [](const auto& info) {
                             const ShaftCaps caps = std::get<1>(info.param);
                             return std::get<0>(info.param).name +
                                    (caps.top > 0 ? "_TopUp" : "_TopDown") +
                                    (caps.bottom > 0 ? "_BottomUp" : "_BottomDown");
                         });

// The base rim is at (0.045, 0, 0), the apex at (0, 0, 0.075); the slope is 0.6 in radius per
// unit of height.
const SolidCase kTipCases[] = {
    {"AlongAxisUp", {{0, 0, -1}, {0, 0, 1}}, {{1, 1.075}}},
    {"AlongAxisDown", {{0, 0, 1}, {0, 0, -1}}, {{0.925, 1}}},
    {"AcrossAxis", {{-1, 0, 0.0375}, {1, 0, 0}}, {{0.9775, 1.0225}}},
    {"IntoBaseRimOutOfCone", {{1.045, 0, -1}, {-1, 0, 1}}, {{1, 1.05625}}},
    {"GrazesBaseRim", {{-0.955, 0, -1}, {1, 0, 1}}, {}},
    {"SteepThroughApex", {{-0.2, 0, -0.925}, {0.2, 0, 1}}, {{0.925, 1}}},
    {"ShallowTouchesApex", {{-1, 0, -0.225}, {1, 0, 0.3}}, {}},
};

class ClosedTip : public testing::TestWithParam<std::tuple<SolidCase, double>> {};

TEST_P(ClosedTip, InsideNessComesFromTheBoundary) {
    const auto& [c, sweep] = GetParam();
    expectSpans(tip(sweep).spans(c.ray), c.want);
}

INSTANTIATE_TEST_SUITE_P(Spans, ClosedTip,
                         testing::Combine(testing::ValuesIn(kTipCases), testing::Values(360, -360)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name +
                                    (std::get<1>(info.param) > 0 ? "_BaseUp" : "_BaseDown");
                         });

// Samples the line between consecutive events (span ends and crossings) and compares the
// spans with a direct point-in-solid test. Intervals too short to judge are skipped.
void expectMatchesMembership(const Solid& solid, const Ray& ray, bool (*member)(Vec3),
                             const std::string& what) {
    // Raw crossings are events too, so every stretch between surfaces is sampled, even where a
    // crossing produced no span end. One extra sample 1 before the first event and one 1 after the
    // last confirm the line is outside beyond them.
    std::vector<TaggedCrossing> c = solid.crossings(ray);
    Spans spans;
    spansFromCrossings(c, spans);
    std::vector<double> events;
    for (const TaggedCrossing& x : c) events.push_back(x.crossing.t);
    for (const Span& s : spans) {
        events.push_back(s.enter.t);
        events.push_back(s.exit.t);
    }
    std::sort(events.begin(), events.end());
    // With no events at all, the single 0 still gives the outside samples at -1 and 1.
    if (events.empty()) events.push_back(0);
    std::vector<double> samples{events.front() - 1, events.back() + 1};
    for (std::size_t i = 1; i < events.size(); ++i)
        if (events[i] - events[i - 1] > 1e-7) samples.push_back((events[i] + events[i - 1]) / 2);
    for (const double t : samples)
        EXPECT_EQ(inside(spans, t), member(ray.at(t))) << what << " at t = " << t;
}

Vec3 randomDirection(std::mt19937& rng) {
    std::normal_distribution<double> n;
    // A normalized vector of three independent standard normals is uniformly distributed over
    // directions.
    return normalize(Vec3{n(rng), n(rng), n(rng)});
}

// Lines through points exactly on the rims and the apex, in every direction, with the caps
// facing every way: the spans match the solid everywhere along the line.
TEST(Spans, LinesThroughEdgesMatchMembership) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi);
    // Three of the four cap orientations are used here: both up, top up with bottom down, and top
    // down with bottom up.
    const Solid shafts[] = {shaft(360, 360), shaft(360, -360), shaft(-360, 360)};
    const Solid tips[] = {tip(360), tip(-360)};
    for (int i = 0; i < 3000; ++i) {
        const double a = angle(rng);
        const Vec3 d = randomDirection(rng);
        const Vec3 topRim{kShaftR * std::cos(a), kShaftR * std::sin(a), kShaftHi};
        const Vec3 bottomRim{kShaftR * std::cos(a), kShaftR * std::sin(a), kShaftLo};
        const Vec3 baseRim{kTipR * std::cos(a), kTipR * std::sin(a), 0};
        const Vec3 apex{0, 0, kTipH};
        const std::string what = "line " + std::to_string(i);
        for (const Solid& s : shafts) {
            // The origin lies two units back along d, so the line passes through the rim point at
            // t = 2.
            expectMatchesMembership(s, {topRim - d * 2, d}, insideShaft, what + " top rim");
            expectMatchesMembership(s, {bottomRim - d * 2, d}, insideShaft, what + " bottom rim");
        }
        for (const Solid& s : tips) {
            expectMatchesMembership(s, {baseRim - d * 2, d}, insideTip, what + " base rim");
            expectMatchesMembership(s, {apex - d * 2, d}, insideTip, what + " apex");
        }
    }
}

// A hemisphere closed by its base disk (either way up), and a unit cube of six polygons whose
// windings disagree: lines through the rim, the cube's edges and its corners.
bool insideHemisphere(Vec3 p) { return dot(p, p) < 1 && p.z > 0; }
bool insideCube(Vec3 p) { return p.x > 0 && p.x < 1 && p.y > 0 && p.y < 1 && p.z > 0 && p.z < 1; }

Solid cube() {
    // Some faces wound one way, some the other.
    return Solid{Polygon{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
                 Polygon{{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
                 Polygon{{{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}},
                 Polygon{{{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},
                 Polygon{{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
                 Polygon{{{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}}};
}

TEST(Spans, HemisphereAndCubeEdgesMatchMembership) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi), u(0, 1);
    const Solid hemispheres[] = {Solid{Sphere{1, 0, 1, 360}, Disk{0, 1, -360}},
                                 Solid{Sphere{1, 0, 1, 360}, Disk{0, 1, 360}}};
    const Solid box = cube();
    for (int i = 0; i < 3000; ++i) {
        const Vec3 d = randomDirection(rng);
        const double a = angle(rng);
        const std::string what = "line " + std::to_string(i);
        const Vec3 rim{std::cos(a), std::sin(a), 0};
        for (const Solid& h : hemispheres)
            expectMatchesMembership(h, {rim - d * 2, d}, insideHemisphere, what + " rim");
        // A point on one of the twelve edges, and one of the eight corners.
        const int edge = i % 12, corner = i % 8;
        // The low two bits of edge fix two coordinates at 0 or 1, leaving the first one free.
        // Rotating (x,y,z) to (z,x,y) edge/4 times moves the free coordinate to x, y or z. For
        // example, edge 5 gives (u,1,0), then (0,u,1).
        Vec3 onEdge{u(rng), double(edge & 1), double((edge >> 1) & 1)};
        for (int k = 0; k < edge / 4; ++k) onEdge = {onEdge.z, onEdge.x, onEdge.y};
        // The three bits of corner give the x, y and z of one cube corner.
        const Vec3 atCorner{double(corner & 1), double((corner >> 1) & 1),
                            double((corner >> 2) & 1)};
        expectMatchesMembership(box, {onEdge - d * 2, d}, insideCube, what + " edge");
        expectMatchesMembership(box, {atCorner - d * 2, d}, insideCube, what + " corner");
    }
}

TEST(Spans, RandomLinesMatchMembership) {
    std::mt19937 rng(6);
    std::uniform_real_distribution<double> u(-1, 1);
    const Solid s = shaft(360, 360), t = tip(360);
    for (int i = 0; i < 5000; ++i) {
        const Vec3 d = randomDirection(rng);
        // These points fill a box slightly larger than the shaft, whose z range of -0.315 to
        // -0.135 covers -0.3 to -0.15. The line passes each point at t = 1.
        const Vec3 nearShaft{u(rng) * 0.04, u(rng) * 0.04, -0.225 + u(rng) * 0.09};
        // This box's z range of -0.0125 to 0.0875 covers the tip's 0 to 0.075, with x and y beyond
        // its base radius.
        const Vec3 nearTip{u(rng) * 0.05, u(rng) * 0.05, 0.0375 + u(rng) * 0.05};
        expectMatchesMembership(s, {nearShaft - d, d}, insideShaft, "line " + std::to_string(i));
        expectMatchesMembership(t, {nearTip - d, d}, insideTip, "line " + std::to_string(i));
    }
}

// Crossings at exactly the same t on two surfaces: the result is the same for any input
// order, and the end is the crossing first in (t, surface) order.
TEST(Spans, CoincidentCrossingsHaveATotalOrder) {
    const Vec3 n{1, 0, 0};
    // Both sense -1 crossings lie at t = 1, on surfaces 5 and 3. The span must enter on surface 3
    // whatever the input order, and exit at t = 2 on 5.
    std::vector<TaggedCrossing> c{{{1, n, -1}, 5}, {{1, n, -1}, 3}, {{2, n, 1}, 5}};
    Spans first;
    spansFromCrossings(c, first);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].enter.surface, 3u);
    EXPECT_EQ(first[0].exit.surface, 5u);
    std::mt19937 rng(3);
    for (int i = 0; i < 6; ++i) {
        // The fixed seed makes the six reorderings the same on every run.
        std::shuffle(c.begin(), c.end(), rng);
        Spans again;
        spansFromCrossings(c, again);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].enter.surface, 3u);
        EXPECT_EQ(again[0].enter.t, 1);
        EXPECT_EQ(again[0].exit.t, 2);
    }
}

TEST(Spans, CrossingsWithoutSenseFallBackToParity) {
    // Crossings made without a sense (0) still give spans: a coincident pair counts once
    // when odd, not at all when even.
    std::vector<TaggedCrossing> c{
        {{1, {}, 0}, 0}, {{1, {}, 0}, 1}, {{1, {}, 0}, 2}, {{3, {}, 0}, 0}};
    Spans out;
    spansFromCrossings(c, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].enter.t, 1);
    EXPECT_EQ(out[0].exit.t, 3);
}

TEST(Spans, OpenBoundaryDropsTheUnmatchedEntry) {
    // A cylinder alone: in through the open top, out through the wall.
    const Solid open{Cylinder{1, 0, 1, 360}};
    EXPECT_TRUE(open.spans({{0, 0, 3}, {0.5, 0, -1}}).empty());
    // The horizontal ray at z = 0.5 meets the wall at x = -1 (t = 4) and x = 1 (t = 6), so a pair
    // of wall crossings still forms a span.
    expectSpans(open.spans({{-5, 0, 0.5}, {1, 0, 0}}), {{4, 6}});
}

TEST(Spans, TangentLineGivesNoSpan) {
    const Solid ball{Sphere{1, -1, 1, 360}};
    // The line y = 1 touches the unit sphere only at (0,1,0), so it gives no span, while the line
    // through the centre gives (4,6).
    EXPECT_TRUE(ball.spans({{-5, 1, 0}, {1, 0, 0}}).empty());
    expectSpans(ball.spans({{-5, 0, 0}, {1, 0, 0}}), {{4, 6}});
}

// On random rays through the drilled ball's sphere and a shaft: union and intersection
// commute, and a solid minus itself is empty.
TEST(Spans, IdentitiesOnRandomRays) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    const Solid ball{Sphere{0.3, -0.3, 0.3, 360}};
    const Solid hole = shaft(360, 360);
    for (int i = 0; i < 2000; ++i) {
        const Vec3 d = randomDirection(rng);
        // The sample points sit around z = -0.2, spread by ±0.3 in z and ±0.06 in x and y, so many
        // lines cross both the sphere and the shaft.
        const Vec3 p{u(rng) * 0.2, u(rng) * 0.2, -0.2 + u(rng)};
        const Ray ray{p - d, d};
        const Spans a = ball.spans(ray), b = hole.spans(ray);
        Spans ab, ba, iab, iba, aa;
        uniteSpans(a, b, ab);
        uniteSpans(b, a, ba);
        intersectSpans(a, b, iab);
        intersectSpans(b, a, iba);
        subtractSpans(a, a, aa);
        ASSERT_EQ(ab.size(), ba.size());
        for (std::size_t k = 0; k < ab.size(); ++k) {
            // Exact equality is required, because both operand orders must choose the same ends.
            EXPECT_EQ(ab[k].enter.t, ba[k].enter.t);
            EXPECT_EQ(ab[k].exit.t, ba[k].exit.t);
        }
        ASSERT_EQ(iab.size(), iba.size());
        for (std::size_t k = 0; k < iab.size(); ++k) {
            EXPECT_EQ(iab[k].enter.t, iba[k].enter.t);
            EXPECT_EQ(iab[k].exit.t, iba[k].exit.t);
        }
        EXPECT_TRUE(aa.empty());
    }
}

}  // namespace
}  // namespace rgl
