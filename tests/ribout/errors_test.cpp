// Misuse of the interface: each bad call's code, severity and message, and a clean stream.
#include <ri.h>
#include "support/ri_session.h"
#include "support/rib_tokenizer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

// Non-finite values for rows that check that such numbers are refused before anything reaches the
// stream.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One-element float arrays serve as parameter values, written as "Kd" [1].
RtFloat one[] = {1};
RtFloat nanValue[] = {kNan};
// Component 1 is NaN, which the message names as "element 1".
RtColor nanColor = {0.5f, kNan, 0.5f};
// Green is 1.5, out of range for an opacity; the object row also passes it to RiColor, where it
// fails on mode, not on value.
RtColor tooOpaque = {0.5f, 1.5f, 0.5f};
// The infinite value sits at row 2, column 2; counted row by row from 0 that is element 2*4+2 =
// 10, the index the message gives.
RtMatrix infMatrix = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, kInf, 0}, {0, 0, 0, 1}};
// Three points in nine floats, so a polygon of 2 vertices fails on its count, not on missing data.
RtFloat square[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};

// Has the filter signature but is none of the standard filters, so there is no name to write for
// it.
RtFloat myFilter(RtFloat, RtFloat, RtFloat, RtFloat) { return 1; }
// Index 3 is the NaN, matching "element 3 of the bound".
RtBound nanBound = {0, 1, 0, kNan, 0, 1};
// Three increasing times for motion blocks; RiColorSamples also uses it as its one-sample
// matrices.
RtFloat threeTimes[] = {0, 0.5f, 1};

struct ErrorCase {
    const char* description;
    std::function<void()> calls;  // run inside an open context writing to a file
    RtInt code;
    RtInt severity;
    const char* fragment;  // part of the message
    const char* stream;    // what reached the stream after the header
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.description; }

// Each row runs its calls in a fresh context and expects exactly one report plus the exact stream
// that still reaches the file; the calls around a fault show which request is dropped and which
// are kept.
const ErrorCase kErrors[] = {
    // Mode nesting.
    {"an end without its begin", [] { RiWorldEnd(); }, RIE_NESTING, RIE_ERROR,
     "RiWorldEnd: no world block is open", ""},
    {"an end of another block kind",
     [] {
         RiWorldBegin();
         RiAttributeBegin();
         RiSolidBegin(RI_PRIMITIVE);
         // The faulty call: the solid is innermost, so this end is dropped and the two ends that
         // follow still match their blocks.
         RiAttributeEnd();
         RiSolidEnd();
         RiAttributeEnd();
         RiWorldEnd();
     },
     RIE_NESTING, RIE_ERROR,
     "RiAttributeEnd: the innermost open block is a solid block, not an attribute block",
     "WorldBegin\nAttributeBegin\nSolidBegin \"primitive\"\nSolidEnd\nAttributeEnd\nWorldEnd\n"},
    {"RiWorldBegin inside a world",
     [] {
         RiWorldBegin();
         // The second begin is dropped, so the single WorldEnd closes the first.
         RiWorldBegin();
         RiWorldEnd();
     },
     RIE_NESTING, RIE_ERROR, "RiWorldBegin: a world block is already open",
     "WorldBegin\nWorldEnd\n"},
    {"RiWorldBegin inside an attribute block",
     [] {
         RiAttributeBegin();
         RiWorldBegin();
         RiAttributeEnd();
     },
     RIE_NESTING, RIE_ERROR, "cannot be opened inside an attribute block",
     "AttributeBegin\nAttributeEnd\n"},
    {"RiFrameBegin inside a world",
     [] {
         RiWorldBegin();
         RiFrameBegin(1);
         RiWorldEnd();
     },
     RIE_NESTING, RIE_ERROR, "RiFrameBegin: a frame block cannot be opened inside a world block",
     "WorldBegin\nWorldEnd\n"},
    {"RiSolidEnd with no solid open",
     [] {
         RiWorldBegin();
         RiSolidEnd();
         RiWorldEnd();
     },
     RIE_NESTING, RIE_ERROR, "RiSolidEnd: the innermost open block is a world block",
     "WorldBegin\nWorldEnd\n"},
    {"RiEnd with blocks still open",
     [] {
         RiWorldBegin();
         // Left open: RiEnd closes innermost first, so the message lists solid then world and the
         // stream gains SolidEnd then WorldEnd.
         RiSolidBegin(RI_PRIMITIVE);
     },
     RIE_NESTING, RIE_ERROR, "RiEnd: 2 block(s) still open (solid, world); they are closed",
     "WorldBegin\nSolidBegin \"primitive\"\nSolidEnd\nWorldEnd\n"},
    // Mode rules.
    {"an option inside the world block",
     [] {
         RiWorldBegin();
         // A valid option in the wrong mode is dropped without disturbing the world block.
         RiFormat(320, 240, 1);
         RiWorldEnd();
     },
     RIE_NOTOPTIONS, RIE_ERROR, "RiFormat: options must come before RiWorldBegin",
     "WorldBegin\nWorldEnd\n"},
    {"RiProjection inside the world block",
     [] {
         RiWorldBegin();
         RiProjection(RI_PERSPECTIVE, RI_NULL);
         RiWorldEnd();
     },
     RIE_NOTOPTIONS, RIE_ERROR, "RiProjection: options must come", "WorldBegin\nWorldEnd\n"},
    {"an attribute inside an object definition",
     [] {
         // The first object of a context is numbered 1 in the stream.
         RiObjectBegin();
         RiColor(tooOpaque);
         RiObjectEnd();
     },
     RIE_NOTATTRIBS, RIE_ERROR, "RiColor: attributes are not allowed inside an object",
     "ObjectBegin 1\nObjectEnd\n"},
    {"geometry before the world block", [] { RiSphere(1, -1, 1, 360, RI_NULL); }, RIE_NOTPRIMS,
     RIE_ERROR, "RiSphere: geometry is allowed only inside a world or object block", ""},
    {"a solid block before the world block", [] { RiSolidBegin(RI_UNION); }, RIE_NOTPRIMS,
     RIE_ERROR, "RiSolidBegin: solid blocks are allowed only inside a world", ""},
    // Solids.
    {"a solid operation that is not one of the four",
     [] {
         RiWorldBegin();
         // A name outside the known operations is refused and no block opens, so WorldEnd still
         // matches.
         RiSolidBegin("xor");
         RiWorldEnd();
     },
     RIE_BADTOKEN, RIE_ERROR, "RiSolidBegin: unknown solid operation \"xor\"",
     "WorldBegin\nWorldEnd\n"},
    {"a null solid operation",
     [] {
         RiWorldBegin();
         RiSolidBegin(RI_NULL);
         RiWorldEnd();
     },
     RIE_BADTOKEN, RIE_ERROR, "null solid operation", "WorldBegin\nWorldEnd\n"},
    {"geometry directly in a union",
     [] {
         RiWorldBegin();
         RiSolidBegin(RI_UNION);
         RiAttributeBegin();
         // The attribute block does not change where the cone stands: it is still geometry with no
         // primitive solid around it, so only the cone is dropped.
         RiCone(1, 1, 360, RI_NULL);
         RiAttributeEnd();
         RiSolidEnd();
         RiWorldEnd();
     },
     RIE_BADSOLID, RIE_ERROR, "RiCone: geometry directly inside a \"union\" solid block",
     "WorldBegin\nSolidBegin \"union\"\nAttributeBegin\nAttributeEnd\nSolidEnd\nWorldEnd\n"},
    {"a solid block inside a primitive",
     [] {
         RiWorldBegin();
         RiSolidBegin(RI_PRIMITIVE);
         // The inner begin is dropped, so the single SolidEnd closes the outer one.
         RiSolidBegin(RI_PRIMITIVE);
         RiSolidEnd();
         RiWorldEnd();
     },
     RIE_BADSOLID, RIE_ERROR, "RiSolidBegin: a solid block inside a \"primitive\" solid block",
     "WorldBegin\nSolidBegin \"primitive\"\nSolidEnd\nWorldEnd\n"},
    {"a difference with one operand (still written)",
     [] {
         RiWorldBegin();
         // Only a warning: the block is kept whole, with one primitive as its sole operand.
         RiSolidBegin(RI_DIFFERENCE);
         RiSolidBegin(RI_PRIMITIVE);
         RiSolidEnd();
         RiSolidEnd();
         RiWorldEnd();
     },
     RIE_BADSOLID, RIE_WARNING, "RiSolidEnd: a \"difference\" solid block with 1 operand(s)",
     "WorldBegin\nSolidBegin \"difference\"\nSolidBegin \"primitive\"\nSolidEnd\nSolidEnd\n"
     "WorldEnd\n"},
    // Non-finite numbers never reach the stream.
    {"a NaN argument with a bad parameter list (the arguments are checked first)",
     [] {
         RiWorldBegin();
         // Both the NaN thetamax and the undeclared "bogus" are wrong, but one report is expected
         // and it concerns the argument, so the request is dropped before its parameter list is
         // examined.
         RiSphere(1, -1, 1, kNan, "bogus", one, RI_NULL);
         RiWorldEnd();
     },
     RIE_RANGE, RIE_ERROR, "RiSphere: thetamax is not a finite number (nan)",
     "WorldBegin\nWorldEnd\n"},
    {"a NaN positional argument",
     [] {
         RiWorldBegin();
         RiSphere(1, -1, 1, kNan, RI_NULL);
         RiWorldEnd();
     },
     RIE_RANGE, RIE_ERROR, "RiSphere: thetamax is not a finite number (nan)",
     "WorldBegin\nWorldEnd\n"},
    {"an infinite translation", [] { RiTranslate(0, -kInf, 1); }, RIE_RANGE, RIE_ERROR,
     "RiTranslate: dy is not a finite number (-inf)", ""},
    {"a NaN colour component", [] { RiColor(nanColor); }, RIE_RANGE, RIE_ERROR,
     "RiColor: element 1 of the colour is not a finite number", ""},
    {"an infinite matrix element", [] { RiTransform(infMatrix); }, RIE_RANGE, RIE_ERROR,
     "RiTransform: element 10 of the matrix is not a finite number (inf)", ""},
    {"a NaN parameter value", [] { RiSurface(RI_PLASTIC, RI_KD, nanValue, RI_NULL); }, RIE_RANGE,
     RIE_ERROR, "value 0 of parameter \"Kd\" is not a finite number", ""},
    // Parameter lists drop only the bad pair.
    {"an undeclared token", [] { RiSurface(RI_PLASTIC, "bogus", one, RI_KD, one, RI_NULL); },
     RIE_BADTOKEN, RIE_ERROR, "RiSurface: undeclared parameter \"bogus\"; the pair is dropped",
     "Surface \"plastic\" \"Kd\" [1]\n"},
    {"a bad in-line declaration", [] { RiSurface(RI_PLASTIC, "uniform flot Kd", one, RI_NULL); },
     RIE_SYNTAX, RIE_ERROR, "bad in-line declaration \"uniform flot Kd\"", "Surface \"plastic\"\n"},
    {"a null value pointer",
     [] { RiSurface(RI_PLASTIC, RI_KD, static_cast<RtPointer>(nullptr), RI_NULL); },
     RIE_MISSINGDATA, RIE_ERROR, "no value for parameter \"Kd\"", "Surface \"plastic\"\n"},
    {"a bad declaration", [] { RiDeclare("gridsize", "uniform integer[0]"); }, RIE_SYNTAX,
     RIE_ERROR, "RiDeclare: bad declaration \"uniform integer[0]\" for \"gridsize\"", ""},
    {"a bad declared name", [] { RiDeclare("two words", "float"); }, RIE_BADTOKEN, RIE_ERROR,
     "RiDeclare: bad parameter name \"two words\"", ""},
    {"a polygon without \"P\"",
     [] {
         RiWorldBegin();
         // Three vertices are claimed but no "P" data is given.
         RiPolygon(3, RI_NULL);
         RiWorldEnd();
     },
     RIE_MISSINGDATA, RIE_ERROR, "RiPolygon: the parameter \"P\" is required",
     "WorldBegin\nWorldEnd\n"},
    {"a polygon with two vertices",
     [] {
         RiWorldBegin();
         // square holds three points, yet the count of 2 is what is refused.
         RiPolygon(2, RI_P, square, RI_NULL);
         RiWorldEnd();
     },
     RIE_RANGE, RIE_ERROR, "a polygon needs at least 3 vertices, not 2", "WorldBegin\nWorldEnd\n"},
    // Argument values.
    {"clipping with near below RI_EPSILON", [] { RiClipping(0, 10); }, RIE_RANGE, RIE_ERROR,
     "RiClipping: clipping planes 0 and 10 must satisfy", ""},
    {"clipping with near beyond far", [] { RiClipping(5, 1); }, RIE_RANGE, RIE_ERROR,
     "RI_EPSILON <= near < far", ""},
    {"a zero frame aspect ratio", [] { RiFrameAspectRatio(0); }, RIE_RANGE, RIE_ERROR,
     "the frame aspect ratio must be positive", ""},
    {"three sides", [] { RiSides(3); }, RIE_RANGE, RIE_ERROR, "sides must be 1 or 2, not 3", ""},
    {"an unknown orientation", [] { RiOrientation("sideways"); }, RIE_BADTOKEN, RIE_ERROR,
     "orientation \"sideways\" is not", ""},
    {"an opacity above 1", [] { RiOpacity(tooOpaque); }, RIE_RANGE, RIE_ERROR,
     "opacity component 1 is 1.5", ""},
    {"an unknown quantize type", [] { RiQuantize("rgb", 255, 0, 255, 0.5f); }, RIE_BADTOKEN,
     RIE_ERROR, "quantize type \"rgb\" is neither", ""},
    {"a filter with no RIB name", [] { RiPixelFilter(myFilter, 2, 2); }, RIE_UNIMPLEMENT, RIE_ERROR,
     "only the standard filter functions have a RIB name", ""},
    {"the null projection", [] { RiProjection(RI_NULL, RI_NULL); }, RIE_MISSINGDATA, RIE_ERROR,
     "the null projection has no RIB form", ""},
    {"a null shader name", [] { RiSurface(RI_NULL, RI_NULL); }, RIE_MISSINGDATA, RIE_ERROR,
     "RiSurface: the shader name is null", ""},
    {"a null display mode", [] { RiDisplay("out.tif", RI_FILE, RI_NULL, RI_NULL); },
     RIE_MISSINGDATA, RIE_ERROR, "RiDisplay: the display mode is null", ""},
    // Handles.
    {"an unknown light", [] { RiIlluminate(reinterpret_cast<RtLightHandle>(7), RI_TRUE); },
     RIE_BADHANDLE, RIE_ERROR, "RiIlluminate: unknown or deleted light handle", ""},
    {"a light whose world block has ended",
     [] {
         RiWorldBegin();
         // The first light of a context is numbered 1 in the stream.
         RtLightHandle light = RiLightSource(RI_POINTLIGHT, RI_NULL);
         // Ending the world makes the handle unknown for the RiIlluminate after it.
         RiWorldEnd();
         RiIlluminate(light, RI_FALSE);
     },
     RIE_BADHANDLE, RIE_ERROR, "unknown or deleted light handle",
     "WorldBegin\nLightSource \"pointlight\" 1\nWorldEnd\n"},
    {"an object whose frame block has ended",
     [] {
         RiFrameBegin(1);
         RtObjectHandle object = RiObjectBegin();
         RiObjectEnd();
         // Ending the frame makes the object defined inside it unusable.
         RiFrameEnd();
         RiWorldBegin();
         // Only the instance is dropped; the world around it is still written.
         RiObjectInstance(object);
         RiWorldEnd();
     },
     RIE_BADHANDLE, RIE_ERROR, "unknown, unfinished or deleted object handle",
     "FrameBegin 1\nObjectBegin 1\nObjectEnd\nFrameEnd\nWorldBegin\nWorldEnd\n"},
    // Options, attributes and transformations beyond the first subset.
    {"a crop window beyond the frame", [] { RiCropWindow(0, 1.5f, 0, 1); }, RIE_RANGE, RIE_ERROR,
     "RiCropWindow: the crop window must satisfy 0 <= min < max <= 1", ""},
    {"a crop window inside the world block",
     [] {
         RiWorldBegin();
         RiCropWindow(0, 0.5f, 0, 1);
         RiWorldEnd();
     },
     RIE_NOTOPTIONS, RIE_ERROR, "RiCropWindow: options must come", "WorldBegin\nWorldEnd\n"},
    {"a clipping plane with a zero normal", [] { RiClippingPlane(0, 0, 1, 0, 0, 0); }, RIE_RANGE,
     RIE_ERROR, "RiClippingPlane: the clipping plane's normal is zero", ""},
    {"a zero f-stop", [] { RiDepthOfField(0, 1, 10); }, RIE_RANGE, RIE_ERROR,
     "RiDepthOfField: fstop, focal length and focal distance must be positive", ""},
    {"a NaN focal distance", [] { RiDepthOfField(2, 1, kNan); }, RIE_RANGE, RIE_ERROR,
     "focaldistance is not a finite number (nan)", ""},
    {"a shutter that closes before it opens", [] { RiShutter(1, 0); }, RIE_RANGE, RIE_ERROR,
     "RiShutter: the shutter opens at 1, after it closes at 0", ""},
    {"a negative pixel variance", [] { RiPixelVariance(-0.5f); }, RIE_RANGE, RIE_ERROR,
     "the pixel variance must not be negative", ""},
    {"an imager inside the world block",
     [] {
         RiWorldBegin();
         RiImager(RI_NULL, RI_NULL);
         RiWorldEnd();
     },
     RIE_NOTOPTIONS, RIE_ERROR, "RiImager: options must come", "WorldBegin\nWorldEnd\n"},
    {"a null hider type", [] { RiHider(RI_NULL, RI_NULL); }, RIE_MISSINGDATA, RIE_ERROR,
     "RiHider: the hider type is null", ""},
    {"no colour samples", [] { RiColorSamples(0, threeTimes, threeTimes); }, RIE_RANGE, RIE_ERROR,
     "a colour needs at least one sample, not 0", ""},
    {"a null colour-sample matrix", [] { RiColorSamples(1, nullptr, threeTimes); }, RIE_MISSINGDATA,
     RIE_ERROR, "RiColorSamples: nRGB is null", ""},
    {"a negative relative detail", [] { RiRelativeDetail(-1); }, RIE_RANGE, RIE_ERROR,
     "the relative detail must not be negative", ""},
    {"a null area light", [] { RiAreaLightSource(RI_NULL, RI_NULL); }, RIE_MISSINGDATA, RIE_ERROR,
     "RiAreaLightSource: the shader name is null", ""},
    {"a NaN texture coordinate", [] { RiTextureCoordinates(0, 0, 1, 0, 0, kNan, 1, 1); }, RIE_RANGE,
     RIE_ERROR, "RiTextureCoordinates: t3 is not a finite number", ""},
    {"a displacement inside an object definition",
     [] {
         RiObjectBegin();
         RiDisplacement(RI_BUMPY, RI_NULL);
         RiObjectEnd();
     },
     RIE_NOTATTRIBS, RIE_ERROR, "RiDisplacement: attributes are not allowed inside an object",
     "ObjectBegin 1\nObjectEnd\n"},
    {"a zero shading rate", [] { RiShadingRate(0); }, RIE_RANGE, RIE_ERROR,
     "RiShadingRate: the shading rate must be positive, not 0", ""},
    {"an unknown shading interpolation", [] { RiShadingInterpolation("phong"); }, RIE_BADTOKEN,
     RIE_ERROR, "shading interpolation \"phong\" is neither \"constant\" nor \"smooth\"", ""},
    {"a null bound", [] { RiBound(nullptr); }, RIE_MISSINGDATA, RIE_ERROR,
     "RiBound: the bound is null", ""},
    {"a NaN detail box", [] { RiDetail(nanBound); }, RIE_RANGE, RIE_ERROR,
     "RiDetail: element 3 of the bound is not a finite number", ""},
    {"a detail range out of order", [] { RiDetailRange(0, 10, 1, 20); }, RIE_RANGE, RIE_ERROR,
     "RiDetailRange: the detail range must satisfy", ""},
    {"a null approximation type", [] { RiGeometricApproximation(RI_NULL, 1); }, RIE_MISSINGDATA,
     RIE_ERROR, "RiGeometricApproximation: the type is null", ""},
    {"a perspective of 180 degrees", [] { RiPerspective(180); }, RIE_RANGE, RIE_ERROR,
     "RiPerspective: the field of view must be between 0 and 180 degrees, not 180", ""},
    {"a null coordinate system name", [] { RiCoordinateSystem(RI_NULL); }, RIE_MISSINGDATA,
     RIE_ERROR, "RiCoordinateSystem: the space is null", ""},
    {"an unknown coordinate system", [] { RiCoordSysTransform("lamp"); }, RIE_BADTOKEN, RIE_ERROR,
     "RiCoordSysTransform: unknown coordinate system \"lamp\"", ""},
    // Motion blocks.
    {"a motion block inside another",
     [] {
         RiMotionBegin(1, 0.0f);
         // The inner begin is dropped, and the Scale then belongs to the outer block.
         RiMotionBegin(1, 0.0f);
         RiScale(1, 1, 1);
         RiMotionEnd();
     },
     RIE_NESTING, RIE_ERROR, "RiMotionBegin: a motion block cannot be opened inside another",
     "MotionBegin [0]\nScale 1 1 1\nMotionEnd\n"},
    {"RiMotionEnd with no motion block open", [] { RiMotionEnd(); }, RIE_NESTING, RIE_ERROR,
     "RiMotionEnd: no motion block is open", ""},
    {"a block overlapping a motion block",
     [] {
         RiAttributeBegin();
         RiMotionBegin(1, 0.0f);
         RiScale(1, 1, 1);
         // The motion block is innermost, so this AttributeEnd is dropped and the two ends after
         // it match.
         RiAttributeEnd();
         RiMotionEnd();
         RiAttributeEnd();
     },
     RIE_NESTING, RIE_ERROR,
     "RiAttributeEnd: the innermost open block is a motion block, not an attribute block",
     "AttributeBegin\nMotionBegin [0]\nScale 1 1 1\nMotionEnd\nAttributeEnd\n"},
    {"a motion block of two kinds of request",
     [] {
         RiMotionBegin(2, 0.0f, 1.0f);
         RiTranslate(1, 0, 0);
         // The first request, Translate, fixes the block's kind; the Rotate is dropped and the
         // second Translate is accepted as the block's second request.
         RiRotate(90, 0, 0, 1);
         RiTranslate(2, 0, 0);
         RiMotionEnd();
     },
     RIE_BADMOTION, RIE_ERROR, "RiRotate: a motion block of Translate requests cannot hold Rotate",
     "MotionBegin [0 1]\nTranslate 1 0 0\nTranslate 2 0 0\nMotionEnd\n"},
    {"a request that cannot move",
     [] {
         RiMotionBegin(1, 0.0f);
         // Sides has no moving form, so it is dropped and the Scale fills the single time.
         RiSides(1);
         RiScale(2, 2, 2);
         RiMotionEnd();
     },
     RIE_BADMOTION, RIE_ERROR, "RiSides: Sides cannot be part of a motion block",
     "MotionBegin [0]\nScale 2 2 2\nMotionEnd\n"},
    {"a block begun inside a motion block",
     [] {
         RiMotionBegin(1, 0.0f);
         // The begin is dropped, so no attribute block is open and RiMotionEnd raises no second
         // error.
         RiAttributeBegin();
         RiScale(2, 2, 2);
         RiMotionEnd();
     },
     RIE_BADMOTION, RIE_ERROR, "RiAttributeBegin: AttributeBegin cannot be part of a motion",
     "MotionBegin [0]\nScale 2 2 2\nMotionEnd\n"},
    {"more requests than times",
     [] {
         RiMotionBegin(1, 0.0f);
         RiScale(2, 2, 2);
         // One time allows one request; the second Scale is dropped.
         RiScale(3, 3, 3);
         RiMotionEnd();
     },
     RIE_BADMOTION, RIE_ERROR, "a motion block of 1 times already holds as many requests",
     "MotionBegin [0]\nScale 2 2 2\nMotionEnd\n"},
    {"three times but two requests (MotionEnd still written)",
     [] {
         RiMotionBeginV(3, threeTimes);
         RiScale(2, 2, 2);
         RiScale(3, 3, 3);
         // Two requests for three times is reported here, yet MotionEnd is still written, closing
         // the block in the stream.
         RiMotionEnd();
     },
     RIE_BADMOTION, RIE_ERROR, "RiMotionEnd: a motion block of 3 times holds 2 request(s)",
     "MotionBegin [0 0.5 1]\nScale 2 2 2\nScale 3 3 3\nMotionEnd\n"},
    {"motion times that do not increase", [] { RiMotionBegin(2, 1.0f, 1.0f); }, RIE_RANGE,
     RIE_ERROR, "RiMotionBegin: motion times must increase; time 1 is 1 after 1", ""},
    {"a motion block of no times", [] { RiMotionBegin(0); }, RIE_RANGE, RIE_ERROR,
     "a motion block needs at least one time, not 0", ""},
    {"a NaN motion time", [] { RiMotionBegin(2, 0.0f, static_cast<double>(kNan)); }, RIE_RANGE,
     RIE_ERROR, "element 1 of the times is not a finite number", ""},
    {"null motion times", [] { RiMotionBeginV(2, nullptr); }, RIE_MISSINGDATA, RIE_ERROR,
     "RiMotionBeginV: the times are null", ""},
    // Texture maps and archives.
    {"an unknown wrap mode",
     [] { RiMakeTexture("a.tif", "a.tex", "mirror", RI_CLAMP, RiBoxFilter, 1, 1, RI_NULL); },
     RIE_BADTOKEN, RIE_ERROR, "RiMakeTexture: wrap mode \"mirror\" is not", ""},
    {"a texture filter with no RIB name",
     [] { RiMakeLatLongEnvironment("a.tif", "a.env", myFilter, 1, 1, RI_NULL); }, RIE_UNIMPLEMENT,
     RIE_ERROR, "RiMakeLatLongEnvironment: only the standard filter functions", ""},
    {"a null cube face",
     [] {
         // The third face, py, is null.
         RiMakeCubeFaceEnvironment("px", "nx", RI_NULL, "ny", "pz", "nz", "c.env", 90, RiBoxFilter,
                                   1, 1, RI_NULL);
     },
     RIE_MISSINGDATA, RIE_ERROR, "RiMakeCubeFaceEnvironment: py is null", ""},
    {"a null shadow picture", [] { RiMakeShadow(RI_NULL, "s.shd", RI_NULL); }, RIE_MISSINGDATA,
     RIE_ERROR, "RiMakeShadow: the picture name is null", ""},
    {"an unknown record type", [] { RiArchiveRecord("note", "x"); }, RIE_BADTOKEN, RIE_ERROR,
     "RiArchiveRecord: record type \"note\" is not", ""},
    {"a comment of two lines", [] { RiArchiveRecord(RI_COMMENT, "a\n%s", "WorldEnd"); }, RIE_RANGE,
     RIE_ERROR, "RiArchiveRecord: a comment or structure record must be one line", ""},
    {"a null record format", [] { RiArchiveRecord(RI_VERBATIM, RI_NULL); }, RIE_MISSINGDATA,
     RIE_ERROR, "RiArchiveRecord: the format is null", ""},
    {"a null archive name", [] { RiReadArchive(RI_NULL, nullptr, RI_NULL); }, RIE_MISSINGDATA,
     RIE_ERROR, "RiReadArchive: the archive name is null", ""},
    {"a program procedural called directly", [] { RiProcRunProgram(nullptr, 1); }, RIE_UNIMPLEMENT,
     RIE_ERROR, "RiProcRunProgram: a client library cannot run", ""},
    {"an object instanced inside its own definition",
     [] {
         RtObjectHandle object = RiObjectBegin();
         // The object is still being defined, so its handle cannot be instanced even inside its
         // own block.
         RiObjectInstance(object);
         RiObjectEnd();
     },
     RIE_BADHANDLE, RIE_ERROR, "RiObjectInstance: unknown, unfinished or deleted object handle",
     "ObjectBegin 1\nObjectEnd\n"},
};

class RiErrorTable : public testing::TestWithParam<ErrorCase> {};

TEST_P(RiErrorTable, ReportsOnceAndWritesNothingMalformed) {
    const ErrorCase& c = GetParam();
    ribtest::ErrorRecorder recorder;
    // Cleared first, so the check on RiLastError below shows that this row's calls set it.
    RiLastError = RIE_NOERROR;
    // streamOf runs the calls in an open context and returns what was written after the header.
    std::string stream = ribtest::streamOf(c.calls);
    ASSERT_EQ(recorder.errors().size(), 1u) << recorder.summary();
    const ribtest::ReportedError& error = recorder.errors()[0];
    EXPECT_EQ(error.code, c.code) << error.message;
    EXPECT_EQ(error.severity, c.severity) << error.message;
    EXPECT_NE(error.message.find(c.fragment), std::string::npos) << error.message;
    // The code is stored in RiLastError as well as passed to the handler.
    EXPECT_EQ(RiLastError, c.code);
    EXPECT_EQ(stream, c.stream);
    // Whatever a row drops, the rest must parse, so a dropped begin never leaves its end behind,
    // nor the reverse.
    EXPECT_EQ(ribtest::parseRib(stream).error, "");
}

INSTANTIATE_TEST_SUITE_P(RiErrors, RiErrorTable, testing::ValuesIn(kErrors));

// One row per kind of block: every End call, and RiEnd closing what is left open.
struct BlockCase {
    const char* kind;
    void (*open)();  // opens a block of the kind (a solid inside a world)
    void (*end)();
    void (*otherBegin)();  // a block of another kind, to end the wrong one inside
    void (*otherEnd)();
    const char* notOpen;   // the end's message when no block is open
    const char* mismatch;  // the end's message inside the other block
    const char* leftOpen;  // RiEnd's message when open() was not ended
    const char* closed;    // the stream RiEnd leaves then
};

void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.kind; }

// Each row gives one block kind with the exact messages its End and RiEnd produce; the solid row
// opens a world first because a solid needs one.
const BlockCase kBlocks[] = {
    {"frame", [] { RiFrameBegin(2); }, RiFrameEnd, RiAttributeBegin, RiAttributeEnd,
     "RiFrameEnd: no frame block is open; the request is not written",
     "RiFrameEnd: the innermost open block is an attribute block, not a frame block; the "
     "request is not written",
     "RiEnd: 1 block(s) still open (frame); they are closed here", "FrameBegin 2\nFrameEnd\n"},
    {"world", RiWorldBegin, RiWorldEnd, RiAttributeBegin, RiAttributeEnd,
     "RiWorldEnd: no world block is open; the request is not written",
     "RiWorldEnd: the innermost open block is an attribute block, not a world block; the "
     "request is not written",
     "RiEnd: 1 block(s) still open (world); they are closed here", "WorldBegin\nWorldEnd\n"},
    {"attribute", RiAttributeBegin, RiAttributeEnd, RiTransformBegin, RiTransformEnd,
     "RiAttributeEnd: no attribute block is open; the request is not written",
     "RiAttributeEnd: the innermost open block is a transform block, not an attribute block; "
     "the request is not written",
     "RiEnd: 1 block(s) still open (attribute); they are closed here",
     "AttributeBegin\nAttributeEnd\n"},
    {"transform", RiTransformBegin, RiTransformEnd, RiAttributeBegin, RiAttributeEnd,
     "RiTransformEnd: no transform block is open; the request is not written",
     "RiTransformEnd: the innermost open block is an attribute block, not a transform block; "
     "the request is not written",
     "RiEnd: 1 block(s) still open (transform); they are closed here",
     "TransformBegin\nTransformEnd\n"},
    {"solid",
     [] {
         RiWorldBegin();
         RiSolidBegin(RI_PRIMITIVE);
     },
     RiSolidEnd, RiAttributeBegin, RiAttributeEnd,
     "RiSolidEnd: no solid block is open; the request is not written",
     "RiSolidEnd: the innermost open block is an attribute block, not a solid block; the "
     "request is not written",
     "RiEnd: 2 block(s) still open (solid, world); they are closed here",
     "WorldBegin\nSolidBegin \"primitive\"\nSolidEnd\nWorldEnd\n"},
    {"object", [] { RiObjectBegin(); }, RiObjectEnd, RiAttributeBegin, RiAttributeEnd,
     "RiObjectEnd: no object block is open; the request is not written",
     "RiObjectEnd: the innermost open block is an attribute block, not an object block; the "
     "request is not written",
     "RiEnd: 1 block(s) still open (object); they are closed here", "ObjectBegin 1\nObjectEnd\n"},
};

class RiBlockTable : public testing::TestWithParam<BlockCase> {};

// An ASSERT here returns only from this helper, so the calling test still runs its later checks;
// messages are compared whole, not as fragments.
void expectOneNestingError(const ribtest::ErrorRecorder& recorder, const char* message) {
    ASSERT_EQ(recorder.errors().size(), 1u) << recorder.summary();
    EXPECT_EQ(recorder.errors()[0].code, RIE_NESTING);
    EXPECT_EQ(recorder.errors()[0].message, message);
}

TEST_P(RiBlockTable, AnEndWithNoBlockOpenNamesTheKind) {
    ribtest::ErrorRecorder recorder;
    // The end function is passed directly, with nothing open before it.
    std::string stream = ribtest::streamOf(GetParam().end);
    expectOneNestingError(recorder, GetParam().notOpen);
    EXPECT_EQ(stream, "");
}

TEST_P(RiBlockTable, AnEndInsideAnotherKindNamesBoth) {
    ribtest::ErrorRecorder recorder;
    // GetParam is a static member of the parameter interface, so a lambda with no captures can
    // call it.
    std::string stream = ribtest::streamOf([] {
        GetParam().otherBegin();
        GetParam().end();
        GetParam().otherEnd();
    });
    expectOneNestingError(recorder, GetParam().mismatch);
    // Two lines: the other block's begin and end; the misplaced end is dropped.
    EXPECT_EQ(ribtest::lines(stream).size(), 2u) << stream;  // the other block only
}

TEST_P(RiBlockTable, RiEndWritesTheEndOfABlockLeftOpen) {
    ribtest::ErrorRecorder recorder;
    // Only the block is opened; the RiEnd that streamOf issues has to close it.
    std::string stream = ribtest::streamOf(GetParam().open);
    expectOneNestingError(recorder, GetParam().leftOpen);
    EXPECT_EQ(stream, GetParam().closed);
    EXPECT_EQ(ribtest::parseRib(stream).error, "");
}

TEST_P(RiBlockTable, AMatchingEndWritesWhatRiEndWould) {
    // For the solid row RiEnd still closes the world and reports that; the report is not checked
    // here.
    ribtest::ErrorRecorder ignoreTheSolidsWorld;  // left open for RiEnd
    std::string stream = ribtest::streamOf([] {
        GetParam().open();
        GetParam().end();
    });
    // An explicit end must write the same lines that RiEnd writes for a block left open.
    EXPECT_EQ(stream, GetParam().closed);
}

INSTANTIATE_TEST_SUITE_P(RiErrors, RiBlockTable, testing::ValuesIn(kBlocks));

// Light and object numbers stop at the largest a RIB stream may carry.
TEST(RiErrors, HandleNumbersStopAtTheLimit) {
    // 65535 objects and 65535 lights are accepted; the next of each must be refused.
    constexpr int kLimit = 65535;
    ribtest::ErrorRecorder recorder;
    RtLightHandle lastLight = nullptr;
    RtObjectHandle lastObject = nullptr;
    ribtest::streamOf([&] {
        // Objects are defined outside any frame or world, so all 65535 stay alive and use up the
        // numbers.
        for (int i = 0; i < kLimit; ++i) {
            RiObjectBegin();
            RiObjectEnd();
        }
        // The 65536th begin is refused and returns null; with no object block open, RiWorldBegin
        // is allowed next.
        lastObject = RiObjectBegin();
        RiWorldBegin();
        for (int i = 0; i < kLimit; ++i) RiLightSource(RI_POINTLIGHT, RI_NULL);
        lastLight = RiLightSource(RI_POINTLIGHT, RI_NULL);
        RiWorldEnd();
    });
    // Exactly two reports in this order: the object limit, then the light limit.
    ASSERT_EQ(recorder.errors().size(), 2u) << recorder.summary();
    EXPECT_EQ(recorder.errors()[0].code, RIE_LIMIT);
    EXPECT_EQ(recorder.errors()[0].message,
              "RiObjectBegin: more than 65535 objects; the request is not written");
    EXPECT_EQ(recorder.errors()[1].code, RIE_LIMIT);
    EXPECT_EQ(recorder.errors()[1].message,
              "RiLightSource: more than 65535 lights; the request is not written");
    EXPECT_EQ(lastObject, nullptr);
    EXPECT_EQ(lastLight, nullptr);
}

// With no context, each call, RiEnd included, is refused with the same code and message tail.
TEST(RiErrors, CallsOutsideAContextAreNotStarted) {
    ribtest::ErrorRecorder recorder;
    RiSphere(1, -1, 1, 360, RI_NULL);
    RiWorldBegin();
    RiEnd();
    // Refused outside a context, RiDeclare returns RI_NULL instead of a token.
    RtToken token = RiDeclare("k", "float");
    ASSERT_EQ(recorder.errors().size(), 4u) << recorder.summary();
    for (const ribtest::ReportedError& error : recorder.errors()) {
        EXPECT_EQ(error.code, RIE_NOTSTARTED);
        EXPECT_EQ(error.severity, RIE_ERROR);
        EXPECT_NE(error.message.find("no context is open; RiBegin must come first"),
                  std::string::npos);
    }
    // Each message starts with the name of the call; checked here for the first.
    EXPECT_EQ(recorder.errors()[0].message.rfind("RiSphere: ", 0), 0u);
    EXPECT_EQ(token, RI_NULL);
}

TEST(RiErrors, DefaultHandlerPrintsOneLineNamingCallProblemAndSeverity) {
    // nullptr installs the default handler.
    RiErrorHandler(nullptr);
    ribtest::TempDir dir;
    std::string path = dir.file("out.rib");
    RiBegin(path.c_str());
    // The capture spans only RiWorldEnd, so anything RiBegin or RiEnd printed would not count.
    testing::internal::CaptureStderr();
    RiWorldEnd();
    std::string printed = testing::internal::GetCapturedStderr();
    RiEnd();
    // Form: "ribout: ", the severity word, the call and message, then the code name in brackets.
    EXPECT_EQ(printed,
              "ribout: error: RiWorldEnd: no world block is open; the request is not written "
              "[RIE_NESTING]\n");
    EXPECT_EQ(RiLastError, RIE_NESTING);
}

TEST(RiErrorsDeathTest, DefaultHandlerEndsTheProcessOnASevereError) {
    ribtest::TempDir dir;
    // The folder is never created, so RiBegin cannot create the file.
    std::string path = dir.file("missing-folder/out.rib");
    // The handler is set inside the child, where the severe error must end the process with status
    // 1 before exit(0) is reached.
    EXPECT_EXIT(
        {
            RiErrorHandler(nullptr);
            RiBegin(path.c_str());
            std::exit(0);
        },
        testing::ExitedWithCode(1),
        "ribout: severe error: RiBegin: cannot create RIB file .*missing-folder/out.rib.*: No "
        "such file or directory \\[RIE_NOFILE\\]");
}

TEST(RiErrors, PrintHandlerCarriesOnAfterAnError) {
    RiErrorHandler(RiErrorPrint);
    testing::internal::CaptureStderr();
    std::string stream = ribtest::streamOf([] {
        // Sides 0 is printed as one line and dropped; printing does not stop the session, so Sides
        // 2 is written.
        RiSides(0);
        RiSides(2);
    });
    std::string printed = testing::internal::GetCapturedStderr();
    RiErrorHandler(nullptr);
    EXPECT_EQ(stream, "Sides 2\n");
    EXPECT_EQ(ribtest::lines(printed).size(), 1u) << printed;
    // RiLastError keeps the code of the last error, here from Sides 0.
    EXPECT_EQ(RiLastError, RIE_RANGE);
}

TEST(RiErrors, IgnoreHandlerPrintsNothingButStoresTheCode) {
    RiErrorHandler(RiErrorIgnore);
    RiLastError = RIE_NOERROR;
    testing::internal::CaptureStderr();
    // Nothing printed and nothing written, yet the code is stored.
    std::string stream = ribtest::streamOf([] { RiOrientation("sideways"); });
    std::string printed = testing::internal::GetCapturedStderr();
    RiErrorHandler(nullptr);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(stream, "");
    EXPECT_EQ(RiLastError, RIE_BADTOKEN);
}

TEST(RiErrorsDeathTest, AbortHandlerStopsAtTheFirstErrorButNotAtAWarning) {
    ribtest::TempDir dir;
    std::string path = dir.file("out.rib");
    // Under RiErrorAbort the warning from the empty difference is printed and the session goes on;
    // the second RiSolidEnd, with only the world open, is an error and ends the child with status
    // 1. The pattern matches both lines in order.
    EXPECT_EXIT(
        {
            RiErrorHandler(RiErrorAbort);
            RiBegin(path.c_str());
            RiWorldBegin();
            RiSolidBegin(RI_DIFFERENCE);
            RiSolidEnd();  // a warning: carries on
            RiSolidEnd();  // an error: stops
            std::exit(0);
        },
        testing::ExitedWithCode(1),
        "warning: RiSolidEnd: a \"difference\" solid block with 0 operand.*\n.*error: "
        "RiSolidEnd: the innermost open block is a world block");
}

// A handler that itself makes an Ri call, used to test re-entry.
RtVoid reenteringHandler(RtInt, RtInt, char*) { RiSphere(1, -1, 1, 360, RI_NULL); }

TEST(RiErrors, AHandlerThatMakesRiCallsIsRefusedWithoutRecursion) {
    RiErrorHandler(reenteringHandler);
    testing::internal::CaptureStderr();
    std::string stream = ribtest::streamOf([] {
        RiWorldBegin();
        // Sides 7 is out of range and invokes the handler, whose RiSphere must be refused instead
        // of calling the handler again.
        RiSides(7);
        RiWorldEnd();
    });
    std::string printed = testing::internal::GetCapturedStderr();
    RiErrorHandler(nullptr);
    EXPECT_EQ(stream, "WorldBegin\nWorldEnd\n");
    // Only the refusal of RiSphere is printed, in the same form as the default handler; the
    // RiSides report went to reenteringHandler, which prints nothing, and no sphere reaches the
    // stream.
    EXPECT_EQ(printed,
              "ribout: error: RiSphere: called from inside an error handler; the call is "
              "ignored [RIE_ILLSTATE]\n");
}

}  // namespace
