// Basis, Curves and Points read into the scene: faults are errors at the request's line and
// drop it (the rest of the frame stays); the basis is an attribute; curves keep their own
// control points where the engine has their basis and go as Bezier segments where not.
#include <gtest/gtest.h>

#include <string>

#include "geometry/surfaces/surface_error.h"
#include "scene_test_util.h"

namespace rgl {
namespace {

// Four control points along x: one nonperiodic cubic Bezier segment, since 4 = 4 + 0 * 3.
const std::string kFour = "\"P\" [0 0 0 1 0 0 2 0 0 3 0 0]";

// A request that must give exactly one error, and a piece of that error's text.
struct FaultCase {
    std::string request;  // on line 2, after which a sphere follows on line 3
    // Matched as a substring, so a case pins only the part of the message it is about.
    const char* fragment;
};

TEST(CurveDecoding, FaultsAreErrorsAndDropTheRequestOnly) {
    const FaultCase cases[] = {
        {"Curves \"quadratic\" [4] \"nonperiodic\" " + kFour, "unknown curve type \"quadratic\""},
        {"Curves \"cubic\" [4] \"closed\" " + kFour, "unknown wrap mode \"closed\""},
        {"Curves \"cubic\" [4 2] \"nonperiodic\" " + kFour,
         "curve 1 has 2 vertices; a nonperiodic cubic curve needs 4 + k * 3"},
        {"Basis \"bezier\" 3 \"b-spline\" 2\nCurves \"cubic\" [5] \"periodic\" \"P\" [0 0 0 1 0 0 "
         "2 0 0 3 0 0 4 0 0]",
         "curve 0 has 5 vertices; a periodic cubic curve needs a positive multiple of the v step (2)"},
        {"Curves \"linear\" [1] \"nonperiodic\" \"P\" [0 0 0]", "a nonperiodic linear curve needs at least 2"},
        {"Curves \"linear\" [3] \"nonperiodic\" " + kFour,
         "need 3 control points (the sum of nvertices), found 4"},
        {"Curves \"cubic\" [4] \"nonperiodic\" " + kFour + " \"width\" [1 2 3]",
         "\"width\" needs 2 values (one per segment end), found 3"},
        {"Curves \"cubic\" [4] \"nonperiodic\" " + kFour + " \"width\" [1 -2]",
         "width 1 must be a finite number not below 0"},
        {"Curves \"linear\" [4] \"periodic\" " + kFour + " \"N\" [0 0 1 0 0 1 0 0 1]",
         "\"N\" needs 12 values (a normal per segment end), found 9"},
        {"Curves \"cubic\" [4] \"nonperiodic\" " + kFour + " \"uniform color Cs\" [1 0 0 0 1 0]",
         "\"Cs\" (uniform color) needs 3 values here, found 6"},
        {"Curves \"cubic\" [4] \"nonperiodic\" " + kFour + " \"varying float s\" [0 1 2 3]",
         "\"s\" (varying float) needs 2 values here, found 4"},
        {"Curves \"linear\" [2] \"nonperiodic\" \"P\" [0 0 0 1 0 0] \"N\" [0 0 1 0 0 1e39]",
         "out of range for a float"},
        {"Curves \"cubic\" [4] \"nonperiodic\" \"Pw\" [0 0 0 1 1 0 0 1 2 0 0 1 3 0 0 1]",
         "rational points \"Pw\" are not drawn"},
        {"Curves \"linear\" [2] \"nonperiodic\" \"width\" [1 1]", "the vertices \"P\" are missing"},
        {"Basis \"bezier\" 3 \"spline\" 1", "unknown basis \"spline\""},
        {"Basis \"bezier\" 3 \"b-spline\" 0", "a basis step must be at least 1, found 0"},
        {"Basis \"bezier\" 3 [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1] -1", "a basis step must be at least 1"},
        {"Points \"P\" [0 0 0 1 1 1] \"width\" [1]", "\"width\" (varying float) needs 2 values here, found 1"},
        {"Points \"P\" [0 0 0] \"constantwidth\" [-1]", "\"constantwidth\" must be a finite number"},
        {"Points \"P\" [0 0 0 1 1 1] \"varying color Cs\" [1 0 0]",
         "\"Cs\" (varying color) needs 6 values here, found 3"},
        {"Points \"P\" [0 0 0 1 1 1] \"uniform color Cs\" [1 0 0 0 1 0]",
         "\"Cs\" (uniform color) needs 3 values"},
        {"Points \"width\" [1]", "Points: the vertices \"P\" are missing"},
    };
    // Each request is wrapped in its own world, with a sphere after it, to show that only the
    // faulty request is dropped.
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.request);
        const Loaded l = load("WorldBegin\n" + c.request + "\nSphere 1 -1 1 360\nWorldEnd\n");
        ASSERT_EQ(l.errors, 1u) << l.dump();
        const Message* m = l.find(c.fragment);
        ASSERT_NE(m, nullptr) << l.dump();
        EXPECT_EQ(m->severity, Severity::Error);
        // A Basis before the Curves puts the curves on the next line.
        EXPECT_EQ(m->line, c.request.find('\n') == std::string::npos ? 2 : 3);
        ASSERT_EQ(l.scenes.size(), 1u);
        // Only the sphere is left: the faulty request has added no primitive, and nothing else was
        // dropped.
        ASSERT_EQ(l.scenes[0].primitives.size(), 1u);  // the sphere
        EXPECT_TRUE(std::holds_alternative<Sphere>(l.scenes[0].shapeOf(0)));
    }
}

// An empty "P" is refused as it is read: nothing reaches the engine without a point.
TEST(CurveDecoding, EmptyRequestsDrawNothing) {
    // Both requests give "P" no values, so each must yield exactly one error and an empty
    // primitive list.
    for (const std::string request :
         {"Curves \"linear\" [] \"nonperiodic\" \"P\" []", "Points \"P\" []"}) {
        SCOPED_TRACE(request);
        const Loaded l = load("WorldBegin\n" + request + "\nWorldEnd\n");
        EXPECT_EQ(l.errors, 1u) << l.dump();
        EXPECT_NE(l.find("\"P\" (vertex point) needs a multiple of 3 values, found 0"), nullptr)
            << l.dump();
        EXPECT_TRUE(l.scenes[0].primitives.empty());
    }
}

// The curve data of the primitive at index i in the first scene. std::get and at() throw if that
// primitive is not a Curves shape or the index is past the end.
const CurvesData& curvesOf(const Loaded& l, std::size_t i) {
    const Scene& s = l.scenes[0];
    return *std::get<Curves>(s.shapes.at(s.primitives.at(i).shape)).data;
}

// The outer Basis (b-spline) is overridden inside the attribute block by catmull-rom. The "bogus"
// Basis is refused, so the second curve keeps catmull-rom, and the curve after AttributeEnd
// returns to b-spline.
TEST(CurveDecoding, TheBasisIsAnAttributeAndAFaultyOneChangesNothing) {
    const std::string curve = "Curves \"cubic\" [4] \"nonperiodic\" " + kFour + "\n";
    const Loaded l = load("WorldBegin\nBasis \"bezier\" 3 \"b-spline\" 1\nAttributeBegin\n"
                          "Basis \"bezier\" 3 \"catmull-rom\" 1\n" + curve +
                          "Basis \"bezier\" 3 \"bogus\" 1\n" + curve + "AttributeEnd\n" + curve +
                          "WorldEnd\n");
    // The one error is the unknown "bogus" basis. All three curves are still drawn.
    ASSERT_EQ(l.errors, 1u) << l.dump();
    ASSERT_EQ(l.scenes[0].primitives.size(), 3u);
    EXPECT_EQ(curvesOf(l, 0).set.basis(), catmullRomBasis());
    EXPECT_EQ(curvesOf(l, 1).set.basis(), catmullRomBasis());
    EXPECT_EQ(curvesOf(l, 2).set.basis(), bSplineBasis());
    // Outside any Basis the curves are Bezier.
    const Loaded plain = load("WorldBegin\n" + curve + "WorldEnd\n");
    EXPECT_EQ(curvesOf(plain, 0).set.basis(), bezierBasis());
}

// The counts are in vertices, and each vertex is stored as four floats, which is why the check
// multiplies by 4.
TEST(CurveDecoding, EngineBasesKeepTheirPointsAndOthersBecomeBezierSegments) {
    struct Case {
        std::string request;
        CurveBasis basis;
        std::size_t vertices, segments;
    };
    const std::string six = "\"P\" [0 0 0 1 0 0 2 0 0 3 0 0 4 0 0 5 0 0]";
    const Case cases[] = {
        {"Curves \"cubic\" [4] \"nonperiodic\" " + kFour, CurveBasis::Bezier, 4, 1},
        {"Basis \"bezier\" 3 \"b-spline\" 1\nCurves \"cubic\" [6] \"nonperiodic\" " + six,
         CurveBasis::BSpline, 6, 3},
        // Periodic: the points a curve wraps onto follow it.
        {"Basis \"bezier\" 3 \"b-spline\" 1\nCurves \"cubic\" [6] \"periodic\" " + six,
         CurveBasis::BSpline, 9, 6},
        {"Basis \"bezier\" 3 \"catmull-rom\" 1\nCurves \"cubic\" [6] \"nonperiodic\" " + six,
         CurveBasis::CatmullRom, 6, 3},
        {"Basis \"bezier\" 3 \"hermite\" 2\nCurves \"cubic\" [6] \"nonperiodic\" " + six,
         CurveBasis::Bezier, 8, 2},
        {"Basis \"bezier\" 3 \"power\" 4\nCurves \"cubic\" [4] \"nonperiodic\" " + kFour,
         CurveBasis::Bezier, 4, 1},
        // A width that changes along a cubic curve needs segments of their own.
        {"Basis \"bezier\" 3 \"b-spline\" 1\nCurves \"cubic\" [6] \"nonperiodic\" " + six +
             " \"width\" [1 2 3 4]",
         CurveBasis::Bezier, 12, 3},
        // Linear curves take a radius per point.
        {"Curves \"linear\" [6] \"nonperiodic\" " + six + " \"width\" [1 2 3 4 5 6]",
         CurveBasis::Linear, 6, 5},
        {"Curves \"linear\" [6] \"periodic\" " + six, CurveBasis::Linear, 7, 6},
        {"Curves \"linear\" [2] \"nonperiodic\" \"P\" [0 0 0 1 0 0] \"N\" [0 0 1 0 0 1]",
         CurveBasis::Bezier, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const Loaded l = load("WorldBegin\n" + c.request + "\nWorldEnd\n");
        ASSERT_EQ(l.errors, 0u) << l.dump();
        const CurvesData& d = curvesOf(l, 0);
        EXPECT_EQ(d.basis, c.basis);
        // Four floats per vertex: x, y and z, then the radius (see the index 3 and 7 checks
        // below).
        EXPECT_EQ(d.vertices.size(), 4 * c.vertices);
        EXPECT_EQ(d.segmentCount(), c.segments);
    }
}

// Each width is halved into a radius. The bounds are widened by the largest radius, 1 here, on
// every side.
TEST(CurveDecoding, WidthsAreRadiiAndBoundsHoldTheWholeRibbon) {
    const Loaded l = load(
        "WorldBegin\nCurves \"linear\" [2] \"nonperiodic\" \"P\" [0 0 0 4 0 0] \"width\" [0.5 2]\n"
        "Points \"P\" [0 0 0 1 0 0] \"constantwidth\" 3\nPoints \"P\" [0 0 0]\nWorldEnd\n");
    ASSERT_EQ(l.errors, 0u) << l.dump();
    const CurvesData& c = curvesOf(l, 0);
    // A width of 0.5 gives a radius of 0.25 at the first point (float 3), and a width of 2 gives a
    // radius of 1 at the second (float 7).
    EXPECT_FLOAT_EQ(c.vertices[3], 0.25f);
    EXPECT_FLOAT_EQ(c.vertices[7], 1.0f);
    EXPECT_DOUBLE_EQ(c.bounds.lo.y, -1);
    // The curve ends at x = 4, and the radius of 1 reaches to 5.
    EXPECT_DOUBLE_EQ(c.bounds.hi.x, 5);
    const PointsData& p = *std::get<Points>(l.scenes[0].shapeOf(1)).data;
    ASSERT_EQ(p.count(), 2u);
    // A constantwidth of 3 gives every point a radius of 1.5. The second point at x = 1 then
    // bounds the points at 1 + 1.5 = 2.5.
    EXPECT_FLOAT_EQ(p.vertices[7], 1.5f);
    EXPECT_DOUBLE_EQ(p.bounds.hi.x, 2.5);
    // Without a width a point is 1 across.
    EXPECT_FLOAT_EQ(std::get<Points>(l.scenes[0].shapeOf(2)).data->vertices[3], 0.5f);
}

}  // namespace
}  // namespace rgl
