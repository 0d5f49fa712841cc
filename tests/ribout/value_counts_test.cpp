// The value-count table (primitive x storage class) and the checks of each primitive's arguments.
#include "value_counts.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

namespace {

using ribout::BasisSteps;
using ribout::CountResult;
using ribout::ValueCounts;

// Each BasisSteps pair is the u step and then the v step, as the mixed Bezier-u, B-spline-v case
// below shows.
constexpr BasisSteps kBezier{RI_BEZIERSTEP, RI_BEZIERSTEP};
constexpr BasisSteps kBSpline{RI_BSPLINESTEP, RI_BSPLINESTEP};
constexpr BasisSteps kCatmullRom{RI_CATMULLROMSTEP, RI_CATMULLROMSTEP};
constexpr BasisSteps kHermite{RI_HERMITESTEP, RI_HERMITESTEP};

RtInt twoTriangles[] = {3, 3};
// The largest index is 3, so the mesh has 4 vertices, while the two triangles use 6 corners.
RtInt twoTrianglesIndices[] = {0, 1, 2, 2, 1, 3};
RtInt oneTriangle[] = {3};
// Only three corners are used, but the largest index, 5, makes 6 vertices.
RtInt sparseIndices[] = {0, 1, 5};
RtInt quadAndTriangle[] = {4, 3};
// Polygon 0 has two loops (4 and 3 vertices) and polygon 1 has one loop of 3. The indices 0 to 9
// each appear once.
RtInt squareWithHole[] = {2, 1};
RtInt squareWithHoleLoops[] = {4, 3, 3};
RtInt squareWithHoleIndices[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
// Two quads side by side: vertices 0 1 2 / 3 4 5.
RtInt twoQuads[] = {4, 4};
// Face 0 is 0 1 4 3 and face 1 is 1 2 5 4, so the two faces share the edge 1-4.
RtInt twoQuadsIndices[] = {0, 1, 4, 3, 1, 2, 5, 4};
// 12 knots for 9 points of order 3 (9 + 3).
RtFloat circleKnots[] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
// 4 knots for 2 points of order 2.
RtFloat linearKnots[] = {0, 0, 1, 1};
// 6 knots for 2 points of order 4.
RtFloat cubicKnots[] = {0, 0, 0, 0, 1, 1};
RtInt four[] = {4};
RtInt seven[] = {7};
RtInt five[] = {5};
RtInt six[] = {6};
RtInt threeAndTwo[] = {3, 2};
// The blob program of the reference example: an ellipsoid, a repeller, their sum.
RtInt blobCode[] = {1001, 0, 1003, 0, 16, 0, 2, 0, 1};

// One row of the table: how to compute the counts, and the expected count for each storage class.
// For primitives without a face-varying count of their own, facevarying repeats varying.
struct CountCase {
    const char* primitive;
    std::function<CountResult()> count;
    std::size_t uniform;
    std::size_t varying;
    std::size_t vertex;
    std::size_t facevarying;
};

// Lets googletest name each parameter by its primitive in the test output.
void PrintTo(const CountCase& c, std::ostream* out) { *out << c.primitive; }

// Wraps counters that return plain ValueCounts into a CountResult with no fault, so every row has
// the same shape.
CountResult fromCounts(ValueCounts counts) { return CountResult{counts, std::nullopt}; }

// Expected values follow the RIB counting rules. For PointsPolygons [3 3], uniform is the 2 faces,
// varying and vertex are the 4 vertices (largest index 3 plus 1), and facevarying is the 6
// corners.
const CountCase kCounts[] = {
    {"a quadric", [] { return fromCounts(ribout::quadricCounts()); }, 1, 4, 4, 4},
    {"Polygon of 5", [] { return fromCounts(ribout::polygonCounts(5)); }, 1, 5, 5, 5},
    {"GeneralPolygon [4 3]", [] { return ribout::generalPolygonCounts(2, quadAndTriangle); }, 1, 7,
     7, 7},
    {"PointsPolygons [3 3] [0 1 2 2 1 3]",
     [] { return ribout::pointsPolygonsCounts(2, twoTriangles, twoTrianglesIndices); }, 2, 4, 4, 6},
    {"PointsPolygons with an unused index: max + 1 counts",
     [] { return ribout::pointsPolygonsCounts(1, oneTriangle, sparseIndices); }, 1, 6, 6, 3},
    {"PointsGeneralPolygons [2 1] [4 3 3]",
     [] {
         // Uniform is the 2 polygons, varying is the 10 points (largest index 9 plus 1), and
         // facevarying is the 4 + 3 + 3 loop vertices.
         return ribout::pointsGeneralPolygonsCounts(2, squareWithHole, squareWithHoleLoops,
                                                    squareWithHoleIndices);
     },
     2, 10, 10, 10},
    {"Patch bilinear", [] { return ribout::patchCounts(RI_BILINEAR); }, 1, 4, 4, 4},
    {"Patch bicubic", [] { return ribout::patchCounts(RI_BICUBIC); }, 1, 4, 16, 4},
    {"PatchMesh bilinear 3x2 nonperiodic: varying equals vertex",
     [] {
         // Bilinear patches step by 1: (3 - 1) x (2 - 1) = 2 patches, and varying is 3 x 2 = 6.
         return ribout::patchMeshCounts(RI_BILINEAR, 3, RI_NONPERIODIC, 2, RI_NONPERIODIC, kBezier);
     },
     2, 6, 6, 6},
    {"PatchMesh bilinear 4 periodic x 2",
     [] {
         // Periodic u wraps around, giving 4 patches across and 1 down; varying is 4 x 2 = 8.
         return ribout::patchMeshCounts(RI_BILINEAR, 4, RI_PERIODIC, 2, RI_NONPERIODIC, kBezier);
     },
     4, 8, 8, 8},
    {"PatchMesh Bezier 7x4 nonperiodic: 2x1 patches",
     [] {
         // Nonperiodic Bezier steps by 3. In u there are (7 - 4) / 3 + 1 = 2 patches and in v (4 -
         // 4) / 3 + 1 = 1. Varying is (2 + 1) x (1 + 1) = 6, and vertex is all 28 points.
         return ribout::patchMeshCounts(RI_BICUBIC, 7, RI_NONPERIODIC, 4, RI_NONPERIODIC, kBezier);
     },
     2, 6, 28, 6},
    {"PatchMesh B-spline 7x4, u periodic: 7x1 patches",
     [] {
         // Periodic u with step 1 gives 7 / 1 = 7 patches. Varying is 7 (periodic) x 2 (1 + 1
         // nonperiodic) = 14.
         return ribout::patchMeshCounts(RI_BICUBIC, 7, RI_PERIODIC, 4, RI_NONPERIODIC, kBSpline);
     },
     7, 14, 28, 14},
    {"PatchMesh B-spline 6x6 nonperiodic: 3x3 patches",
     [] {
         // There are (6 - 4) / 1 + 1 = 3 patches each way, so uniform is 9 and varying is 4 x 4 =
         // 16.
         return ribout::patchMeshCounts(RI_BICUBIC, 6, RI_NONPERIODIC, 6, RI_NONPERIODIC, kBSpline);
     },
     9, 16, 36, 16},
    {"PatchMesh Catmull-Rom 5 periodic x 4: 5x1 patches",
     [] {
         // Periodic u with step 1 gives 5 patches; varying is 5 x 2 = 10.
         return ribout::patchMeshCounts(RI_BICUBIC, 5, RI_PERIODIC, 4, RI_NONPERIODIC, kCatmullRom);
     },
     5, 10, 20, 10},
    {"PatchMesh B-spline 4x4 periodic both ways",
     [] { return ribout::patchMeshCounts(RI_BICUBIC, 4, RI_PERIODIC, 4, RI_PERIODIC, kBSpline); },
     16, 16, 16, 16},
    {"PatchMesh Hermite 6x4 nonperiodic: 2x1 patches",
     [] {
         // Hermite steps by 2: (6 - 4) / 2 + 1 = 2 u patches and 1 v patch. Varying is 3 x 2 = 6,
         // and vertex is 24.
         return ribout::patchMeshCounts(RI_BICUBIC, 6, RI_NONPERIODIC, 4, RI_NONPERIODIC, kHermite);
     },
     2, 6, 24, 6},
    {"PatchMesh bicubic, u and v steps apart (Bezier u, B-spline v)",
     [] {
         // u with step 3 gives (7 - 4) / 3 + 1 = 2 patches, and v with step 1 gives (6 - 4) / 1 +
         // 1 = 3. That makes 6 patches, varying 3 x 4 = 12 and vertex 42.
         return ribout::patchMeshCounts(RI_BICUBIC, 7, RI_NONPERIODIC, 6, RI_NONPERIODIC,
                                        BasisSteps{3, 1});
     },
     6, 12, 42, 12},
    {"NuPatch, the rational cylinder 9x2 of orders 3 and 2",
     [] { return ribout::nuPatchCounts(9, 3, circleKnots, 2, 2, linearKnots); }, 7, 16, 18, 16},
    {"NuPatch with fewer points than the order",
     [] { return ribout::nuPatchCounts(2, 4, cubicKnots, 2, 2, linearKnots); }, 1, 4, 4, 4},
    {"SubdivisionMesh of two quads",
     [] {
         // Varying is 6 (largest index 5 plus 1), and facevarying is the 8 face corners.
         return ribout::subdivisionMeshCounts("catmull-clark", 2, twoQuads, twoQuadsIndices, 0,
                                              nullptr, nullptr, nullptr);
     },
     2, 6, 6, 8},
    {"Points 4", [] { return ribout::pointsCounts(4); }, 1, 4, 4, 4},
    {"Curves cubic [4] nonperiodic: one Bezier segment",
     [] { return ribout::curvesCounts(RI_CUBIC, 1, four, RI_NONPERIODIC, kBezier); }, 1, 2, 4, 2},
    {"Curves cubic [7] Bezier: 2 segments",
     [] { return ribout::curvesCounts(RI_CUBIC, 1, seven, RI_NONPERIODIC, kBezier); }, 1, 3, 7, 3},
    {"Curves cubic periodic [6] B-spline: 6 segments",
     [] { return ribout::curvesCounts(RI_CUBIC, 1, six, RI_PERIODIC, kBSpline); }, 1, 6, 6, 6},
    {"Curves cubic use the v step only",
     [] {
         // Only the second step, 3, is used: (7 - 4) / 3 + 1 = 2 segments and 3 varying values.
         // The first step, 1, would give 4 segments instead.
         return ribout::curvesCounts(RI_CUBIC, 1, seven, RI_NONPERIODIC, BasisSteps{1, 3});
     },
     1, 3, 7, 3},
    {"Curves linear periodic [5]: 5 segments",
     [] { return ribout::curvesCounts(RI_LINEAR, 1, five, RI_PERIODIC, kBezier); }, 1, 5, 5, 5},
    {"Curves linear nonperiodic [3 2]: varying equals vertex",
     [] { return ribout::curvesCounts(RI_LINEAR, 2, threeAndTwo, RI_NONPERIODIC, kBezier); }, 2, 5,
     5, 5},
    {"Blobby, the reference example: 2 leaves",
     [] { return ribout::blobbyCounts(2, 9, blobCode, 20, 1); }, 1, 2, 2, 2},
};

class ValueCountTable : public testing::TestWithParam<CountCase> {};

TEST_P(ValueCountTable, GivesEachClassItsCount) {
    const CountCase& c = GetParam();
    // A reported fault stops the row here and prints its problem. The fault is dereferenced only
    // when the assertion fails.
    const CountResult result = c.count();
    ASSERT_TRUE(result.ok()) << result.fault->problem;
    EXPECT_EQ(result.counts.uniform, c.uniform);
    EXPECT_EQ(result.counts.varying, c.varying);
    EXPECT_EQ(result.counts.vertex, c.vertex);
    // A facevarying count of 0 stands for "same as varying", which is why rows list the varying
    // count again in that column.
    const std::size_t facevarying =
        result.counts.facevarying != 0 ? result.counts.facevarying : result.counts.varying;
    EXPECT_EQ(facevarying, c.facevarying);
}

INSTANTIATE_TEST_SUITE_P(Primitives, ValueCountTable, testing::ValuesIn(kCounts));

// Only uniform is fixed, at 1; varying, vertex and facevarying must stay kUnknown.
TEST(ValueCounts, GeometryKnowsOnlyConstantAndUniform) {
    const ValueCounts counts = ribout::geometryCounts();
    EXPECT_EQ(counts.uniform, 1u);
    EXPECT_EQ(counts.varying, ValueCounts::kUnknown);
    EXPECT_EQ(counts.vertex, ValueCounts::kUnknown);
    EXPECT_EQ(counts.facevarying, ValueCounts::kUnknown);
}

// Arguments that make a primitive unwritable, each with its code.
RtInt aLoopOfTwo[] = {4, 2};
// Paired with oneTriangle, the index -1 fails as out of range.
RtInt negativeIndex[] = {0, -1, 2};
// Polygon 0 has one loop, but polygon 1 has none.
RtInt noLoops[] = {1, 0};
// The knot 2 comes before 1, which breaks the non-decreasing order.
RtFloat decreasingKnots[] = {0, 0, 0, 1, 2, 1, 2, 3, 3, 4, 4, 4};
// Vertices 0-1-2 run along edges of face 0 and face 1; creaseArgs reads them as 3 integers and 1
// float.
RtInt creaseChain[] = {0, 1, 2};
// No face holds both vertex 0 and vertex 2, so they form no edge.
RtInt creaseAcross[] = {0, 2};
RtInt creaseArgs[] = {3, 1};
RtInt creaseAcrossArgs[] = {2, 1};
// Three integers but two floats, one float more than the crease case expects.
RtInt twoFloatCrease[] = {3, 2};
RtInt faceFive[] = {5};
RtInt oneIntNoFloat[] = {1, 0};
RtInt vertexNine[] = {9};
RtInt oneIntOneFloat[] = {1, 1};
// A negative integer count, refused even for an unknown tag.
RtInt negativeArgs[] = {-1, 0};
RtToken creaseTag[] = {"crease"};
RtToken holeTag[] = {"hole"};
RtToken cornerTag[] = {"corner"};
RtToken boundaryTag[] = {"interpolateboundary"};
RtToken unknownTag[] = {"smoothness"};
// Each blob program is passed with ncode equal to its length, so the faults come from its words
// and not from a short array.
RtInt blobBadResult[] = {1000, 0, 0, 2, 0, 5};
RtInt blobReservedField[] = {1004, 0};
RtInt blobReservedOperator[] = {1000, 0, 8, 0};
RtInt blobTruncated[] = {1000, 0, 0, 3, 0};
RtInt blobFarFloat[] = {1001, 10};
RtInt blobRepellerString[] = {1003, 1, 0};
// One loop of two order-2 curves with 2 points each, so each curve takes 4 knots from trimKnots.
RtInt trimOneLoop[] = {2};
RtInt trimOrders[] = {2, 2};
RtInt trimPoints[] = {2, 2};
RtInt trimTooFewPoints[] = {2, 1};
RtFloat trimKnots[] = {0, 0, 1, 1, 0, 0, 1, 1};
// The first curve's knots are in order; the second curve's go 0 1 0 1.
RtFloat trimSecondDecreasing[] = {0, 0, 1, 1, 0, 1, 0, 1};
RtInt trimEmptyLoop[] = {0};
RtInt onePoint[] = {1};

// One row of the fault table: the check to run and the error code it must report.
struct FaultCase {
    const char* description;
    std::function<std::optional<ribout::MeshFault>()> check;
    RtInt code;  // RIE_NOERROR: accepted
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.description; }

// Drops the counts and keeps only the fault, so count checks and trim checks share one row type.
// count is captured by value and lives inside the returned function.
std::function<std::optional<ribout::MeshFault>()> faultOf(std::function<CountResult()> count) {
    return [count] { return count().fault; };
}

const FaultCase kFaults[] = {
    {"GeneralPolygon: a loop of 2 vertices",
     faultOf([] { return ribout::generalPolygonCounts(2, aLoopOfTwo); }), RIE_CONSISTENCY},
    {"GeneralPolygon: no loops", faultOf([] { return ribout::generalPolygonCounts(0, four); }),
     RIE_RANGE},
    {"GeneralPolygon: null nvertices",
     faultOf([] { return ribout::generalPolygonCounts(1, nullptr); }), RIE_MISSINGDATA},
    {"PointsPolygons: a negative index",
     faultOf([] { return ribout::pointsPolygonsCounts(1, oneTriangle, negativeIndex); }),
     RIE_RANGE},
    {"PointsPolygons: null indices",
     faultOf([] { return ribout::pointsPolygonsCounts(1, oneTriangle, nullptr); }),
     RIE_MISSINGDATA},
    {"PointsPolygons: a polygon of 2",
     faultOf([] { return ribout::pointsPolygonsCounts(2, aLoopOfTwo, twoQuadsIndices); }),
     RIE_CONSISTENCY},
    {"PointsGeneralPolygons: a polygon without loops", faultOf([] {
         return ribout::pointsGeneralPolygonsCounts(2, noLoops, oneTriangle, twoTrianglesIndices);
     }),
     RIE_CONSISTENCY},
    {"Patch: an unknown type", faultOf([] { return ribout::patchCounts("biquadratic"); }),
     RIE_BADTOKEN},
    {"PatchMesh: an unknown wrap", faultOf([] {
         // "clamped" is neither periodic nor nonperiodic, so it is a bad token.
         return ribout::patchMeshCounts(RI_BILINEAR, 2, "clamped", 2, RI_NONPERIODIC, kBezier);
     }),
     RIE_BADTOKEN},
    {"PatchMesh: Bezier nu = 5 is not 4 + 3k", faultOf([] {
         // 5 - 4 = 1 is not a multiple of 3.
         return ribout::patchMeshCounts(RI_BICUBIC, 5, RI_NONPERIODIC, 4, RI_NONPERIODIC, kBezier);
     }),
     RIE_CONSISTENCY},
    {"PatchMesh: Bezier periodic nu = 7 is not 3k", faultOf([] {
         // Periodic Bezier needs nu to be a multiple of 3, and 7 is not.
         return ribout::patchMeshCounts(RI_BICUBIC, 7, RI_PERIODIC, 4, RI_NONPERIODIC, kBezier);
     }),
     RIE_CONSISTENCY},
    {"PatchMesh: bicubic nv = 3", faultOf([] {
         return ribout::patchMeshCounts(RI_BICUBIC, 4, RI_NONPERIODIC, 3, RI_NONPERIODIC, kBSpline);
     }),
     RIE_CONSISTENCY},
    {"PatchMesh: Hermite nu = 5 is not 4 + 2k", faultOf([] {
         // Hermite steps by 2, and 5 - 4 = 1 is odd.
         return ribout::patchMeshCounts(RI_BICUBIC, 5, RI_NONPERIODIC, 4, RI_NONPERIODIC, kHermite);
     }),
     RIE_CONSISTENCY},
    {"PatchMesh: bilinear nu = 1", faultOf([] {
         // A bilinear mesh needs at least 2 points in each direction.
         return ribout::patchMeshCounts(RI_BILINEAR, 1, RI_NONPERIODIC, 2, RI_NONPERIODIC, kBezier);
     }),
     RIE_CONSISTENCY},
    {"NuPatch: a decreasing knot",
     faultOf([] { return ribout::nuPatchCounts(9, 3, decreasingKnots, 2, 2, linearKnots); }),
     RIE_CONSISTENCY},
    {"NuPatch: order 0",
     faultOf([] { return ribout::nuPatchCounts(2, 2, linearKnots, 2, 0, linearKnots); }),
     RIE_RANGE},
    {"NuPatch: null knots",
     faultOf([] { return ribout::nuPatchCounts(2, 2, nullptr, 2, 2, linearKnots); }),
     RIE_MISSINGDATA},
    {"TrimCurve: two linear curves in a loop",
     [] { return ribout::trimCurveFault(1, trimOneLoop, trimOrders, trimKnots, trimPoints); },
     RIE_NOERROR},
    {"TrimCurve: no loops clears the trim",
     [] { return ribout::trimCurveFault(0, nullptr, nullptr, nullptr, nullptr); }, RIE_NOERROR},
    {"TrimCurve: the second curve's knots decrease",
     [] {
         // Orders and point counts match; only the knot order is wrong.
         return ribout::trimCurveFault(1, trimOneLoop, trimOrders, trimSecondDecreasing,
                                       trimPoints);
     },
     RIE_CONSISTENCY},
    {"TrimCurve: fewer points than the order",
     [] { return ribout::trimCurveFault(1, trimOneLoop, trimOrders, trimKnots, trimTooFewPoints); },
     RIE_CONSISTENCY},
    {"TrimCurve: a loop without curves",
     [] { return ribout::trimCurveFault(1, trimEmptyLoop, trimOrders, trimKnots, trimPoints); },
     RIE_CONSISTENCY},
    {"SubdivisionMesh: a crease along edges", faultOf([] {
         return ribout::subdivisionMeshCounts("catmull-clark", 2, twoQuads, twoQuadsIndices, 1,
                                              creaseTag, creaseArgs, creaseChain);
     }),
     RIE_NOERROR},
    {"SubdivisionMesh: an unknown tag is the renderer's", faultOf([] {
         // An unknown tag is passed on unchecked, even with counts that are refused for a crease.
         return ribout::subdivisionMeshCounts("catmull-clark", 2, twoQuads, twoQuadsIndices, 1,
                                              unknownTag, twoFloatCrease, creaseChain);
     }),
     RIE_NOERROR},
    {"SubdivisionMesh: an unknown scheme", faultOf([] {
         // "loop" is not a scheme the counter accepts.
         return ribout::subdivisionMeshCounts("loop", 2, twoQuads, twoQuadsIndices, 0, nullptr,
                                              nullptr, nullptr);
     }),
     RIE_BADTOKEN},
    {"SubdivisionMesh: a face of 2", faultOf([] {
         return ribout::subdivisionMeshCounts("catmull-clark", 2, aLoopOfTwo, twoQuadsIndices, 0,
                                              nullptr, nullptr, nullptr);
     }),
     RIE_CONSISTENCY},
    {"SubdivisionMesh: a crease across a face, not along an edge", faultOf([] {
         // This crease fails as inconsistent, not as out of range, because both indices exist.
         return ribout::subdivisionMeshCounts("catmull-clark", 2, twoQuads, twoQuadsIndices, 1,
                                              creaseTag, creaseAcrossArgs, creaseAcross);
     }),
     RIE_CONSISTENCY},
    {"SubdivisionMesh: a crease with two floats", faultOf([] {
         return ribout::subdivisionMeshCounts("catmull-clark", 2, twoQuads, twoQuadsIndices, 1,
                                              creaseTag, twoFloatCrease, creaseChain);
     }),
     RIE_CONSISTENCY},
    {"SubdivisionMesh: a hole in face 5 of 2", faultOf([] {
         // Index 5 lies past the last face (faces 0 and 1), so it is a range error.
         return ribout::subdivisionMeshCounts("catmull-clark", 2, twoQuads, twoQuadsIndices, 1,
                                              holeTag, oneIntNoFloat, faceFive);
     }),
     RIE_RANGE},
    {"SubdivisionMesh: a corner at vertex 9 of 6", faultOf([] {
         // The mesh has 6 vertices (0 to 5), so 9 is out of range.
         return ribout::subdivisionMeshCounts("catmull-clark", 2, twoQuads, twoQuadsIndices, 1,
                                              cornerTag, oneIntOneFloat, vertexNine);
     }),
     RIE_RANGE},
    {"SubdivisionMesh: interpolateboundary with an argument", faultOf([] {
         // interpolateboundary takes no arguments, so a single integer is a consistency error.
         return ribout::subdivisionMeshCounts("catmull-clark", 2, twoQuads, twoQuadsIndices, 1,
                                              boundaryTag, oneIntNoFloat, faceFive);
     }),
     RIE_CONSISTENCY},
    {"SubdivisionMesh: a negative argument count", faultOf([] {
         // The count -1 is refused as inconsistent even though the tag itself is unknown.
         return ribout::subdivisionMeshCounts("catmull-clark", 2, twoQuads, twoQuadsIndices, 1,
                                              unknownTag, negativeArgs, nullptr);
     }),
     RIE_CONSISTENCY},
    {"Points: none", faultOf([] { return ribout::pointsCounts(0); }), RIE_RANGE},
    {"Curves: cubic nonperiodic [5] with Bezier steps",
     faultOf([] { return ribout::curvesCounts(RI_CUBIC, 1, five, RI_NONPERIODIC, kBezier); }),
     RIE_CONSISTENCY},
    {"Curves: cubic periodic [5] with Bezier steps",
     faultOf([] { return ribout::curvesCounts(RI_CUBIC, 1, five, RI_PERIODIC, kBezier); }),
     RIE_CONSISTENCY},
    {"Curves: linear [1]",
     faultOf([] { return ribout::curvesCounts(RI_LINEAR, 1, onePoint, RI_NONPERIODIC, kBezier); }),
     RIE_CONSISTENCY},
    {"Curves: the type of a patch",
     faultOf([] { return ribout::curvesCounts(RI_BICUBIC, 1, four, RI_NONPERIODIC, kBezier); }),
     RIE_BADTOKEN},
    {"Blobby: an operand naming a later result",
     faultOf([] { return ribout::blobbyCounts(2, 6, blobBadResult, 2, 0); }), RIE_RANGE},
    {"Blobby: a reserved primitive opcode",
     faultOf([] { return ribout::blobbyCounts(1, 2, blobReservedField, 1, 0); }), RIE_CONSISTENCY},
    {"Blobby: a reserved operator opcode",
     faultOf([] { return ribout::blobbyCounts(1, 4, blobReservedOperator, 1, 0); }),
     RIE_CONSISTENCY},
    {"Blobby: a count beyond the end of the code",
     faultOf([] { return ribout::blobbyCounts(1, 5, blobTruncated, 1, 0); }), RIE_CONSISTENCY},
    {"Blobby: an ellipsoid past the end of the floats",
     faultOf([] { return ribout::blobbyCounts(1, 2, blobFarFloat, 20, 0); }), RIE_RANGE},
    {"Blobby: a repeller's missing string",
     faultOf([] { return ribout::blobbyCounts(1, 3, blobRepellerString, 4, 1); }), RIE_RANGE},
    {"Blobby: nleaf differs from the program's leaves",
     faultOf([] { return ribout::blobbyCounts(3, 9, blobCode, 20, 1); }), RIE_CONSISTENCY},
};

class MeshFaultTable : public testing::TestWithParam<FaultCase> {};

TEST_P(MeshFaultTable, GivesTheCodeOrAccepts) {
    const FaultCase& c = GetParam();
    const std::optional<ribout::MeshFault> fault = c.check();
    if (c.code == RIE_NOERROR) {
        // The streamed problem is evaluated only if the expectation fails, which is exactly when a
        // fault exists.
        EXPECT_FALSE(fault) << fault->problem;
    } else {
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->code, c.code) << fault->problem;
        // Every fault must also carry a non-empty message.
        EXPECT_FALSE(fault->problem.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Primitives, MeshFaultTable, testing::ValuesIn(kFaults));

}  // namespace
