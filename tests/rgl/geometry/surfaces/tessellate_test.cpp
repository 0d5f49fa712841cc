#include "geometry/surfaces/tessellate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <utility>

#include "test_util.h"

namespace rgl {
namespace {

Vec3 centroid(const TriangleMesh& m, std::size_t tri) {
    return (m.positions[m.indices[3 * tri]] + m.positions[m.indices[3 * tri + 1]] +
            m.positions[m.indices[3 * tri + 2]]) /
           3;
}
std::array<double, 2> centroidUV(const TriangleMesh& m, std::size_t tri) {
    std::array<double, 2> c{0, 0};
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 2; ++a) c[a] += m.uv[m.indices[3 * tri + k]][a] / 3.0;
    return c;
}
double area(const TriangleMesh& m) {
    double a = 0;
    for (std::size_t t = 0; t < m.indices.size() / 3; ++t) {
        const Vec3 p0 = m.positions[m.indices[3 * t]], p1 = m.positions[m.indices[3 * t + 1]],
                   p2 = m.positions[m.indices[3 * t + 2]];
        a += 0.5 * length(cross(p1 - p0, p2 - p0));
    }
    return a;
}
// The largest distance between a triangle's centroid and the surface at the centroid's (u, v).
double deviation(const TriangleMesh& m, const ParametricSurface& s) {
    double worst = 0;
    for (std::size_t t = 0; t < m.indices.size() / 3; ++t) {
        const auto uv = centroidUV(m, t);
        worst = std::max(worst, length(centroid(m, t) - s.evaluate(uv[0], uv[1]).p));
    }
    return worst;
}

// Edges that are not shared by exactly two triangles, except those on the border of the
// unit parameter square: a T-junction or a gap shows as one.
std::size_t cracks(const TriangleMesh& m) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    for (std::size_t t = 0; t < m.indices.size(); t += 3)
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = m.indices[t + k], b = m.indices[t + (k + 1) % 3];
            uses[{std::min(a, b), std::max(a, b)}]++;
        }
    std::size_t bad = 0;
    for (const auto& [edge, n] : uses) {
        const auto& ua = m.uv[edge.first];
        const auto& ub = m.uv[edge.second];
        const bool onBorder = (ua[0] == ub[0] && (ua[0] == 0 || ua[0] == 1)) ||
                              (ua[1] == ub[1] && (ua[1] == 0 || ua[1] == 1));
        bad += n != (onBorder ? 1 : 2);
    }
    return bad;
}

// A bump: a Bezier patch over [0, 1]^2 whose four middle control points are raised.
Patch bump() {
    std::vector<HPoint> g;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            g.push_back(
                {i / 3.0, j / 3.0, (i == 1 || i == 2) && (j == 1 || j == 2) ? 1.0 : 0.0, 1});
    return Patch::make("bicubic", g, bezierBasis(), bezierBasis());
}

TEST(Tessellate, FlatPatchNeedsNoRefinement) {
    std::vector<HPoint> g;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) g.push_back({i / 3.0, j / 3.0, 0.5 * i / 3.0, 1});
    const Patch p = Patch::make("bicubic", g, bezierBasis(), bezierBasis());
    const TriangleMesh m = tessellate(surfaceOf(p), 1e-6);
    EXPECT_EQ(m.positions.size(), 25u);  // the initial 4 x 4 intervals
    EXPECT_EQ(m.indices.size(), 16u * 6);
    for (std::size_t i = 0; i < m.positions.size(); ++i) {
        EXPECT_NEAR(m.positions[i].z, 0.5 * m.positions[i].x, 1e-12);
        EXPECT_NEAR(m.positions[i].x, m.uv[i][0], 1e-7);
        EXPECT_TRUE(near(m.normals[i], normalize(Vec3{-0.5, 0, 1}), 1e-12));
    }
    // Counter-clockwise about the normal.
    const Vec3 a = m.positions[m.indices[0]], b = m.positions[m.indices[1]],
               c = m.positions[m.indices[2]];
    EXPECT_GT(dot(cross(b - a, c - a), m.normals[m.indices[0]]), 0);
}

TEST(Tessellate, CurvedPatchWithinTheToleranceAndFinerForLess) {
    const Patch p = bump();
    const ParametricSurface s = surfaceOf(p);
    std::size_t previous = 0;
    for (double tol : {1e-2, 1e-3, 1e-4}) {
        const TriangleMesh m = tessellate(s, tol);
        EXPECT_LE(deviation(m, s), tol) << tol;
        EXPECT_GT(m.indices.size(), previous);
        previous = m.indices.size();
    }
}

TEST(Tessellate, GridVerticesStayWithinTheirLimit) {
    // A tolerance far below what the limit allows: refinement stops before the grid passes it,
    // and what is left has no cracks.
    const Patch p = bump();
    TessellationLimits limits;
    limits.maxGridVertices = 1000;
    const TriangleMesh m = tessellate(surfaceOf(p), 1e-9, limits);
    EXPECT_LE(m.positions.size(), 1000u);
    EXPECT_GT(m.positions.size(), 250u);  // it did refine
    EXPECT_EQ(cracks(m), 0u);
}

// Every edge is shared by two triangles, except those on the border of the domain: the
// refinement leaves no T-junctions.
TEST(Tessellate, PatchMeshHasNoCracks) {
    std::vector<HPoint> pts;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 7; ++i)
            pts.push_back({i * 0.5, j * 0.5, (i == 3 && j == 2) ? 3.0 : 0.1 * i, 1});
    const PatchMesh mesh = PatchMesh::make("bicubic", 7, "nonperiodic", 5, "nonperiodic", pts,
                                           bSplineBasis(), bSplineBasis());
    const ParametricSurface s = surfaceOf(mesh);
    const TriangleMesh m = tessellate(s, 1e-3);
    EXPECT_LE(deviation(m, s), 1e-3);
    EXPECT_EQ(cracks(m), 0u);
}

// A periodic tube's mesh meets itself: the vertices at u = 0 and u = 1 coincide row by row.
TEST(Tessellate, PeriodicTubeSeamCloses) {
    std::vector<HPoint> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 6; ++i) {
            const double a = i * std::numbers::pi / 3;
            pts.push_back({std::cos(a), std::sin(a), 0.5 * j, 1});
        }
    const PatchMesh mesh = PatchMesh::make("bicubic", 6, "periodic", 4, "nonperiodic", pts,
                                           bSplineBasis(), bSplineBasis());
    const TriangleMesh m = tessellate(surfaceOf(mesh), 1e-3);
    std::map<float, Vec3> start, end;
    for (std::size_t i = 0; i < m.positions.size(); ++i) {
        if (m.uv[i][0] == 0) start[m.uv[i][1]] = m.positions[i];
        if (m.uv[i][0] == 1) end[m.uv[i][1]] = m.positions[i];
    }
    ASSERT_EQ(start.size(), end.size());
    ASSERT_GT(start.size(), 2u);
    for (const auto& [v, p] : start) EXPECT_TRUE(near(p, end.at(v), 1e-12)) << v;
    EXPECT_EQ(cracks(m), 0u);  // open only along the seam and the two ends
}

TEST(Tessellate, QuarterCylinderVerticesOnTheCircle) {
    const double w = std::sqrt(0.5);
    std::vector<HPoint> pw;
    for (double z : {0.0, 1.0})
        for (const auto& [x, y, ww] : {std::array<double, 3>{1, 0, 1}, {1, 1, w}, {0, 1, 1}})
            pw.push_back({x * ww, y * ww, z * ww, ww});
    const NuPatch p = NuPatch::make(3, 3, std::vector<float>{0, 0, 0, 1, 1, 1}, 0, 1, 2, 2,
                                    std::vector<float>{0, 0, 1, 1}, 0, 1, pw);
    const TriangleMesh m = tessellate(surfaceOf(p), 1e-4);
    for (const Vec3& q : m.positions) EXPECT_NEAR(std::hypot(q.x, q.y), 1, 1e-7);
    // Chords of a unit circle within 1e-4: each spans at most about 2 sqrt(2e-4) radians.
    for (std::size_t t = 0; t < m.indices.size() / 3; ++t)
        EXPECT_GT(std::hypot(centroid(m, t).x, centroid(m, t).y), 1 - 1e-4);
}

TEST(Tessellate, TrimmedSquareWithAHole) {
    // The unit square as a bilinear NuPatch, trimmed to [0.1, 0.9]^2 minus a disc of 0.2.
    const std::vector<HPoint> corners{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}};
    const NuPatch p = NuPatch::make(2, 2, std::vector<float>{0, 0, 1, 1}, 0, 1, 2, 2,
                                    std::vector<float>{0, 0, 1, 1}, 0, 1, corners);
    std::vector<int> ncurves{1, 1}, order{2, 3}, n{5, 9};
    std::vector<float> knot{0, 0, 1, 2, 3, 4, 4, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    std::vector<float> min{0, 0}, max{4, 4}, u, v, w;
    for (const auto& [x, y] : {std::array<float, 2>{0.1f, 0.1f},
                               {0.9f, 0.1f},
                               {0.9f, 0.9f},
                               {0.1f, 0.9f},
                               {0.1f, 0.1f}}) {
        u.push_back(x);
        v.push_back(y);
        w.push_back(1);
    }
    const float h = std::sqrt(0.5f);
    for (const auto& [x, y, ww] : {std::array<float, 3>{1, 0, 1},
                                   {1, -1, h},
                                   {0, -1, 1},
                                   {-1, -1, h},
                                   {-1, 0, 1},
                                   {-1, 1, h},
                                   {0, 1, 1},
                                   {1, 1, h},
                                   {1, 0, 1}}) {
        u.push_back((0.5f + 0.2f * x) * ww);
        v.push_back((0.5f + 0.2f * y) * ww);
        w.push_back(ww);
    }
    const TrimRegion trim = TrimRegion::make(ncurves, order, knot, min, max, n, u, v, w);
    const double tol = 1e-3;
    const TriangleMesh m = tessellate(surfaceOf(p, &trim), tol);
    ASSERT_FALSE(m.indices.empty());
    for (std::size_t t = 0; t < m.indices.size() / 3; ++t) {
        const auto c = centroidUV(m, t);
        EXPECT_TRUE(trim.kept(c[0], c[1])) << c[0] << ", " << c[1];
    }
    // Open edges lie only along the trim's loops (where triangles were dropped), never inside
    // the ring: the pieces of split cells meet each other and their neighbours.
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    for (std::size_t t = 0; t < m.indices.size(); t += 3)
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = m.indices[t + k], b = m.indices[t + (k + 1) % 3];
            uses[{std::min(a, b), std::max(a, b)}]++;
        }
    for (const auto& [edge, count] : uses) {
        EXPECT_LE(count, 2);
        if (count != 1) continue;
        const double mu = 0.5 * (m.uv[edge.first][0] + m.uv[edge.second][0]);
        const double mv = 0.5 * (m.uv[edge.first][1] + m.uv[edge.second][1]);
        const double toLoop =
            std::min({std::abs(std::hypot(mu - 0.5, mv - 0.5) - 0.2), std::abs(mu - 0.1),
                      std::abs(mu - 0.9), std::abs(mv - 0.1), std::abs(mv - 0.9)});
        EXPECT_LT(toLoop, 2 * tol) << mu << ", " << mv;
    }
    // The ring's area, to within pieces a few tolerances across along the trim's edges.
    const double ring = 0.64 - std::numbers::pi * 0.04;
    EXPECT_NEAR(area(m), ring, (3.2 + 2 * std::numbers::pi * 0.2) * 4 * tol);
}

}  // namespace
}  // namespace rgl
