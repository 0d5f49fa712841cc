// Polygons with concave outlines, holes, straight runs and repeated points cut into triangles:
// the triangles cover exactly the polygon, none lies outside it or in a hole, and all face the
// way its outline does.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/triangulate.h"

namespace rgl {
namespace {

// A closed loop in the plane; the last point joins back to the first.
struct Loop2 {
    std::vector<std::pair<double, double>> points;
};

// Shoelace sum: it is positive for counter-clockwise loops, so the 4 x 4 square gives 16 and its
// clockwise copy gives -16.
double loopArea(const Loop2& l) {
    double a = 0;
    // j trails i and starts at the last point, so the closing edge from the last point to the
    // first is included.
    for (std::size_t i = 0, j = l.points.size() - 1; i < l.points.size(); j = i++)
        a += l.points[j].first * l.points[i].second - l.points[i].first * l.points[j].second;
    return a / 2;
}

// Even-odd over all loops: inside the outline and in no hole.
bool insidePolygon(const std::vector<Loop2>& loops, double x, double y) {
    bool inside = false;
    for (const Loop2& l : loops)
        for (std::size_t i = 0, j = l.points.size() - 1; i < l.points.size(); j = i++) {
            const auto [xi, yi] = l.points[i];
            const auto [xj, yj] = l.points[j];
            // The ray runs toward +x; the strict (yi > y) != (yj > y) test skips horizontal edges,
            // so the division never has a zero denominator. A point in a hole crosses both the
            // outline and the hole, which toggles it back to outside.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
        }
    return inside;
}

struct Case {
    const char* what;
    std::vector<Loop2> loops;  // in the z = 0 plane
};

TEST(Triangulate, CoversThePolygonExactly) {
    const Loop2 square{{{0, 0}, {4, 0}, {4, 4}, {0, 4}}};
    const Loop2 squareClockwise{{{0, 0}, {0, 4}, {4, 4}, {4, 0}}};
    const Loop2 hole{{{1, 1}, {2, 1}, {2, 2}, {1, 2}}};
    const Loop2 holeReversed{{{1, 1}, {1, 2}, {2, 2}, {2, 1}}};
    const Loop2 secondHole{{{2.5, 2.5}, {3.5, 2.5}, {3.5, 3.5}, {2.5, 3.5}}};
    const Loop2 ell{{{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}}};
    const Loop2 notched{{{0, 0}, {4, 0}, {4, 3}, {2.5, 3}, {2, 1}, {1.5, 3}, {0, 3}}};
    const Loop2 straight{{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 1.5}}};
    const Loop2 repeated{{{0, 0}, {0, 0}, {3, 0}, {3, 3}, {3, 3}, {0, 3}, {0, 0}}};
    const Loop2 star{{{0, 3}, {1, 1}, {3, 0}, {1, -1}, {0, -3}, {-1, -1}, {-3, 0}, {-1, 1}}};
    const Case cases[] = {
        {"convex square", {square}},
        {"clockwise square", {squareClockwise}},
        {"L shape", {ell}},
        {"notched (concave) outline", {notched}},
        {"straight runs", {straight}},
        {"repeated points", {repeated}},
        {"square with a hole", {square, hole}},
        {"hole wound the other way", {square, holeReversed}},
        {"two holes", {square, hole, secondHole}},
        {"star", {star}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Vec3> points;
        std::vector<std::uint32_t> sizes;
        for (const Loop2& l : c.loops) {
            sizes.push_back(std::uint32_t(l.points.size()));
            for (auto [x, y] : l.points) points.push_back({x, y, 0});
        }
        std::vector<std::uint32_t> tris;
        ASSERT_TRUE(triangulate(points, sizes, tris));
        ASSERT_EQ(tris.size() % 3, 0u);
        // The first loop is the outline, and every triangle must wind the way it does, whichever
        // direction that is.
        const double outlineSign = loopArea(c.loops[0]) > 0 ? 1 : -1;
        double expected = std::abs(loopArea(c.loops[0]));
        // Hole areas are subtracted as absolute values, so holes wound either way count the same,
        // for example 16 - 1 - 1 = 14 for two holes.
        for (std::size_t k = 1; k < c.loops.size(); ++k) expected -= std::abs(loopArea(c.loops[k]));
        double area = 0;
        for (std::size_t i = 0; i < tris.size(); i += 3) {
            const Vec3 a = points[tris[i]], b = points[tris[i + 1]], d = points[tris[i + 2]];
            // In the z = 0 plane, half the z component of the cross product is the triangle's
            // signed area.
            const double signedArea = cross(b - a, d - a).z / 2;
            EXPECT_GT(signedArea * outlineSign, 0) << "triangle " << i / 3 << " is flipped";
            area += std::abs(signedArea);
            const Vec3 centroid = (a + b + d) / 3;
            // The centroid test catches triangles that bridge a hole or a concave notch; together
            // with the total-area check, it also rules out overlaps and gaps.
            EXPECT_TRUE(insidePolygon(c.loops, centroid.x, centroid.y))
                << "triangle " << i / 3 << " lies outside, at " << centroid.x << " " << centroid.y;
        }
        EXPECT_NEAR(area, expected, 1e-9);
    }
}

TEST(Triangulate, TiltedPlaneKeepsTheOutlinesFacing) {
    // A square with a hole in the plane x + y + z = 0 seen from (1, 1, 1): every triangle's
    // normal points the way the outline's Newell normal does.
    const Vec3 u = normalize(Vec3{1, -1, 0}), v = normalize(cross(Vec3{1, 1, 1}, u));
    auto at = [&](double x, double y) { return u * x + v * y; };
    const std::vector<Vec3> points = {at(0, 0), at(4, 0), at(4, 4), at(0, 4),
                                      at(1, 1), at(2, 1), at(2, 2), at(1, 2)};
    const std::vector<std::uint32_t> sizes = {4, 4};
    std::vector<std::uint32_t> tris;
    ASSERT_TRUE(triangulate(points, sizes, tris));
    double area = 0;
    for (std::size_t i = 0; i < tris.size(); i += 3) {
        const Vec3 n = cross(points[tris[i + 1]] - points[tris[i]], points[tris[i + 2]] - points[tris[i]]);
        // Each triangle's normal must point toward the side from which the counter-clockwise
        // outline is seen, along (1, 1, 1).
        EXPECT_GT(dot(n, Vec3{1, 1, 1}), 0);
        area += length(n) / 2;
    }
    EXPECT_NEAR(area, 15, 1e-9);
}

TEST(Triangulate, RefusesWhatBoundsNoArea) {
    const std::vector<Vec3> line = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    const std::vector<Vec3> same = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    std::vector<std::uint32_t> tris;
    const std::vector<std::uint32_t> four = {4}, three = {3}, two = {2};
    // Collinear points, coincident points and a two-point loop all bound zero area, and each must
    // be refused.
    EXPECT_FALSE(triangulate(line, four, tris));
    EXPECT_FALSE(triangulate(same, three, tris));
    EXPECT_FALSE(triangulate(line, two, tris));
    // None of the refusals writes any triangles into tris.
    EXPECT_TRUE(tris.empty());
}

}  // namespace
}  // namespace rgl
