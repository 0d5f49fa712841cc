// The geometric calls through the C interface: the RIB text of each, the value counts it writes,
// the basis steps as an attribute, and the faults that leave the request out.
#include <ri.h>
#include "support/ri_session.h"
#include "support/rib_tokenizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Two polygon sizes of 3, so triangleIndices holds 3 + 3 = 6 indices; their largest, 3, means four
// vertices and so four points in fourPoints.
RtInt triangles[] = {3, 3};
RtInt triangleIndices[] = {0, 1, 2, 2, 1, 3};
RtFloat fourPoints[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
RtFloat twoColours[] = {1, 0, 0, 0, 1, 0};
// One colour per corner of two triangles on four vertices, or of a bilinear patch.
RtFloat fourColours[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
RtFloat sixFloats[] = {1, 2, 3, 4, 5, 6};
RtFloat fourFloats[] = {0.1f, 0.2f, 0.3f, 0.4f};
RtInt quadAndTriangle[] = {4, 3};
// Seven points, for a loop of 4 (a square) followed by a loop of 3 (a triangle inside it),
// matching quadAndTriangle.
RtFloat sevenPoints[] = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 1, 1, 0, 1.5f, 1, 0, 1, 1.5f, 0};
RtInt oneLoop[] = {1};
RtInt oneTriangle[] = {3};
RtInt firstThree[] = {0, 1, 2};
RtFloat threePoints[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
RtFloat heights[] = {0, 1, 2, 3};
RtFloat one[] = {1};
RtFloat knots[] = {0, 0, 1, 1};
RtFloat fourHpoints[] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1};
RtInt trimCurves[] = {1};
RtInt trimOrder[] = {2};
RtInt trimPoints[] = {2};
RtFloat trimMin[] = {0};
RtFloat trimMax[] = {1};
RtFloat trimU[] = {0, 1};
RtFloat trimV[] = {0, 1};
RtFloat trimW[] = {1, 1};
RtInt twoQuads[] = {4, 4};
// Two quads sharing the edge 1-4 on a 3x2 grid of sixPoints, so the edges 0-1 and 1-2 lie along
// the bottom row, where the crease cases run.
RtInt twoQuadsIndices[] = {0, 1, 4, 3, 1, 2, 5, 4};
RtFloat sixPoints[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
RtToken creaseTag[] = {"crease"};
// A crease tag takes 3 integer arguments and 1 float argument: the chain 0, 1, 2 and the sharpness
// 10.
RtInt creaseArgs[] = {3, 1};
RtInt creaseChain[] = {0, 1, 2};
RtFloat sharp[] = {10};
RtInt four[] = {4};
RtFloat widths[] = {0.1f, 0.04f};
RtInt blobCode[] = {1000, 0};
RtFloat blobFloat[] = {0.5f};
RtString mapName[] = {"flat.zfile"};
RtBound box = {-1, 1, -1, 1, -1, 1};
RtString archive[] = {"a.rib"};
RtString program[] = {"prog args", "datablock"};
RtString object[] = {"mydso.so", "params"};
// No named matrix has these numbers, so RiBasis writes them as 16 values row by row rather than a
// name.
RtBasis leanBasis = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0.5f, 1}};
RtFloat frameKd[] = {0.5f};
// Zeroed arrays holding three floats per point: 16, 28 and 36 points, for a bicubic patch, a 7x4
// mesh and a 6x6 mesh.
RtFloat sixteenPoints[48] = {};
RtFloat twentyEightPoints[84] = {};
RtFloat thirtySixPoints[108] = {};

// One table row: a label for the test name, the calls to make, and the exact text they must
// produce.
struct TextCase {
    const char* call;
    std::function<void()> calls;  // run inside a world block
    const char* text;             // the request, without its newline
};

// gtest prints a parameter through this overload, so a failing row is reported by its label rather
// than as raw bytes.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.call; }

const TextCase kTexts[] = {
    {"RiGeneralPolygon: varying per vertex of all loops",
     [] {
         // The total over both loops is 4 + 3 = 7 vertices, so the varying parameter takes 7
         // values: the first seven floats of sevenPoints, 0 0 0 2 0 0 2.
         RiGeneralPolygon(2, quadAndTriangle, RI_P, sevenPoints, "varying float s", sevenPoints,
                          RI_NULL);
     },
     "GeneralPolygon [4 3] \"P\" [0 0 0 2 0 0 2 2 0 0 2 0 1 1 0 1.5 1 0 1 1.5 0] "
     "\"varying float s\" [0 0 0 2 0 0 2]"},
    {"RiPointsPolygons: uniform per polygon, varying per vertex, facevarying per corner",
     [] {
         // The counts come from the topology: uniform takes one colour per polygon (2 x 3 floats),
         // varying one value per vertex (4, from the largest index 3), and facevarying one per
         // corner (3 + 3 = 6).
         RiPointsPolygons(2, triangles, triangleIndices, RI_P, fourPoints, "uniform color Cs",
                          twoColours, "varying float t", fourFloats, "facevarying float s",
                          sixFloats, RI_NULL);
     },
     "PointsPolygons [3 3] [0 1 2 2 1 3] \"P\" [0 0 0 1 0 0 0 1 0 1 1 0] \"uniform color Cs\" "
     "[1 0 0 0 1 0] \"varying float t\" [0.1 0.2 0.3 0.4] \"facevarying float s\" [1 2 3 4 5 6]"},
    {"RiPointsPolygonsV",
     [] {
         // The vector form takes the parameter list as parallel token and value arrays with an
         // explicit count of 1, and must write the same request as the variadic form.
         RtToken tokens[] = {RI_P};
         RtPointer values[] = {fourPoints};
         RiPointsPolygonsV(2, triangles, triangleIndices, 1, tokens, values);
     },
     "PointsPolygons [3 3] [0 1 2 2 1 3] \"P\" [0 0 0 1 0 0 0 1 0 1 1 0]"},
    {"RiPointsGeneralPolygons",
     [] {
         // One polygon with one loop of 3 vertices, indexed 0 1 2 into threePoints.
         RiPointsGeneralPolygons(1, oneLoop, oneTriangle, firstThree, RI_P, threePoints, RI_NULL);
     },
     "PointsGeneralPolygons [1] [3] [0 1 2] \"P\" [0 0 0 1 0 0 0 1 0]"},
    {"RiBasis: standard matrices by name",
     [] { RiBasis(RiBSplineBasis, RI_BSPLINESTEP, RiCatmullRomBasis, RI_CATMULLROMSTEP); },
     "Basis \"b-spline\" 1 \"catmull-rom\" 1"},
    {"RiBasis: the other names and a matrix of the program's own",
     [] {
         // Each named matrix gets its own step: hermite 2, power 4 and bezier 3. The last call
         // pairs a named matrix with a matrix given by value.
         RiBasis(RiHermiteBasis, RI_HERMITESTEP, RiPowerBasis, RI_POWERSTEP);
         RiBasis(RiBezierBasis, RI_BEZIERSTEP, leanBasis, 2);
     },
     "Basis \"hermite\" 2 \"power\" 4\nBasis \"bezier\" 3 [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0.5 1] 2"},
    {"RiPatch: a bilinear height field",
     [] { RiPatch(RI_BILINEAR, RI_PZ, heights, "varying float s", heights, RI_NULL); },
     "Patch \"bilinear\" \"Pz\" [0 1 2 3] \"varying float s\" [0 1 2 3]"},
    {"RiPatchV: bicubic, 16 vertex values and 4 varying",
     [] {
         // A bicubic patch has 16 vertices, so "P" takes 48 floats and the float "w" takes 16.
         // Varying counts the 4 corners.
         RtToken tokens[] = {RI_P, "vertex float w", "varying float s"};
         RtPointer values[] = {sixteenPoints, sixteenPoints, fourFloats};
         RiPatchV(RI_BICUBIC, 3, tokens, values);
     },
     "Patch \"bicubic\" \"P\" [0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
     "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0] \"vertex float w\" [0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0] "
     "\"varying float s\" [0.1 0.2 0.3 0.4]"},
    {"RiPatchMesh: Bezier 7x4 takes 2 uniform and 6 varying values",
     [] {
         // With the default Bezier step 3 and nonperiodic wrap, 7 columns give (7 - 4) / 3 + 1 = 2
         // patches and 4 rows give 1. Uniform then takes 2 x 1 = 2 values and varying (2 + 1) x (1
         // + 1) = 6.
         RiPatchMesh(RI_BICUBIC, 7, RI_NONPERIODIC, 4, RI_NONPERIODIC, RI_P, twentyEightPoints,
                     "uniform float u1", sixFloats, "varying float s", sixFloats, RI_NULL);
     },
     "PatchMesh \"bicubic\" 7 \"nonperiodic\" 4 \"nonperiodic\" \"P\" [0 0 0 0 0 0 0 0 0 0 0 0 "
     "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
     "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0] \"uniform float u1\" [1 2] "
     "\"varying float s\" [1 2 3 4 5 6]"},
    {"RiNuPatch: knots bracketed, rational points",
     [] {
         // Order 2 with 2 control points needs 2 + 2 = 4 knots in each direction. There is 1 + 2 -
         // 2 = 1 patch each way, so uniform takes one value.
         RiNuPatch(2, 2, knots, 0, 1, 2, 2, knots, 0, 1, RI_PW, fourHpoints, "uniform float u1",
                   one, RI_NULL);
     },
     "NuPatch 2 2 [0 0 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"Pw\" [0 0 0 1 1 0 0 1 0 1 0 1 1 1 0 1] "
     "\"uniform float u1\" [1]"},
    {"RiTrimCurve: every array bracketed",
     [] {
         // One loop of one curve of order 2 with 2 points, so it takes 4 knots and 2 values each
         // of u, v and w.
         RiTrimCurve(1, trimCurves, trimOrder, knots, trimMin, trimMax, trimPoints, trimU, trimV,
                     trimW);
     },
     "TrimCurve [1] [2] [0 0 1 1] [0] [1] [2] [0 1] [0 1] [1 1]"},
    {"RiSubdivisionMesh: a crease with its arguments",
     [] {
         RiSubdivisionMesh("catmull-clark", 2, twoQuads, twoQuadsIndices, 1, creaseTag, creaseArgs,
                           creaseChain, sharp, RI_P, sixPoints, RI_NULL);
     },
     "SubdivisionMesh \"catmull-clark\" [4 4] [0 1 4 3 1 2 5 4] [\"crease\"] [3 1] [0 1 2] [10] "
     "\"P\" [0 0 0 1 0 0 2 0 0 0 1 0 1 1 0 2 1 0]"},
    {"RiSubdivisionMesh: a tag without arguments, the empty arrays written empty",
     [] {
         // A tag whose argument counts are both zero passes null argument arrays, which must still
         // appear as empty brackets.
         RtToken tags[] = {"interpolateboundary"};
         RtInt none[] = {0, 0};
         RiSubdivisionMesh("catmull-clark", 2, twoQuads, twoQuadsIndices, 1, tags, none, nullptr,
                           nullptr, RI_P, sixPoints, RI_NULL);
     },
     "SubdivisionMesh \"catmull-clark\" [4 4] [0 1 4 3 1 2 5 4] [\"interpolateboundary\"] [0 0] "
     "[] [] \"P\" [0 0 0 1 0 0 2 0 0 0 1 0 1 1 0 2 1 0]"},
    {"RiPoints: a width per point",
     [] { RiPoints(4, RI_P, fourPoints, RI_WIDTH, fourFloats, RI_NULL); },
     "Points \"P\" [0 0 0 1 0 0 0 1 0 1 1 0] \"width\" [0.1 0.2 0.3 0.4]"},
    {"RiCurves: one Bezier segment takes 2 widths",
     [] {
         // Under the default Bezier v step 3, a nonperiodic cubic of 4 vertices is (4 - 4) / 3 + 1
         // = 1 segment. Varying width therefore takes segments + 1 = 2 values.
         RiCurves(RI_CUBIC, 1, four, RI_NONPERIODIC, RI_P, fourPoints, RI_WIDTH, widths, RI_NULL);
     },
     "Curves \"cubic\" [4] \"nonperiodic\" \"P\" [0 0 0 1 0 0 0 1 0 1 1 0] \"width\" [0.1 0.04]"},
    {"RiCurves: cubic under the current v step",
     [] {
         // The v step becomes 1 here. The periodic curve of 4 vertices then has 4 / 1 = 4 segments
         // and takes 4 widths, and the Basis request is written ahead of the curve.
         RiBasis(RiBezierBasis, RI_BEZIERSTEP, RiBSplineBasis, RI_BSPLINESTEP);
         RiCurves(RI_CUBIC, 1, four, RI_PERIODIC, RI_P, fourPoints, RI_WIDTH, fourFloats, RI_NULL);
     },
     "Basis \"bezier\" 3 \"b-spline\" 1\nCurves \"cubic\" [4] \"periodic\" \"P\" "
     "[0 0 0 1 0 0 0 1 0 1 1 0] \"width\" [0.1 0.2 0.3 0.4]"},
    {"RiBlobby: code, floats and strings bracketed",
     [] { RiBlobby(1, 2, blobCode, 1, blobFloat, 1, mapName, "varying float s", one, RI_NULL); },
     "Blobby 1 [1000 0] [0.5] [\"flat.zfile\"] \"varying float s\" [1]"},
    {"RiProcedural: DelayedReadArchive",
     [] { RiProcedural(archive, box, RiProcDelayedReadArchive, nullptr); },
     "Procedural \"DelayedReadArchive\" [\"a.rib\"] [-1 1 -1 1 -1 1]"},
    {"RiProcedural: RunProgram", [] { RiProcedural(program, box, RiProcRunProgram, nullptr); },
     "Procedural \"RunProgram\" [\"prog args\" \"datablock\"] [-1 1 -1 1 -1 1]"},
    {"RiProcedural: DynamicLoad", [] { RiProcedural(object, box, RiProcDynamicLoad, nullptr); },
     "Procedural \"DynamicLoad\" [\"mydso.so\" \"params\"] [-1 1 -1 1 -1 1]"},
    {"RiProcedural: a function of the program's own, expanded at once",
     [] {
         // A subdivide function the library does not recognise is called at once rather than
         // written. Its output is wrapped in an attribute block, and the detail it receives
         // appears as 1e+38, the sphere's radius.
         RiProcedural(
             nullptr, box, [](RtPointer, RtFloat detail) { RiSphere(detail, -1, 1, 360, RI_NULL); },
             nullptr);
     },
     "AttributeBegin\nSphere 1e+38 -1 1 360\nAttributeEnd"},
    {"RiGeometry: constant and uniform values",
     [] { RiGeometry("teapot", "constant float Kd", frameKd, "uniform float Ks", one, RI_NULL); },
     "Geometry \"teapot\" \"constant float Kd\" [0.5] \"uniform float Ks\" [1]"},
};

// Each row of a table is run as its own test through this fixture.
class GeometryTextTable : public testing::TestWithParam<TextCase> {};

TEST_P(GeometryTextTable, WritesTheRequest) {
    ribtest::ErrorRecorder recorder;
    // streamOf returns what the calls wrote, and the recorder collects the errors reported
    // meanwhile.
    const std::string stream = ribtest::streamOf([] {
        RiWorldBegin();
        GetParam().calls();
        RiWorldEnd();
    });
    EXPECT_TRUE(recorder.errors().empty()) << recorder.summary();
    // The request must be the only text between the world lines, and it must be followed by
    // exactly one newline.
    EXPECT_EQ(stream, std::string("WorldBegin\n") + GetParam().text + "\nWorldEnd\n");
    // The text is also passed back through the tokenizer, so it must be readable as RIB and not
    // merely match the expected string.
    EXPECT_EQ(ribtest::parseRib(stream).error, "");
}

INSTANTIATE_TEST_SUITE_P(Geometry, GeometryTextTable, testing::ValuesIn(kTexts));

// One refused request: the calls, the error code expected, and a piece of text that must occur in
// the message.
struct FaultCase {
    const char* description;
    std::function<void()> calls;  // run inside a world block
    RtInt code;
    const char* fragment;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.description; }

const FaultCase kFaults[] = {
    {"PointsPolygons without \"P\"",
     [] { RiPointsPolygons(2, triangles, triangleIndices, RI_CS, fourColours, RI_NULL); },
     RIE_MISSINGDATA, "RiPointsPolygons: the parameter \"P\" is required"},
    {"Patch without a position", [] { RiPatch(RI_BILINEAR, RI_CS, fourColours, RI_NULL); },
     RIE_MISSINGDATA, "RiPatch: the parameter \"P\", \"Pw\" or \"Pz\" is required"},
    {"NuPatch with \"Pz\"",
     [] { RiNuPatch(2, 2, knots, 0, 1, 2, 2, knots, 0, 1, RI_PZ, heights, RI_NULL); },
     RIE_MISSINGDATA, "RiNuPatch: the parameter \"P\" or \"Pw\" is required"},
    {"a periodic height field",
     [] { RiPatchMesh(RI_BILINEAR, 2, RI_PERIODIC, 2, RI_NONPERIODIC, RI_PZ, heights, RI_NULL); },
     RIE_CONSISTENCY, "RiPatchMesh: a height field (\"Pz\") cannot wrap"},
    {"a Bezier mesh of nu = 5",
     [] {
         // Under Bezier step 3, (5 - 4) is not a multiple of 3, so 5 columns make no whole number
         // of patches.
         RiPatchMesh(RI_BICUBIC, 5, RI_NONPERIODIC, 4, RI_NONPERIODIC, RI_P, twentyEightPoints,
                     RI_NULL);
     },
     RIE_CONSISTENCY, "RiPatchMesh: nu is 5"},
    {"a varying value on an implementation's primitive",
     [] { RiGeometry("teapot", "varying float s", one, RI_NULL); }, RIE_CONSISTENCY,
     "RiGeometry: the number of values of parameter \"varying float s\" is unknown"},
    {"a negative index",
     [] {
         // The index at position 2 is negative. The message names that position and its value.
         RtInt bad[] = {0, 1, -2};
         RiPointsPolygons(1, oneTriangle, bad, RI_P, fourPoints, RI_NULL);
     },
     RIE_RANGE, "RiPointsPolygons: vertex index 2 is -2"},
    {"a basis step of 0", [] { RiBasis(RiBezierBasis, 0, RiBezierBasis, 3); }, RIE_RANGE,
     "RiBasis: basis steps must be at least 1"},
    {"a null basis", [] { RiBasis(nullptr, 3, RiBezierBasis, 3); }, RIE_MISSINGDATA,
     "RiBasis: the u basis is null"},
    {"a subdivision mesh with a crease off the edges",
     [] {
         // Quads 0 1 4 3 and 1 2 5 4 have no edge joining vertices 0 and 5, so this two-vertex
         // crease cannot be placed.
         RtInt across[] = {0, 5};
         RtInt args[] = {2, 1};
         RiSubdivisionMesh("catmull-clark", 2, twoQuads, twoQuadsIndices, 1, creaseTag, args,
                           across, sharp, RI_P, sixPoints, RI_NULL);
     },
     RIE_CONSISTENCY, "vertices 0 and 5 are not an edge"},
    {"a procedural without a bound",
     [] { RiProcedural(archive, nullptr, RiProcDelayedReadArchive, nullptr); }, RIE_MISSINGDATA,
     "RiProcedural: the bound is null"},
    {"a built-in procedural with a null string",
     [] {
         RtString names[] = {"prog", nullptr};
         RiProcedural(names, box, RiProcRunProgram, nullptr);
     },
     RIE_MISSINGDATA, "string 1 of the procedural's data is null"},
    {"a procedural without a subdivide function",
     [] { RiProcedural(archive, box, nullptr, nullptr); }, RIE_MISSINGDATA,
     "RiProcedural: the subdivide function is null"},
    {"RunProgram called by the program itself", [] { RiProcRunProgram(program, 1); },
     RIE_UNIMPLEMENT, "RiProcRunProgram: a client library cannot run a procedural's program"},
    {"a non-finite blob float",
     [] {
         // A NaN float is refused by range. Zero strings with a null array are accepted here,
         // since the message is about the float.
         RtFloat nan[] = {std::numeric_limits<float>::quiet_NaN()};
         RiBlobby(1, 2, blobCode, 1, nan, 0, nullptr, RI_NULL);
     },
     RIE_RANGE, "RiBlobby: element 0 of flt is not a finite number"},
};

class GeometryFaultTable : public testing::TestWithParam<FaultCase> {};

// Each fault must raise exactly one error, at error severity, and must leave nothing between the
// world lines.
TEST_P(GeometryFaultTable, ReportsOnceAndWritesNothing) {
    ribtest::ErrorRecorder recorder;
    const std::string stream = ribtest::streamOf([] {
        RiWorldBegin();
        GetParam().calls();
        RiWorldEnd();
    });
    ASSERT_EQ(recorder.errors().size(), 1u) << recorder.summary();
    EXPECT_EQ(recorder.errors()[0].code, GetParam().code) << recorder.summary();
    EXPECT_EQ(recorder.errors()[0].severity, RIE_ERROR);
    EXPECT_NE(recorder.errors()[0].message.find(GetParam().fragment), std::string::npos)
        << recorder.summary();
    EXPECT_EQ(stream, "WorldBegin\nWorldEnd\n");
}

INSTANTIATE_TEST_SUITE_P(Geometry, GeometryFaultTable, testing::ValuesIn(kFaults));

TEST(GeometryModes, PrimitivesNeedAWorldAndTrimCurvesAreAttributes) {
    ribtest::ErrorRecorder recorder;
    const std::string stream = ribtest::streamOf([] {
        // Outside any world or object block this raises RIE_NOTPRIMS and writes nothing. Inside
        // the object below, the same call is written.
        RiPoints(4, RI_P, fourPoints, RI_NULL);
        RiObjectBegin();
        // Inside an object block, RiTrimCurve and RiBasis are refused as attributes, even with
        // zero loops and null arrays. That gives two RIE_NOTATTRIBS errors after the first.
        RiTrimCurve(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr);
        RiBasis(RiBezierBasis, 3, RiBezierBasis, 3);
        RiPoints(4, RI_P, fourPoints, RI_NULL);
        RiObjectEnd();
    });
    ASSERT_EQ(recorder.errors().size(), 3u) << recorder.summary();
    EXPECT_EQ(recorder.errors()[0].code, RIE_NOTPRIMS);
    EXPECT_EQ(recorder.errors()[1].code, RIE_NOTATTRIBS);
    EXPECT_EQ(recorder.errors()[2].code, RIE_NOTATTRIBS);
    EXPECT_EQ(stream, "ObjectBegin 1\nPoints \"P\" [0 0 0 1 0 0 0 1 0 1 1 0]\nObjectEnd\n");
}

// A 6x6 bicubic mesh is 3x3 B-spline patches but no whole number of Bezier ones: whether it is
// written shows which steps are current.
bool sixBySixWritten() {
    // The probe saves RiLastError and clears it, so only this call decides the result. It then
    // puts the old value back, so the probe leaves no trace in it.
    const RtInt before = RiLastError;
    RiLastError = RIE_NOERROR;
    // A step of 1 gives (6 - 4) / 1 + 1 = 3 patches each way. A step of 3 leaves (6 - 4) = 2, not
    // a multiple of 3, so the mesh is refused.
    RiPatchMesh(RI_BICUBIC, 6, RI_NONPERIODIC, 6, RI_NONPERIODIC, RI_P, thirtySixPoints, RI_NULL);
    const bool written = RiLastError == RIE_NOERROR;
    RiLastError = before;
    return written;
}

TEST(BasisSteps, AreAnAttributeRestoredByAttributeFrameAndWorldEnds) {
    ribtest::ErrorRecorder recorder;
    std::vector<bool> written;
    ribtest::streamOf([&] {
        RiFrameBegin(1);
        RiWorldBegin();
        // No Basis has been given yet, so the result is false.
        written.push_back(sixBySixWritten());  // Bezier by default
        RiAttributeBegin();
        RiBasis(RiBSplineBasis, RI_BSPLINESTEP, RiBSplineBasis, RI_BSPLINESTEP);
        written.push_back(sixBySixWritten());
        RiTransformBegin();  // does not keep attributes
        // Catmull-Rom also has step 1, so the mesh is still written after TransformEnd. This shows
        // a transform block does not restore the steps.
        RiBasis(RiCatmullRomBasis, RI_CATMULLROMSTEP, RiCatmullRomBasis, RI_CATMULLROMSTEP);
        RiTransformEnd();
        written.push_back(sixBySixWritten());
        RiAttributeEnd();
        // AttributeEnd restores the steps from before the block, so the result is false again.
        written.push_back(sixBySixWritten());
        // Steps set at world level must not outlive WorldEnd: the probe in frame 2 reports false.
        RiBasis(RiBSplineBasis, RI_BSPLINESTEP, RiBSplineBasis, RI_BSPLINESTEP);
        RiWorldEnd();
        RiFrameEnd();
        RiFrameBegin(2);
        RiWorldBegin();
        written.push_back(sixBySixWritten());
        RiWorldEnd();
        RiFrameEnd();
    });
    EXPECT_EQ(written, (std::vector<bool>{false, true, true, false, false}));
}

// A global counter, reset at the start of the test that uses it, because the free function takes
// no state of its own.
int freed = 0;
RtVoid countFree(RtPointer) { ++freed; }

TEST(Procedural, HandsTheDataToTheFreeFunctionOnceWrittenOrRefused) {
    ribtest::ErrorRecorder recorder;
    freed = 0;
    ribtest::streamOf([] {
        // Refused for lack of a world, yet the free function must still run. This refusal is the
        // single error expected.
        RiProcedural(archive, box, RiProcDelayedReadArchive, countFree);  // refused: no world
        RiWorldBegin();
        RiProcedural(archive, box, RiProcDelayedReadArchive, countFree);
        RiWorldEnd();
    });
    // One free per call, whether the request was written or refused.
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(recorder.errors().size(), 1u) << recorder.summary();
}

TEST(Procedural, DelayedReadArchiveCalledDirectlyReadsTheArchiveNow) {
    ribtest::ErrorRecorder recorder;
    // Called directly with a detail of 1, the built-in writes a ReadArchive request for its first
    // string. It does not write a Procedural request.
    const std::string stream = ribtest::streamOf([] { RiProcDelayedReadArchive(archive, 1); });
    EXPECT_TRUE(recorder.errors().empty()) << recorder.summary();
    EXPECT_EQ(stream, "ReadArchive \"a.rib\"\n");
}

}  // namespace
