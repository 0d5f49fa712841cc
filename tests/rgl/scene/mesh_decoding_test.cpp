// Mesh requests read into the scene: faults are errors at the request's line and drop it (the
// rest of the frame stays), and a good mesh keeps its triangles, faces and variables.
#include <gtest/gtest.h>

#include <string>

#include "scene_test_util.h"

namespace rgl {
namespace {

// Three points give nine coordinates, so only indices 0 to 2 are valid; the first fault case's
// index 3 falls outside.
const std::string kTriangle = "\"P\" [0 0 0 1 0 0 0 1 0]";
// Four points, the corners of a unit square at z = 0, used by the subdivision cases with indices 0
// to 3.
const std::string kQuad = "\"P\" [0 0 0 1 0 0 1 1 0 0 1 0]";

struct FaultCase {
    std::string request;  // on line 2, after which a sphere follows on line 3
    // Looked up as a substring of some message, so the reported text may be longer.
    const char* fragment;
};

TEST(MeshDecoding, FaultsAreErrorsAndDropTheRequestOnly) {
    // Worked counts: [3 3] asks for 6 indices, but 3 are given. One face of uniform color needs 3
    // values, not 6. Three points need 3 varying values and three corners need 3 facevarying
    // values. One tag needs 2 nargs entries, so [2] is short. Nargs [2 1] asks for 2 integers and
    // 1 float, but [0 1] [] gives 2 and 0. With one face, the hole's face 1 is out of range.
    const FaultCase cases[] = {
        {"PointsPolygons [3] [0 1 3] " + kTriangle, "vertex index 3 (entry 2) is outside the 3 points"},
        {"PointsPolygons [3] [0 -1 2] " + kTriangle, "vertex index -1"},
        {"PointsPolygons [2] [0 1] " + kTriangle, "polygon 0 has 2 vertices; at least 3"},
        {"PointsPolygons [3 3] [0 1 2] " + kTriangle,
         "have 6 vertices in all, but \"vertices\" holds 3"},
        {"PointsPolygons [3] [0 1 2]", "the vertices \"P\" are missing"},
        // ASCII numbers cannot be infinite (binary ones can, and meet the mesh's own check).
        {"PointsPolygons [3] [0 1 2] \"P\" [0 0 0 1 0 0 0 1e39 0]", "out of range for a float"},
        {"PointsPolygons [3] [0 1 2] " + kTriangle + " \"uniform color Cs\" [1 0 0 0 1 0]",
         "\"Cs\" (uniform color) needs 3 values here, found 6"},
        {"PointsPolygons [3] [0 1 2] " + kTriangle + " \"varying float s\" [0 1]",
         "\"s\" (varying float) needs 3 values here, found 2"},
        {"PointsPolygons [3] [0 1 2] " + kTriangle + " \"facevarying float t\" [0 1 2 3]",
         "\"t\" (facevarying float) needs 3 values here, found 4"},
        {"GeneralPolygon [3 2] \"P\" [0 0 0 1 0 0 0 1 0 .2 .2 0 .3 .2 0]",
         "loop 1 has 2 vertices"},
        {"GeneralPolygon [4] " + kTriangle, "the loops have 4 vertices in all, but \"P\" holds 3"},
        {"PointsGeneralPolygons [2] [3] [0 1 2] " + kTriangle,
         "\"nloops\" counts 2 loops, but \"nvertices\" has 1"},
        {"PointsGeneralPolygons [0] [3] [0 1 2] " + kTriangle, "polygon 0 has 0 loops"},
        {"SubdivisionMesh \"loop\" [3] [0 1 2] " + kTriangle, "unknown scheme \"loop\""},
        {"SubdivisionMesh \"catmull-clark\" [4] [0 1 2 4] " + kQuad, "vertex index 4"},
        {"SubdivisionMesh \"catmull-clark\" [4] [0 1 2 3] [\"crease\"] [2] [0 1] [5] " + kQuad,
         "\"nargs\" needs 2 entries per tag (2), found 1"},
        {"SubdivisionMesh \"catmull-clark\" [4] [0 1 2 3] [\"crease\"] [2 1] [0 1] [] " + kQuad,
         "the tags take 2 integer and 1 float arguments, but 2 and 0 are given"},
        {"SubdivisionMesh \"catmull-clark\" [4] [0 1 2 3] [\"crease\"] [2 1] [0 2] [5] " + kQuad,
         "vertices 0 and 2 are not joined by an edge"},
        {"SubdivisionMesh \"catmull-clark\" [4] [0 1 2 3] [\"crease\"] [1 1] [0] [5] " + kQuad,
         "tag \"crease\" takes 2 or more vertex indices and 1 float"},
        {"SubdivisionMesh \"catmull-clark\" [4] [0 1 2 3] [\"corner\"] [2 3] [0 1] [1 2 3] " + kQuad,
         "tag \"corner\" takes vertex indices and 1 float or one per vertex"},
        {"SubdivisionMesh \"catmull-clark\" [4] [0 1 2 3] [\"hole\"] [1 0] [1] [] " + kQuad,
         "tag \"hole\": face 1 is outside 0 to 1 - 1"},
        {"SubdivisionMesh \"catmull-clark\" [4] [0 1 2 3] [\"interpolateboundary\"] [0 1] [] [1] " +
             kQuad,
         "tag \"interpolateboundary\" takes no arguments"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.request);
        const Loaded l = load("WorldBegin\n" + c.request + "\nSphere 1 -1 1 360\nWorldEnd\n");
        // Exactly one error: the fault is reported once, and the sphere after it adds none.
        ASSERT_EQ(l.errors, 1u) << l.dump();
        const Message* m = l.find(c.fragment);
        ASSERT_NE(m, nullptr) << l.dump();
        EXPECT_EQ(m->severity, Severity::Error);
        EXPECT_EQ(m->line, 2);
        // The sphere survives, showing that only the faulty request is dropped, not the frame.
        ASSERT_EQ(l.scenes.size(), 1u);
        ASSERT_EQ(l.scenes[0].primitives.size(), 1u);  // the sphere
        EXPECT_TRUE(std::holds_alternative<Sphere>(l.scenes[0].shapeOf(0)));
    }
}

// A mesh with zero polygons is only a warning; the request adds no primitive.
TEST(MeshDecoding, EmptyMeshesAreWarnedOf) {
    for (const std::string& request :
         {"PointsPolygons [] [] " + kTriangle, "PointsGeneralPolygons [] [] [] " + kTriangle}) {
        SCOPED_TRACE(request);
        const Loaded l = load("WorldBegin\n" + request + "\nWorldEnd\n");
        EXPECT_EQ(l.errors, 0u) << l.dump();
        EXPECT_NE(l.find("no polygons; nothing is drawn"), nullptr) << l.dump();
        EXPECT_TRUE(l.scenes[0].primitives.empty());
    }
}

// The unknown tag has nargs [0 0], so it takes no arguments. The tag is skipped with a warning and
// the mesh is still kept as one primitive.
TEST(MeshDecoding, UnknownTagsAreIgnoredWithAWarning) {
    const Loaded l = load("WorldBegin\nSubdivisionMesh \"catmull-clark\" [4] [0 1 2 3] "
                          "[\"stitch\"] [0 0] [] [] " +
                          kQuad + "\nWorldEnd\n");
    EXPECT_EQ(l.errors, 0u) << l.dump();
    ASSERT_NE(l.find("unknown tag \"stitch\"; it is ignored"), nullptr) << l.dump();
    ASSERT_EQ(l.scenes[0].primitives.size(), 1u);
}

// Triangle count: the triangle gives 1 and the quad gives 2. The 4-point outer square plus the
// 4-point hole form an 8-vertex ring, which takes 8 triangles, for 11 in all.
TEST(MeshDecoding, PolygonsBecomeTrianglesOfTheirFaces) {
    // A triangle, a quad and a square with a square hole, sharing nothing: 1 + 2 + 8 triangles.
    const Loaded l = load(
        "WorldBegin\nPointsGeneralPolygons [1 1 2] [3 4 4 4] [0 1 2  3 4 5 6  7 8 9 10  11 12 13 "
        "14]\n\"P\" [0 0 0 1 0 0 0 1 0  2 0 0 3 0 0 3 1 0 2 1 0  4 0 0 8 0 0 8 4 0 4 4 0  5 1 0 "
        "5 3 0 7 3 0 7 1 0]\n\"uniform float id\" [10 11 12] \"facevarying float f\" [0 1 2 3 4 5 6 "
        "7 8 9 10 11 12 13 14]\nWorldEnd\n");
    ASSERT_EQ(l.errors, 0u) << l.dump();
    ASSERT_EQ(l.warnings, 0u) << l.dump();
    // std::get throws if shape 0 is not a PolygonMesh, which fails the test.
    const auto& mesh = *std::get<PolygonMesh>(l.scenes[0].shapeOf(0)).data;
    // Three indices per triangle: 3 * 11 = 33 entries.
    ASSERT_EQ(mesh.triangles.size(), 3u * 11);
    // Each triangle's polygon index, in input order: one for the triangle, two for the quad, eight
    // for the ring.
    EXPECT_EQ(mesh.triangleFace,
              (std::vector<std::uint32_t>{0, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}));
    ASSERT_EQ(mesh.triangleCorners.size(), mesh.triangles.size());
    double area[3] = {0, 0, 0};
    for (std::size_t i = 0; i < mesh.triangleFace.size(); ++i) {
        const std::uint32_t* v = &mesh.triangles[3 * i];
        // The cross product's z is twice the triangle's signed area in the xy plane, and it is
        // positive when the corners run counterclockwise seen from +z, as the input polygons do.
        const Vec3 n = cross(mesh.points.at(v[1]) - mesh.points.at(v[0]),
                             mesh.points.at(v[2]) - mesh.points.at(v[0]));
        EXPECT_GT(n.z, 0) << "triangle " << i << " faces away from its polygon";
        area[mesh.triangleFace[i]] += n.z / 2;
        // Without shared vertices every corner is its own vertex.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(mesh.triangleCorners[3 * i + k], v[k]);
    }
    // Areas: the triangle is 1 * 1 / 2 = 0.5, the quad is a unit square, and the ring is the 4 by
    // 4 square less the 2 by 2 hole, 16 - 4 = 12.
    EXPECT_DOUBLE_EQ(area[0], 0.5);
    EXPECT_DOUBLE_EQ(area[1], 1);
    EXPECT_DOUBLE_EQ(area[2], 12);
    // Kept in declaration order: id with 3 values for 3 polygons, and f with 15 values for 3 + 4 +
    // 4 + 4 corners.
    ASSERT_EQ(mesh.variables.all.size(), 2u);
    EXPECT_EQ(mesh.variables.all[0].cls, VariableClass::Uniform);
    EXPECT_EQ(mesh.variables.all[1].cls, VariableClass::FaceVarying);
}

TEST(MeshDecoding, ClosedMeshesCloseAVolumeAndOpenOnesAreWarnedOf) {
    // Six quads over eight corners, where every edge borders two faces.
    const std::string cube =
        "PointsPolygons [4 4 4 4 4 4] [0 2 3 1  4 5 7 6  0 1 5 4  2 6 7 3  0 4 6 2  1 3 7 5] "
        "\"P\" [-1 -1 -1  1 -1 -1  -1 1 -1  1 1 -1  -1 -1 1  1 -1 1  -1 1 1  1 1 1]";
    // The cube without its last face (1 3 7 5), which leaves that face's four edges on one face
    // each.
    const std::string openBox =
        "PointsPolygons [4 4 4 4 4] [0 2 3 1  4 5 7 6  0 1 5 4  2 6 7 3  0 4 6 2] "
        "\"P\" [-1 -1 -1  1 -1 -1  -1 1 -1  1 1 -1  -1 -1 1  1 -1 1  -1 1 1  1 1 1]";
    // The cube's faces as a Catmull-Clark mesh, expected to count as closed.
    const std::string subdivided =
        "SubdivisionMesh \"catmull-clark\" [4 4 4 4 4 4] [0 2 3 1  4 5 7 6  0 1 5 4  2 6 7 3  "
        "0 4 6 2  1 3 7 5] \"P\" [-1 -1 -1  1 -1 -1  -1 1 -1  1 1 -1  -1 -1 1  1 -1 1  -1 1 1  1 1 1]";
    struct Case {
        std::string mesh;
        bool closed;
    };
    for (const Case& c : {Case{cube, true}, Case{openBox, false}, Case{subdivided, true}}) {
        SCOPED_TRACE(c.mesh);
        // Each mesh is loaded alone inside a primitive solid block.
        const Loaded l = load("WorldBegin\nSolidBegin \"primitive\"\n" + c.mesh +
                              "\nSolidEnd\nWorldEnd\n");
        ASSERT_EQ(l.errors, 0u) << l.dump();
        // Only the open box warns, and exactly once.
        EXPECT_EQ(l.warnings, c.closed ? 0u : 1u) << l.dump();
        if (!c.closed) {
            EXPECT_NE(l.find("a lone PointsPolygons does not close a volume"), nullptr);
        }
        // closedAlone must agree with the solid check on the decoded shape itself.
        EXPECT_EQ(closedAlone(l.scenes[0].shapeOf(0)), c.closed);
    }
}

}  // namespace
}  // namespace rgl
