// Patch requests read into the scene: faults are errors at the request's line and drop it (the
// rest of the frame stays); a good patch becomes a mesh whose variables follow their classes,
// and the bases and trim loops are attributes that blocks save and restore.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "scene_test_util.h"

namespace rgl {
namespace {

const std::string kQuad = "\"P\" [0 0 0 1 0 0 0 1 0 1 1 0]";  // bilinear corners
// n numbers in brackets.
std::string numbers(int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += std::to_string(i % 7) + " ";
    return s + "]";
}
const std::string kNuKnots = "2 2 [0 0 1 1] 0 1 2 2 [0 0 1 1] 0 1 ";

const PolygonMeshData& meshOf(const Loaded& l, std::size_t i = 0) {
    return *std::get<PolygonMesh>(l.scenes[0].shapeOf(i)).data;
}

struct FaultCase {
    std::string request;  // on line 2, after which a sphere follows on line 3
    const char* fragment;
};

TEST(PatchDecoding, FaultsAreErrorsAndDropTheRequestOnly) {
    const FaultCase cases[] = {
        {"Basis \"bezier\" 3 \"nurbs\" 1", "Basis: v: unknown basis \"nurbs\""},
        {"Basis \"bezier\" 0 \"bezier\" 3", "Basis: u: a basis step must be at least 1, found 0"},
        {"Basis [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1] -2 \"bezier\" 3",
         "a basis step must be at least 1, found -2"},
        {"Patch \"trilinear\" " + kQuad, "unknown patch type \"trilinear\""},
        {"Patch \"bicubic\" " + kQuad, "a bicubic patch needs 16 control points, found 4"},
        {"Patch \"bilinear\" \"Cs\" [1 0 0]", "the control points \"P\", \"Pw\" or \"Pz\" are missing"},
        {"Patch \"bilinear\" " + kQuad + " \"varying color Cs\" [1 0 0 0 1 0]",
         "\"Cs\" (varying color) needs 12 values here, found 6"},
        {"Patch \"bilinear\" " + kQuad + " \"uniform float s\" [1 2]",
         "\"s\" (uniform float) needs 1 values here, found 2"},
        {"Patch \"bilinear\" \"Pw\" [0 0 0 1 1 0 0 1 0 1 0 0 1 1 0 1]",
         "control point 2 has a weight that is not positive"},
        {"PatchMesh \"bicubic\" 5 \"nonperiodic\" 4 \"nonperiodic\" \"P\" " +
             numbers(60),
         "a nonperiodic bicubic mesh needs 4 + k * 3 points in u"},
        {"PatchMesh \"bilinear\" 2 \"sometimes\" 2 \"nonperiodic\" " + kQuad,
         "unknown u wrap mode \"sometimes\""},
        {"PatchMesh \"bilinear\" 3 \"nonperiodic\" 2 \"nonperiodic\" " + kQuad,
         "the mesh needs nu * nv = 6 control points, found 4"},
        {"Basis \"b-spline\" 1 \"b-spline\" 1\nPatchMesh \"bicubic\" 4 \"periodic\" 4 "
         "\"nonperiodic\" \"Pz\" [0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0]",
         "a height field (\"Pz\") cannot be periodic"},
        {"PatchMesh \"bilinear\" 3 \"nonperiodic\" 2 \"nonperiodic\" \"P\" [0 0 0 1 0 0 2 0 0 0 1 "
         "0 1 1 0 2 1 0] \"uniform color Cs\" [1 0 0]",
         "\"Cs\" (uniform color) needs 6 values here, found 3"},
        {"NuPatch 2 2 [0 1 0 1] 0 1 2 2 [0 0 1 1] 0 1 " + kQuad,
         "u: the knots must not decrease, but knot 2"},
        {"NuPatch 2 2 [0 0 1] 0 1 2 2 [0 0 1 1] 0 1 " + kQuad,
         "u: 2 control points of order 2 need 4 knots, found 3"},
        {"NuPatch 2 2 [0 0 1 1] 0 1 2 0 [0 0] 0 1 " + kQuad, "v: the order must be from 1 to 32"},
        {"NuPatch 2 2 [0 0 1 1] 1 0 2 2 [0 0 1 1] 0 1 " + kQuad,
         "the parameter range is empty: umin 1.000000 > umax 0.000000"},
        {"NuPatch 2 2 [0 0 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"Pz\" [0 0 0 0]",
         "the control points \"P\" or \"Pw\" are missing"},
        {"NuPatch " + kNuKnots + kQuad + " \"varying float t\" [0 1 2]",
         "\"t\" (varying float) needs 4 values here, found 3"},
        {"TrimCurve [2] [2] [0 0 1 1] [0] [1] [2] [0 1] [0 1] [1 1]",
         "TrimCurve: order (one per curve) needs 2 values, found 1"},
        {"TrimCurve [1] [2] [0 0 1] [0] [1] [2] [0 1] [0 1] [1 1]",
         "knot (n + order per curve) needs 4 values, found 3"},
        {"TrimCurve [1] [2] [0 0 1 1] [0] [1] [2] [0 1] [0 1] [1 0]",
         "trim control point 1 needs finite u, v and a positive weight w"},
        {"Attribute \"trimcurve\" \"sense\" \"sideways\"", "unknown sense \"sideways\""},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.request);
        // The request's last line is the one reported.
        const int line = 2 + int(std::count(c.request.begin(), c.request.end(), '\n'));
        const Loaded l = load("WorldBegin\n" + c.request + "\nSphere 1 -1 1 360\nWorldEnd\n");
        ASSERT_EQ(l.errors, 1u) << l.dump();
        const Message* m = l.find(c.fragment);
        ASSERT_NE(m, nullptr) << l.dump();
        EXPECT_EQ(m->severity, Severity::Error);
        EXPECT_EQ(m->line, line);
        ASSERT_EQ(l.scenes.size(), 1u);
        ASSERT_EQ(l.scenes[0].primitives.size(), 1u);  // the sphere
        EXPECT_TRUE(std::holds_alternative<Sphere>(l.scenes[0].shapeOf(0)));
    }
}

// The value of variable name at every vertex, with the vertex's position.
template <class Check>
void eachVertex(const PolygonMeshData& mesh, const std::string& name, Check&& check) {
    const MeshVariable* var = nullptr;
    for (const MeshVariable& v : mesh.variables.all)
        if (v.name == name) var = &v;
    ASSERT_NE(var, nullptr) << name;
    ASSERT_EQ(var->cls, VariableClass::Vertex);
    for (std::uint32_t i = 0; i < mesh.points.count; ++i)
        check(mesh.points.at(i), &var->values[std::size_t(i) * var->width]);
}

TEST(PatchDecoding, VariablesFollowTheirClass) {
    // A flat bilinear mesh of 2 x 1 patches over x in [0, 2], y in [0, 1]: varying values are
    // bilinear over each patch's corners, vertex ones follow the surface (linear here), uniform
    // ones are one per patch.
    const Loaded l = load(
        "WorldBegin\nPatchMesh \"bilinear\" 3 \"nonperiodic\" 2 \"nonperiodic\" \"P\" [0 0 0 1 0 "
        "0 2 0 0 0 1 0 1 1 0 2 1 0]\n\"varying float a\" [0 1 0 1 2 1] \"vertex float b\" [0 1 2 0 "
        "1 2] \"uniform float c\" [5 7] \"constant float d\" [3]\nWorldEnd\n");
    ASSERT_EQ(l.errors, 0u) << l.dump();
    const PolygonMeshData& mesh = meshOf(l);
    ASSERT_GT(mesh.triangles.size(), 0u);
    eachVertex(mesh, "a", [](Vec3 p, const float* a) {
        // a is x in the first patch and 2 - x in the second, plus y.
        const double want = (p.x <= 1 ? p.x : 2 - p.x) + p.y;
        EXPECT_NEAR(a[0], want, 1e-5) << p.x << " " << p.y;
    });
    eachVertex(mesh, "b", [](Vec3 p, const float* b) { EXPECT_NEAR(b[0], p.x, 1e-5); });
    for (std::size_t t = 0; t < mesh.triangleFace.size(); ++t) {
        double x = 0;
        for (int k = 0; k < 3; ++k) x += mesh.points.at(mesh.triangles[3 * t + k]).x / 3;
        EXPECT_EQ(mesh.triangleFace[t], x < 1 ? 0u : 1u);
    }
    // The surface's own normal and its parameters reach shading when none are given.
    eachVertex(mesh, "N", [](Vec3, const float* n) {
        EXPECT_NEAR(n[2], 1, 1e-6);  // dP/du x dP/dv = +z
    });
    eachVertex(mesh, "st", [](Vec3 p, const float* st) {
        EXPECT_NEAR(st[0], p.x / 2, 1e-5);
        EXPECT_NEAR(st[1], p.y, 1e-5);
    });
    ASSERT_GE(mesh.variables.n, 0);
    ASSERT_GE(mesh.variables.st, 0);
}

TEST(PatchDecoding, VertexValuesFollowTheRationalBasis) {
    // A rational quadratic arc (a quarter circle) extruded along z: a vertex value given as the
    // control points' own x follows the surface exactly, weights included.
    const double w = std::sqrt(0.5);
    const std::string pw = "\"Pw\" [1 0 0 1  " + std::to_string(w) + " " + std::to_string(w) +
                           " 0 " + std::to_string(w) + "  0 1 0 1  1 0 1 1  " +
                           std::to_string(w) + " " + std::to_string(w) + " " + std::to_string(w) +
                           " " + std::to_string(w) + "  0 1 1 1]";
    const Loaded l = load("WorldBegin\nNuPatch 3 3 [0 0 0 1 1 1] 0 1 2 2 [0 0 1 1] 0 1 " + pw +
                          " \"vertex float x\" [1 1 0 1 1 0]\nWorldEnd\n");
    ASSERT_EQ(l.errors, 0u) << l.dump();
    eachVertex(meshOf(l), "x", [](Vec3 p, const float* x) {
        EXPECT_NEAR(std::hypot(p.x, p.y), 1, 1e-6);  // on the circle
        EXPECT_NEAR(x[0], p.x, 1e-5);
    });
}

TEST(PatchDecoding, BasesAndTrimsAreAttributes) {
    // A B-spline mesh of 8 x 4 points is 5 patches wide; under the default Bezier basis the same
    // points do not fit, and after AttributeEnd the basis is Bezier again.
    std::string points = "\"P\" [";
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 8; ++i) points += std::to_string(i) + " " + std::to_string(j) + " 0 ";
    points += "]";
    const std::string mesh = "PatchMesh \"bicubic\" 8 \"nonperiodic\" 4 \"nonperiodic\" " + points;
    const Loaded l = load("WorldBegin\nAttributeBegin\nBasis \"b-spline\" 1 \"b-spline\" 1\n" +
                          mesh + "\nAttributeEnd\n" + mesh + "\nWorldEnd\n");
    ASSERT_EQ(l.errors, 1u) << l.dump();
    EXPECT_EQ(l.find("needs 4 + k * 3 points in u")->line, 6);
    ASSERT_EQ(l.scenes[0].primitives.size(), 1u);
    // The uniform B-spline of an even grid is the grid's inner part: x in [1, 6], y in [1, 2].
    const Bounds3 b = meshOf(l).points.bounds();
    EXPECT_NEAR(b.lo.x, 1, 1e-6);
    EXPECT_NEAR(b.hi.x, 6, 1e-6);
    EXPECT_NEAR(b.lo.y, 1, 1e-6);
    EXPECT_NEAR(b.hi.y, 2, 1e-6);

    // A trim inside a block cuts the NuPatch there only; an empty TrimCurve clears it.
    const std::string nu = "NuPatch " + kNuKnots + kQuad + "\n";
    const std::string hole =
        "TrimCurve [1 1] [2 2] [0 0 1 2 3 4 4  0 0 1 2 3 4 4] [0 0] [4 4] [5 5] "
        "[0 1 1 0 0  .25 .25 .75 .75 .25] [0 0 1 1 0  .25 .75 .75 .25 .25] [1 1 1 1 1  1 1 1 1 1]\n";
    const Loaded t = load("WorldBegin\nAttributeBegin\n" + hole + nu + "AttributeEnd\n" + nu +
                          hole + "TrimCurve [] [] [] [] [] [] [] [] []\n" + nu + "WorldEnd\n");
    ASSERT_EQ(t.errors, 0u) << t.dump();
    ASSERT_EQ(t.scenes[0].primitives.size(), 3u);
    auto area = [&](std::size_t i) {
        const PolygonMeshData& m = meshOf(t, i);
        double a = 0;
        for (std::size_t k = 0; k < m.triangles.size(); k += 3) {
            const Vec3 p0 = m.points.at(m.triangles[k]);
            a += cross(m.points.at(m.triangles[k + 1]) - p0, m.points.at(m.triangles[k + 2]) - p0).z / 2;
        }
        return a;
    };
    EXPECT_NEAR(area(0), 0.75, 1e-6);  // the unit square less the square hole
    EXPECT_NEAR(area(1), 1, 1e-6);
    EXPECT_NEAR(area(2), 1, 1e-6);
}

TEST(PatchDecoding, SurfacesClosedByTheirSeamsAreClosedInSolids) {
    // A tube periodic around and open at its ends does not close a volume; a torus periodic
    // both ways does, once the seams' repeated vertices are taken as one.
    std::string tube = "PatchMesh \"bilinear\" 4 \"periodic\" 2 \"nonperiodic\" \"P\" [";
    std::string torus = "PatchMesh \"bilinear\" 4 \"periodic\" 4 \"periodic\" \"P\" [";
    const double c[4] = {1, 0, -1, 0}, s[4] = {0, 1, 0, -1};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i)
            tube += std::to_string(c[i]) + " " + std::to_string(s[i]) + " " + std::to_string(j) + " ";
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double r = 2 + 0.5 * c[j];
            torus += std::to_string(r * c[i]) + " " + std::to_string(r * s[i]) + " " +
                     std::to_string(0.5 * s[j]) + " ";
        }
    for (const auto& [mesh, closed] : {std::pair{tube + "]", false}, std::pair{torus + "]", true}}) {
        SCOPED_TRACE(mesh);
        const Loaded l =
            load("WorldBegin\nSolidBegin \"primitive\"\n" + mesh + "\nSolidEnd\nWorldEnd\n");
        EXPECT_EQ(l.errors, 0u) << l.dump();
        ASSERT_EQ(l.scenes[0].primitives.size(), 1u);
        EXPECT_EQ(meshOf(l).closed, closed);
        EXPECT_EQ(l.find("does not close a volume") != nullptr, !closed) << l.dump();
    }
}

TEST(PatchDecoding, ATrimThatLeavesNothingIsWarnedOf) {
    // One loop around a square outside the patch's domain: its inside is kept, and holds none
    // of the patch.
    const Loaded l = load(
        "WorldBegin\nTrimCurve [1] [2] [0 0 1 2 3 4 4] [0] [4] [5] [2 3 3 2 2] [2 2 3 3 2] "
        "[1 1 1 1 1]\nNuPatch " +
        kNuKnots + kQuad + "\nWorldEnd\n");
    EXPECT_EQ(l.errors, 0u) << l.dump();
    EXPECT_NE(l.find("NuPatch: the trim curves leave nothing of it"), nullptr) << l.dump();
    EXPECT_TRUE(l.scenes[0].primitives.empty());
}

}  // namespace
}  // namespace rgl
