#include "geometry/surfaces/subdivision_limit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace rgl {
namespace {

// A Catmull-Clark mesh of quads from its points and faces; boundary marks an open mesh, as
// the decoder would.
SubdivisionMeshData quads(std::initializer_list<double> xyz, std::initializer_list<std::uint32_t> faces) {
    SubdivisionMeshData m;
    for (double c : xyz) m.points.xyz.push_back(float(c));
    m.points.count = std::uint32_t(xyz.size() / 3);
    m.points.xyz.push_back(0);
    m.faceVertices = faces;
    m.faceSizes.assign(faces.size() / 4, 4);
    return m;
}

// The cube cage of side 2, faces wound outwards.
SubdivisionMeshData cube() {
    return quads({-1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1},
                 {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5});
}

Vec3 point(const VertexLimits& l, std::uint32_t v) { return l.points.at(v); }
Vec3 normal(const VertexLimits& l, std::uint32_t v) {
    return {l.normals[3 * v], l.normals[3 * v + 1], l.normals[3 * v + 2]};
}

TEST(SubdivisionLimit, CubeCornersOfValenceThree) {
    // (n^2 v + 4 sum(edge neighbours) + sum(far corners)) / (n (n + 5)) = v / 2, and the limit
    // normal points out along the diagonal by symmetry.
    const SubdivisionMeshData m = cube();
    const auto limits = vertexLimits(m);
    ASSERT_TRUE(limits);
    for (std::uint32_t v = 0; v < 8; ++v) {
        const Vec3 corner = m.points.at(v);
        const Vec3 p = point(*limits, v), n = normal(*limits, v);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(p[a], corner[a] / 2, 1e-6) << v;
            EXPECT_NEAR(n[a], corner[a] / std::sqrt(3.0), 1e-6) << v;
        }
    }
}

TEST(SubdivisionLimit, RegularVertexIsTheBicubicBSplineAtItsKnot) {
    // A torus grid of 6 x 5 quads: every vertex has valence 4, where the limit is the uniform
    // bicubic B-spline, weights (1 4 1)^T (1 4 1) / 36 over the 3 x 3 neighbourhood, and the
    // normal is that of its tangents (-1 0 1) x (1 4 1) / 12 and the transpose.
    const int cols = 6, rows = 5;
    std::vector<double> xyz;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            const double u = 2 * std::numbers::pi * i / cols, v = 2 * std::numbers::pi * j / rows;
            // Uneven, so that no symmetry hides a wrong weight.
            const double r = 2 + (0.7 + 0.05 * i) * std::cos(v);
            xyz.insert(xyz.end(), {r * std::cos(u), r * std::sin(u), 0.8 * std::sin(v) + 0.03 * j * i});
        }
    SubdivisionMeshData m;
    for (double c : xyz) m.points.xyz.push_back(float(c));
    m.points.count = cols * rows;
    m.points.xyz.push_back(0);
    auto id = [&](int i, int j) { return std::uint32_t(((j + rows) % rows) * cols + (i + cols) % cols); };
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i)
            m.faceVertices.insert(m.faceVertices.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
    m.faceSizes.assign(cols * rows, 4);
    const auto limits = vertexLimits(m);
    ASSERT_TRUE(limits);
    const double w[3] = {1, 4, 1}, d[3] = {-1, 0, 1};
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            Vec3 p{}, du{}, dv{};
            for (int b = -1; b <= 1; ++b)
                for (int a = -1; a <= 1; ++a) {
                    const Vec3 q = m.points.at(id(i + a, j + b));
                    p = p + q * (w[a + 1] * w[b + 1] / 36);
                    du = du + q * (d[a + 1] * w[b + 1]);
                    dv = dv + q * (w[a + 1] * d[b + 1]);
                }
            const Vec3 expected = cross(du, dv) * (1 / std::sqrt(dot(cross(du, dv), cross(du, dv))));
            const Vec3 got = point(*limits, id(i, j)), n = normal(*limits, id(i, j));
            for (int a = 0; a < 3; ++a) {
                EXPECT_NEAR(got[a], p[a], 1e-5) << i << " " << j;
                EXPECT_NEAR(n[a], expected[a], 1e-5) << i << " " << j;
            }
        }
}

TEST(SubdivisionLimit, OtherMeshesAreLeftToTheFullSurface) {
    struct Case {
        const char* what;
        SubdivisionMeshData mesh;
    };
    Case cases[] = {{"boundary", quads({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 3})},
                    {"hole", cube()},
                    {"crease", cube()},
                    {"corner", cube()},
                    {"a triangle", cube()},
                    {"open, unmarked", cube()},
                    {"two fans at a vertex", cube()}};
    cases[0].mesh.boundary = true;
    cases[1].mesh.holes = {2};
    cases[2].mesh.creaseEdges = {0, 1};
    cases[2].mesh.creaseWeights = {2};
    cases[3].mesh.cornerVertices = {0};
    cases[3].mesh.cornerWeights = {INFINITY};
    cases[4].mesh.faceSizes = {3, 5, 4, 4, 4, 4};
    // A face missing though nothing says so: the walk around its vertices finds no way on.
    cases[5].mesh.faceVertices.resize(20);
    cases[5].mesh.faceSizes.resize(5);
    {
        // Two cubes touching at one vertex: the second is the first moved by (2, 2, 2), its
        // vertex 0 being the first's vertex 7.
        SubdivisionMeshData& m = cases[6].mesh;
        const std::vector<std::uint32_t> faces = m.faceVertices;
        for (std::uint32_t v = 1; v < 8; ++v)
            for (int a = 0; a < 3; ++a) m.points.xyz.insert(m.points.xyz.end() - 1, m.points.at(v)[a] + 2);
        m.points.count = 15;
        for (std::uint32_t f : faces) m.faceVertices.push_back(f == 0 ? 7 : f + 7);
        m.faceSizes.assign(12, 4);
    }
    for (const Case& c : cases) EXPECT_FALSE(vertexLimits(c.mesh)) << c.what;
    EXPECT_TRUE(vertexLimits(cube()));
}

}  // namespace
}  // namespace rgl
