#include "geometry/surfaces/blobby.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace rgl {
namespace {

// The soft-object falloff, written out here from its definition.
double soft(double s) {
    return s >= 1 ? 0 : 1 - 22.0 / 9 * s + 17.0 / 9 * s * s - 4.0 / 9 * s * s * s;
}

// The squared distance s in [0, 1] where soft(s) = level, by bisection (soft decreases).
double softRoot(double level) {
    double lo = 0, hi = 1;
    for (int i = 0; i < 200; ++i) {
        const double m = 0.5 * (lo + hi);
        (soft(m) > level ? lo : hi) = m;
    }
    return 0.5 * (lo + hi);
}

std::vector<float> sphereMatrix(double r, Vec3 c) {
    return {float(r), 0, 0,        0, 0,          float(r),   0,          0,
            0,        0, float(r), 0, float(c.x), float(c.y), float(c.z), 1};
}

// The centres' distance from the origin, as the float matrices hold it.
const double kC = 0.6f;

// Two unit-reach spheres at x = -0.6 and x = 0.6, added: they melt together.
BlobbyField twoSpheres() {
    std::vector<float> flt = sphereMatrix(1, {-0.6, 0, 0});
    const std::vector<float> b = sphereMatrix(1, {0.6, 0, 0});
    flt.insert(flt.end(), b.begin(), b.end());
    return BlobbyField::make(2, std::vector<int>{1001, 0, 1001, 16, 0, 2, 0, 1}, flt, {});
}

std::vector<Crossing> crossings(const BlobbyField& f, Vec3 o, Vec3 d) {
    std::vector<Crossing> out;
    f.intersect(o, d, out);
    return out;
}

TEST(BlobbyField, FieldValuesOfTwoMeltedSpheres) {
    const BlobbyField f = twoSpheres();
    EXPECT_EQ(f.leafCount(), 2);
    EXPECT_EQ(f.resultCount(), 3);
    EXPECT_NEAR(f.value({-0.6, 0, 0}), 1 + soft(4 * kC * kC), 1e-7);
    EXPECT_NEAR(f.value({0, 0, 0}), 2 * soft(kC * kC), 1e-7);
    EXPECT_NEAR(f.value({0, 0.3, 0.2}), 2 * soft(kC * kC + 0.09 + 0.04), 1e-7);
    EXPECT_EQ(f.value({0, 1.5, 0}), 0);
    // The gradient against differences.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> d(-1, 1);
    for (int i = 0; i < 20; ++i) {
        const Vec3 p{d(rng) * 1.5, d(rng) * 0.8, d(rng) * 0.8};
        Vec3 g;
        f.value(p, g);
        const double h = 1e-6;
        const Vec3 fd{(f.value(p + Vec3{h, 0, 0}) - f.value(p - Vec3{h, 0, 0})) / (2 * h),
                      (f.value(p + Vec3{0, h, 0}) - f.value(p - Vec3{0, h, 0})) / (2 * h),
                      (f.value(p + Vec3{0, 0, h}) - f.value(p - Vec3{0, 0, h})) / (2 * h)};
        EXPECT_TRUE(near(g, fd, 1e-6));
    }
    const Bounds3 b = f.bounds();
    EXPECT_TRUE(near(b.lo, {-1.6, -1, -1}, 1e-6));
    EXPECT_TRUE(near(b.hi, {1.6, 1, 1}, 1e-6));
}

TEST(BlobbyField, RaysHitTheMeltedPairWhereTheFieldSays) {
    const BlobbyField f = twoSpheres();
    // Along x: the outer ends sit where a lone sphere's field is 0.5, half its reach out.
    std::vector<Crossing> c = crossings(f, {-5, 0, 0}, {1, 0, 0});
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(c[0].t, 5 - kC - 0.5, 1e-9);
    EXPECT_NEAR(c[1].t, 5 + kC + 0.5, 1e-9);
    EXPECT_EQ(c[0].sense, -1);
    EXPECT_EQ(c[1].sense, 1);
    EXPECT_TRUE(near(normalize(c[0].normal), {-1, 0, 0}, 1e-9));
    // Across the neck at x = 0: 2 soft(c^2 + y^2) = 0.5.
    const double neck = std::sqrt(softRoot(0.25) - kC * kC);
    c = crossings(f, {0, -5, 0}, {0, 2, 0});  // a direction of length 2: t halves
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(c[0].t, (5 - neck) / 2, 1e-9);
    EXPECT_NEAR(c[1].t, (5 + neck) / 2, 1e-9);
    // A slanted line through the neck, starting inside: t of either sign.
    const Vec3 dir = normalize(Vec3{0, 1, 1});
    c = crossings(f, {0, 0, 0}, dir);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(c[0].t, -neck, 1e-9);
    EXPECT_NEAR(c[1].t, neck, 1e-9);
    // Just past the neck's edge, and well away: nothing.
    EXPECT_TRUE(crossings(f, {0, neck + 1e-6, -5}, {0, 0, 1}).empty());
    EXPECT_TRUE(crossings(f, {0, 3, -5}, {0, 0, 1}).empty());
    // Just inside the neck's edge the two crossings are close together but both found.
    c = crossings(f, {0, neck - 1e-4, -5}, {0, 0, 1});
    ASSERT_EQ(c.size(), 2u);
    EXPECT_LT(c[0].t, 5);
    EXPECT_GT(c[1].t, 5);
}

// A small blob inside the reach of a long one: the line through both is stepped finely enough
// for the small one, which a step sized by the whole span would jump over.
TEST(BlobbyField, SmallBlobWithinALongReachIsFound) {
    std::vector<float> flt{20, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::vector<float> small = sphereMatrix(0.4, {0, 1.105, 0});
    flt.insert(flt.end(), small.begin(), small.end());
    const BlobbyField f =
        BlobbyField::make(2, std::vector<int>{1001, 0, 1001, 16, 0, 2, 0, 1}, flt, {});
    // The line y = 0.9 passes 0.205 from the small one's centre: inside its surface for some
    // 0.04, a fifth of a step sized by the whole span.
    ASSERT_GT(f.value({0, 0.9, 0}), BlobbyField::kThreshold);
    // Whatever the phase of the steps: the line from several starting points.
    for (int k = 0; k < 16; ++k) {
        const double start = -30 - 0.01 * k;
        const std::vector<Crossing> c = crossings(f, {start, 0.9, 0}, {1, 0, 0});
        ASSERT_EQ(c.size(), 2u) << start;
        EXPECT_NEAR(0.5 * (c[0].t + c[1].t), -start, 1e-6);
        EXPECT_LT(c[1].t - c[0].t, 0.05);
        for (const Crossing& x : c) EXPECT_NEAR(f.value({x.t + start, 0.9, 0}), 0.5, 1e-9);
    }
}

TEST(BlobbyField, SegmentsEllipsoidsAndOperations) {
    const std::vector<float> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A segment from (-1, 0, 0) to (1, 0, 0) of reach 1: the surface is a capsule of radius 0.5.
    std::vector<float> seg{-1, 0, 0, 1, 0, 0, 1};
    seg.insert(seg.end(), identity.begin(), identity.end());
    const BlobbyField capsule = BlobbyField::make(1, std::vector<int>{1002, 0}, seg, {});
    EXPECT_NEAR(capsule.value({0.3, 0.5, 0}), 0.5, 1e-12);
    EXPECT_NEAR(crossings(capsule, {0.7, -4, 0}, {0, 1, 0}).at(0).t, 3.5, 1e-9);
    EXPECT_NEAR(crossings(capsule, {-4, 0, 0}, {1, 0, 0}).at(0).t, 2.5, 1e-9);
    // An ellipsoid stretched twice along x and moved to z = 3.
    const std::vector<float> m{2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1};
    const BlobbyField e = BlobbyField::make(1, std::vector<int>{1001, 0}, m, {});
    const std::vector<Crossing> c = crossings(e, {-4, 0, 3}, {1, 0, 0});
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(c[0].t, 3, 1e-9);
    EXPECT_NEAR(c[1].t, 5, 1e-9);

    // Operations on constants 2 and 3 (results 0 and 1).
    const std::vector<float> k{2, 3, 0.4f, 1, 0, 0};
    const std::vector<std::string_view> str{"flat.zfile"};
    const struct {
        std::vector<int> tail;
        double value;
    } ops[] = {
        {{0, 2, 0, 1}, 5},    {{1, 2, 0, 1}, 6},     {{2, 2, 0, 1}, 3}, {{3, 2, 0, 1}, 2},
        {{4, 0, 1}, -1},      {{5, 0, 1}, 2.0 / 3},  {{6, 1}, -3},      {{7, 1}, 3},
        {{0, 3, 0, 1, 1}, 8}, {{2, 1, 0, 6, 2}, -2},
    };
    for (const auto& op : ops) {
        std::vector<int> code{1000, 0, 1000, 1};
        code.insert(code.end(), op.tail.begin(), op.tail.end());
        EXPECT_NEAR(BlobbyField::make(2, code, k, str).value({}), op.value, 1e-12) << op.tail[0];
    }
    // A repelling plane (string 0, floats 2..5): strength 0.4 over a reach of 1 above z = 0.
    const BlobbyField r = BlobbyField::make(1, std::vector<int>{1003, 0, 2}, k, str);
    EXPECT_NEAR(r.value({5, 5, 0.5}), -0.4 * soft(0.25), 1e-7);
    EXPECT_NEAR(r.value({5, 5, -2}), -0.4, 1e-7);
    EXPECT_TRUE(r.bounds().empty());  // a repeller alone makes no surface
}

// n constant fields, all of flt[0].
std::vector<int> constants(std::size_t n) {
    std::vector<int> code;
    for (std::size_t i = 0; i < n; ++i) code.insert(code.end(), {1000, 0});
    return code;
}

TEST(BlobbyField, RejectsBadPrograms) {
    const std::vector<float> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<float> singular = identity;
    singular[10] = 0;
    std::vector<float> perspective = identity;
    perspective[3] = 1;
    const auto make = [](int nleaf, std::vector<int> code, std::vector<float> flt,
                         std::vector<std::string_view> str = {}) {
        return [=] { BlobbyField::make(nleaf, code, flt, str); };
    };
    const struct {
        std::function<void()> make;
        const char* message;
    } cases[] = {
        {make(1, {1004, 0}, identity),
         "instruction at code[0]: unknown opcode 1004 (expected 0 to 7 or 1000 to 1003)"},
        {make(1, {1001, 0, 8, 0}, identity), "instruction at code[2]: unknown opcode 8"},
        {make(1, {1001, 0, 0, 2, 0, 1}, identity),
         "instruction at code[2] (opcode 0): operand 1 is not an earlier result (there are 1 so "
         "far)"},
        {make(1, {1001, 0, 6, -1}, identity), "operand -1 is not an earlier result"},
        {make(1, {1001, 0, 4, 0}, identity),
         "instruction at code[2] (opcode 4): the code ends before its operands"},
        {make(1, {1001, 0, 0, 3, 0, 0}, identity), "the code ends before its operands"},
        {make(1, {1001, 4}, identity),
         "instruction at code[0] (opcode 1001): floats [4, 20) lie outside the 16 floats given"},
        {make(1, {1002, 0}, identity), "floats [0, 23) lie outside the 16 floats given"},
        {make(2, {1001, 0}, identity), "nleaf is 2 but the code has 1 primitive fields"},
        {make(1, {1001, 0}, singular), "instruction at code[0]: the matrix is singular"},
        {make(1, {1001, 0}, perspective), "the matrix must be affine (last column 0 0 0 1)"},
        {make(1, {1003, 1, 0}, identity, {"a.zfile"}),
         "(repeller): string 1 lies outside the 1 strings given"},
        {make(1, {1001, 0, 0, 0}, identity),
         "(opcode 0): needs at least 1 operand, found a count of 0"},
        {make(0, {}, {}), "the code holds no instructions"},
        {make(0, constants(BlobbyField::kMaxInstructions + 1), {1}),
         "the code holds more than 4096 instructions (the limit)"},
    };
    for (const auto& c : cases) EXPECT_TRUE(throwsWith(c.make, c.message)) << c.message;
}

}  // namespace
}  // namespace rgl
