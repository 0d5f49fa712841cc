/*
 * Checks PatchMesh. It covers how patch type, wrap modes and basis step set the patch counts and
 * the uniform and varying counts, and which inputs make `make` reject with which messages. It also
 * checks that a B-spline mesh stays smooth across seams, that a periodic mesh wraps its control
 * and varying indices, and that a bilinear height field takes x and y from the grid. Control
 * points are seeded random draws unless a test needs a known shape.
 */
#include "geometry/surfaces/patch_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "test_util.h"

namespace rgl {
namespace {

// The seed fixes the draws, so each run builds the same mesh.
std::vector<HPoint> randomPoints(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-3, 3);
    std::vector<HPoint> p;
    for (int i = 0; i < count; ++i) p.push_back({d(rng), d(rng), d(rng), 1});
    return p;
}

// nup and nvp are the expected patch counts in u and v; uniform and varying are the expected value
// counts.
struct CountCase {
    const char* name;
    const char* type;
    int nu;
    const char* uwrap;
    int nv;
    const char* vwrap;
    Basis basis;
    int nup, nvp;
    std::size_t uniform, varying;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class PatchMeshCounts : public testing::TestWithParam<CountCase> {};

TEST_P(PatchMeshCounts, PatchesAndValueCounts) {
    const CountCase& c = GetParam();
    // The same basis serves both directions, and randomPoints supplies exactly nu * nv points.
    const PatchMesh m = PatchMesh::make(c.type, c.nu, c.uwrap, c.nv, c.vwrap,
                                        randomPoints(c.nu * c.nv, 1), c.basis, c.basis);
    EXPECT_EQ(m.uPatches(), c.nup);
    EXPECT_EQ(m.vPatches(), c.nvp);
    const ValueCounts n = m.counts();
    EXPECT_EQ(n.constant, 1u);
    EXPECT_EQ(n.uniform, c.uniform);
    EXPECT_EQ(n.varying, c.varying);
    EXPECT_EQ(n.vertex, static_cast<std::size_t>(c.nu * c.nv));
    // Every patch's varying corners and uniform index stay inside those counts.
    for (int b = 0; b < m.vPatches(); ++b)
        for (int a = 0; a < m.uPatches(); ++a) {
            for (int k : m.varyingIndices(a, b)) EXPECT_LT(static_cast<std::size_t>(k), c.varying);
            EXPECT_LT(static_cast<std::size_t>(m.uniformIndex(a, b)), c.uniform);
        }
}

// Worked counts: Bezier 7 x 4 has (7 - 4) / 3 + 1 = 2 by 1 patches and (2 + 1) * (1 + 1) = 6
// varying values. A periodic step-1 direction has one patch per point and no extra varying column,
// so periodic 7 x 4 gives 7 patches and 7 * 2 = 14. Periodic Bezier 6 x 3 gives 6 / 3 = 2 by 3 / 3
// = 1 patches and 2 varying values.
INSTANTIATE_TEST_SUITE_P(Meshes, PatchMeshCounts,
                         testing::Values(CountCase{"Bezier7x4", "bicubic", 7, "nonperiodic", 4,
                                                   "nonperiodic", bezierBasis(), 2, 1, 2, 6},
                                         CountCase{"BSpline7x4PeriodicU", "bicubic", 7, "periodic",
                                                   4, "nonperiodic", bSplineBasis(), 7, 1, 7, 14},
                                         CountCase{"BSpline6x6", "bicubic", 6, "nonperiodic", 6,
                                                   "nonperiodic", bSplineBasis(), 3, 3, 9, 16},
                                         CountCase{"CatmullRom5Periodic", "bicubic", 5, "periodic",
                                                   4, "nonperiodic", catmullRomBasis(), 5, 1, 5,
                                                   10},
                                         CountCase{"BezierPeriodicBoth", "bicubic", 6, "periodic",
                                                   3, "periodic", bezierBasis(), 2, 1, 2, 2},
                                         CountCase{"Bilinear3x2", "bilinear", 3, "nonperiodic", 2,
                                                   "nonperiodic", bezierBasis(), 2, 1, 2, 6},
                                         CountCase{"BilinearPeriodicU", "bilinear", 4, "periodic",
                                                   2, "nonperiodic", bezierBasis(), 4, 1, 4, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PatchMesh, RejectsWhatDescribesNoMesh) {
    const auto mesh = [](const char* type, int nu, const char* uw, int nv, const char* vw,
                         const Basis& b, std::size_t points, bool heightField = false) {
        // The lambda copies its arguments so throwsWith can run it later; heightField true marks a
        // "Pz" mesh.
        return [=] {
            PatchMesh::make(type, nu, uw, nv, vw, std::vector<HPoint>(points), b, b, heightField);
        };
    };
    const struct {
        std::function<void()> make;
        const char* message;
    } cases[] = {
        {mesh("bicubic", 5, "nonperiodic", 4, "nonperiodic", bezierBasis(), 20),
         "a nonperiodic bicubic mesh needs 4 + k * 3 points in u (the u step is 3), found 5"},
        {mesh("bicubic", 4, "nonperiodic", 3, "nonperiodic", bezierBasis(), 12),
         "points in v (the v step is 3), found 3"},
        {mesh("bicubic", 5, "periodic", 4, "nonperiodic", bezierBasis(), 20),
         "a periodic bicubic mesh needs a positive multiple of the u step (3) points in u, found "
         "5"},
        {mesh("bilinear", 1, "nonperiodic", 2, "nonperiodic", bezierBasis(), 2),
         "a bilinear mesh needs at least 2 points in u, found 1"},
        {mesh("bicubic", 4, "nonperiodic", 4, "nonperiodic", bezierBasis(), 15),
         "the mesh needs nu * nv = 16 control points, found 15"},
        {mesh("bicubic", 4, "closed", 4, "nonperiodic", bezierBasis(), 16),
         "unknown u wrap mode \"closed\""},
        {mesh("bicubic", 4, "nonperiodic", 4, "periodc", bezierBasis(), 16),
         "unknown v wrap mode \"periodc\""},
        {mesh("bicubic", 6, "periodic", 4, "nonperiodic", bezierBasis(), 24, true),
         "a height field (\"Pz\") cannot be periodic"},
        {mesh("biquadratic", 4, "nonperiodic", 4, "nonperiodic", bezierBasis(), 16),
         "unknown patch type \"biquadratic\""},
        {mesh("bicubic", 4, "nonperiodic", 4, "nonperiodic", Basis{bezierBasis().m, 0}, 16),
         "the u basis step must be at least 1, found 0"},
    };
    for (const auto& c : cases) EXPECT_TRUE(throwsWith(c.make, c.message)) << c.message;
}

TEST(PatchMesh, BSplineMeshIsSmoothAcrossItsSeams) {
    // Six by five B-spline points give 6 - 4 + 1 = 3 patches in u and 5 - 4 + 1 = 2 in v.
    const PatchMesh m = PatchMesh::make("bicubic", 6, "nonperiodic", 5, "nonperiodic",
                                        randomPoints(30, 2), bSplineBasis(), bSplineBasis());
    ASSERT_EQ(m.uPatches(), 3);
    ASSERT_EQ(m.vPatches(), 2);
    for (double t : {0.0, 0.4, 1.0}) {
        // Across u between patches (0, 0) and (1, 0), and across v between (1, 0) and (1, 1).
        const SurfacePoint l = m.evaluatePatch(0, 0, 1, t), r = m.evaluatePatch(1, 0, 0, t);
        EXPECT_TRUE(near(l.p, r.p, 1e-12));
        EXPECT_TRUE(near(l.dpdu, r.dpdu, 1e-12));
        EXPECT_TRUE(near(l.dpdv, r.dpdv, 1e-12));
        const SurfacePoint lo = m.evaluatePatch(1, 0, t, 1), hi = m.evaluatePatch(1, 1, t, 0);
        EXPECT_TRUE(near(lo.p, hi.p, 1e-12));
        EXPECT_TRUE(near(lo.dpdv, hi.dpdv, 1e-12));
    }
    // The mesh's own parameters run over the whole mesh: u = 1/3 is that seam.
    EXPECT_TRUE(near(m.evaluate(1.0 / 3, 0.2).p, m.evaluatePatch(1, 0, 0, 0.4).p, 1e-12));
    // Local u runs three times as fast as global u, so by the chain rule the patch's dpdu is
    // multiplied by 3.
    EXPECT_TRUE(near(m.evaluate(1.0 / 3, 0.2).dpdu, m.evaluatePatch(1, 0, 0, 0.4).dpdu * 3, 1e-9));
}

TEST(PatchMesh, PeriodicTubeClosesOnItself) {
    // Eight points round a circle in u, four rings up z; u wraps.
    std::vector<HPoint> p;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 8; ++i) {
            const double a = i * std::numbers::pi / 4;
            p.push_back({std::cos(a), std::sin(a), static_cast<double>(j), 1});
        }
    // A periodic B-spline direction has one patch per column, 8 in u; four rings give one patch in
    // v.
    const PatchMesh m = PatchMesh::make("bicubic", 8, "periodic", 4, "nonperiodic", p,
                                        bSplineBasis(), bSplineBasis());
    ASSERT_EQ(m.uPatches(), 8);
    ASSERT_EQ(m.vPatches(), 1);
    // The last patch reuses the first three columns.
    const std::array<int, 16> idx = m.controlIndices(7, 0);
    EXPECT_EQ(idx[0], 7);
    EXPECT_EQ(idx[1], 0);
    EXPECT_EQ(idx[3], 2);
    for (double v : {0.0, 0.5, 1.0}) {
        // Global u = 0 and u = 1 are the same seam of the closed tube.
        const SurfacePoint a = m.evaluate(0, v), b = m.evaluate(1, v);
        EXPECT_TRUE(near(a.p, b.p, 1e-12));
        EXPECT_TRUE(near(a.dpdu, b.dpdu, 1e-9));
    }
    // At each seam the tube's radius is (P0 + 4 P1 + P2) / 6 of the octagon: (4 + sqrt 2) / 6.
    for (int k = 0; k <= 8; ++k) {
        const Vec3 q = m.evaluate(k / 8.0, 0.5).p;
        EXPECT_NEAR(std::hypot(q.x, q.y), (4 + std::sqrt(2.0)) / 6, 1e-12) << k;
    }
    // Varying corners wrap too: the last patch's right corners are the first column's.
    const std::array<int, 4> vi = m.varyingIndices(7, 0);
    EXPECT_EQ(vi[1], 0);
    EXPECT_EQ(vi[3], 8);
}

TEST(PatchMesh, BilinearHeightFieldTakesXYFromTheMesh) {
    // Heights run row by row: row 0 is 0, 1, 4 and row 1 is 2, 3, 5.
    const std::vector<float> pz{0, 1, 4, 2, 3, 5};  // 3 x 2
    const PatchMesh m = PatchMesh::make("bilinear", 3, "nonperiodic", 2, "nonperiodic",
                                        pointsFromPz(pz, 3, 2), bezierBasis(), bezierBasis(), true);
    // Global u = 0.75 is halfway through patch 1: between heights 1 and 4 (2.5) in row 0, and
    // between 3 and 5 (4) in row 1; v = 0.5 averages them to 3.25.
    EXPECT_TRUE(near(m.evaluate(0.75, 0.5).p, {0.75, 0.5, 0.5 * 2.5 + 0.5 * 4.0}, 1e-12));
    EXPECT_TRUE(near(m.evaluate(1, 1).p, {1, 1, 5}, 1e-12));
}

}  // namespace
}  // namespace rgl
