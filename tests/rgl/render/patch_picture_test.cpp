// Patches, patch meshes and NuPatches read from RIB and drawn, each against what the interface
// says it is: outlines of Bezier and B-spline patches and of a periodic tube, colours per patch
// and per corner, the slopes of a height field and of a rational cylinder in their shading, the
// exact circle of a rational arc to a fraction of a pixel, and the area a trim loop cuts out.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "parse/diagnostics.h"
#include "render/renderer.h"
#include "scene/scene_loader.h"

#include "rib_picture.h"

namespace rgl {
namespace {

// Orthographic, 10 pixels per unit: pixel (px, py) covers x in -4 + [px, px + 1] / 10 and
// y in 3 - [py + 1, py] / 10. Constant shading shows each surface's colour exactly.
std::string frame(int samples) {
    return "Format 80 60 1\nScreenWindow -4 4 -3 3\nPixelSamples " + std::to_string(samples) +
           " " + std::to_string(samples) +
           "\nPixelFilter \"box\" 1 1\nQuantize \"rgba\" 255 0 255 0\nTranslate 0 0 5\n";
}

using test::renderRib;

std::string world(const std::string& body, int samples = 1) {
    return frame(samples) + "WorldBegin\nSurface \"constant\"\n" + body + "WorldEnd\n";
}

using Rgba = std::array<int, 4>;
Rgba at(const Image& image, double x, double y) {
    const int px = int(std::floor((x + 4) * 10)), py = int(std::floor((3 - y) * 10));
    const std::uint8_t* p = &image.rgba[(std::size_t(py) * image.width + px) * 4];
    return {p[0], p[1], p[2], p[3]};
}

std::string num(double v) {
    std::ostringstream s;
    s.precision(9);
    s << v;
    return s.str();
}

// Cubic Bezier of four values.
double bezier(const double c[4], double t) {
    const double s = 1 - t;
    return s * s * s * c[0] + 3 * t * s * s * c[1] + 3 * t * t * s * c[2] + t * t * t * c[3];
}

// A bicubic Bezier patch over [-2, 2]^2 whose lower edge bulges down to y = -3 at its inner
// control points; its corners red, green, blue and white.
std::string bulgedPatch() {
    std::string p = "Patch \"bicubic\" \"P\" [";
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double y = j == 0 && (i == 1 || i == 2) ? -3 : -2 + 4.0 * j / 3;
            p += num(-2 + 4.0 * i / 3) + " " + num(y) + " 0 ";
        }
    return p + "] \"varying color Cs\" [1 0 0  0 1 0  0 0 1  1 1 1]\n";
}
bool insideBulged(double x, double y) {
    const double lower[4] = {-2, -3, -3, -2};  // x is linear in u along that edge
    return std::abs(x) <= 2 && y <= 2 && y >= bezier(lower, (x + 2) / 4);
}

// A B-spline mesh of 7 x 4 points on an even grid: the surface is the grid's inner part,
// [-2, 2] x [-1, 1], four patches across, one colour each.
std::string bSplineMesh() {
    std::string p = "Basis \"b-spline\" 1 \"b-spline\" 1\nPatchMesh \"bicubic\" 7 \"nonperiodic\" "
                    "4 \"nonperiodic\" \"P\" [";
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 7; ++i) p += num(i - 3) + " " + num(2 * (j - 1.5)) + " 0 ";
    return p + "] \"uniform color Cs\" [1 0 0  0 1 0  0 0 1  1 1 0]\n";
}
bool insideBSpline(double x, double y) { return std::abs(x) <= 2 && std::abs(y) <= 1; }

// A tube: 8 points around a circle of radius 2 about the y axis, periodic, its seam facing the
// camera, in 4 rows along y. The uniform B-spline through a regular octagon reaches out to
// (2 cos 45 + 8 + 2 cos 45) / 6 at the knots on the x axis.
const double kTubeReach = (8 + 4 * std::cos(std::numbers::pi / 4)) / 6;
std::string tube() {
    std::string p = "Basis \"b-spline\" 1 \"b-spline\" 1\nPatchMesh \"bicubic\" 8 \"periodic\" 4 "
                    "\"nonperiodic\" \"P\" [";
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 8; ++i) {
            const double a = std::numbers::pi * (-0.5 + i / 4.0);
            p += num(2 * std::cos(a)) + " " + num(2 * (j - 1.5)) + " " + num(2 * std::sin(a)) + " ";
        }
    return p + "]\n";
}
bool insideTube(double x, double y) { return std::abs(x) <= kTubeReach && std::abs(y) <= 1; }

struct OutlineCase {
    const char* what;
    std::string body;
    std::function<bool(double x, double y)> inside;
    std::vector<std::pair<std::array<double, 2>, Rgba>> spots;  // colours at known places
    int colourTolerance = 0;
};

TEST(PatchPictures, OutlinesAndColoursAreTheSurfaces) {
    const OutlineCase cases[] = {
        // (u, v) = (1/2, 1/2) lies at x = 0, y = -3/32; its colour is the corners' mean. The
        // colour moves some 6 levels across a pixel, wherever the sample falls.
        {"bicubic Bezier patch", bulgedPatch(), insideBulged,
         {{{0.0, -0.09375}, {128, 128, 128, 255}}}, 8},
        {"b-spline patch mesh", bSplineMesh(), insideBSpline,
         {{{-1.5, 0.0}, {255, 0, 0, 255}},
          {{-0.5, 0.0}, {0, 255, 0, 255}},
          {{0.5, 0.0}, {0, 0, 255, 255}},
          {{1.5, 0.0}, {255, 255, 0, 255}}}},
        {"periodic patch mesh", tube(), insideTube, {{{0.0, 0.0}, {255, 255, 255, 255}}}},
        // As an object instance, through the mesh path's own reuse.
        {"instanced", "ObjectBegin 1\n" + bSplineMesh() + "ObjectEnd\nObjectInstance 1\n",
         insideBSpline, {{{-1.5, 0.0}, {255, 0, 0, 255}}}},
    };
    for (const OutlineCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Image image = renderRib(world(c.body));
        ASSERT_FALSE(image.rgba.empty());
        // A pixel wholly inside (or outside) the outline, by a tenth of a pixel all round, is
        // covered (or empty) wherever its sample falls.
        int checked = 0;
        for (int py = 0; py < 60; ++py)
            for (int px = 0; px < 80; ++px) {
                int in = 0;
                for (int a = 0; a <= 4; ++a)
                    for (int b = 0; b <= 4; ++b)
                        in += c.inside(-4 + (px - 0.1 + 1.2 * a / 4) / 10,
                                       3 - (py - 0.1 + 1.2 * b / 4) / 10);
                if (in != 0 && in != 25) continue;
                ++checked;
                EXPECT_EQ(image.rgba[(std::size_t(py) * 80 + px) * 4 + 3], in ? 255 : 0)
                    << "pixel " << px << " " << py;
            }
        EXPECT_GT(checked, 4000);
        for (const auto& [where, colour] : c.spots) {
            const Rgba got = at(image, where[0], where[1]);
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(got[k], colour[k], c.colourTolerance) << where[0] << " " << where[1];
        }
    }
}

// Lit from the camera, a matte surface shows the cosine of its normal's angle with the view.
TEST(PatchPictures, ShadingFollowsTheTrueNormals) {
    const std::string lit =
        "LightSource \"distantlight\" 1 \"from\" [0 0 -1] \"to\" [0 0 0]\nSurface \"matte\" "
        "\"Kd\" 1\n";
    // A height field over [-2, 2]^2: heights 0 2 2 0 along u give z = 6 u (1 - u), a slope
    // of 1.5 - 3u against world x = 4u - 2.
    std::string pz = "Translate -2 -2 0\nScale 4 4 1\nPatch \"bicubic\" \"Pz\" [";
    for (int j = 0; j < 4; ++j) pz += "0 2 2 0 ";
    pz += "]\n";
    // A quarter of a cylinder of radius 3 about the y axis, as a rational quadratic arc from
    // the point facing the camera round to the right: at x the normal leans by asin(x / 3).
    const double w = std::sqrt(0.5);
    std::string arc = "NuPatch 3 3 [0 0 0 1 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"Pw\" [";
    for (double y : {-2.0, 2.0})
        arc += "0 " + num(y) + " -3 1  " + num(3 * w) + " " + num(y * w) + " " + num(-3 * w) +
               " " + num(w) + "  3 " + num(y) + " 0 1  ";
    arc += "]\n";
    struct Case {
        const char* what;
        std::string body;
        std::function<double(double x)> cosine;
        double x0, x1;  // where to look
    };
    const Case cases[] = {
        {"height field", pz,
         [](double x) {
             const double slope = 1.5 - 3 * (x + 2) / 4;
             return 1 / std::sqrt(1 + slope * slope);
         },
         -1.95, 1.95},
        {"rational cylinder", arc,
         [](double x) { return std::sqrt(std::max(0.0, 1 - x * x / 9)); }, 0.05, 2.85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Image image = renderRib(frame(1) + "WorldBegin\n" + lit + c.body + "WorldEnd\n");
        ASSERT_FALSE(image.rgba.empty());
        for (double x = c.x0; x <= c.x1; x += 0.1) {
            // The brightness moves across the pixel; compare with the range over it.
            const double lo = std::floor((x + 4) * 10) / 10 - 4, hi = lo + 0.1;
            const double a = 255 * c.cosine(lo), b = 255 * c.cosine(hi);
            const int got = at(image, x, 0.05)[0];
            EXPECT_GE(got, std::min(a, b) - 1.5) << x;
            EXPECT_LE(got, std::max(a, b) + 1.5) << x;
        }
    }
}

// A closed B-spline torus about the z axis: 8 x 8 points, periodic both ways, the ring of
// radius 2 and the tube of radius 0.8 (the surface lies within those of the control points).
std::string closedTorus() {
    std::string p = "Basis \"b-spline\" 1 \"b-spline\" 1\nPatchMesh \"bicubic\" 8 \"periodic\" 8 "
                    "\"periodic\" \"P\" [";
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            const double a = std::numbers::pi * i / 4, b = std::numbers::pi * j / 4;
            const double r = 2 + 0.8 * std::cos(b);
            p += num(r * std::cos(a)) + " " + num(r * std::sin(a)) + " " + num(0.8 * std::sin(b)) +
                 " ";
        }
    return p + "]\n";
}

TEST(PatchPictures, ClosedSurfacesAreSolids) {
    // The torus intersected with a ball that holds only x > 0.5: the right half of the ring
    // stays; the left half and the hole in the middle are empty.
    const Image image = renderRib(world(
        "SolidBegin \"intersection\"\nSolidBegin \"primitive\"\n" + closedTorus() +
        "SolidEnd\nSolidBegin \"primitive\"\nTranslate 10.5 0 0\nSphere 10 -10 10 360\n"
        "SolidEnd\nSolidEnd\n"));
    ASSERT_FALSE(image.rgba.empty());
    EXPECT_EQ(at(image, 1.85, 0.05)[3], 255);
    EXPECT_EQ(at(image, 0.05, 1.85)[3], 0);  // x < 0.5: cut away
    EXPECT_EQ(at(image, -1.85, 0.05)[3], 0);
    EXPECT_EQ(at(image, 0.75, 0.05)[3], 0);  // the hole
}

TEST(PatchPictures, OneSidedPatchesFaceTheirNaturalNormal) {
    // dP/du x dP/dv of this patch points along +z, away from the camera: one-sided, it shows
    // only when the orientation is reversed (or the space mirrored).
    const std::string patch = "Patch \"bilinear\" \"P\" [-1 -1 0  1 -1 0  -1 1 0  1 1 0]\n";
    const struct {
        const char* before;
        bool shown;
    } cases[] = {{"", false}, {"ReverseOrientation\n", true}, {"Scale 1 1 -1\n", true},
                 {"Sides 2\n", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        const Image image = renderRib(world("Sides 1\n" + std::string(c.before) + patch));
        ASSERT_FALSE(image.rgba.empty());
        EXPECT_EQ(at(image, 0.05, 0.05)[3], c.shown ? 255 : 0);
    }
}

TEST(PatchPictures, MovingPatchesBlur) {
    // A square patch of side 2 moving from x = -1 to x = 1 while the shutter is open covers x
    // for a part 1 - |x| / 2 of the time.
    const Image image = renderRib(
        "Shutter 0 1\n" +
        world("Color 1 0 0\nMotionBegin [0 1]\nTranslate -1 0 0\nTranslate 1 0 0\nMotionEnd\n"
              "Patch \"bilinear\" \"P\" [-1 -1 0  1 -1 0  -1 1 0  1 1 0]\n",
              8));
    ASSERT_FALSE(image.rgba.empty());
    for (double x : {-1.55, -0.55, 0.05, 0.95, 1.55})
        EXPECT_NEAR(at(image, x, 0.05)[3], 255 * (1 - std::abs(x) / 2), 20) << x;
    EXPECT_EQ(at(image, 2.55, 0.05)[3], 0);
}

// Summed coverage in pixels: alpha over 255 with 4 x 4 samples a pixel.
double coveredArea(const Image& image) {
    double sum = 0;
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) sum += image.rgba[i];
    return sum / 255;
}

TEST(PatchPictures, RationalArcsAreExactCircles) {
    // A quarter of a cylinder of radius 1 about the camera's axis, from z = 2 to z = 4, seen
    // from the axis at 200 x 200 pixels over a 90 degree view: the wall fills the quarter of
    // the ring between the far circle (radius 25 pixels) and the near one (50).
    const double w = std::sqrt(0.5);
    std::string pw;
    for (double z : {2.0, 4.0})
        pw += "1 0 " + num(z) + " 1  " + num(w) + " " + num(w) + " " + num(z * w) + " " + num(w) +
              "  0 1 " + num(z) + " 1  ";
    const std::string rib =
        "Format 200 200 1\nProjection \"perspective\" \"fov\" 90\nPixelSamples 4 4\n"
        "PixelFilter \"box\" 1 1\nQuantize \"rgba\" 255 0 255 0\nWorldBegin\n"
        "Surface \"constant\"\nNuPatch 3 3 [0 0 0 1 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"Pw\" [" + pw +
        "]\nWorldEnd\n";
    const Image image = renderRib(rib);
    ASSERT_FALSE(image.rgba.empty());
    // Along some 170 pixels of outline, a tenth of a pixel would move the area by 17.
    const double want = std::numbers::pi / 4 * (50.0 * 50 - 25.0 * 25);
    EXPECT_NEAR(coveredArea(image), want, 5);
    // Pixels a pixel clear of either circle are wholly in or out.
    for (int py = 0; py < 200; ++py)
        for (int px = 0; px < 200; ++px) {
            const double x = px + 0.5 - 100, y = 100 - (py + 0.5), r = std::hypot(x, y);
            if (std::abs(r - 25) < 1 || std::abs(r - 50) < 1 || std::abs(x) < 1 || std::abs(y) < 1)
                continue;
            const bool in = x > 0 && y > 0 && r > 25 && r < 50;
            ASSERT_EQ(image.rgba[(std::size_t(py) * 200 + px) * 4 + 3], in ? 255 : 0)
                << px << " " << py;
        }
}

TEST(PatchPictures, TrimLoopsCutTheirArea) {
    // A flat NuPatch over [-3, 3] x [-2.5, 2.5] (60 x 50 pixels); a circle of radius 1/4 about
    // the middle of its domain is an ellipse of 15 x 12.5 pixels on screen.
    const std::string patch = "NuPatch 2 2 [0 0 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"P\" [-3 -2.5 0  3 "
                              "-2.5 0  -3 2.5 0  3 2.5 0]\n";
    const double w = std::sqrt(0.5);
    // The circle as nine rational quadratic points, counter-clockwise or clockwise.
    auto circle = [&](bool clockwise, std::string& u, std::string& v, std::string& ws) {
        for (int k = 0; k <= 8; ++k) {
            const double a = (clockwise ? -1 : 1) * std::numbers::pi * k / 4;
            const double weight = k % 2 ? w : 1, r = k % 2 ? 0.25 / w : 0.25;
            u += num((0.5 + r * std::cos(a)) * weight) + " ";
            v += num((0.5 + r * std::sin(a)) * weight) + " ";
            ws += num(weight) + " ";
        }
    };
    const std::string circleKnots = "0 0 0 1 1 2 2 3 3 4 4 4";
    std::string hu = "0 1 1 0 0 ", hv = "0 0 1 1 0 ", hw = "1 1 1 1 1 ";
    circle(true, hu, hv, hw);
    const std::string withHole = "TrimCurve [1 1] [2 3] [0 0 1 2 3 4 4 " + circleKnots +
                                 "] [0 0] [4 4] [5 9] [" + hu + "] [" + hv + "] [" + hw + "]\n";
    std::string cu, cv, cw;
    circle(false, cu, cv, cw);
    const std::string disc = "TrimCurve [1] [3] [" + circleKnots + "] [0] [4] [9] [" + cu +
                             "] [" + cv + "] [" + cw + "]\n";
    const double ellipse = std::numbers::pi * 15 * 12.5;
    struct Case {
        const char* what;
        std::string trim;
        double area;
        bool holeShown, rimShown;  // at the hole's middle, and between it and the edge
    };
    const Case cases[] = {
        {"outer loop and a hole", withHole, 3000 - ellipse, false, true},
        {"the same, outside kept", withHole + "Attribute \"trimcurve\" \"sense\" \"outside\"\n",
         ellipse, true, false},
        {"one loop: its inside kept", disc, ellipse, true, false},
        {"cleared", withHole + "TrimCurve [] [] [] [] [] [] [] [] []\n", 3000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Image image = renderRib(world(c.trim + patch, 4));
        ASSERT_FALSE(image.rgba.empty());
        EXPECT_NEAR(coveredArea(image), c.area, 6);
        EXPECT_EQ(at(image, 0.05, 0.05)[3], c.holeShown ? 255 : 0);  // in the hole
        EXPECT_EQ(at(image, 2.5, 2.0)[3], c.rimShown ? 255 : 0);
    }
}

}  // namespace
}  // namespace rgl
