// The options, attributes, transformations, motion blocks, texture and archive requests beyond
// the first subset; several contexts at once; points moved between named spaces.
#include <ri.h>
#include "support/ri_session.h"
#include "support/rib_tokenizer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

using ribtest::streamOf;

// One table row: a sequence of requests run inside streamOf, and the exact RIB text it must
// produce after the header.
struct CallCase {
    const char* description;
    std::function<void()> calls;
    const char* expected;  // the stream after its header
};

// gtest prints a parameter through a matching PrintTo, so test names and failures show the
// description instead of raw bytes.
void PrintTo(const CallCase& c, std::ostream* out) { *out << c.description; }

// The parameter arrays sit at namespace scope so the capture-free lambdas in the table can refer
// to them.
RtFloat half[] = {0.5f};
RtFloat gray[] = {0.25f};
RtFloat twoSamples[] = {1, 0, 0, 0, 1, 0};  // 2 x 3 and 3 x 2
RtString mapName[] = {"bump.tex"};
RtString archiveName[] = {"part.rib"};
RtBound box = {-1, 1, -2, 2, 0, 3};
// The colour has three components, but while two colour samples are in force only the first two
// are written, as the last table case shows.
RtColor pair = {0.5f, 0.25f, 0};

const CallCase kCalls[] = {
    {"RiCropWindow", [] { RiCropWindow(0, 0.5f, 0.25f, 1); }, "CropWindow 0 0.5 0.25 1\n"},
    {"RiClippingPlane", [] { RiClippingPlane(0, 0, 1, 0, 0, -1); }, "ClippingPlane 0 0 1 0 0 -1\n"},
    {"RiDepthOfField", [] { RiDepthOfField(2.8f, 0.05f, 10); }, "DepthOfField 2.8 0.05 10\n"},
    {"RiDepthOfField as a pinhole", [] { RiDepthOfField(RI_INFINITY, 1, 1); },
     "DepthOfField 1e+38 1 1\n"},
    {"RiShutter", [] { RiShutter(0, 0.5f); }, "Shutter 0 0.5\n"},
    {"RiPixelVariance", [] { RiPixelVariance(0.01f); }, "PixelVariance 0.01\n"},
    {"RiImager", [] { RiImager(RI_BACKGROUND, RI_BACKGROUND, pair, RI_NULL); },
     "Imager \"background\" \"background\" [0.5 0.25 0]\n"},
    {"RiImager of RI_NULL", [] { RiImager(RI_NULL, RI_NULL); }, "Imager \"null\"\n"},
    {"RiHider", [] { RiHider(RI_HIDDEN, RI_NULL); }, "Hider \"hidden\"\n"},
    {"RiColorSamples", [] { RiColorSamples(2, twoSamples, twoSamples); },
     "ColorSamples [1 0 0 0 1 0] [1 0 0 0 1 0]\n"},
    {"RiRelativeDetail", [] { RiRelativeDetail(0.5f); }, "RelativeDetail 0.5\n"},
    {"RiPixelFilter by name", [] { RiPixelFilter(RiCatmullRomFilter, 4, 4); },
     "PixelFilter \"catmull-rom\" 4 4\n"},
    {"RiAreaLightSource shares the light numbers",
     [] {
         // The area light takes the number after the point light, 1 then 2, so both kinds count
         // from the same sequence.
         RiLightSource(RI_POINTLIGHT, RI_NULL);
         RiAreaLightSource("arealight", RI_INTENSITY, half, RI_NULL);
     },
     "LightSource \"pointlight\" 1\nAreaLightSource \"arealight\" 2 \"intensity\" [0.5]\n"},
    {"RiTextureCoordinates", [] { RiTextureCoordinates(0, 0, 1, 0, 0, 1, 1, 1); },
     "TextureCoordinates 0 0 1 0 0 1 1 1\n"},
    {"RiDisplacement",
     [] { RiDisplacement(RI_BUMPY, "Km", half, RI_TEXTURENAME, mapName, RI_NULL); },
     "Displacement \"bumpy\" \"Km\" [0.5] \"texturename\" [\"bump.tex\"]\n"},
    {"RiAtmosphere", [] { RiAtmosphere(RI_FOG, RI_DISTANCE, half, RI_NULL); },
     "Atmosphere \"fog\" \"distance\" [0.5]\n"},
    {"RiInterior", [] { RiInterior(RI_DEPTHCUE, RI_MINDISTANCE, gray, RI_NULL); },
     "Interior \"depthcue\" \"mindistance\" [0.25]\n"},
    {"RiExterior of RI_NULL", [] { RiExterior(RI_NULL, RI_NULL); }, "Exterior \"null\"\n"},
    {"RiShadingRate", [] { RiShadingRate(0.25f); }, "ShadingRate 0.25\n"},
    {"RiShadingInterpolation", [] { RiShadingInterpolation(RI_SMOOTH); },
     "ShadingInterpolation \"smooth\"\n"},
    {"RiMatte",
     [] {
         // Booleans are written as 1 and 0.
         RiMatte(RI_TRUE);
         RiMatte(RI_FALSE);
     },
     "Matte 1\nMatte 0\n"},
    {"RiBound", [] { RiBound(box); }, "Bound -1 1 -2 2 0 3\n"},
    {"RiDetail", [] { RiDetail(box); }, "Detail -1 1 -2 2 0 3\n"},
    {"RiDetailRange", [] { RiDetailRange(0, 1, 10, RI_INFINITY); }, "DetailRange 0 1 10 1e+38\n"},
    {"RiGeometricApproximation", [] { RiGeometricApproximation(RI_FLATNESS, 0.5f); },
     "GeometricApproximation \"flatness\" 0.5\n"},
    {"RiPerspective", [] { RiPerspective(45); }, "Perspective 45\n"},
    {"RiCoordinateSystem and RiCoordSysTransform",
     [] {
         // A space is made current by the name it was declared under, and the predefined world and
         // screen spaces are written by their names.
         RiCoordinateSystem("lamp");
         RiCoordSysTransform("lamp");
         RiCoordSysTransform(RI_WORLD);
         RiCoordSysTransform(RI_SCREEN);
     },
     "CoordinateSystem \"lamp\"\nCoordSysTransform \"lamp\"\nCoordSysTransform \"world\"\n"
     "CoordSysTransform \"screen\"\n"},
    {"RiMotionBegin with its times",
     [] {
         // The first argument counts the times that follow, here 2 for 0 and 1, and the block then
         // holds one request per time.
         RiMotionBegin(2, 0.0f, 1.0f);
         RiTranslate(1, 0, 0);
         RiTranslate(2, 0, 0);
         RiMotionEnd();
     },
     "MotionBegin [0 1]\nTranslate 1 0 0\nTranslate 2 0 0\nMotionEnd\n"},
    {"RiMotionBeginV with geometry inside an object",
     [] {
         static RtFloat times[] = {0, 0.5f, 1};
         // Being the first object in the context, the object is written with handle 1; the three
         // times need three spheres inside the motion block.
         RiObjectBegin();
         RiMotionBeginV(3, times);
         RiSphere(1, -1, 1, 360, RI_NULL);
         RiSphere(2, -2, 2, 360, RI_NULL);
         RiSphere(3, -3, 3, 360, RI_NULL);
         RiMotionEnd();
         RiObjectEnd();
     },
     "ObjectBegin 1\nMotionBegin [0 0.5 1]\nSphere 1 -1 1 360\nSphere 2 -2 2 360\n"
     "Sphere 3 -3 3 360\nMotionEnd\nObjectEnd\n"},
    {"RiMakeTexture",
     [] {
         // Filter functions are written by name, so RiGaussianFilter becomes "gaussian".
         RiMakeTexture("a.tif", "a.tex", RI_PERIODIC, RI_CLAMP, RiGaussianFilter, 2, 2, RI_NULL);
     },
     "MakeTexture \"a.tif\" \"a.tex\" \"periodic\" \"clamp\" \"gaussian\" 2 2\n"},
    {"RiMakeLatLongEnvironment",
     [] { RiMakeLatLongEnvironment("sky.tif", "sky.env", RiBoxFilter, 1, 1, RI_NULL); },
     "MakeLatLongEnvironment \"sky.tif\" \"sky.env\" \"box\" 1 1\n"},
    {"RiMakeCubeFaceEnvironment",
     [] {
         RiMakeCubeFaceEnvironment("px", "nx", "py", "ny", "pz", "nz", "cube.env", 95,
                                   RiTriangleFilter, 2, 2, RI_NULL);
     },
     "MakeCubeFaceEnvironment \"px\" \"nx\" \"py\" \"ny\" \"pz\" \"nz\" \"cube.env\" 95 "
     "\"triangle\" 2 2\n"},
    {"RiMakeShadow", [] { RiMakeShadow("depth.zfile", "depth.shd", RI_NULL); },
     "MakeShadow \"depth.zfile\" \"depth.shd\"\n"},
    {"RiArchiveRecord of each type",
     [] {
         // Archive records are formatted like printf: a comment becomes a line starting with #, a
         // structure record a line starting with ##, and verbatim text is written as given with
         // its own newline.
         RiArchiveRecord(RI_COMMENT, "frame %d of %s", 3, "ten");
         RiArchiveRecord(RI_STRUCTURE, "Creator %s", "drilled-ball");
         RiArchiveRecord(RI_VERBATIM, "Sides 1\n");
     },
     "#frame 3 of ten\n##Creator drilled-ball\nSides 1\n"},
    {"RiReadArchive", [] { RiReadArchive("part.rib", nullptr, RI_NULL); },
     "ReadArchive \"part.rib\"\n"},
    {"RiProcDelayedReadArchive called directly reads the archive now",
     [] { RiProcDelayedReadArchive(archiveName, RI_INFINITY); }, "ReadArchive \"part.rib\"\n"},
    {"predeclared tokens need no declaration",
     [] {
         // These option and attribute names are written with their values even though nothing
         // declared them, and the recorder must see no error.
         RiOption("searchpath", "archive", archiveName, "texture", mapName, "shader", mapName,
                  "procedural", mapName, RI_NULL);
         static RtInt on[] = {1};
         RiOption("statistics", "endofframe", on, RI_NULL);
         RiAttribute("displacementbound", "sphere", half, "coordinatesystem", archiveName, RI_NULL);
         RiAttribute("trimcurve", "sense", archiveName, RI_NULL);
     },
     "Option \"searchpath\" \"archive\" [\"part.rib\"] \"texture\" [\"bump.tex\"] \"shader\" "
     "[\"bump.tex\"] \"procedural\" [\"bump.tex\"]\nOption \"statistics\" \"endofframe\" [1]\n"
     "Attribute \"displacementbound\" \"sphere\" [0.5] \"coordinatesystem\" [\"part.rib\"]\n"
     "Attribute \"trimcurve\" \"sense\" [\"part.rib\"]\n"},
    {"colours take the colour samples until the frame ends",
     [] {
         // Inside the frame, two colour samples shorten every colour to 0.5 0.25; after FrameEnd,
         // the next Color is written with all three values again.
         RiFrameBegin(1);
         RiColorSamples(2, twoSamples, twoSamples);
         RiColor(pair);
         RiOpacity(pair);
         RiSurface(RI_MATTE, "color tint", pair, RI_NULL);
         RiFrameEnd();
         RiColor(pair);
     },
     "FrameBegin 1\nColorSamples [1 0 0 0 1 0] [1 0 0 0 1 0]\nColor 0.5 0.25\nOpacity 0.5 0.25\n"
     "Surface \"matte\" \"color tint\" [0.5 0.25]\nFrameEnd\nColor 0.5 0.25 0\n"},
};

// Each row of kCalls runs as its own test instance.
class NewCalls : public testing::TestWithParam<CallCase> {};

TEST_P(NewCalls, WriteTheirRibText) {
    ribtest::ErrorRecorder recorder;
    std::string stream = streamOf(GetParam().calls);
    EXPECT_EQ(stream, GetParam().expected);
    // Matching text is not enough: the calls must also report no error, and the summary shows any
    // that were reported.
    EXPECT_EQ(recorder.errors().size(), 0u) << recorder.summary();
}

INSTANTIATE_TEST_SUITE_P(RiCalls, NewCalls, testing::ValuesIn(kCalls));

// Each of twelve requests is made once in its varargs form and once in its vector form with the
// same single parameter. The two streams must match, hold twelve lines and parse back without
// error.
TEST(RiCalls, VarargsAndVectorFormsWriteTheSame) {
    RtToken tokens[] = {RI_DISTANCE};
    RtPointer values[] = {half};
    std::string varargs = streamOf([] {
        RiImager("exposure", RI_DISTANCE, half, RI_NULL);
        RiHider(RI_HIDDEN, RI_DISTANCE, half, RI_NULL);
        RiDisplacement(RI_BUMPY, RI_DISTANCE, half, RI_NULL);
        RiAtmosphere(RI_FOG, RI_DISTANCE, half, RI_NULL);
        RiInterior(RI_FOG, RI_DISTANCE, half, RI_NULL);
        RiExterior(RI_FOG, RI_DISTANCE, half, RI_NULL);
        RiAreaLightSource("area", RI_DISTANCE, half, RI_NULL);
        RiMakeTexture("a", "b", RI_BLACK, RI_BLACK, RiSincFilter, 1, 1, RI_DISTANCE, half, RI_NULL);
        RiMakeLatLongEnvironment("a", "b", RiBoxFilter, 1, 1, RI_DISTANCE, half, RI_NULL);
        RiMakeCubeFaceEnvironment("1", "2", "3", "4", "5", "6", "b", 90, RiBoxFilter, 1, 1,
                                  RI_DISTANCE, half, RI_NULL);
        RiMakeShadow("a", "b", RI_DISTANCE, half, RI_NULL);
        RiReadArchive("a", nullptr, RI_DISTANCE, half, RI_NULL);
    });
    // Only the vector form needs the local tokens and values arrays, so only this lambda captures
    // them.
    std::string vector = streamOf([&] {
        RiImagerV("exposure", 1, tokens, values);
        RiHiderV(RI_HIDDEN, 1, tokens, values);
        RiDisplacementV(RI_BUMPY, 1, tokens, values);
        RiAtmosphereV(RI_FOG, 1, tokens, values);
        RiInteriorV(RI_FOG, 1, tokens, values);
        RiExteriorV(RI_FOG, 1, tokens, values);
        RiAreaLightSourceV("area", 1, tokens, values);
        RiMakeTextureV("a", "b", RI_BLACK, RI_BLACK, RiSincFilter, 1, 1, 1, tokens, values);
        RiMakeLatLongEnvironmentV("a", "b", RiBoxFilter, 1, 1, 1, tokens, values);
        RiMakeCubeFaceEnvironmentV("1", "2", "3", "4", "5", "6", "b", 90, RiBoxFilter, 1, 1, 1,
                                   tokens, values);
        RiMakeShadowV("a", "b", 1, tokens, values);
        RiReadArchiveV("a", nullptr, 1, tokens, values);
    });
    EXPECT_EQ(ribtest::lines(varargs).size(), 12u) << varargs;
    EXPECT_EQ(varargs, vector);
    EXPECT_EQ(ribtest::parseRib(varargs).error, "");
}

TEST(RiCalls, ProcFreeReleasesMallocedData) {
    RiProcFree(std::malloc(64));  // a leak checker would report it otherwise
    RiProcFree(nullptr);
}

// ---- Contexts --------------------------------------------------------------------------------

TEST(RiContexts, TwoContextsWriteTwoFilesInterleavedWithTheirOwnState) {
    // Two files are written through two contexts, switching between them with RiContext. Each
    // context keeps its own declarations, light and object numbering, and open blocks.
    ribtest::ErrorRecorder recorder;
    ribtest::TempDir dir;
    const std::string first = dir.file("first.rib");
    const std::string second = dir.file("second.rib");
    // Before any RiBegin, no context is active.
    EXPECT_EQ(RiGetContext(), nullptr);

    RiBegin(first.c_str());
    RtContextHandle a = RiGetContext();
    RiDeclare("gain", "float");
    RiLightSource(RI_AMBIENTLIGHT, RI_NULL);
    RiWorldBegin();

    // A second RiBegin while the first context is open makes the new context active without
    // closing the first.
    RiBegin(second.c_str());
    RtContextHandle b = RiGetContext();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    RiOption("render", "gain", half, RI_NULL);  // declared only in the first: dropped here
    RtLightHandle lightB = RiLightSource(RI_POINTLIGHT, RI_NULL);
    RtObjectHandle objectB = RiObjectBegin();
    RiObjectEnd();

    // Back in the first context, whose world block is still open, the next light there is number
    // 2.
    RiContext(a);
    RtLightHandle lightA = RiLightSource(RI_DISTANTLIGHT, RI_NULL);
    RiOption("render", "gain", half, RI_NULL);  // an option in the first one's world: refused
    RiSphere(1, -1, 1, 360, RI_NULL);
    RtObjectHandle objectA = RiObjectBegin();
    RiObjectEnd();

    RiContext(b);
    RiFormat(64, 48, 1);  // b has no world block open
    RiIlluminate(lightB, RI_FALSE);
    // Ending the active context leaves none active, even though the first context is still open,
    // until RiContext selects it again.
    RiEnd();
    EXPECT_EQ(RiGetContext(), nullptr);

    RiContext(a);
    RiIlluminate(lightA, RI_FALSE);
    RiObjectInstance(objectA);
    RiWorldEnd();
    RiEnd();

    const std::string header = ribtest::kRibHeader;
    // Each file holds only its own context's requests, in order. In the second file, the option
    // that lost its undeclared parameter is written as a bare name; in the first, the refused
    // option does not appear.
    EXPECT_EQ(ribtest::readFile(first),
              header +
                  "Declare \"gain\" \"float\"\nLightSource \"ambientlight\" 1\nWorldBegin\n"
                  "LightSource \"distantlight\" 2\nSphere 1 -1 1 360\nObjectBegin 1\nObjectEnd\n"
                  "Illuminate 2 0\nObjectInstance 1\nWorldEnd\n");
    EXPECT_EQ(ribtest::readFile(second),
              header +
                  "Option \"render\"\nLightSource \"pointlight\" 1\nObjectBegin 1\nObjectEnd\n"
                  "Format 64 48 1\nIlluminate 1 0\n");
    EXPECT_EQ(objectA, objectB);  // both the first object of their context
    // Exactly two errors: the undeclared token in the second context, then the option inside the
    // first context's world.
    ASSERT_EQ(recorder.errors().size(), 2u) << recorder.summary();
    EXPECT_EQ(recorder.errors()[0].code, RIE_BADTOKEN);
    EXPECT_EQ(recorder.errors()[1].code, RIE_NOTOPTIONS);
}

TEST(RiContexts, AContextSwitchIsCheckedAndNoneMeansNotStarted) {
    // A pointer that is not an open context is rejected and leaves the active context in place.
    // Selecting null leaves no context active, so the next request fails as not started and writes
    // nothing.
    ribtest::ErrorRecorder recorder;
    ribtest::TempDir dir;
    const std::string path = dir.file("one.rib");
    RiBegin(path.c_str());
    RtContextHandle open = RiGetContext();
    int notAContext = 0;
    RiContext(&notAContext);
    EXPECT_EQ(RiGetContext(), open);
    RiContext(nullptr);
    RiSides(1);
    RiContext(open);
    RiSides(2);
    RiEnd();
    RiContext(open);  // ended: no longer a context
    EXPECT_EQ(RiGetContext(), nullptr);
    ASSERT_EQ(recorder.errors().size(), 3u) << recorder.summary();
    EXPECT_EQ(recorder.errors()[0].code, RIE_BADHANDLE);
    EXPECT_EQ(recorder.errors()[0].message,
              "RiContext: not the handle of an open context; the active context is unchanged");
    EXPECT_EQ(recorder.errors()[1].code, RIE_NOTSTARTED);
    EXPECT_EQ(recorder.errors()[2].code, RIE_BADHANDLE);
    // Only Sides 2 reaches the file, because Sides 1 was made with no active context.
    EXPECT_EQ(ribtest::readFile(path), std::string(ribtest::kRibHeader) + "Sides 2\n");
}

// ---- RiTransformPoints -----------------------------------------------------------------------

struct PointsCase {
    const char* description;
    std::function<void()> setup;  // run in a fresh context before the call
    const char* from;
    const char* to;
    // The point given and the point it must map to, compared per axis within 1e-5.
    RtPoint point;
    RtPoint expected;
};

void PrintTo(const PointsCase& c, std::ostream* out) { *out << c.description; }

// Scales each axis by 2. Used twice, it gives 4 only because RiTransform replaces the current
// transformation and RiConcatTransform multiplies onto it; the earlier translate by 7 is
// discarded.
RtMatrix doubling = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};

const PointsCase kPoints[] = {
    {"Rotate 90 about z turns x into y",
     [] { RiRotate(90, 0, 0, 1); },
     "object",
     "camera",
     {1, 0, 0},
     {0, 1, 0}},
    {"Translate then Rotate: the rotation applies first",
     [] {
         // The point (1,0,0) is rotated first, to (0,1,0), and then moved, to (1,1,0).
         RiTranslate(1, 0, 0);
         RiRotate(90, 0, 0, 1);
     },
     "current",
     "camera",
     {1, 0, 0},
     {1, 1, 0}},
    {"the inverse direction",
     [] { RiTranslate(0, 0, 5); },
     "camera",
     "object",
     {0, 0, 5},
     {0, 0, 0}},
    {"world space is the camera transformation at RiWorldBegin",
     [] {
         // World space is fixed at RiWorldBegin, after the translate by 5, so only the scale
         // inside the world maps object to world: (1,1,1) becomes (2,2,2).
         RiTranslate(0, 0, 5);
         RiWorldBegin();
         RiScale(2, 2, 2);
     },
     "object",
     "world",
     {1, 1, 1},
     {2, 2, 2}},
    {"object to camera through the world",
     [] {
         // Object to camera chains the world translate (1,0,0) with the camera translate (0,0,5),
         // so the origin lands at (1,0,5).
         RiTranslate(0, 0, 5);
         RiWorldBegin();
         RiTranslate(1, 0, 0);
     },
     "object",
     "camera",
     {0, 0, 0},
     {1, 0, 5}},
    {"Identity inside the world is world space",
     [] {
         RiTranslate(0, 0, 5);
         RiWorldBegin();
         RiTranslate(1, 0, 0);
         // RiIdentity resets to world space, not camera space, so the origin keeps the camera's
         // offset and lands at (0,0,5).
         RiIdentity();
     },
     "object",
     "camera",
     {0, 0, 0},
     {0, 0, 5}},
    {"a named space keeps the transformation it was given",
     [] {
         // lamp records the translate by 3, and RiIdentity then clears the current transformation,
         // so lamp's origin is at (3,0,0) in object space.
         RiTranslate(3, 0, 0);
         RiCoordinateSystem("lamp");
         RiIdentity();
     },
     "lamp",
     "object",
     {0, 0, 0},
     {3, 0, 0}},
    {"RiCoordSysTransform makes a named space current",
     [] {
         // The scale by 2 is saved as big, cleared by RiIdentity and brought back by
         // RiCoordSysTransform, so (1,0,0) maps to (2,0,0).
         RiScale(2, 2, 2);
         RiCoordinateSystem("big");
         RiIdentity();
         RiCoordSysTransform("big");
     },
     "current",
     "camera",
     {1, 0, 0},
     {2, 0, 0}},
    {"blocks restore the transformation",
     [] {
         // Only the outer translate survives both blocks, so the origin maps to (1,0,0).
         RiTranslate(1, 0, 0);
         RiAttributeBegin();
         RiTranslate(5, 0, 0);
         RiAttributeEnd();
         RiTransformBegin();
         RiScale(9, 9, 9);
         RiTransformEnd();
     },
     "object",
     "camera",
     {0, 0, 0},
     {1, 0, 0}},
    {"only the first request of a motion block counts",
     [] {
         // Only the translate by 1 sets the current transformation, so the origin maps to (1,0,0),
         // not (2,0,0).
         RiMotionBegin(2, 0.0f, 1.0f);
         RiTranslate(1, 0, 0);
         RiTranslate(2, 0, 0);
         RiMotionEnd();
     },
     "object",
     "camera",
     {0, 0, 0},
     {1, 0, 0}},
    {"Transform and ConcatTransform",
     [] {
         RiTranslate(7, 7, 7);
         RiTransform(doubling);
         RiConcatTransform(doubling);
     },
     "object",
     "camera",
     {1, 1, 1},
     {4, 4, 4}},
    {"Skew 45 along x moves y = 1 by 1 in x",
     [] { RiSkew(45, 0, 1, 0, 1, 0, 0); },
     "object",
     "camera",
     {0, 1, 0},
     {1, 1, 0}},
    {"Perspective divides by depth",
     [] { RiPerspective(90); },
     "object",
     "camera",
     {2, 4, 2},
     {1, 2, 0.5f}},
    {"Projection starts the camera's transformation afresh",
     [] {
         // RiProjection resets the transformation and drops the translate by 4, so the case
         // expects (1,0,0) to map to itself.
         RiTranslate(4, 0, 0);
         RiProjection(RI_PERSPECTIVE, RI_NULL);
     },
     "object",
     "camera",
     {1, 0, 0},
     {1, 0, 0}},
};

class TransformPoints : public testing::TestWithParam<PointsCase> {};

TEST_P(TransformPoints, MapsBetweenNamedSpaces) {
    const PointsCase& c = GetParam();
    ribtest::ErrorRecorder recorder;
    // The same point is given twice to check that a count of 2 transforms both entries in place.
    RtPoint points[2] = {{c.point[0], c.point[1], c.point[2]},
                         {c.point[0], c.point[1], c.point[2]}};
    RtPoint* result = nullptr;
    std::size_t errors = 0;
    streamOf([&] {
        c.setup();
        // On success, the call returns the array it was given, with the points transformed in
        // place.
        result = RiTransformPoints(c.from, c.to, 2, points);
        errors = recorder.errors().size();  // before RiEnd closes a world left open
    });
    // This assertion stops the test on failure, because a null result means the points were not
    // transformed and the checks below would mislead.
    ASSERT_EQ(result, points) << recorder.summary();
    for (const RtPoint& p : points) {
        // Each axis is compared within a tolerance to allow for float rounding from trigonometry
        // and matrix inversion.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.expected[k], 1e-5) << "axis " << k;
    }
    EXPECT_EQ(errors, 0u) << recorder.summary();
}

INSTANTIATE_TEST_SUITE_P(RiCalls, TransformPoints, testing::ValuesIn(kPoints));

TEST(RiCalls, TransformPointsFailsWithNullAndLeavesThePoints) {
    ribtest::ErrorRecorder recorder;
    RtPoint points[1] = {{1, 2, 3}};
    RtPoint* unknown = nullptr;
    RtPoint* singular = nullptr;
    RtPoint* afterScreen = nullptr;
    RtPoint* negative = nullptr;
    // Four failures in turn: an unknown space name, a singular inverse after scaling x by 0, a
    // transform after the current space was set to raster, and a negative count. Each returns null
    // and leaves (1,2,3) untouched.
    std::string stream = streamOf([&] {
        unknown = RiTransformPoints("nowhere", RI_CAMERA, 1, points);
        RiScale(0, 1, 1);
        singular = RiTransformPoints(RI_CAMERA, RI_OBJECT, 1, points);
        RiCoordSysTransform(RI_RASTER);
        afterScreen = RiTransformPoints(RI_OBJECT, RI_CAMERA, 1, points);
        negative = RiTransformPoints(RI_OBJECT, RI_CAMERA, -1, points);
    });
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(singular, nullptr);
    EXPECT_EQ(afterScreen, nullptr);
    EXPECT_EQ(negative, nullptr);
    EXPECT_EQ(points[0][0], 1);
    EXPECT_EQ(points[0][1], 2);
    EXPECT_EQ(points[0][2], 3);
    ASSERT_EQ(recorder.errors().size(), 4u) << recorder.summary();
    EXPECT_EQ(recorder.errors()[0].code, RIE_BADTOKEN);
    EXPECT_EQ(recorder.errors()[1].code, RIE_MATH);
    EXPECT_EQ(recorder.errors()[2].code, RIE_INCAPABLE);
    EXPECT_EQ(recorder.errors()[3].code, RIE_RANGE);
    EXPECT_EQ(stream, "Scale 0 1 1\nCoordSysTransform \"raster\"\n");  // it writes nothing
}

}  // namespace
