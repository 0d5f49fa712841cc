// Meshes read from RIB and drawn: faces in their own colours, outlines with notches and holes
// where the analytic outline has them, colours blended across faces, subdivision surfaces
// against their control cage and limit surface, one-sided meshes, and meshes in solids.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "parse/diagnostics.h"
#include "render/mesh_scene.h"
#include "render/renderer.h"
#include "scene/scene_loader.h"

#include "rib_picture.h"

namespace rgl {
namespace {

// Orthographic, 10 pixels per unit: pixel (px, py) is centred on x = -4 + (px + 0.5) / 10,
// y = 3 - (py + 0.5) / 10. One sample per pixel, no dither, constant shading: a pixel shows
// exactly the colour of the surface at its sample.
const std::string kFrame =
    "Format 80 60 1\nScreenWindow -4 4 -3 3\nPixelSamples 1 1\nPixelFilter \"box\" 1 1\n"
    "Quantize \"rgba\" 255 0 255 0\nTranslate 0 0 5\n";

std::string world(const std::string& body) {
    return kFrame + "WorldBegin\nSurface \"constant\"\n" + body + "WorldEnd\n";
}

using test::renderRib;

using Rgba = std::array<int, 4>;
Rgba at(const Image& image, double x, double y) {
    const int px = int(std::floor((x + 4) * 10)), py = int(std::floor((3 - y) * 10));
    const std::uint8_t* p = &image.rgba[(std::size_t(py) * image.width + px) * 4];
    return {p[0], p[1], p[2], p[3]};
}
bool covered(const Image& image, int px, int py) {
    return image.rgba[(std::size_t(py) * image.width + px) * 4 + 3] != 0;
}

// A cube of side 2 about the origin, each face wound so that its natural normal points out,
// each face its colour: -z red, +z green, -y blue, +y yellow, -x magenta, +x cyan.
const std::string kCube =
    "PointsPolygons [4 4 4 4 4 4] [0 2 3 1  4 5 7 6  0 1 5 4  2 6 7 3  0 4 6 2  1 3 7 5]\n"
    "\"P\" [-1 -1 -1  1 -1 -1  -1 1 -1  1 1 -1  -1 -1 1  1 -1 1  -1 1 1  1 1 1]\n"
    "\"uniform color Cs\" [1 0 0  0 1 0  0 0 1  1 1 0  1 0 1  0 1 1]\n";

TEST(MeshPictures, EachFaceOfACubeShowsItsColour) {
    struct Case {
        const char* what;
        std::string before;  // turns the cube so that one face looks at the camera
        Rgba colour;         // seen in the middle
    };
    const Case cases[] = {
        {"-z", "", {255, 0, 0, 255}},
        {"+z", "Rotate 180 0 1 0\n", {0, 255, 0, 255}},
        {"-y", "Rotate 90 1 0 0\n", {0, 0, 255, 255}},
        {"+y", "Rotate -90 1 0 0\n", {255, 255, 0, 255}},
        {"-x", "Rotate -90 0 1 0\n", {255, 0, 255, 255}},
        {"+x", "Rotate 90 0 1 0\n", {0, 255, 255, 255}},
        // One-sided: from outside the near face shows; turned inside out, the far face shows
        // through the near one, seen from behind.
        {"one-sided", "Sides 1\n", {255, 0, 0, 255}},
        {"one-sided, reversed", "Sides 1\nReverseOrientation\n", {0, 255, 0, 255}},
        {"one-sided, inside", "Sides 1\nOrientation \"inside\"\n", {0, 255, 0, 255}},
        // A mirror image flips the handedness and the orientation with it: still outward.
        {"one-sided, mirrored", "Sides 1\nScale 1 1 -1\n", {0, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Image image = renderRib(world(c.before + kCube));
        ASSERT_FALSE(image.rgba.empty());
        EXPECT_EQ(at(image, 0.05, 0.05), c.colour);
        EXPECT_EQ(at(image, 0.95, -0.95), c.colour);  // near a corner
        EXPECT_EQ(at(image, 1.05, 0.05)[3], 0);        // just outside
    }
}

// Even-odd over the loops.
bool insideLoops(const std::vector<std::vector<std::array<double, 2>>>& loops, double x,
                 double y) {
    bool inside = false;
    for (const auto& l : loops)
        for (std::size_t i = 0, j = l.size() - 1; i < l.size(); j = i++) {
            const double xi = l[i][0], yi = l[i][1], xj = l[j][0], yj = l[j][1];
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
        }
    return inside;
}

double distanceToEdges(const std::vector<std::vector<std::array<double, 2>>>& loops, double x,
                       double y) {
    double best = INFINITY;
    for (const auto& l : loops)
        for (std::size_t i = 0, j = l.size() - 1; i < l.size(); j = i++) {
            const double ax = l[j][0], ay = l[j][1], bx = l[i][0] - ax, by = l[i][1] - ay;
            const double t = std::clamp(((x - ax) * bx + (y - ay) * by) / (bx * bx + by * by), 0.0, 1.0);
            best = std::min(best, std::hypot(x - ax - t * bx, y - ay - t * by));
        }
    return best;
}

TEST(MeshPictures, ConcavePolygonWithAHoleMatchesItsOutline) {
    const std::vector<std::vector<std::array<double, 2>>> loops = {
        {{-3, -2}, {3, -2}, {3, 2}, {0.8, 2}, {0, 0.2}, {-0.8, 2}, {-3, 2}},
        {{-2.5, -1.5}, {-2.5, -0.5}, {-1.5, -0.5}, {-1.5, -1.5}},
    };
    std::string points;
    for (const auto& l : loops)
        for (const auto& p : l) points += std::to_string(p[0]) + " " + std::to_string(p[1]) + " 0 ";
    const std::string forms[] = {
        "GeneralPolygon [7 4] \"P\" [" + points + "]\n",
        "PointsGeneralPolygons [2] [7 4] [0 1 2 3 4 5 6 7 8 9 10] \"P\" [" + points + "]\n",
        // The same, the hole wound the other way and the loops' points shared out of order.
        "PointsGeneralPolygons [2] [7 4] [0 1 2 3 4 5 6 10 9 8 7] \"P\" [" + points + "]\n",
    };
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        const Image image = renderRib(world(form));
        ASSERT_FALSE(image.rgba.empty());
        int checked = 0;
        for (int py = 0; py < 60; ++py)
            for (int px = 0; px < 80; ++px) {
                const double x = -4 + (px + 0.5) / 10, y = 3 - (py + 0.5) / 10;
                if (distanceToEdges(loops, x, y) < 0.1) continue;  // the sample may lie either side
                ++checked;
                EXPECT_EQ(covered(image, px, py), insideLoops(loops, x, y)) << x << " " << y;
            }
        EXPECT_GT(checked, 3000);
        EXPECT_EQ(at(image, 0, 1.5)[3], 0);    // in the notch
        EXPECT_EQ(at(image, -2, -1)[3], 0);    // in the hole
        EXPECT_EQ(at(image, 0, -1)[3], 255);   // below the notch
    }
}

TEST(MeshPictures, VariablesBlendAcrossFacesByTheirClass) {
    // A triangle with a colour per vertex: the mean at its centroid, nearly pure near a corner.
    const Image blended = renderRib(world(
        "PointsPolygons [3] [0 1 2] \"P\" [-3 -2 0  3 -2 0  0 2.5 0] "
        "\"varying color Cs\" [1 0 0  0 1 0  0 0 1]\n"));
    ASSERT_FALSE(blended.rgba.empty());
    // The sample lies somewhere in the pixel, over which the colour moves by some 6 levels;
    // the weights always sum to 1.
    const Rgba middle = at(blended, 0.01, -0.49);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(middle[c], 85, 8);
    EXPECT_NEAR(middle[0] + middle[1] + middle[2], 255, 2);
    const Rgba nearRed = at(blended, -2.7, -1.9);
    EXPECT_GT(nearRed[0], 220);
    EXPECT_LT(nearRed[1] + nearRed[2], 35);

    // Two triangles sharing an edge, each with its own colour at the shared corners
    // (facevarying), and a colour for the whole mesh (constant) against a per-face one.
    const Image corners = renderRib(world(
        "PointsPolygons [3 3] [0 1 2  2 1 3] \"P\" [-2 -2 0  2 -2 0  -2 2 0  2 2 0] "
        "\"facevarying color Cs\" [1 0 0  1 0 0  1 0 0   0 0 1  0 0 1  0 0 1]\n"
        "Translate 0 0 -1\n"
        "PointsPolygons [3] [0 1 2] \"P\" [-3.9 2 0  -3 2 0  -3.9 2.9 0] \"constant color Cs\" [0 1 0]\n"));
    ASSERT_FALSE(corners.rgba.empty());
    EXPECT_EQ(at(corners, -1, -1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(corners, 1, 1), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(corners, -3.6, 2.3), (Rgba{0, 255, 0, 255}));
}

TEST(MeshPictures, VertexNormalsShadeSmoothly) {
    // A square facing the camera under a light from the camera: matte, so brightness is the
    // cosine between the shading normal and the light.
    const std::string lit =
        "LightSource \"distantlight\" 1 \"from\" [0 0 -1] \"to\" [0 0 0]\nSurface \"matte\" "
        "\"Kd\" 1\n";
    const std::string square =
        "PointsPolygons [4] [0 1 2 3] \"P\" [-2 -2 0  -2 2 0  2 2 0  2 -2 0]";
    const Image flat = renderRib(world(lit + square + "\n"));
    const Image facing = renderRib(world(lit + square + " \"N\" [0 0 -1  0 0 -1  0 0 -1  0 0 -1]\n"));
    // Normals that lean away from the light towards the right: darker to the right.
    const Image leaning = renderRib(
        world(lit + square + " \"N\" [0 0 -1  0 0 -1  1 0 -1  1 0 -1]\n"));
    ASSERT_FALSE(flat.rgba.empty());
    EXPECT_EQ(at(flat, 0, 0), (Rgba{255, 255, 255, 255}));
    EXPECT_TRUE(facing.rgba == flat.rgba);
    const int left = at(leaning, -1.9, 0)[0], middle = at(leaning, 0.05, 0)[0],
              right = at(leaning, 1.9, 0)[0];
    EXPECT_GT(left, 245);
    EXPECT_LT(middle, left);
    EXPECT_LT(right, middle);
    EXPECT_NEAR(right, 255 / std::sqrt(2.0), 8);  // normal (1, 0, -1) at 45 degrees
}

// A cube control cage of side 2 for Catmull-Clark, faces wound outwards.
const std::string kCage =
    "SubdivisionMesh \"catmull-clark\" [4 4 4 4 4 4]\n"
    " [0 2 3 1  4 5 7 6  0 1 5 4  2 6 7 3  0 4 6 2  1 3 7 5]\n";
const std::string kCagePoints =
    " \"P\" [-1 -1 -1  1 -1 -1  -1 1 -1  1 1 -1  -1 -1 1  1 -1 1  -1 1 1  1 1 1]\n";

TEST(MeshPictures, SubdivisionCubeIsRoundedWithinItsCage) {
    const Image image = renderRib(world(kCage + " [] [] [] []" + kCagePoints));
    ASSERT_FALSE(image.rgba.empty());
    for (int py = 0; py < 60; ++py)
        for (int px = 0; px < 80; ++px) {
            const double x = -4 + (px + 0.5) / 10, y = 3 - (py + 0.5) / 10;
            if (std::max(std::abs(x), std::abs(y)) > 1.05) {
                EXPECT_FALSE(covered(image, px, py)) << x << " " << y;
            }
        }
    EXPECT_EQ(at(image, 0.05, 0.05)[3], 255);
    EXPECT_EQ(at(image, 0.92, 0.92)[3], 0);  // the corner is rounded off
}

TEST(MeshPictures, SubdivisionVariablesOfEachClass) {
    // Front face (-z, the first) blue, the rest red: the middle of the picture shows blue.
    std::string perCorner;
    for (int face = 0; face < 6; ++face)
        for (int corner = 0; corner < 4; ++corner) perCorner += face == 0 ? "0 0 1 " : "1 0 0 ";
    std::string perVertex;
    for (int v = 0; v < 8; ++v) perVertex += "0 1 0 ";
    struct Case {
        const char* what;
        std::string variable;
        Rgba colour;
    };
    const Case cases[] = {
        {"uniform", "\"uniform color Cs\" [0 0 1  1 0 0  1 0 0  1 0 0  1 0 0  1 0 0]",
         {0, 0, 255, 255}},
        {"facevarying", "\"facevarying color Cs\" [" + perCorner + "]", {0, 0, 255, 255}},
        {"vertex", "\"vertex color Cs\" [" + perVertex + "]", {0, 255, 0, 255}},
        {"constant", "\"constant color Cs\" [1 1 0]", {255, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Image image = renderRib(world(kCage + " [] [] [] []" + kCagePoints + c.variable + "\n"));
        ASSERT_FALSE(image.rgba.empty());
        const Rgba got = at(image, 0.05, 0.05);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.colour[k], 1) << k;
    }
}

// The limit surface of a cube cage: the corner vertex (1, 1, 1) of valence 3 goes to
// (n^2 v + 4 sum(edge neighbours) + sum(face-opposite points)) / (n (n + 5)) = (1/2, 1/2, 1/2).
TEST(MeshPictures, SubdivisionCubeCornerIsOnTheLimitSurface) {
    Diagnostics diagnostics;
    SceneLoader loader(diagnostics);
    std::istringstream in(world(kCage + kCagePoints));
    loader.read(in, "cage.rib");
    std::vector<Scene> frames = loader.finish();
    ASSERT_EQ(frames.size(), 1u);
    const Scene& scene = frames[0];
    const Camera camera(scene.camera);
    const SolidTree tree(scene, camera, true);
    const MeshScene meshes(tree, camera);
    // In camera space the cage's centre is at (0, 0, 5); a ray towards it along a diagonal.
    const Vec3 centre{0, 0, 5};
    for (const Vec3 corner : {Vec3{1, 1, 1}, Vec3{-1, 1, -1}, Vec3{1, -1, -1}}) {
        const Ray ray{centre + corner * 3, -corner};
        TraceHit hit;
        ASSERT_TRUE(meshes.nearest(ray, 0, 100, hit));
        EXPECT_NEAR(hit.t, 2.5, 1e-4);  // from 3 to 1/2 along the unit diagonal
        EXPECT_GT(dot(hit.objectNormal, corner), 0);  // outward
    }
}

TEST(MeshPictures, SharpCreasesAndCornersGiveTheCube) {
    // Every edge of the cage an infinitely sharp crease (four chains) and every vertex a sharp
    // corner: the limit surface is the cage itself.
    const std::string tags =
        " [\"crease\" \"crease\" \"crease\" \"crease\" \"crease\" \"crease\" \"corner\"]"
        " [5 1 5 1 2 1 2 1 2 1 2 1 8 1]"
        " [0 2 3 1 0  4 5 7 6 4  0 4  2 6  3 7  1 5  0 1 2 3 4 5 6 7]"
        " [1e38 1e38 1e38 1e38 1e38 1e38 1e38]";
    const std::string turn = "Rotate 30 1 0 0\nRotate 40 0 1 0\n";
    const Image sharp = renderRib(world(turn + kCage + tags + kCagePoints));
    const Image cube = renderRib(world(turn + kCube));
    ASSERT_FALSE(sharp.rgba.empty());
    ASSERT_FALSE(cube.rgba.empty());
    int differ = 0, filled = 0;
    for (int py = 0; py < 60; ++py)
        for (int px = 0; px < 80; ++px) {
            differ += covered(sharp, px, py) != covered(cube, px, py);
            filled += covered(cube, px, py);
        }
    EXPECT_GT(filled, 600);
    EXPECT_LE(differ, 4);  // samples that fall on an edge either way
}

// A torus cage of cols x rows quads, ring radius 2 and tube 0.8, faces wound outwards; with
// a vertex variable (one the shading never reads) when asked.
std::string torusCage(int cols, int rows, bool withVertexVariable) {
    std::ostringstream out;
    out << "SubdivisionMesh \"catmull-clark\" [";
    for (int k = 0; k < cols * rows; ++k) out << "4 ";
    out << "] [";
    auto id = [&](int i, int j) { return (j % rows) * cols + i % cols; };
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i)
            out << id(i, j) << ' ' << id(i, j + 1) << ' ' << id(i + 1, j + 1) << ' ' << id(i + 1, j) << ' ';
    out << "] [] [] [] [] \"P\" [";
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            const double u = 2 * std::numbers::pi * i / cols, v = 2 * std::numbers::pi * j / rows;
            const double r = 2 + 0.8 * std::cos(v);
            out << r * std::cos(u) << ' ' << r * std::sin(u) << ' ' << 0.8 * std::sin(v) << ' ';
        }
    out << "]";
    if (withVertexVariable) {
        out << " \"vertex float unread\" [";
        for (int k = 0; k < cols * rows; ++k) out << "0 ";
        out << "]";
    }
    out << "\n";
    return out.str();
}

TEST(MeshPictures, FineSubdivisionMeshDrawnFlatMatchesItsFullSurface) {
    // With faces of 2 to 4 pixels the mesh is drawn flat between its limit points; a vertex
    // variable keeps the full limit surface. Lit, so that the normals show; one-sided and
    // turned inside out, so that the orientation shows (the far inside of the ring).
    for (const char* sides : {"", "Sides 1\n", "Sides 1\nReverseOrientation\n"}) {
        SCOPED_TRACE(sides);
        auto draw = [&](bool full) {
            std::string rib = kFrame;
            rib += "WorldBegin\nLightSource \"distantlight\" 1 \"from\" [-1 1 -1] \"to\" [0 0 0]\n";
            rib += "Surface \"matte\"\n";
            rib += sides;
            rib += "Rotate -60 1 0 0\n";
            rib += torusCage(48, 24, full);
            rib += "WorldEnd\n";
            return renderRib(rib);
        };
        const Image flat = draw(false), full = draw(true);
        ASSERT_FALSE(flat.rgba.empty());
        ASSERT_FALSE(full.rgba.empty());
        int differ = 0, filled = 0, worst = 0;
        for (int py = 0; py < 60; ++py)
            for (int px = 0; px < 80; ++px) {
                const bool a = covered(flat, px, py), b = covered(full, px, py);
                differ += a != b;
                filled += b;
                if (!a || !b) continue;
                for (int k = 0; k < 3; ++k) {
                    const std::size_t i = (std::size_t(py) * 80 + px) * 4 + k;
                    worst = std::max(worst, std::abs(int(flat.rgba[i]) - int(full.rgba[i])));
                }
            }
        EXPECT_GT(filled, 1500);
        EXPECT_LE(differ, 8);  // samples on the outline, either way
        EXPECT_LE(worst, 8);
    }
}

TEST(MeshPictures, MeshMinusASphereHasAHoleWhereTheSphereIs) {
    // The cube's faces keep their own colours where they bound the solid.
    const Image image = renderRib(world(
        "SolidBegin \"difference\"\nSolidBegin \"primitive\"\n" + kCube +
        "SolidEnd\nSolidBegin \"primitive\"\nColor 1 1 1\nTranslate 0 0 -1\n"
        "Sphere 0.6 -0.6 0.6 360\nSolidEnd\nSolidEnd\n"));
    ASSERT_FALSE(image.rgba.empty());
    EXPECT_EQ(at(image, 0.05, 0.05), (Rgba{255, 255, 255, 255}));   // the sphere's far side
    EXPECT_EQ(at(image, 0.45, -0.05), (Rgba{255, 255, 255, 255}));  // within its radius
    EXPECT_EQ(at(image, 0.75, 0.05), (Rgba{255, 0, 0, 255}));       // the cube's -z face
    EXPECT_EQ(at(image, -0.85, 0.85), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(image, 1.15, 0.05)[3], 0);

    // Seen from the side (+x face, cyan) the bite is in the face's left edge.
    const Image side = renderRib(world(
        "Rotate 90 0 1 0\nSolidBegin \"difference\"\nSolidBegin \"primitive\"\n" + kCube +
        "SolidEnd\nSolidBegin \"primitive\"\nColor 1 1 1\nTranslate 0 0 -1\n"
        "Sphere 0.6 -0.6 0.6 360\nSolidEnd\nSolidEnd\n"));
    ASSERT_FALSE(side.rgba.empty());
    EXPECT_EQ(at(side, 0.05, 0.05), (Rgba{0, 255, 255, 255}));
}

TEST(MeshPictures, AccelerationChangesNothing) {
    // Meshes as plain surfaces (one of them one-sided and turned), in a solid, and a
    // subdivision surface, beside a quadric that hides part of them.
    const std::string rib = world(
        "AttributeBegin\nTranslate -1.5 0.8 1\nRotate 30 1 1 0\nScale .5 .5 .5\nSides 1\n" + kCube +
        "AttributeEnd\nAttributeBegin\nTranslate 1.5 0.8 0\nScale .6 .6 .6\n" + kCage +
        " [\"crease\"] [5 1] [0 2 3 1 0] [2]" + kCagePoints +
        "AttributeEnd\nAttributeBegin\nTranslate 0 -1 0\nRotate 20 0 1 0\n"
        "SolidBegin \"difference\"\nSolidBegin \"primitive\"\nScale .7 .7 .7\n" + kCube +
        "SolidEnd\nSolidBegin \"primitive\"\nTranslate 0 0 -.7\nSphere .5 -.5 .5 360\n"
        "SolidEnd\nSolidEnd\nAttributeEnd\nTranslate 0 0.5 -1\nSphere .6 -.6 .6 360\n");
    Diagnostics diagnostics;
    SceneLoader loader(diagnostics);
    std::istringstream in(rib);
    loader.read(in, "mixed.rib");
    std::vector<Scene> frames = loader.finish();
    ASSERT_EQ(diagnostics.errorCount(), 0u);
    ASSERT_EQ(frames.size(), 1u);
    const Image fast = render(frames[0], {.threads = 3});
    const Image plain = render(frames[0], {.threads = 1, .accelerate = false});
    int filled = 0;
    for (int py = 0; py < 60; ++py)
        for (int px = 0; px < 80; ++px) filled += covered(fast, px, py);
    EXPECT_GT(filled, 400);
    EXPECT_TRUE(fast.rgba == plain.rgba);
}

}  // namespace
}  // namespace rgl
