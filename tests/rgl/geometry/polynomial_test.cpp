/*
 * Checks the real-root solvers for quadratics, quartics and the largest root of a cubic, using
 * polynomials built from known roots. Roots come back in ascending order and are compared index by
 * index. Tolerances are relative, so small roots must keep their own precision.
 */
#include "geometry/polynomial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace rgl {
namespace {

// The middle argument is half the linear coefficient. Row {1, -3, 8} is x^2 - 6x + 8, with roots 2
// and 4. A tangent double root counts as no roots, and a zero a falls back to the linear equation.
TEST(SolveQuadratic, StableForms) {
    struct Row {
        double a, h, c;
        std::vector<double> roots;
    };
    const Row rows[] = {
        {1, 0, -1, {-1, 1}},
        {1, -3, 8, {2, 4}},         // x^2 - 6x + 8
        {1, 0, 1, {}},              // complex
        {1, -1, 1, {}},             // a double root only touches
        {0, 1, -4, {2}},            // linear: 2x - 4
        {0, 0, 1, {}},              // no equation
        {1, -1e8, 1, {5e-9, 2e8}},  // the small root survives cancellation
        {-1, 0, 4, {-2, 2}},
    };
    for (const Row& r : rows) {
        double roots[2];
        const int n = solveQuadratic(r.a, r.h, r.c, roots);
        ASSERT_EQ(n, static_cast<int>(r.roots.size())) << r.a << " " << r.h << " " << r.c;
        // The tolerance scales with each root, so 5e-9 must be right to about 5e-24. Subtracting
        // the two nearly equal terms of the textbook formula would lose that precision.
        for (int i = 0; i < n; ++i) EXPECT_NEAR(roots[i], r.roots[i], 1e-15 * std::abs(r.roots[i]));
    }
}

// solveQuartic takes the x^3, x^2, x and constant coefficients of a monic quartic, and returns how
// many real roots it wrote.
TEST(SolveQuartic, KnownRoots) {
    const std::vector<std::vector<double>> cases = {
        {1, 2, 3, 4},   {-1, -0.5, 0.5, 1}, {0.001, 0.002, 5, 6},
        {-3, -1, 1, 3}, {1e-3, 1, 2, 3},    {-2.0001, -2, 1, 7},
    };
    for (const auto& want : cases) {
        // (x - r0)(x - r1)(x - r2)(x - r3)
        double c[5] = {1, 0, 0, 0, 0};
        for (const double r : want) {
            // Multiplies the polynomial by (x - r) in place. Going from k = 4 down keeps c[k - 1]
            // at its old value. After r = 1, c = {1, -1, 0, 0, 0}.
            for (int k = 4; k > 0; --k) c[k] = c[k] - r * c[k - 1];
        }
        double roots[4];
        ASSERT_EQ(solveQuartic(c[1], c[2], c[3], c[4], roots), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(roots[i], want[i], 1e-9 * std::max(1.0, std::abs(want[i])));
    }
    double roots[4];
    EXPECT_EQ(solveQuartic(0, 2, 0, 1, roots), 0);   // (x^2 + 1)^2
    ASSERT_EQ(solveQuartic(0, -5, 0, 4, roots), 4);  // biquadratic: +-1, +-2
    EXPECT_NEAR(roots[0], -2, 1e-14);
    EXPECT_NEAR(roots[3], 2, 1e-14);
    // x^4 - 16 has the real roots -2 and 2; its complex pair is dropped, so the count is 2.
    ASSERT_EQ(solveQuartic(0, 0, 0, -16, roots), 2);  // x^4 = 16
    EXPECT_NEAR(roots[0], -2, 1e-14);
    EXPECT_NEAR(roots[1], 2, 1e-14);
}

TEST(SolveQuartic, TwoRealRootsAndAComplexPair) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-3, 3);
    for (int i = 0; i < 1000; ++i) {
        // (x - p)(x - q)(x^2 + b x + c) with b^2 < 4c
        double p = u(rng), q = u(rng);
        if (p > q) std::swap(p, q);
        const double b = u(rng), c = b * b / 4 + 0.1 + std::abs(u(rng));
        const double s = p + q, m = p * q;
        double roots[4];
        // The coefficients expand (x^2 - s x + m)(x^2 + b x + c), where s = p + q and m = p q.
        const int n = solveQuartic(b - s, c - s * b + m, m * b - s * c, m * c, roots);
        // A near-double root is solved but neither its count nor its roots are checked.
        if (q - p < 1e-6) continue;
        ASSERT_EQ(n, 2) << p << " " << q << " " << b << " " << c;
        EXPECT_NEAR(roots[0], p, 1e-9 * std::max(1.0, std::abs(p)));
        EXPECT_NEAR(roots[1], q, 1e-9 * std::max(1.0, std::abs(q)));
    }
}

// largestCubicRoot takes the three lower coefficients of a monic cubic. A triple root is only held
// to 1e-5, since rounding moves such a root by about the cube root of the error.
TEST(LargestCubicRoot, ThreeAndOneRealRoots) {
    EXPECT_NEAR(largestCubicRoot(-6, 11, -6), 3, 1e-14);  // 1, 2, 3
    EXPECT_NEAR(largestCubicRoot(0, 0, -8), 2, 1e-14);    // x^3 = 8
    EXPECT_NEAR(largestCubicRoot(-3, 3, -1), 1, 1e-5);    // triple root at 1
    EXPECT_NEAR(largestCubicRoot(1, 1, 1), -1, 1e-14);    // (x + 1)(x^2 + 1)
}

}  // namespace
}  // namespace rgl
