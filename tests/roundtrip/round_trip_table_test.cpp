// One row per call of the interface that writes a request: the ASCII text it writes, and the
// same call written in each encoding (ASCII, binary, gzip-compressed ASCII and binary) read back
// through rgl's reader to the values that text holds.
#include <ri.h>
#include "recorder.h"
#include "support/ri_session.h"
#include "support/rib_tokenizer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One row of the table. It holds the label gtest prints, whether the calls need a world block, the
// calls themselves, and the exact ASCII they write after the header. The world lines are added by
// the test, not stored in text.
struct Row {
    const char* call;
    bool inWorld;                 // the calls run inside a world block (written around them)
    // Run once for each encoding, each time between the RiBegin and RiEnd of a new context opened
    // by streamIn.
    std::function<void()> calls;  // in a fresh context
    // Compared byte for byte with the ASCII output, so spacing and number forms here must match
    // the writer exactly.
    const char* text;             // what they write after the header
};

// gtest finds PrintTo by argument-dependent lookup when it prints a parameter. Printing only the
// label keeps the std::function out of failure messages.
void PrintTo(const Row& row, std::ostream* out) { *out << row.call; }

// The four forms a row is written in. The gzip forms are told apart only by their first two bytes.
enum class Encoding { Ascii, Binary, GzipAscii, GzipBinary };

// Names the encoding in SCOPED_TRACE, so a failure says which run it came from.
const char* nameOf(Encoding e) {
    switch (e) {
        case Encoding::Ascii:
            return "ascii";
        case Encoding::Binary:
            return "binary";
        case Encoding::GzipAscii:
            return "gzip ascii";
        case Encoding::GzipBinary:
            return "gzip binary";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

// ---- Values the rows pass --------------------------------------------------------------------

RtFloat one[] = {1};
// One-element arrays, because parameter values are passed by pointer even when a single float is
// wanted.
RtFloat half[] = {0.5f};
RtFloat quarter[] = {0.25f};
RtFloat fov[] = {37.5f};
// Display's "origin" takes both values, giving [10 -20]. Hider's "integer jitter" and the
// "endofframe" option take one, so their text shows only [10].
RtInt origin[] = {10, -20};
// The two ends of a 32-bit int. The minimum is written as -2147483647 - 1 because 2147483648 alone
// does not fit in an int.
RtInt bigInts[] = {2147483647, -2147483647 - 1};
RtColor orange = {1, 0.5f, 0};
RtColor grey = {0.25f, 0.25f, 0.25f};
RtPoint up = {0, 1, 0};
RtPoint pointA = {1, 0, 0};
RtPoint pointB = {0, 1, 2};
RtString shaderPath[] = {"shaders:&"};
RtString mapName[] = {"grid.tex"};
RtString twoNames[] = {"front", "back"};
// Holds quotes, a backslash, a tab, a newline and three bytes outside printable ASCII. The
// expected text shows the writer escaping them as \", \\, \t, \n and three-digit octal.
RtString oddText[] = {"a \"quoted\" \\ back\\slash\ttab\nnew line \x01\x7f\xff"};
// Each value tests number forms. 16777217.0f cannot be held exactly in a float's 24-bit
// significand and becomes 16777216, as the text expects. -0.0f keeps its sign as "-0.0", and
// 1.17549435e-38f prints in its shortest form 1.1754944e-38.
RtFloat awkward[] = {0.1f, -0.0f, 1e-10f, 3.4028235e38f, 1.17549435e-38f, 1e-45f,
                     16777217.0f, 123456.78f};
// Written row after row as 16 values, so the last row 2 3 4 1 ends the bracket.
RtMatrix shear = {{1, 0, 0, 0}, {0.5f, 1, 0, 0}, {0, 0, 1, 0}, {2, 3, 4, 1}};
// Tiny, huge and negative-zero values, so binary and gzip runs must keep the exact floats. The
// text shows 1e-7f as "1e-07" and 3e38f as "3e+38".
RtMatrix awkwardMatrix = {{0.1f, 0.2f, 0.3f, 0.4f},
                          {1e-7f, -1e7f, 3e38f, -0.0f},
                          {1, 2, 3, 4},
                          {123.456f, -7.5f, 0.001f, 1}};
// Six floats used by Bound, Detail and each Procedural. They are written bare for Bound and
// Detail, and in brackets for Procedural.
RtBound box = {-1, 1, -2, 2, 0, 3};
// Two samples times three components, used for both matrices of ColorSamples.
RtFloat twoSamples[] = {1, 0, 0, 0, 1, 0};
// Three times, matching the three spheres inside the RiMotionBeginV block.
RtFloat times3[] = {0, 0.5f, 1};

// Two triangles over four vertices, with a value of each class.
RtInt triangles[] = {3, 3};
// Two triangles sharing the edge 1-2, giving six indices into the four points of fourPoints.
RtInt triangleIndices[] = {0, 1, 2, 2, 1, 3};
// Four points of three floats each, so 12 values.
RtFloat fourPoints[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
RtFloat twoColours[] = {1, 0, 0, 0, 1, 0};
RtFloat fourFloats[] = {0.1f, 0.2f, 0.3f, 0.4f};
RtFloat sixFloats[] = {1, 2, 3, 4, 5, 6};
RtFloat eightFloats[] = {0, 0, 1, 0, 0, 1, 1, 1};
// Four values of three floats each: four corner colours or normals of a quadric, or four points.
RtFloat twelveFloats[] = {0, 0, 1, 0, 0, 1, 1, 1, 0.5f, 0.5f, 0.25f, 0.75f};
RtFloat sixteenFloats[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Loop sizes. GeneralPolygon uses them as a square outline and a triangle hole, 4 + 3 = 7 points,
// while SubdivisionMesh-like calls read them as face sizes.
RtInt quadAndTriangle[] = {4, 3};
// Seven points of 21 floats: the square's corners at 0 and 2, then a triangle inside it.
RtFloat sevenPoints[] = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 1, 1, 0, 1.5f, 1, 0, 1, 1.5f, 0};
RtFloat sevenFloats[] = {1, 2, 3, 4, 5, 6, 7};
RtInt oneLoop[] = {1};
RtInt twoLoops[] = {2};
RtInt oneTriangle[] = {3};
RtInt firstThree[] = {0, 1, 2};
// Every one of the seven points is used once, in order: four for the outline, three for the hole.
RtInt quadHoleIndices[] = {0, 1, 2, 3, 4, 5, 6};
RtFloat threePoints[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
RtFloat heights[] = {0, 1, 2, 3};
RtFloat knots[] = {0, 0, 1, 1};
// Four homogeneous points, each ending in a weight of 1, so 16 floats for "Pw".
RtFloat fourHpoints[] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1};
// The trim curve is one loop holding one curve of order 2 with two control points. It reuses
// knots, since order + points = 4 knots.
RtInt trimCurves[] = {1};
RtInt trimOrder[] = {2};
RtInt trimPoints[] = {2};
RtFloat trimMin[] = {0};
RtFloat trimMax[] = {1};
RtFloat trimU[] = {0, 1};
RtFloat trimV[] = {0, 1};
RtFloat trimW[] = {1, 1};
RtInt twoQuads[] = {4, 4};
// Two quads sharing the edge 1-4 of six points laid out three by two.
RtInt twoQuadsIndices[] = {0, 1, 4, 3, 1, 2, 5, 4};
RtFloat sixPoints[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
RtToken creaseTags[] = {"crease", "corner"};
// A pair of counts per tag, ints then floats. "crease" takes 3 ints and 1 float, "corner" 1 int
// and 1 float. So creaseInts holds 3 + 1 = 4 values and creaseFloats 1 + 1 = 2.
RtInt creaseArgs[] = {3, 1, 1, 1};
RtInt creaseInts[] = {0, 1, 2, 5};
RtFloat creaseFloats[] = {10, 2.5f};
RtInt four[] = {4};
RtInt fourAndTwo[] = {4, 2};
RtFloat sixPointsCurves[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0};
RtFloat widths[] = {0.1f, 0.04f};
// Nine code ints, passed with twenty floats and one string. These counts are given to RiBlobby as
// they stand.
RtInt blobCode[] = {1001, 0, 1003, 0, 16, 0, 2, 0, 1};
RtFloat blobFloats[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.4f, 0.01f, 0.3f, 0.08f};
RtString blobStrings[] = {"field.map"};
RtString archive[] = {"part.rib"};
RtString program[] = {"mkball 3", "0.5 1"};
RtString object[] = {"tree.so", "height 4"};
// Not one of the standard matrices, so it is written as 16 bracketed floats rather than by name.
RtBasis ownBasis = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0.5f, 1}};
// Sixteen points of three floats for one bicubic patch.
RtFloat patchPoints16[48] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 0, 1, 0, 1, 1, 1,
                             2, 1, 1, 3, 1, 0, 0, 2, 0, 1, 2, 1, 2, 2, 1, 3, 2, 0,
                             0, 3, 0, 1, 3, 0, 2, 3, 0, 3, 3, 0.5f};
// 28 zero points (7 × 4 × 3 = 84 floats), so the text holds 84 zeros.
RtFloat meshPoints28[84] = {};
// Nine points of three floats for a 3 × 3 bilinear mesh.
RtFloat meshPoints9[27] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 1,
                           2, 1, 0, 0, 2, 0, 1, 2, 0, 2, 2, 0};

// The program's own procedural. The text shows it run at once, with the detail written as the
// sphere's radius 1e+38, inside AttributeBegin and AttributeEnd.
RtVoid sphereAtDetail(RtPointer, RtFloat detail) { RiSphere(detail, -1, 1, 360, RI_NULL); }

// ---- The table --------------------------------------------------------------------------------

const Row kRows[] = {
    // Structure.
    {"RiFrameBegin / RiFrameEnd", false,
     [] {
         RiFrameBegin(7);
         RiFrameEnd();
     },
     "FrameBegin 7\nFrameEnd\n"},
    {"RiWorldBegin / RiWorldEnd", false,
     [] {
         RiWorldBegin();
         RiWorldEnd();
     },
     "WorldBegin\nWorldEnd\n"},
    {"RiAttributeBegin / RiAttributeEnd, RiTransformBegin / RiTransformEnd", false,
     [] {
         RiAttributeBegin();
         RiTransformBegin();
         RiTransformEnd();
         RiAttributeEnd();
     },
     "AttributeBegin\nTransformBegin\nTransformEnd\nAttributeEnd\n"},
    {"RiSolidBegin of each operation / RiSolidEnd", true,
     [] {
         // Nested solid blocks. Each RiSolidEnd closes the innermost one, so the last three close
         // intersection, union and difference in turn.
         RiSolidBegin(RI_DIFFERENCE);
         RiSolidBegin(RI_PRIMITIVE);
         RiSphere(1, -1, 1, 360, RI_NULL);
         RiSolidEnd();
         RiSolidBegin(RI_UNION);
         RiSolidBegin(RI_INTERSECTION);
         RiSolidEnd();
         RiSolidEnd();
         RiSolidEnd();
     },
     "SolidBegin \"difference\"\nSolidBegin \"primitive\"\nSphere 1 -1 1 360\nSolidEnd\n"
     "SolidBegin \"union\"\nSolidBegin \"intersection\"\nSolidEnd\nSolidEnd\nSolidEnd\n"},
    {"RiObjectBegin / RiObjectEnd / RiObjectInstance: handles by number", true,
     [] {
         // Handles are written as numbers in creation order, 1 and 2. Instancing the second before
         // the first checks that each number follows its handle, not the order of calls.
         RtObjectHandle first = RiObjectBegin();
         RiSphere(1, -1, 1, 360, RI_NULL);
         RiObjectEnd();
         RtObjectHandle second = RiObjectBegin();
         RiObjectEnd();
         RiObjectInstance(second);
         RiObjectInstance(first);
     },
     "ObjectBegin 1\nSphere 1 -1 1 360\nObjectEnd\nObjectBegin 2\nObjectEnd\nObjectInstance 2\n"
     "ObjectInstance 1\n"},
    {"RiMotionBegin: every request of the block", false,
     [] {
         // Outside a world block. Because the recording table makes motion requests plain, all
         // four lines come back from rgl.
         RiMotionBegin(2, 0.0f, 1.0f);
         RiTranslate(1, 0, 0);
         RiTranslate(2, 0, 0);
         RiMotionEnd();
     },
     "MotionBegin [0 1]\nTranslate 1 0 0\nTranslate 2 0 0\nMotionEnd\n"},
    {"RiMotionBeginV with geometry", true,
     [] {
         RiMotionBeginV(3, times3);
         RiSphere(1, -1, 1, 360, RI_NULL);
         RiSphere(2, -2, 2, 360, RI_NULL);
         RiSphere(3, -3, 3, 360, RI_NULL);
         RiMotionEnd();
     },
     "MotionBegin [0 0.5 1]\nSphere 1 -1 1 360\nSphere 2 -2 2 360\nSphere 3 -3 3 360\n"
     "MotionEnd\n"},
    {"RiDeclare, then the token with the declared type", false,
     [] {
         RiDeclare("gain", "uniform float");
         RiDeclare("tints", "varying color[2]");
         // The text has no line for this declaration, and later lines are unchanged by it.
         RiDeclare("flag", RI_NULL);
         // "gain" was declared, so it is written by its bare name with no in-line type.
         RiOption("render", "gain", half, RI_NULL);
     },
     "Declare \"gain\" \"uniform float\"\nDeclare \"tints\" \"varying color[2]\"\n"
     "Option \"render\" \"gain\" [0.5]\n"},
    {"RiErrorHandler of each standard handler", false,
     [] {
         RiErrorHandler(RiErrorIgnore);
         RiErrorHandler(RiErrorAbort);
         RiErrorHandler(RiErrorPrint);
     },
     "ErrorHandler \"ignore\"\nErrorHandler \"abort\"\nErrorHandler \"print\"\n"},

    // Options.
    {"RiFormat", false, [] { RiFormat(640, 480, 1.5f); }, "Format 640 480 1.5\n"},
    {"RiFrameAspectRatio", false, [] { RiFrameAspectRatio(1.7777778f); },
     "FrameAspectRatio 1.7777778\n"},
    {"RiScreenWindow", false, [] { RiScreenWindow(-1.25f, 1.25f, -0.75f, 0.75f); },
     "ScreenWindow -1.25 1.25 -0.75 0.75\n"},
    {"RiCropWindow", false, [] { RiCropWindow(0, 0.5f, 0.25f, 1); }, "CropWindow 0 0.5 0.25 1\n"},
    {"RiProjection with fov", false, [] { RiProjection(RI_PERSPECTIVE, RI_FOV, fov, RI_NULL); },
     "Projection \"perspective\" \"fov\" [37.5]\n"},
    {"RiProjectionV orthographic", false, [] { RiProjectionV(RI_ORTHOGRAPHIC, 0, nullptr, nullptr); },
     "Projection \"orthographic\"\n"},
    {"RiClipping", false, [] { RiClipping(0.01f, 1000); }, "Clipping 0.01 1000\n"},
    {"RiClippingPlane", false, [] { RiClippingPlane(0, 0, 1, 0, 0, -1); },
     "ClippingPlane 0 0 1 0 0 -1\n"},
    {"RiDepthOfField, and a pinhole", false,
     [] {
         RiDepthOfField(2.8f, 0.05f, 10);
         // RI_INFINITY as the f-stop is written as 1e+38.
         RiDepthOfField(RI_INFINITY, 1, 1);
     },
     "DepthOfField 2.8 0.05 10\nDepthOfField 1e+38 1 1\n"},
    {"RiShutter", false, [] { RiShutter(0, 0.5f); }, "Shutter 0 0.5\n"},
    {"RiPixelVariance", false, [] { RiPixelVariance(0.01f); }, "PixelVariance 0.01\n"},
    {"RiPixelSamples", false, [] { RiPixelSamples(2, 3); }, "PixelSamples 2 3\n"},
    {"RiPixelFilter of each standard filter", false,
     [] {
         RiPixelFilter(RiBoxFilter, 1, 1);
         RiPixelFilter(RiTriangleFilter, 2, 2);
         RiPixelFilter(RiCatmullRomFilter, 4, 4);
         RiPixelFilter(RiGaussianFilter, 2.5f, 2.5f);
         RiPixelFilter(RiSincFilter, 4, 3);
     },
     "PixelFilter \"box\" 1 1\nPixelFilter \"triangle\" 2 2\nPixelFilter \"catmull-rom\" 4 4\n"
     "PixelFilter \"gaussian\" 2.5 2.5\nPixelFilter \"sinc\" 4 3\n"},
    {"RiExposure", false, [] { RiExposure(1.5f, 2.2f); }, "Exposure 1.5 2.2\n"},
    {"RiImager with a colour, and RI_NULL", false,
     [] {
         RiImager(RI_BACKGROUND, RI_BACKGROUND, orange, RI_NULL);
         // A RI_NULL imager is written as "null" with no parameters.
         RiImager(RI_NULL, RI_NULL);
     },
     "Imager \"background\" \"background\" [1 0.5 0]\nImager \"null\"\n"},
    {"RiQuantize", false,
     [] {
         RiQuantize(RI_RGBA, 255, 0, 255, 0.5f);
         RiQuantize(RI_Z, 0, 0, 0, 0);
     },
     "Quantize \"rgba\" 255 0 255 0.5\nQuantize \"z\" 0 0 0 0\n"},
    {"RiDisplay with a uniform integer[2]", false,
     [] { RiDisplay("out.tif", RI_FILE, RI_RGBA, "origin", origin, RI_NULL); },
     "Display \"out.tif\" \"file\" \"rgba\" \"origin\" [10 -20]\n"},
    {"RiDisplayV to the frame buffer", false,
     [] { RiDisplayV("+second", RI_FRAMEBUFFER, RI_RGB, 0, nullptr, nullptr); },
     "Display \"+second\" \"framebuffer\" \"rgb\"\n"},
    {"RiHider", false, [] { RiHider(RI_HIDDEN, "integer jitter", origin, RI_NULL); },
     "Hider \"hidden\" \"integer jitter\" [10]\n"},
    {"RiColorSamples", false, [] { RiColorSamples(2, twoSamples, twoSamples); },
     "ColorSamples [1 0 0 0 1 0] [1 0 0 0 1 0]\n"},
    {"RiRelativeDetail", false, [] { RiRelativeDetail(0.5f); }, "RelativeDetail 0.5\n"},
    {"RiOption: predeclared tokens and in-line declarations of each type", false,
     [] {
         // Predeclared tokens are written by bare name, each value in its own bracket. archive is
         // passed for two tokens.
         RiOption("searchpath", "shader", shaderPath, "texture", mapName, "archive", archive,
                  "procedural", archive, RI_NULL);
         RiOption("statistics", "endofframe", origin, RI_NULL);
         // In-line declarations keep their full type text in the line. The type sets how many
         // values are taken: two ints for "integer[2]", four floats for "hpoint", sixteen for
         // "matrix".
         RiOption("limits", "integer[2] extremes", bigInts, "string[2] sides", twoNames,
                  "float[8] awkward", awkward, "color c", orange, "point p", pointA,
                  "vector v", up, "normal n", pointB, "hpoint h", fourFloats, "matrix m",
                  sixteenFloats, RI_NULL);
     },
     "Option \"searchpath\" \"shader\" [\"shaders:&\"] \"texture\" [\"grid.tex\"] \"archive\" "
     "[\"part.rib\"] \"procedural\" [\"part.rib\"]\n"
     "Option \"statistics\" \"endofframe\" [10]\n"
     "Option \"limits\" \"integer[2] extremes\" [2147483647 -2147483648] \"string[2] sides\" "
     "[\"front\" \"back\"] \"float[8] awkward\" [0.1 -0.0 1e-10 3.4028235e+38 1.1754944e-38 "
     "1e-45 16777216 123456.78] \"color c\" [1 0.5 0] \"point p\" [1 0 0] \"vector v\" [0 1 0] "
     "\"normal n\" [0 1 2] \"hpoint h\" [0.1 0.2 0.3 0.4] \"matrix m\" [1 2 3 4 5 6 7 8 9 10 11 "
     "12 13 14 15 16]\n"},
    {"RiOptionV with a string that needs escapes", false,
     [] {
         RtToken tokens[] = {"string note"};
         RtPointer values[] = {oddText};
         // The V form with one token. The value pointer is the string array itself.
         RiOptionV("user", 1, tokens, values);
     },
     "Option \"user\" \"string note\" [\"a \\\"quoted\\\" \\\\ back\\\\slash\\ttab\\nnew line "
     "\\001\\177\\377\"]\n"},

    // Transformations.
    {"RiIdentity", false, [] { RiIdentity(); }, "Identity\n"},
    {"RiTransform", false, [] { RiTransform(shear); },
     "Transform [1 0 0 0 0.5 1 0 0 0 0 1 0 2 3 4 1]\n"},
    {"RiConcatTransform with awkward numbers", false, [] { RiConcatTransform(awkwardMatrix); },
     "ConcatTransform [0.1 0.2 0.3 0.4 1e-07 -1e+07 3e+38 -0.0 1 2 3 4 123.456 -7.5 0.001 1]\n"},
    {"RiTranslate", false, [] { RiTranslate(1.5f, -2, 1e-3f); }, "Translate 1.5 -2 0.001\n"},
    {"RiRotate", false, [] { RiRotate(-33.3f, 0, 1, 0); }, "Rotate -33.3 0 1 0\n"},
    {"RiScale", false, [] { RiScale(2, 0.5f, -1); }, "Scale 2 0.5 -1\n"},
    {"RiSkew", false, [] { RiSkew(45, 0, 1, 0, 1, 0, 0); }, "Skew 45 0 1 0 1 0 0\n"},
    {"RiPerspective", false, [] { RiPerspective(45); }, "Perspective 45\n"},
    {"RiCoordinateSystem / RiCoordSysTransform", false,
     [] {
         RiCoordinateSystem("lamp");
         RiCoordSysTransform("lamp");
         RiCoordSysTransform(RI_WORLD);
     },
     "CoordinateSystem \"lamp\"\nCoordSysTransform \"lamp\"\nCoordSysTransform \"world\"\n"},

    // Attributes, shading and lights.
    {"RiColor", false, [] { RiColor(orange); }, "Color 1 0.5 0\n"},
    {"RiOpacity", false, [] { RiOpacity(grey); }, "Opacity 0.25 0.25 0.25\n"},
    {"RiTextureCoordinates", false, [] { RiTextureCoordinates(0, 0, 1, 0, 0, 1, 1, 1); },
     "TextureCoordinates 0 0 1 0 0 1 1 1\n"},
    {"RiSurface with standard and in-line parameters", false,
     [] {
         // Standard tokens are written by name, such as "Ka" and "specularcolor". The in-line
         // "uniform color tint" takes all three floats of orange.
         RiSurface(RI_PAINTEDPLASTIC, RI_KA, one, RI_KD, half, RI_KS, quarter, RI_ROUGHNESS,
                   quarter, RI_SPECULARCOLOR, grey, RI_TEXTURENAME, mapName, "uniform color tint",
                   orange, RI_NULL);
     },
     "Surface \"paintedplastic\" \"Ka\" [1] \"Kd\" [0.5] \"Ks\" [0.25] \"roughness\" [0.25] "
     "\"specularcolor\" [0.25 0.25 0.25] \"texturename\" [\"grid.tex\"] \"uniform color tint\" "
     "[1 0.5 0]\n"},
    {"RiSurfaceV", false,
     [] {
         RtToken tokens[] = {RI_KR};
         RtPointer values[] = {half};
         RiSurfaceV(RI_SHINYMETAL, 1, tokens, values);
     },
     "Surface \"shinymetal\" \"Kr\" [0.5]\n"},
    {"RiLightSource of each standard light, then RiIlluminate by handle", false,
     [] {
         RiLightSource(RI_AMBIENTLIGHT, RI_INTENSITY, half, RI_LIGHTCOLOR, orange, RI_NULL);
         // The spotlight is the second light made, so its handle is written as 2, both here and in
         // the Illuminate lines.
         RtLightHandle spot =
             RiLightSource(RI_SPOTLIGHT, RI_FROM, pointA, RI_TO, pointB, RI_CONEANGLE, half,
                           RI_CONEDELTAANGLE, quarter, RI_BEAMDISTRIBUTION, one, RI_NULL);
         RiLightSource(RI_POINTLIGHT, RI_NULL);
         RiLightSource(RI_DISTANTLIGHT, RI_NULL);
         // RI_FALSE and RI_TRUE are written as 0 and 1 after the light number.
         RiIlluminate(spot, RI_FALSE);
         RiIlluminate(spot, RI_TRUE);
     },
     "LightSource \"ambientlight\" 1 \"intensity\" [0.5] \"lightcolor\" [1 0.5 0]\n"
     "LightSource \"spotlight\" 2 \"from\" [1 0 0] \"to\" [0 1 2] \"coneangle\" [0.5] "
     "\"conedeltaangle\" [0.25] \"beamdistribution\" [1]\n"
     "LightSource \"pointlight\" 3\nLightSource \"distantlight\" 4\nIlluminate 2 0\n"
     "Illuminate 2 1\n"},
    {"RiAreaLightSource(V) numbered with the lights", false,
     [] {
         RtToken tokens[] = {RI_INTENSITY};
         RtPointer values[] = {half};
         // A V form with no parameters is light 1. The area lights share the same counter and get
         // 2 and 3.
         RiLightSourceV(RI_POINTLIGHT, 0, nullptr, nullptr);
         RiAreaLightSource("arealight", RI_INTENSITY, one, RI_NULL);
         RiAreaLightSourceV("arealight", 1, tokens, values);
     },
     "LightSource \"pointlight\" 1\nAreaLightSource \"arealight\" 2 \"intensity\" [1]\n"
     "AreaLightSource \"arealight\" 3 \"intensity\" [0.5]\n"},
    {"RiSides, RiOrientation of each, RiReverseOrientation", false,
     [] {
         RiSides(1);
         RiSides(2);
         RiOrientation(RI_OUTSIDE);
         RiOrientation(RI_INSIDE);
         RiOrientation(RI_LH);
         RiOrientation(RI_RH);
         RiReverseOrientation();
     },
     "Sides 1\nSides 2\nOrientation \"outside\"\nOrientation \"inside\"\nOrientation \"lh\"\n"
     "Orientation \"rh\"\nReverseOrientation\n"},
    {"RiAttribute: predeclared tokens", false,
     [] {
         // Only "front" is written, so "name" takes one string from the two-string array. "sense"
         // below does the same.
         RiAttribute("identifier", RI_NAME, twoNames, RI_NULL);
         RiAttribute("displacementbound", "sphere", half, "coordinatesystem", archive, RI_NULL);
         RiAttribute("trimcurve", "sense", twoNames, RI_NULL);
         RiAttribute("grouping", "string membership", archive, RI_NULL);
     },
     "Attribute \"identifier\" \"name\" [\"front\"]\n"
     "Attribute \"displacementbound\" \"sphere\" [0.5] \"coordinatesystem\" [\"part.rib\"]\n"
     "Attribute \"trimcurve\" \"sense\" [\"front\"]\n"
     "Attribute \"grouping\" \"string membership\" [\"part.rib\"]\n"},
    {"RiDisplacement, RiAtmosphere, RiInterior, RiExterior", false,
     [] {
         RiDisplacement(RI_BUMPY, RI_AMPLITUDE, half, "Km", one, RI_TEXTURENAME, mapName, RI_NULL);
         RiAtmosphere(RI_FOG, RI_DISTANCE, half, RI_BACKGROUND, grey, RI_NULL);
         RiInterior(RI_DEPTHCUE, RI_MINDISTANCE, quarter, RI_MAXDISTANCE, one, RI_NULL);
         // As with the imager, a RI_NULL shader name is written as "null".
         RiExterior(RI_NULL, RI_NULL);
     },
     "Displacement \"bumpy\" \"amplitude\" [0.5] \"Km\" [1] \"texturename\" [\"grid.tex\"]\n"
     "Atmosphere \"fog\" \"distance\" [0.5] \"background\" [0.25 0.25 0.25]\n"
     "Interior \"depthcue\" \"mindistance\" [0.25] \"maxdistance\" [1]\nExterior \"null\"\n"},
    {"the V forms of the shaders, the imager, the hider and RiAttribute", false,
     [] {
         // One token and value shared by every V form here. Each must write the same request as
         // its variadic form would.
         RtToken tokens[] = {RI_DISTANCE};
         RtPointer values[] = {half};
         RiImagerV("exposure", 1, tokens, values);
         RiHiderV(RI_PAINT, 1, tokens, values);
         RiDisplacementV(RI_BUMPY, 1, tokens, values);
         RiAtmosphereV(RI_FOG, 1, tokens, values);
         RiInteriorV(RI_FOG, 1, tokens, values);
         RiExteriorV(RI_FOG, 1, tokens, values);
         RiAttributeV("render", 1, tokens, values);
     },
     "Imager \"exposure\" \"distance\" [0.5]\nHider \"paint\" \"distance\" [0.5]\n"
     "Displacement \"bumpy\" \"distance\" [0.5]\nAtmosphere \"fog\" \"distance\" [0.5]\n"
     "Interior \"fog\" \"distance\" [0.5]\nExterior \"fog\" \"distance\" [0.5]\n"
     "Attribute \"render\" \"distance\" [0.5]\n"},
    {"RiShadingRate, RiShadingInterpolation, RiMatte", false,
     [] {
         RiShadingRate(0.25f);
         RiShadingInterpolation(RI_CONSTANT);
         RiShadingInterpolation(RI_SMOOTH);
         RiMatte(RI_TRUE);
         RiMatte(RI_FALSE);
     },
     "ShadingRate 0.25\nShadingInterpolation \"constant\"\nShadingInterpolation \"smooth\"\n"
     "Matte 1\nMatte 0\n"},
    {"RiBound, RiDetail, RiDetailRange, RiGeometricApproximation", false,
     [] {
         RiBound(box);
         RiDetail(box);
         // The last detail range value, RI_INFINITY, is written as 1e+38.
         RiDetailRange(0, 1, 10, RI_INFINITY);
         RiGeometricApproximation(RI_FLATNESS, 0.5f);
     },
     "Bound -1 1 -2 2 0 3\nDetail -1 1 -2 2 0 3\nDetailRange 0 1 10 1e+38\n"
     "GeometricApproximation \"flatness\" 0.5\n"},

    // Quadrics: constant, uniform, varying (4 corners) and vertex values.
    {"RiSphere with a value of each class", true,
     [] {
         // Class counts for a quadric's four corners. The constant and uniform floats take 1
         // value, the uniform colour 3, Cs 4 colours (12 floats), the vertex float 4, st 4 pairs
         // (8) and the facevarying float 4.
         RiSphere(0.5f, -0.5f, 0.25f, 300, "constant float k", one, "uniform color tint", orange,
                  RI_CS, twelveFloats, "vertex float w", fourFloats, RI_ST, eightFloats,
                  "facevarying float f", fourFloats, RI_NULL);
     },
     "Sphere 0.5 -0.5 0.25 300 \"constant float k\" [1] \"uniform color tint\" [1 0.5 0] \"Cs\" "
     "[0 0 1 0 0 1 1 1 0.5 0.5 0.25 0.75] \"vertex float w\" [0.1 0.2 0.3 0.4] \"st\" [0 0 1 0 0 "
     "1 1 1] \"facevarying float f\" [0.1 0.2 0.3 0.4]\n"},
    {"RiSphereV", true,
     [] {
         RtToken tokens[] = {RI_S};
         RtPointer values[] = {fourFloats};
         RiSphereV(1, -1, 1, 360, 1, tokens, values);
     },
     "Sphere 1 -1 1 360 \"s\" [0.1 0.2 0.3 0.4]\n"},
    {"RiCylinder, RiCone, RiDisk", true,
     [] {
         // Os takes four colours, the Cone's N four normals, and the Disk's t four floats: one
         // value per corner each.
         RiCylinder(0.03f, -0.3f, -0.15f, 360, RI_OS, twelveFloats, RI_NULL);
         RiCone(0.075f, 0.045f, 180, RI_N, twelveFloats, RI_NULL);
         RiDisk(-0.15f, 0.03f, 90, RI_T, fourFloats, RI_NULL);
     },
     "Cylinder 0.03 -0.3 -0.15 360 \"Os\" [0 0 1 0 0 1 1 1 0.5 0.5 0.25 0.75]\n"
     "Cone 0.075 0.045 180 \"N\" [0 0 1 0 0 1 1 1 0.5 0.5 0.25 0.75]\n"
     "Disk -0.15 0.03 90 \"t\" [0.1 0.2 0.3 0.4]\n"},
    {"RiHyperboloid, RiParaboloid, RiTorus", true,
     [] {
         // The two points are written as six bare floats before the sweep angle.
         RiHyperboloid(pointA, pointB, 270, "uniform float k", half, RI_NULL);
         RiParaboloid(1, 0.1f, 2, 360, RI_NULL);
         RiTorus(1, 0.25f, 0, 180, 360, "varying normal nn", twelveFloats, RI_NULL);
     },
     "Hyperboloid 1 0 0 0 1 2 270 \"uniform float k\" [0.5]\nParaboloid 1 0.1 2 360\n"
     "Torus 1 0.25 0 180 360 \"varying normal nn\" [0 0 1 0 0 1 1 1 0.5 0.5 0.25 0.75]\n"},
    {"the V forms of the other quadrics", true,
     [] {
         // One constant parameter shared by all six V forms, so each line ends "\"constant float
         // k\" [1]".
         RtToken tokens[] = {"constant float k"};
         RtPointer values[] = {one};
         RiCylinderV(1, -1, 1, 360, 1, tokens, values);
         RiConeV(1, 1, 360, 1, tokens, values);
         RiDiskV(0, 1, 360, 1, tokens, values);
         RiHyperboloidV(pointA, pointB, 360, 1, tokens, values);
         RiParaboloidV(1, 0, 1, 360, 1, tokens, values);
         RiTorusV(1, 0.5f, 0, 360, 360, 1, tokens, values);
     },
     "Cylinder 1 -1 1 360 \"constant float k\" [1]\nCone 1 1 360 \"constant float k\" [1]\n"
     "Disk 0 1 360 \"constant float k\" [1]\nHyperboloid 1 0 0 0 1 2 360 \"constant float k\" "
     "[1]\nParaboloid 1 0 1 360 \"constant float k\" [1]\nTorus 1 0.5 0 360 360 "
     "\"constant float k\" [1]\n"},

    // Polygons.
    {"RiPolygon: vertex, varying, uniform and constant values", true,
     [] {
         // Four vertices, so P and N hold four points or normals and "varying float s" holds four
         // values. The uniform and constant parameters take one each.
         RiPolygon(4, RI_P, fourPoints, RI_N, twelveFloats, "varying float s", fourFloats,
                   "uniform float id", one, "constant string label", mapName, RI_NULL);
     },
     "Polygon \"P\" [0 0 0 1 0 0 0 1 0 1 1 0] \"N\" [0 0 1 0 0 1 1 1 0.5 0.5 0.25 0.75] "
     "\"varying float s\" [0.1 0.2 0.3 0.4] \"uniform float id\" [1] \"constant string label\" "
     "[\"grid.tex\"]\n"},
    {"RiPolygonV", true,
     [] {
         RtToken tokens[] = {RI_P};
         RtPointer values[] = {threePoints};
         // The vertex count 3 is not in the text. The reader gets it from the length of P.
         RiPolygonV(3, 1, tokens, values);
     },
     "Polygon \"P\" [0 0 0 1 0 0 0 1 0]\n"},
    {"RiGeneralPolygon: a hole, varying over all loops", true,
     [] {
         // Varying values cover every vertex of both loops, 4 + 3 = 7.
         RiGeneralPolygon(2, quadAndTriangle, RI_P, sevenPoints, "varying float s", sevenFloats,
                          RI_NULL);
     },
     "GeneralPolygon [4 3] \"P\" [0 0 0 2 0 0 2 2 0 0 2 0 1 1 0 1.5 1 0 1 1.5 0] "
     "\"varying float s\" [1 2 3 4 5 6 7]\n"},
    {"RiGeneralPolygonV", true,
     [] {
         RtToken tokens[] = {RI_P};
         RtPointer values[] = {threePoints};
         RiGeneralPolygonV(1, oneTriangle, 1, tokens, values);
     },
     "GeneralPolygon [3] \"P\" [0 0 0 1 0 0 0 1 0]\n"},
    {"RiPointsPolygons: uniform per face, varying per vertex, facevarying per corner", true,
     [] {
         // Two faces give uniform Cs two colours (6 floats). Four points give four varying values.
         // Corners 3 + 3 = 6 give six facevarying values.
         RiPointsPolygons(2, triangles, triangleIndices, RI_P, fourPoints, "uniform color Cs",
                          twoColours, "varying float t", fourFloats, "facevarying float s",
                          sixFloats, "constant float k", one, RI_NULL);
     },
     "PointsPolygons [3 3] [0 1 2 2 1 3] \"P\" [0 0 0 1 0 0 0 1 0 1 1 0] \"uniform color Cs\" "
     "[1 0 0 0 1 0] \"varying float t\" [0.1 0.2 0.3 0.4] \"facevarying float s\" [1 2 3 4 5 6] "
     "\"constant float k\" [1]\n"},
    {"RiPointsPolygonsV", true,
     [] {
         RtToken tokens[] = {RI_P};
         RtPointer values[] = {fourPoints};
         RiPointsPolygonsV(2, triangles, triangleIndices, 1, tokens, values);
     },
     "PointsPolygons [3 3] [0 1 2 2 1 3] \"P\" [0 0 0 1 0 0 0 1 0 1 1 0]\n"},
    {"RiPointsGeneralPolygons: a polygon with a hole", true,
     [] {
         // One polygon, so one uniform value. Its two loops have 4 + 3 = 7 corners, so seven
         // facevarying values.
         RiPointsGeneralPolygons(1, twoLoops, quadAndTriangle, quadHoleIndices, RI_P, sevenPoints,
                                 "uniform float id", one, "facevarying float f", sevenFloats,
                                 RI_NULL);
     },
     "PointsGeneralPolygons [2] [4 3] [0 1 2 3 4 5 6] \"P\" [0 0 0 2 0 0 2 2 0 0 2 0 1 1 0 1.5 "
     "1 0 1 1.5 0] \"uniform float id\" [1] \"facevarying float f\" [1 2 3 4 5 6 7]\n"},
    {"RiPointsGeneralPolygonsV", true,
     [] {
         RtToken tokens[] = {RI_P};
         RtPointer values[] = {threePoints};
         RiPointsGeneralPolygonsV(1, oneLoop, oneTriangle, firstThree, 1, tokens, values);
     },
     "PointsGeneralPolygons [1] [3] [0 1 2] \"P\" [0 0 0 1 0 0 0 1 0]\n"},

    // Patches.
    {"RiBasis: each standard matrix by name and one of the program's own", false,
     [] {
         // Standard matrices are written by name with their step: bezier 3, b-spline 1,
         // catmull-rom 1, hermite 2, and power 4 in the next call.
         RiBasis(RiBezierBasis, RI_BEZIERSTEP, RiBSplineBasis, RI_BSPLINESTEP);
         RiBasis(RiCatmullRomBasis, RI_CATMULLROMSTEP, RiHermiteBasis, RI_HERMITESTEP);
         // Mixes the two forms in one request: the recorder's Basis step reads "power" as a string
         // and ownBasis as 16 floats.
         RiBasis(RiPowerBasis, RI_POWERSTEP, ownBasis, 2);
     },
     "Basis \"bezier\" 3 \"b-spline\" 1\nBasis \"catmull-rom\" 1 \"hermite\" 2\n"
     "Basis \"power\" 4 [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0.5 1] 2\n"},
    {"RiPatch bilinear: Pz, varying and uniform", true,
     [] {
         // A bilinear patch has four corners, so four Pz heights and four varying values. The
         // uniform value covers the one patch.
         RiPatch(RI_BILINEAR, RI_PZ, heights, "varying float s", heights, "uniform float id", one,
                 RI_NULL);
     },
     "Patch \"bilinear\" \"Pz\" [0 1 2 3] \"varying float s\" [0 1 2 3] \"uniform float id\" "
     "[1]\n"},
    {"RiPatchV bicubic: 16 points, 4 varying", true,
     [] {
         RtToken tokens[] = {RI_P, RI_ST};
         RtPointer values[] = {patchPoints16, eightFloats};
         // Sixteen points for the bicubic patch, and st at its four corners, so 8 floats.
         RiPatchV(RI_BICUBIC, 2, tokens, values);
     },
     "Patch \"bicubic\" \"P\" [0 0 0 1 0 0 2 0 0 3 0 0 0 1 0 1 1 1 2 1 1 3 1 0 0 2 0 1 2 1 2 2 "
     "1 3 2 0 0 3 0 1 3 0 2 3 0 3 3 0.5] \"st\" [0 0 1 0 0 1 1 1]\n"},
    {"RiPatchMesh: Bezier 7x4, 2 uniform and 6 varying values", true,
     [] {
         // Worked for 7 × 4 nonperiodic with step 3. u has (7 - 4) / 3 + 1 = 2 patches and v has
         // 1. So uniform takes 2 values (widths), and varying takes (2 + 1) × (1 + 1) = 6.
         RiPatchMesh(RI_BICUBIC, 7, RI_NONPERIODIC, 4, RI_NONPERIODIC, RI_P, meshPoints28,
                     "uniform float id", widths, "varying float s", sixFloats, RI_NULL);
     },
     "PatchMesh \"bicubic\" 7 \"nonperiodic\" 4 \"nonperiodic\" \"P\" [0 0 0 0 0 0 0 0 0 0 0 0 "
     "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
     "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0] \"uniform float id\" [0.1 0.04] "
     "\"varying float s\" [1 2 3 4 5 6]\n"},
    {"RiPatchMeshV: bilinear 3x3, periodic in u", true,
     [] {
         RtToken tokens[] = {RI_P};
         RtPointer values[] = {meshPoints9};
         // The periodic u direction does not change the point count: 3 × 3 = 9 points.
         RiPatchMeshV(RI_BILINEAR, 3, RI_PERIODIC, 3, RI_NONPERIODIC, 1, tokens, values);
     },
     "PatchMesh \"bilinear\" 3 \"periodic\" 3 \"nonperiodic\" \"P\" [0 0 0 1 0 0 2 0 0 0 1 0 1 1 "
     "1 2 1 0 0 2 0 1 2 0 2 2 0]\n"},
    {"RiNuPatch: rational points, uniform and varying", true,
     [] {
         // Two points of order 2 in each direction, so 4 knots each and a range of 0 to 1. Four Pw
         // points, one uniform value for the single patch, four varying values at its corners.
         RiNuPatch(2, 2, knots, 0, 1, 2, 2, knots, 0, 1, RI_PW, fourHpoints, "uniform float id",
                   one, "varying float s", fourFloats, RI_NULL);
     },
     "NuPatch 2 2 [0 0 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"Pw\" [0 0 0 1 1 0 0 1 0 1 0 1 1 1 0 1] "
     "\"uniform float id\" [1] \"varying float s\" [0.1 0.2 0.3 0.4]\n"},
    {"RiNuPatchV", true,
     [] {
         RtToken tokens[] = {RI_P};
         RtPointer values[] = {fourPoints};
         // The second range is 0.25 to 0.75, so the floats written between the knot arrays can be
         // told apart.
         RiNuPatchV(2, 2, knots, 0, 1, 2, 2, knots, 0.25f, 0.75f, 1, tokens, values);
     },
     "NuPatch 2 2 [0 0 1 1] 0 1 2 2 [0 0 1 1] 0.25 0.75 \"P\" [0 0 0 1 0 0 0 1 0 1 1 0]\n"},
    {"RiTrimCurve", true,
     [] {
         // Each array is written in brackets: curves per loop, orders, knots, mins, maxes, point
         // counts, then u, v and w. The loop count appears only as the length of the first array.
         RiTrimCurve(1, trimCurves, trimOrder, knots, trimMin, trimMax, trimPoints, trimU, trimV,
                     trimW);
     },
     "TrimCurve [1] [2] [0 0 1 1] [0] [1] [2] [0 1] [0 1] [1 1]\n"},

    // Subdivision meshes, points, curves, blobbies.
    {"RiSubdivisionMesh: two tags with their arguments, each class", true,
     [] {
         // The tags, their count pairs, ints and floats are written as four bracketed arrays. Two
         // faces take two uniform values. Eight corners × float[2] take 16 facevarying floats.
         RiSubdivisionMesh("catmull-clark", 2, twoQuads, twoQuadsIndices, 2, creaseTags,
                           creaseArgs, creaseInts, creaseFloats, RI_P, sixPoints,
                           "uniform float id", widths, "facevarying float[2] f", sixteenFloats,
                           RI_NULL);
     },
     "SubdivisionMesh \"catmull-clark\" [4 4] [0 1 4 3 1 2 5 4] [\"crease\" \"corner\"] "
     "[3 1 1 1] [0 1 2 5] [10 2.5] \"P\" [0 0 0 1 0 0 2 0 0 0 1 0 1 1 0 2 1 0] "
     "\"uniform float id\" [0.1 0.04] \"facevarying float[2] f\" [1 2 3 4 5 6 7 8 9 10 11 12 13 "
     "14 15 16]\n"},
    {"RiSubdivisionMeshV without tags", true,
     [] {
         RtToken tokens[] = {RI_P};
         RtPointer values[] = {sixPoints};
         // With no tags, the four tag arrays are still written, each as "[]".
         RiSubdivisionMeshV("catmull-clark", 2, twoQuads, twoQuadsIndices, 0, nullptr, nullptr,
                            nullptr, nullptr, 1, tokens, values);
     },
     "SubdivisionMesh \"catmull-clark\" [4 4] [0 1 4 3 1 2 5 4] [] [] [] [] \"P\" [0 0 0 1 0 0 "
     "2 0 0 0 1 0 1 1 0 2 1 0]\n"},
    {"RiPoints: a width per point, a constant width", true,
     [] {
         // A width per point, so four widths, and Cs with four colours.
         RiPoints(4, RI_P, fourPoints, RI_WIDTH, fourFloats, RI_CS, twelveFloats, RI_NULL);
         // constantwidth is a single value for all three points.
         RiPoints(3, RI_P, threePoints, RI_CONSTANTWIDTH, half, RI_NULL);
     },
     "Points \"P\" [0 0 0 1 0 0 0 1 0 1 1 0] \"width\" [0.1 0.2 0.3 0.4] \"Cs\" [0 0 1 0 0 1 1 "
     "1 0.5 0.5 0.25 0.75]\nPoints \"P\" [0 0 0 1 0 0 0 1 0] \"constantwidth\" [0.5]\n"},
    {"RiPointsV", true,
     [] {
         RtToken tokens[] = {RI_P};
         RtPointer values[] = {threePoints};
         RiPointsV(3, 1, tokens, values);
     },
     "Points \"P\" [0 0 0 1 0 0 0 1 0]\n"},
    {"RiCurves: cubic and linear, uniform per curve, varying per segment end", true,
     [] {
         // One cubic curve of four vertices. Width holds two values, one for each segment end, and
         // the uniform value covers the one curve.
         RiCurves(RI_CUBIC, 1, four, RI_NONPERIODIC, RI_P, fourPoints, RI_WIDTH, widths,
                  "uniform float id", one, RI_NULL);
         // Two linear curves of 4 and 2 vertices. Uniform takes one value per curve (2), and
         // vertex takes one per vertex (4 + 2 = 6).
         RiCurves(RI_LINEAR, 2, fourAndTwo, RI_NONPERIODIC, RI_P, sixPointsCurves,
                  "uniform float id", widths, "vertex float v", sixFloats, RI_NULL);
     },
     "Curves \"cubic\" [4] \"nonperiodic\" \"P\" [0 0 0 1 0 0 0 1 0 1 1 0] \"width\" [0.1 0.04] "
     "\"uniform float id\" [1]\nCurves \"linear\" [4 2] \"nonperiodic\" \"P\" [0 0 0 1 0 0 1 1 0 "
     "0 1 0 2 0 0 2 1 0] \"uniform float id\" [0.1 0.04] \"vertex float v\" [1 2 3 4 5 6]\n"},
    {"RiCurvesV periodic", true,
     [] {
         RtToken tokens[] = {RI_P, RI_CONSTANTWIDTH};
         RtPointer values[] = {fourPoints, half};
         // Periodic linear curve with one constant width, given as the second token of the V form.
         RiCurvesV(RI_LINEAR, 1, four, RI_PERIODIC, 2, tokens, values);
     },
     "Curves \"linear\" [4] \"periodic\" \"P\" [0 0 0 1 0 0 0 1 0 1 1 0] \"constantwidth\" "
     "[0.5]\n"},
    {"RiBlobby: an ellipsoid and a repeller added", true,
     [] {
         // The counts passed match the arrays: 9 code ints, 20 floats and 1 string. The varying
         // parameter takes two values.
         RiBlobby(2, 9, blobCode, 20, blobFloats, 1, blobStrings, "varying float s", widths,
                  RI_NULL);
     },
     "Blobby 2 [1001 0 1003 0 16 0 2 0 1] [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 0.4 0.01 0.3 0.08] "
     "[\"field.map\"] \"varying float s\" [0.1 0.04]\n"},
    {"RiBlobbyV", true,
     [] {
         RtInt code[] = {1001, 0};
         // With no strings, the string array is written as an empty "[]".
         RiBlobbyV(1, 2, code, 16, sixteenFloats, 0, nullptr, 0, nullptr, nullptr);
     },
     "Blobby 1 [1001 0] [1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16] []\n"},

    // Procedurals, other geometry, archives.
    {"RiProcedural of each built-in", true,
     [] {
         // Each built-in procedural is written by name, followed by its bracketed string arguments
         // and the bound.
         RiProcedural(archive, box, RiProcDelayedReadArchive, nullptr);
         RiProcedural(program, box, RiProcRunProgram, nullptr);
         RiProcedural(object, box, RiProcDynamicLoad, nullptr);
     },
     "Procedural \"DelayedReadArchive\" [\"part.rib\"] [-1 1 -2 2 0 3]\n"
     "Procedural \"RunProgram\" [\"mkball 3\" \"0.5 1\"] [-1 1 -2 2 0 3]\n"
     "Procedural \"DynamicLoad\" [\"tree.so\" \"height 4\"] [-1 1 -2 2 0 3]\n"},
    {"RiProcedural of the program's own, expanded at once", true,
     [] { RiProcedural(nullptr, box, sphereAtDetail, nullptr); },
     "AttributeBegin\nSphere 1e+38 -1 1 360\nAttributeEnd\n"},
    {"RiGeometry", true,
     [] {
         RtToken tokens[] = {"uniform float Ks"};
         RtPointer values[] = {half};
         // The variadic form with a constant parameter, then the V form with a uniform one. Both
         // keep their in-line declarations in the text.
         RiGeometry("teapot", "constant float Kd", half, RI_NULL);
         RiGeometryV("bunny", 1, tokens, values);
     },
     "Geometry \"teapot\" \"constant float Kd\" [0.5]\nGeometry \"bunny\" \"uniform float Ks\" "
     "[0.5]\n"},
    {"RiReadArchive(V) and RiProcDelayedReadArchive called directly", false,
     [] {
         RtToken tokens[] = {"integer depth"};
         RtPointer values[] = {origin};
         RiReadArchive("part.rib", nullptr, RI_NULL);
         RiReadArchiveV("other.rib", nullptr, 1, tokens, values);
         // Called directly with RI_INFINITY, this writes the same ReadArchive request as
         // RiReadArchive above.
         RiProcDelayedReadArchive(archive, RI_INFINITY);
     },
     "ReadArchive \"part.rib\"\nReadArchive \"other.rib\" \"integer depth\" [10]\n"
     "ReadArchive \"part.rib\"\n"},
    {"RiArchiveRecord: verbatim requests read back, comments are skipped", false,
     [] {
         // Written as "#" plus text for a comment and "##" plus text for structure. rgl skips
         // both, so only the two Sides lines come back as requests.
         RiArchiveRecord(RI_COMMENT, "frame %d of %s", 3, "ten");
         RiArchiveRecord(RI_STRUCTURE, "Creator %s", "round trip");
         // Verbatim text is written as given, with its newline, and is read back as an ordinary
         // request.
         RiArchiveRecord(RI_VERBATIM, "Sides %d\n", 1);
         RiSides(2);
     },
     "#frame 3 of ten\n##Creator round trip\nSides 1\nSides 2\n"},

    // Texture maps.
    {"RiMakeTexture(V)", false,
     [] {
         RtToken tokens[] = {"float bias"};
         RtPointer values[] = {half};
         // Wrap modes and the filter are written as quoted names, followed by the two widths.
         RiMakeTexture("a.tif", "a.tex", RI_PERIODIC, RI_CLAMP, RiGaussianFilter, 2, 2, RI_NULL);
         RiMakeTextureV("b.tif", "b.tex", RI_BLACK, RI_PERIODIC, RiSincFilter, 4, 4, 1, tokens,
                        values);
     },
     "MakeTexture \"a.tif\" \"a.tex\" \"periodic\" \"clamp\" \"gaussian\" 2 2\n"
     "MakeTexture \"b.tif\" \"b.tex\" \"black\" \"periodic\" \"sinc\" 4 4 \"float bias\" "
     "[0.5]\n"},
    {"RiMakeLatLongEnvironment(V)", false,
     [] {
         RiMakeLatLongEnvironment("sky.tif", "sky.env", RiBoxFilter, 1, 1, RI_NULL);
         // A V form with no parameters writes nothing after the widths.
         RiMakeLatLongEnvironmentV("sky.tif", "sky2.env", RiTriangleFilter, 2, 1, 0, nullptr,
                                   nullptr);
     },
     "MakeLatLongEnvironment \"sky.tif\" \"sky.env\" \"box\" 1 1\n"
     "MakeLatLongEnvironment \"sky.tif\" \"sky2.env\" \"triangle\" 2 1\n"},
    {"RiMakeCubeFaceEnvironment(V)", false,
     [] {
         RiMakeCubeFaceEnvironment("px", "nx", "py", "ny", "pz", "nz", "cube.env", 95,
                                   RiCatmullRomFilter, 2, 2, RI_NULL);
         RiMakeCubeFaceEnvironmentV("px", "nx", "py", "ny", "pz", "nz", "cube2.env", 90,
                                    RiBoxFilter, 1, 1, 0, nullptr, nullptr);
     },
     "MakeCubeFaceEnvironment \"px\" \"nx\" \"py\" \"ny\" \"pz\" \"nz\" \"cube.env\" 95 "
     "\"catmull-rom\" 2 2\nMakeCubeFaceEnvironment \"px\" \"nx\" \"py\" \"ny\" \"pz\" \"nz\" "
     "\"cube2.env\" 90 \"box\" 1 1\n"},
    {"RiMakeShadow(V)", false,
     [] {
         RiMakeShadow("depth.zfile", "depth.shd", RI_NULL);
         RiMakeShadowV("depth.zfile", "depth2.shd", 0, nullptr, nullptr);
     },
     "MakeShadow \"depth.zfile\" \"depth.shd\"\nMakeShadow \"depth.zfile\" \"depth2.shd\"\n"},
};

// What the row's calls write in encoding e.
std::string streamIn(const Row& row, Encoding e) {
    // Function-local statics, so the arrays handed to RiOption stay valid for the whole run.
    static RtString kBinary[] = {"binary"};
    static RtString kGzip[] = {"gzip"};
    ribtest::TempDir dir;
    const std::string path = dir.file("out.rib");
    // Before RiBegin, for the next context.
    if (e == Encoding::Binary || e == Encoding::GzipBinary)
        RiOption("rib", "format", kBinary, RI_NULL);
    if (e == Encoding::GzipAscii || e == Encoding::GzipBinary)
        RiOption("rib", "compression", kGzip, RI_NULL);
    // Everything written goes to the file at path, starting with the header.
    RiBegin(path.c_str());
    if (row.inWorld) RiWorldBegin();
    row.calls();
    if (row.inWorld) RiWorldEnd();
    // Ends the context so the file is complete before it is read. The row's calls must balance any
    // blocks they open.
    RiEnd();
    return ribtest::readFile(path);
}

// Ends every line with "\n". An empty vector gives "", which is what the message check compares
// against.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// One instance of the test per Row.
class RoundTrip : public testing::TestWithParam<Row> {};

TEST_P(RoundTrip, WritesItsTextAndEachEncodingReadsBackToItsValues) {
    const Row& row = GetParam();
    // The world lines are added to the text only for rows whose calls ran inside a world block.
    const std::string text =
        row.inWorld ? std::string("WorldBegin\n") + row.text + "WorldEnd\n" : row.text;
    // Read by the tests' own tokenizer. An error here means the row's text itself is malformed, so
    // the test stops.
    const ribtest::RibParse expected = ribtest::parseRib(text);
    ASSERT_EQ(expected.error, "") << text;
    // Built once. The reading of all four encodings must equal it.
    const std::string want = joined(roundtrip::canonicalLines(expected.requests));
    // The ASCII file is expected to be the header followed by exactly the row's text.
    std::string ascii = ribtest::kRibHeader;
    ascii += text;

    for (Encoding e :
         {Encoding::Ascii, Encoding::Binary, Encoding::GzipAscii, Encoding::GzipBinary}) {
        SCOPED_TRACE(nameOf(e));
        // Made before streamIn so it is in place while the row's calls run. It must report no
        // errors afterwards.
        ribtest::ErrorRecorder errors;
        const std::string stream = streamIn(row, e);
        EXPECT_TRUE(errors.errors().empty()) << errors.summary();
        const bool gzip = e == Encoding::GzipAscii || e == Encoding::GzipBinary;
        // 0x1f 0x8b is the gzip magic number. The two gzip runs must start with it and the other
        // two must not, so the header text of an ASCII run fails the check as it should.
        EXPECT_EQ(gzip, stream.size() > 2 && stream[0] == '\x1f' && stream[1] == '\x8b');
        if (e == Encoding::Ascii) {
            EXPECT_EQ(stream, ascii);
        } else if (e == Encoding::Binary) {
            // Binary output must differ from ASCII. Gzip output is not compared byte for byte,
            // only through what rgl reads back from it.
            EXPECT_NE(stream, ascii);
        }
        // rgl must undo the binary encoding and compression itself, with no messages, and give the
        // same lines as the text.
        const roundtrip::Reading read = roundtrip::readWithRgl(stream);
        EXPECT_EQ(joined(read.messages), "");
        EXPECT_EQ(joined(read.requests), want);
    }
}

// One test per row of kRows, labelled through PrintTo.
INSTANTIATE_TEST_SUITE_P(EveryCall, RoundTrip, testing::ValuesIn(kRows));

}  // namespace
