// Curves and points read from RIB and drawn: ribbon widths and disc sizes against the camera's
// projection of the widths given, a cubic curve through its analytic points under every basis,
// colours of each storage class at known spots, a ribbon turned by "N" face-on and edge-on, and
// curves in object instances and under a moving transformation.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "parse/diagnostics.h"
#include "render/renderer.h"
#include "scene/scene_loader.h"

#include "rib_picture.h"

namespace rgl {
namespace {

using test::renderRib;

using Rgba = std::array<int, 4>;
Rgba pixel(const Image& image, int px, int py) {
    const std::uint8_t* p = &image.rgba[(std::size_t(py) * image.width + px) * 4];
    return {p[0], p[1], p[2], p[3]};
}
bool covered(const Image& image, int px, int py) { return pixel(image, px, py)[3] > 127; }
int coveredInColumn(const Image& image, int px) {
    int n = 0;
    for (int py = 0; py < image.height; ++py) n += covered(image, px, py);
    return n;
}

// 200 x 200 pixels, a 90 degree view: at depth z one unit spans 100 / z pixels, and the point
// (x, y, z) lands at pixel (100 + 100 x / z, 100 - 100 y / z). One sample at each pixel's
// centre, constant shading.
std::string perspective(const std::string& body) {
    return "Format 200 200 1\nProjection \"perspective\" \"fov\" 90\nPixelSamples 1 1\n"
           "PixelFilter \"box\" 1 1\nQuantize \"rgba\" 255 0 255 0\nWorldBegin\n"
           "Surface \"constant\"\n" +
           body + "WorldEnd\n";
}

// Orthographic, 20 pixels per unit over x, y in [-5, 5]: pixel (px, py) is centred on
// x = -5 + (px + 0.5) / 20, y = 5 - (py + 0.5) / 20.
std::string orthographic(const std::string& body) {
    return "Format 200 200 1\nScreenWindow -5 5 -5 5\nPixelSamples 1 1\nPixelFilter \"box\" 1 1\n"
           "Quantize \"rgba\" 255 0 255 0\nTranslate 0 0 5\nWorldBegin\nSurface \"constant\"\n" +
           body + "WorldEnd\n";
}
int column(double x) { return int(std::floor((x + 5) * 20)); }
int row(double y) { return int(std::floor((5 - y) * 20)); }

TEST(CurvePictures, LinearRibbonWidthFollowsTheInterpolatedWidthInPerspective) {
    // From (-2, 0, 4) to (2, 0, 8), width 0.2 to 0.6 linearly: a ribbon facing the eye, whose
    // height on screen at each column is width / depth * 100.
    const std::string forms[] = {
        "Curves \"linear\" [2] \"nonperiodic\" \"P\" [-2 0 4  2 0 8] \"width\" [0.2 0.6]\n",
        // The same line as a cubic with its points a third of the way apart and the same
        // widths at its ends: the Bezier path carries the width along it.
        "Curves \"cubic\" [4] \"nonperiodic\" \"P\" [-2 0 4  -0.6666667 0 5.3333333  "
        "0.6666667 0 6.6666667  2 0 8] \"width\" [0.2 0.6]\n",
    };
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        const Image image = renderRib(perspective(form));
        ASSERT_FALSE(image.rgba.empty());
        for (int px : {70, 115}) {
            // The curve parameter seen at the column's centre: x / z = (px + 0.5 - 100) / 100.
            const double k = (px + 0.5 - 100) / 100;
            const double t = (2 + 4 * k) / (4 - 4 * k);  // solves (-2 + 4t) = k (4 + 4t)
            const double width = 0.2 + 0.4 * t, depth = 4 + 4 * t;
            EXPECT_NEAR(coveredInColumn(image, px), width / depth * 100, 1.0) << "column " << px;
        }
    }
}

TEST(CurvePictures, DiscsHaveTheirWidthsAsDiametersInPerspective) {
    const Image image = renderRib(perspective(
        "Points \"P\" [-1 0 4  0 0 5  1.5 0 6] \"width\" [0.4 0.6 0.9]\n"
        "Points \"P\" [1 -1.5 5] \"constantwidth\" 0.5\nPoints \"P\" [-1.5 1.5 10]\n"));
    ASSERT_FALSE(image.rgba.empty());
    struct Disc {
        double x, y, z, width;
    };
    for (const Disc& d : {Disc{-1, 0, 4, 0.4}, Disc{0, 0, 5, 0.6}, Disc{1.5, 0, 6, 0.9},
                          Disc{1, -1.5, 5, 0.5}, Disc{-1.5, 1.5, 10, 1}}) {
        SCOPED_TRACE(d.x);
        const int cx = int(100 + 100 * d.x / d.z), cy = int(100 - 100 * d.y / d.z);
        const double diameter = d.width / d.z * 100;
        int across = 0, down = 0;
        for (int i = -int(diameter); i <= int(diameter); ++i) {
            across += covered(image, cx + i, cy);
            down += covered(image, cx, cy + i);
        }
        EXPECT_NEAR(across, diameter, 1.0);
        EXPECT_NEAR(down, diameter, 1.0);
    }
}

// A cubic whose Bezier control points are (-3, -2), (-1, 3), (1, -3), (3, 2): at v = 1/2 its
// centre line passes through the origin, heading along (6, -3), and at v = 0 and 1 through its
// ends.
const std::string kBezierPoints = "-3 -2 0  -1 3 0  1 -3 0  3 2 0";

TEST(CurvePictures, ACubicPassesThroughItsAnalyticPointsUnderEveryBasis) {
    // The same cubic given in each basis: its control points are inverse(M) * Mbezier * B for
    // the basis matrix M and the Bezier points B.
    struct Case {
        const char* what;
        std::string basis, points;
    };
    const Case cases[] = {
        {"bezier", "\"bezier\" 3", kBezierPoints},
        {"b-spline", "\"b-spline\" 1", "-9 -39 0  -3 9 0  3 -9 0  9 39 0"},
        {"catmull-rom", "\"catmull-rom\" 1", "-9 -28 0  -3 -2 0  3 2 0  9 28 0"},
        // Hermite: p0, 3(B1 - B0), p1, 3(B3 - B2).
        {"hermite", "\"hermite\" 2", "-3 -2 0  6 15 0  3 2 0  6 15 0"},
        // Power: the coefficients of v^3, v^2, v, 1.
        {"power", "\"power\" 4", "0 22 0  0 -33 0  6 15 0  -3 -2 0"},
        // The Bezier matrix given as numbers is Bezier.
        {"matrix", "[-1 3 -3 1 3 -6 3 0 -3 3 0 0 1 0 0 0] 3", kBezierPoints},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Image image = renderRib(orthographic(
            "Basis \"bezier\" 3 " + c.basis + "\nCurves \"cubic\" [4] \"nonperiodic\" \"P\" [" +
            c.points + "] \"constantwidth\" 0.2\n"));
        ASSERT_FALSE(image.rgba.empty());
        for (double v : {0.02, 0.25, 0.5, 0.75, 0.98}) {
            const double a = (1 - v) * (1 - v) * (1 - v), b = 3 * v * (1 - v) * (1 - v),
                         cc = 3 * v * v * (1 - v), d = v * v * v;
            const double x = -3 * a - 1 * b + 1 * cc + 3 * d, y = -2 * a + 3 * b - 3 * cc + 2 * d;
            EXPECT_TRUE(covered(image, column(x), row(y))) << "v = " << v;
        }
        // Above and below the origin, 0.27 from the centre line: beyond half the width.
        EXPECT_FALSE(covered(image, column(0), row(0.3)));
        EXPECT_FALSE(covered(image, column(0), row(-0.3)));
        // Far from the curve, where its control points reach.
        EXPECT_FALSE(covered(image, column(-2), row(1.5)));
        EXPECT_FALSE(covered(image, column(2), row(-1.5)));
    }
}

TEST(CurvePictures, PeriodicCurvesClose) {
    // A periodic B-spline on the corners of a square: its segments meet at (±4/3, ±4/3), the
    // points 1/6, 4/6, 1/6 of three corners in turn, and it runs around the centre. A periodic
    // linear curve on the same corners is the square, its last side back to the first corner.
    const std::string corners = "\"P\" [-2 -2 0  2 -2 0  2 2 0  -2 2 0] \"constantwidth\" 0.2";
    const Image spline = renderRib(orthographic("Basis \"bezier\" 3 \"b-spline\" 1\n"
                                                "Curves \"cubic\" [4] \"periodic\" " + corners + "\n"));
    const Image square = renderRib(orthographic("Curves \"linear\" [4] \"periodic\" " + corners + "\n"));
    ASSERT_FALSE(spline.rgba.empty() || square.rgba.empty());
    const double k = 4.0 / 3;
    for (const auto& [x, y] : {std::pair{k, k}, {-k, k}, {k, -k}, {-k, -k}})
        EXPECT_TRUE(covered(spline, column(x), row(y))) << x << " " << y;
    EXPECT_FALSE(covered(spline, column(0), row(0)));
    EXPECT_FALSE(covered(spline, column(2), row(2)));
    EXPECT_TRUE(covered(square, column(-2), row(0)));  // the closing side
    EXPECT_TRUE(covered(square, column(0), row(2)));
    EXPECT_FALSE(covered(square, column(0), row(0)));
}

TEST(CurvePictures, ColoursOfEveryClassReachTheirSpots) {
    struct Case {
        const char* what;
        std::string request;
        double x, y;
        Rgba colour;
    };
    const Case cases[] = {
        // Varying along a linear ribbon from red to blue: a quarter of the way.
        {"varying, linear",
         "Curves \"linear\" [2] \"nonperiodic\" \"P\" [-4 0 0 4 0 0] \"constantwidth\" 1 "
         "\"Cs\" [1 0 0 0 0 1]",
         -2, 0, {191, 0, 64, 255}},
        // Uniform: one colour per curve.
        {"uniform, second curve",
         "Curves \"linear\" [2 2] \"nonperiodic\" \"P\" [-4 0 0 4 0 0  -4 2 0 4 2 0] "
         "\"constantwidth\" 1 \"uniform color Cs\" [1 0 0 0 1 0]",
         0, 2, {0, 255, 0, 255}},
        {"constant",
         "Curves \"linear\" [2] \"nonperiodic\" \"P\" [-4 0 0 4 0 0] \"constantwidth\" 1 "
         "\"constant color Cs\" [0 1 1]",
         1, 0, {0, 255, 255, 255}},
        // Vertex on a B-spline curve: through the basis, so at the end of the first of three
        // segments (1/6, 4/6, 1/6 of points 1, 2, 3) blue is 4/6.
        {"vertex, b-spline",
         "Basis \"bezier\" 3 \"b-spline\" 1\nCurves \"cubic\" [6] \"nonperiodic\" "
         "\"P\" [-5 0 0 -3 0 0 -1 0 0 1 0 0 3 0 0 5 0 0] \"constantwidth\" 1 "
         "\"vertex color Cs\" [1 0 0  0 1 0  0 0 1  1 0 0  0 1 0  0 0 1]",
         -1, 0, {43, 43, 170, 255}},
        // Varying widths and colours on a Bezier segment: half-way, half of each.
        {"varying, cubic",
         "Curves \"cubic\" [4] \"nonperiodic\" \"P\" [-3 0 0 -1 0 0 1 0 0 3 0 0] "
         "\"width\" [1 1.5] \"Cs\" [1 1 0  0 0 1]",
         0, 0, {128, 128, 128, 255}},
        {"per point",
         "Points \"P\" [-2 0 0 2 0 0] \"constantwidth\" 1 \"Cs\" [1 0 0 0 0 1]", 2, 0,
         {0, 0, 255, 255}},
        // The file keeps colours apart from coverage: half opaque white stays white.
        {"point opacity",
         "Points \"P\" [-2 0 0 2 0 0] \"constantwidth\" 1 \"Os\" [1 1 1 0.5 0.5 0.5]", 2, 0,
         {255, 255, 255, 128}},
        // Without its own colour a curve takes the current one.
        {"attribute colour",
         "Color [1 0.5 0]\nCurves \"linear\" [2] \"nonperiodic\" \"P\" [-4 0 0 4 0 0]", 0, 0,
         {255, 128, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Image image = renderRib(orthographic(c.request + "\n"));
        ASSERT_FALSE(image.rgba.empty());
        const Rgba got = pixel(image, column(c.x), row(c.y));
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.colour[k], 2) << "channel " << k;
    }
}

TEST(CurvePictures, ARibbonTurnedByNIsFullFaceOnAndVanishesEdgeOn) {
    // A ribbon along x, 1 wide (20 pixels), its normals towards the eye or across its width.
    auto ribbon = [](const char* normals) {
        return orthographic(std::string("Curves \"linear\" [2] \"nonperiodic\" \"P\" [-4 0 0 4 0 0] "
                                        "\"constantwidth\" 1 \"N\" [") +
                            normals + "]\n");
    };
    const Image faceOn = renderRib(ribbon("0 0 -1  0 0 -1"));
    const Image edgeOn = renderRib(ribbon("0 1 0  0 1 0"));
    // Half-way the normal turns a quarter: the ribbon narrows to nothing by its far end.
    const Image turning = renderRib(ribbon("0 0 -1  0 1 0"));
    ASSERT_FALSE(faceOn.rgba.empty() || edgeOn.rgba.empty() || turning.rgba.empty());
    EXPECT_NEAR(coveredInColumn(faceOn, column(0)), 20, 1);
    EXPECT_LE(coveredInColumn(edgeOn, column(0)), 1);
    EXPECT_NEAR(coveredInColumn(turning, column(-3.9)), 20, 1);
    EXPECT_LE(coveredInColumn(turning, column(3.9)), 2);
    // Flat ribbons without "N" face the eye, however the curve is turned.
    const Image tilted = renderRib(orthographic(
        "Rotate 80 1 0 0\nCurves \"linear\" [2] \"nonperiodic\" \"P\" [-4 0 0 4 0 0] "
        "\"constantwidth\" 1\n"));
    EXPECT_NEAR(coveredInColumn(tilted, column(0)), 20, 1);
}

TEST(CurvePictures, InstancesAndMovingPlacementsDrawTheirCurvesAndPoints) {
    const std::string shapes =
        "Curves \"linear\" [2] \"nonperiodic\" \"P\" [-1 0 0 1 0 0] \"constantwidth\" 0.5\n"
        "Points \"P\" [0 1 0] \"constantwidth\" 0.5\n";
    const Image instanced = renderRib(orthographic(
        "ObjectBegin 1\n" + shapes + "ObjectEnd\nTranslate -2 0 0\nObjectInstance 1\n"
                                     "Translate 4 0 0\nObjectInstance 1\n"));
    ASSERT_FALSE(instanced.rgba.empty());
    for (double x : {-2.0, 2.0}) {
        EXPECT_TRUE(covered(instanced, column(x + 0.8), row(0)));
        EXPECT_TRUE(covered(instanced, column(x), row(1)));
    }
    EXPECT_FALSE(covered(instanced, column(0), row(0)));
    // Blurred across a move of 2 units, with the shutter open the whole while: the ribbon
    // covers the path it sweeps, partly.
    const Image moving = renderRib(
        "Format 200 200 1\nScreenWindow -5 5 -5 5\nPixelSamples 4 4\nShutter 0 1\n"
        "Translate 0 0 5\nWorldBegin\nSurface \"constant\"\n"
        "MotionBegin [0 1]\nTranslate 0 0 0\nTranslate 0 2 0\nMotionEnd\n" +
        shapes + "WorldEnd\n");
    ASSERT_FALSE(moving.rgba.empty());
    const int middle = pixel(moving, column(0), row(1))[3];
    EXPECT_GT(middle, 20);
    EXPECT_LT(middle, 235);
}

}  // namespace
}  // namespace rgl
