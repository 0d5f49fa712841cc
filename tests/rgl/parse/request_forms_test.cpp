// The standard requests this reader does not draw are still read: their arguments checked
// against their form, then skipped with one warning per request name.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "parse/parser.h"
#include "recording_diagnostics.h"
#include "recording_handler.h"

namespace rgl {
namespace {

// Builds a bracketed array of n integers cycling through 0 to 6, for example numbers(9) gives "[0
// 1 2 3 4 5 6 0 1]". Small whole values print the same as ints or floats in recorded lines. n = 0
// gives "[]".
std::string numbers(int n) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += std::to_string(i % 7);
    }
    return out + "]";
}

// One request that should be read and skipped. An empty fragment means no error is expected.
struct FormCase {
    std::string request;
    const char* fragment;  // of the one error expected; empty: the request reads cleanly
};

// Runs IsReadAndChecked once for each FormCase listed below.
class RequestFormTest : public testing::TestWithParam<FormCase> {};

// The skipped request must never reach the handler and must warn exactly once on its own line. If
// it is malformed, exactly one error follows that warning.
TEST_P(RequestFormTest, IsReadAndChecked) {
    const FormCase& c = GetParam();
    RecordingDiagnostics diag;
    RecordingHandler handler;
    Parser parser(diag);
    // On line 2, between two requests that must get through whatever it holds.
    std::istringstream in("WorldBegin\n" + c.request + "\nWorldEnd\n");
    // "f.rib" only labels the messages' file field.
    Lexer lexer(in, "f.rib");
    parser.parse(lexer, handler);
    // Collects every message so a failing check shows the whole diagnostic output.
    std::ostringstream all;
    for (const Message& m : diag.messages) all << "  " << m << '\n';
    const std::vector<std::string> through = {"worldBegin", "worldEnd"};
    // Only the two bracketing requests may reach the handler. A skipped request that leaked, or a
    // WorldEnd swallowed by a bad argument, would fail this.
    EXPECT_EQ(handler.lines, through) << c.request << '\n' << all.str();
    ASSERT_EQ(diag.warningCount(), 1u) << c.request << '\n' << all.str();
    // Index 0 is the warning, so the parser must warn about the request before checking its
    // arguments.
    EXPECT_NE(diag.messages[0].text.find("is not supported; it is skipped"), std::string::npos);
    EXPECT_EQ(diag.messages[0].line, 2);
    // An empty fragment means the form is valid and must produce no error at all.
    if (*c.fragment == '\0') {
        EXPECT_EQ(diag.errorCount(), 0u) << c.request << '\n' << all.str();
        return;
    }
    ASSERT_EQ(diag.errorCount(), 1u) << c.request << '\n' << all.str();
    // Index 1 holds the error, because the warning was reported first.
    const Message& e = diag.messages[1];
    EXPECT_EQ(e.line, 2) << e;
    EXPECT_NE(e.text.find(c.fragment), std::string::npos) << c.request << '\n' << e;
}

// The first group is valid forms, including both bare and bracketed argument forms for Bound and
// TextureCoordinates. The second group breaks one argument each: Bound with five numbers lacks
// zmax, and "Hider 3" quotes the offending token.
INSTANTIATE_TEST_SUITE_P(
    Read, RequestFormTest,
    testing::Values(
        FormCase{"Bound -1 1 -1 1 -1 1", ""}, FormCase{"Bound [-1 1 -1 1 -1 1]", ""},
        FormCase{"ClippingPlane 0 0 1 0 0 -1", ""},
        FormCase{"Detail [-1 1 -1 1 -1 1]", ""}, FormCase{"DetailRange 0 0 10 20", ""},
        FormCase{"Displacement \"bumpy\" \"Km\" 2", ""}, FormCase{"Exterior \"fog\"", ""},
        FormCase{"Interior \"fog\"", ""},
        FormCase{"GeometricApproximation \"flatness\" 2.5", ""},
        FormCase{"Geometry \"teapot\"", ""}, FormCase{"Hider \"hidden\" \"jitter\" [1]", ""},
        FormCase{"MakeTexture \"a.tif\" \"a.tx\" \"periodic\" \"clamp\" \"gaussian\" 2 2", ""},
        FormCase{"MakeBump \"a.tif\" \"a.bump\" \"black\" \"black\" \"box\" 1 1", ""},
        FormCase{"MakeLatLongEnvironment \"a.tif\" \"a.env\" \"box\" 1 1", ""},
        FormCase{"MakeCubeFaceEnvironment \"px\" \"nx\" \"py\" \"ny\" \"pz\" \"nz\" \"e.env\" 95 "
                 "\"box\" 2 2",
                 ""},
        FormCase{"MakeShadow \"z.zfile\" \"s.shd\"", ""}, FormCase{"Matte 1", ""},
        FormCase{"PixelVariance .01", ""},
        FormCase{"RelativeDetail .5", ""}, FormCase{"ShadingInterpolation \"smooth\"", ""},
        FormCase{"ShadingRate 1", ""},
        FormCase{"TextureCoordinates 0 0 1 0 0 1 1 1", ""},
        FormCase{"TextureCoordinates [0 0 1 0 0 1 1 1]", ""},

        FormCase{"Bound -1 1 -1 1 -1", "Bound: expected a number for zmax"},
        FormCase{"Matte \"on\"", "Matte: expected an integer for onoff"},
        FormCase{"ShadingRate", "ShadingRate: expected a number for size"},
        FormCase{"MakeShadow \"z.zfile\"", "MakeShadow: expected a string for texturename"},
        FormCase{"Hider 3", "Hider: expected a string for type, found 3"}));

// The mesh requests reach their handler with every argument; a faulty form is one error and
// the request is dropped. The counts per face, vertex or face corner are the handler's to check,
// so any whole number of items gets through.
struct MeshFormCase {
    std::string request;
    std::string line;      // as the handler records it; empty: an error is expected
    const char* fragment;  // of that error
};

// Runs ReachesTheHandler once for each MeshFormCase listed below.
class MeshFormTest : public testing::TestWithParam<MeshFormCase> {};

// On the error path the request must be dropped whole, with one error and no callback. On the
// clean path there must be no messages, warnings included, and exactly the expected recorded line.
TEST_P(MeshFormTest, ReachesTheHandler) {
    const MeshFormCase& c = GetParam();
    RecordingDiagnostics diag;
    RecordingHandler handler;
    Parser parser(diag);
    std::istringstream in("WorldBegin\n" + c.request + "\nWorldEnd\n");
    Lexer lexer(in, "f.rib");
    parser.parse(lexer, handler);
    std::ostringstream all;
    for (const Message& m : diag.messages) all << "  " << m << '\n';
    if (c.line.empty()) {
        ASSERT_EQ(diag.errorCount(), 1u) << c.request << '\n' << all.str();
        // Index 0 must be the error: a supported request gives no warning ahead of it.
        EXPECT_NE(diag.messages[0].text.find(c.fragment), std::string::npos) << all.str();
        EXPECT_EQ(handler.lines, (std::vector<std::string>{"worldBegin", "worldEnd"}));
        return;
    }
    EXPECT_EQ(diag.messages.size(), 0u) << c.request << '\n' << all.str();
    // The expected line follows RecordingHandler's format, so it pins down both argument order and
    // parameter naming.
    EXPECT_EQ(handler.lines, (std::vector<std::string>{"worldBegin", c.line, "worldEnd"}));
}

// In "PatchMesh ... 4 "nonperiodic"" the missing arguments make the parser look past the newline,
// and the error names 'WorldEnd' as the found token. Curves [4 4] has two curves, so the uniform
// id takes two values. Points with 6 P floats has two points, so three width values is an error.
INSTANTIATE_TEST_SUITE_P(
    Meshes, MeshFormTest,
    testing::Values(
        MeshFormCase{"GeneralPolygon [4 3] \"P\" " + numbers(21),
                     "generalPolygon [4 3] P=[0 1 2 3 4 5 6 0 1 2 3 4 5 6 0 1 2 3 4 5 6]", ""},
        MeshFormCase{"PointsGeneralPolygons [1] [3] [0 1 2] \"P\" " + numbers(9),
                     "pointsGeneralPolygons [1] [3] [0 1 2] P=[0 1 2 3 4 5 6 0 1]", ""},
        // A colour per face and a value per face corner: any whole number of items.
        MeshFormCase{"PointsPolygons [3 3] [0 1 2 2 1 3] \"P\" " + numbers(12) +
                         " \"uniform color Cs\" " + numbers(6) + " \"facevarying float s\" " +
                         numbers(6),
                     "pointsPolygons [3 3] [0 1 2 2 1 3] P=[0 1 2 3 4 5 6 0 1 2 3 4] "
                     "Cs=[0 1 2 3 4 5] s=[0 1 2 3 4 5]",
                     ""},
        MeshFormCase{"SubdivisionMesh \"catmull-clark\" [3] [0 1 2] [\"crease\"] [3 1] [0 1 2] "
                     "[10] \"P\" " +
                         numbers(9),
                     "subdivisionMesh \"catmull-clark\" [3] [0 1 2] [\"crease\"] [3 1] [0 1 2] "
                     "[10] P=[0 1 2 3 4 5 6 0 1]",
                     ""},
        // The four tag arrays may be left out together.
        MeshFormCase{"SubdivisionMesh \"catmull-clark\" [4] [0 1 2 3] \"P\" " + numbers(12),
                     "subdivisionMesh \"catmull-clark\" [4] [0 1 2 3] [] [] [] [] "
                     "P=[0 1 2 3 4 5 6 0 1 2 3 4]",
                     ""},
        MeshFormCase{"SubdivisionMesh \"catmull-clark\" [4] [0 1 2 3] [\"crease\"] [2 1]", "",
                     "SubdivisionMesh: expected an array [ ... ] for intargs"},
        MeshFormCase{"Basis \"bezier\" 3 [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1] 4",
                     "basis \"bezier\" 3 [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1] 4", ""},
        // A patch mesh's colour per patch: any whole number of items.
        MeshFormCase{"PatchMesh \"bilinear\" 3 \"nonperiodic\" 2 \"periodic\" \"P\" " +
                         numbers(18) + " \"uniform color Cs\" " + numbers(6),
                     "patchMesh \"bilinear\" 3 \"nonperiodic\" 2 \"periodic\" "
                     "P=[0 1 2 3 4 5 6 0 1 2 3 4 5 6 0 1 2 3] Cs=[0 1 2 3 4 5]",
                     ""},
        MeshFormCase{"Patch \"bilinear\" \"Pz\" [0 1 2 3]", "patch \"bilinear\" Pz=[0 1 2 3]", ""},
        MeshFormCase{"NuPatch 2 2 [0 0 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"Pw\" " + numbers(16),
                     "nuPatch 2 2 [0 0 1 1] 0 1 2 2 [0 0 1 1] 0 1 "
                     "Pw=[0 1 2 3 4 5 6 0 1 2 3 4 5 6 0 1]",
                     ""},
        MeshFormCase{"TrimCurve [1] [3] [0 0 0 1 1 1] [0] [1] [3] [0 1 2] [0 1 0] [1 1 1]",
                     "trimCurve [1] [3] [0 0 0 1 1 1] [0] [1] [3] [0 1 2] [0 1 0] [1 1 1]", ""},
        MeshFormCase{"PatchMesh \"bicubic\" 4 \"nonperiodic\" 4.5 \"nonperiodic\"", "",
                     "PatchMesh: expected an integer for nv, found 4.5"},
        MeshFormCase{"PatchMesh \"bicubic\" 4 \"nonperiodic\"", "",
                     "PatchMesh: expected an integer for nv, found 'WorldEnd'"},
        MeshFormCase{"Basis \"bezier\" 3 \"bezier\"", "", "Basis: expected an integer for vstep"},
        MeshFormCase{"Basis [1 2 3] 3 \"bezier\" 3", "",
                     "Basis: expected 16 numbers in the array, found 3"},
        MeshFormCase{"NuPatch 2 2 [0 0 1 1] 0 1 2 2 [0 0 1 1] 0", "",
                     "NuPatch: expected a number for vmax"},
        MeshFormCase{"TrimCurve [1] [3]", "", "TrimCurve: expected an array [ ... ] for knot"},
        MeshFormCase{"GeneralPolygon [4] \"P\" \"x\"", "", "takes numbers, not strings"},
        // Curves take a value per curve of a uniform variable; points take one.
        MeshFormCase{"Curves \"cubic\" [4 4] \"nonperiodic\" \"P\" " + numbers(24) +
                         " \"width\" [.1 .04 .1 .04] \"uniform float id\" [1 2]",
                     "curves \"cubic\" [4 4] \"nonperiodic\" P=[0 1 2 3 4 5 6 0 1 2 3 4 5 6 0 1 2 3 "
                     "4 5 6 0 1 2] width=[0.1 0.04 0.1 0.04] id=[1 2]",
                     ""},
        MeshFormCase{"Curves \"cubic\" 4 \"nonperiodic\"", "",
                     "Curves: expected an array [ ... ] for nvertices, found 4"},
        MeshFormCase{"Curves \"cubic\" [4.5] \"nonperiodic\"", "",
                     "Curves: expected integers in the array, found 4.5"},
        MeshFormCase{"Points \"P\" [0 0 0 1 1 1] \"width\" [.1 .2]",
                     "points P=[0 0 0 1 1 1] width=[0.1 0.2]", ""},
        MeshFormCase{"Points \"P\" [0 0]", "", "Points: parameter \"P\" (vertex point) needs a multiple"},
        MeshFormCase{"Points \"P\" [0 0 0 1 1 1] \"width\" [.1 .2 .3]", "",
                     "Points: parameter \"width\" (varying float) needs 2 values here, found 3"},
        MeshFormCase{"Basis \"bezier\" 3 \"b-spline\" 1", "basis \"bezier\" 3 \"b-spline\" 1", ""},
        MeshFormCase{"Basis " + numbers(16) + " 3 \"bezier\" 3",
                     "basis [0 1 2 3 4 5 6 0 1 2 3 4 5 6 0 1] 3 \"bezier\" 3", ""},
        MeshFormCase{"PointsPolygons [3] [0 1 2] \"P\" [0 0 0 1 0 0 0 1]", "",
                     "needs a multiple of 3 values"}));

// Checks that a request name warns only once per parse however often it appears, that MotionBegin
// and MotionEnd still reach the handler around skipped requests, and that an error in one request
// does not stop the requests after it.
TEST(RequestFormTest, EachNameWarnsOnceAndMotionBlocksAreReadThrough) {
    RecordingDiagnostics diag;
    RecordingHandler handler;
    Parser parser(diag);
    std::istringstream in(
        "MotionBegin [0 1]\n"
        "Bound -1 1 -1 1 -1 1\n"
        "Bound -2 2 -2 2 -2 2\n"
        "MotionEnd\n"
        "Hider \"hidden\" \"jitter\" [1]\n"
        "Hider \"hidden\" \"jitter\" [x]\n"
        "Sphere 1 -1 1 360\n");
    Lexer lexer(in, "f.rib");
    parser.parse(lexer, handler);
    // Bound and Hider each appear twice but warn once each.
    ASSERT_EQ(diag.warningCount(), 2u);  // Bound, Hider
    ASSERT_EQ(diag.errorCount(), 1u);
    EXPECT_EQ(diag.messages.back().line, 6);
    const std::vector<std::string> through = {"motionBegin [0 1]", "motionEnd",
                                              "sphere 1 -1 1 360"};
    EXPECT_EQ(handler.lines, through);
}

}  // namespace
}  // namespace rgl
