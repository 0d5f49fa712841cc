// The extern "C" entry points: check the context and arguments, forward, catch everything.
#include "call_support.h"
#include "context.h"
#include "errors.h"
#include "matrix.h"
#include "param_list.h"
#include "ri.h"
#include "rib_writer.h"
#include "value_counts.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The standard signatures put a float right before "...", which va_start accepts on every ABI
// we build for; clang warns about it all the same.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

using ribout::Arg;
using ribout::BlockKind;
using ribout::checkedParams;
using ribout::Context;
using ribout::Dictionary;
using ribout::guarded;
using ribout::pairsOf;
using ribout::Matrix;
using ribout::Param;
using ribout::ParamInput;
using ribout::refuse;
using ribout::RequestKind;
using ribout::started;
using ribout::startedFor;
using ribout::varargsCall;
using ribout::withContext;
using ribout::writeChecked;
using ribout::writeRequest;

namespace {

// Quadrics take one value per uniform parameter and one per corner for varying and vertex ones.
void writeQuadric(std::string_view name, std::initializer_list<Arg> args, const ParamInput& pairs) {
    // A call with any pairs takes the longer path through writeRequest so that their array lengths
    // can be checked; only n == 0 skips it.
    if (pairs.n == 0) {
        // Most quadrics come without a parameter list: nothing to type against the dictionary.
        Context* context = ribout::startedFor(RequestKind::Primitive);
        // The span views the initializer_list's own array, which lives until this function
        // returns, so nothing is copied.
        const std::span<const Arg> checked(args.begin(), args.size());
        if (context != nullptr && ribout::checkArgs(checked)) context->write(name, checked);
        return;
    }
    // pairs is const, so it is copied before counts is replaced. The tokens and values still point
    // at the caller's data.
    ParamInput counted = pairs;
    // quadricCounts() gives the per-class value counts described above: one value per uniform
    // parameter, one per corner for varying and vertex ones.
    counted.counts = ribout::quadricCounts();
    writeRequest(RequestKind::Primitive, name, args, counted);
}

// The bodies of the requests that take a parameter list, shared by the "..." and V forms. Each
// runs inside guarded(). The quadrics' are inline so that, called from both forms, they still
// become part of each: scenes are mostly quadrics.

void projection(RtToken name, const ParamInput& pairs) {
    // The context is looked up before the null-name test, so the missing-data error is reported
    // only once a context is open.
    Context* context = startedFor(RequestKind::Option);
    if (context == nullptr) return;
    // RI_NULL is a legal projection in the C binding, but it has no RIB spelling, so it is
    // reported and dropped instead of being written.
    if (name == nullptr) {
        ribout::report(RIE_MISSINGDATA, RIE_ERROR,
                       "the null projection has no RIB form; the request is not written");
        return;
    }
    const Arg args[] = {Arg::string("the projection name", name)};
    // resetTransform runs only when writeChecked reports success, so a refused Projection leaves
    // the tracked transformation as it was.
    if (writeChecked(*context, "Projection", args, pairs)) context->resetTransform();
}

void display(RtString name, RtToken type, RtToken mode, const ParamInput& pairs) {
    // Name, type and mode are passed as strings in this order; no value of type or mode is
    // rejected here, and any checks are left to writeRequest.
    writeRequest(RequestKind::Option, "Display",
                 {Arg::string("the display name", name), Arg::string("the display type", type),
                  Arg::string("the display mode", mode)},
                 pairs);
}

// RiOption("rib", ...) chooses how the library writes the stream.
void ribOption(const ParamInput& pairs) {
    // Built once by the lambda on first use. A function-local static is initialised thread-safely
    // in C++11 and later, so concurrent first calls see one dictionary.
    static const Dictionary ribTokens = [] {
        Dictionary tokens;
        const ribout::Declaration oneString{ribout::StorageClass::Uniform,
                                            ribout::ValueType::String, 1};
        // "format" and "compression" are both uniform strings with one value, so each takes
        // exactly one string; any other token is left to checkedParams to reject.
        tokens.declare("format", oneString);
        tokens.declare("compression", oneString);
        return tokens;
    }();
    // No positional arguments are checked, only the pairs. Context::ribOption is static and
    // option() sends "rib" here before it looks for a context, so this path works with no context
    // open.
    if (auto params = checkedParams(ribTokens, {}, pairs)) Context::ribOption(*params);
}

void option(RtToken name, const ParamInput& pairs) {
    // "rib" is tested before anything else, so it is never written as an Option request. A null
    // name fails the test and falls through to the other two paths.
    if (name != nullptr && std::string_view(name) == "rib") {
        ribOption(pairs);
        return;
    }
    // With a current context the option is written as an Option request at once.
    if (Context::current() != nullptr) {
        writeRequest(RequestKind::Option, "Option", {Arg::string("the option name", name)}, pairs);
        return;
    }
    // Before RiBegin only the standard tokens are declared.
    static const Dictionary standardTokens;
    // With no context, the pairs are typed against a default-built Dictionary, shared by every
    // call through this path. A list that passes is handed to the static Context::queueOption
    // together with the name argument.
    const Arg args[] = {Arg::string("the option name", name)};
    if (auto params = checkedParams(standardTokens, args, pairs)) {
        Context::queueOption(args, *params);
    }
}

void surface(RtToken name, const ParamInput& pairs) {
    writeRequest(RequestKind::Attribute, "Surface", {Arg::string("the shader name", name)}, pairs);
}

RtLightHandle lightSource(std::string_view request, RtToken name, const ParamInput& pairs) {
    Context* context = started();
    // nextLight() is called only when a context exists. A 0, whether from no context or from
    // nextLight itself, returns a null handle with nothing written.
    const RtInt number = context != nullptr ? context->nextLight() : 0;
    if (number == 0) return nullptr;
    // The light number goes out as an integer argument after the shader name.
    const Arg args[] = {Arg::string("the shader name", name), Arg::integer("light", number)};
    // checkedParams gets the context's dictionary, the two positional arguments, the pairs and the
    // current colour sample count.
    auto params = checkedParams(context->dictionary(), args, pairs, context->colorSamples());
    // request is "LightSource" or "AreaLightSource", so both calls share this path. A failed
    // parameter check returns a null handle.
    return params ? context->lightSource(request, args, *params) : nullptr;
}

void attribute(RtToken name, const ParamInput& pairs) {
    writeRequest(RequestKind::Attribute, "Attribute", {Arg::string("the attribute name", name)},
                 pairs);
}

// Writes a transformation request, then applies matrix() to the tracked transformation:
// premultiplied, or (concat false) in place of it.
template <class MakeMatrix>
void writeTransform(std::string_view name, std::initializer_list<Arg> args, MakeMatrix&& matrix,
                    bool concat = true) {
    Context* context = started();
    if (context == nullptr) return;
    // An early return here means the request was not written: matrix() is never called, and the
    // tracked transformation is not touched.
    if (!writeChecked(*context, name, std::span<const Arg>(args.begin(), args.size()))) return;
    // concat picks between transformBy and setTransform. Transform and Perspective's callers
    // choose; only Transform passes false in this file.
    if (concat) {
        context->transformBy(matrix());
    } else {
        context->setTransform(matrix());
    }
}

// Reports a value outside its range; returns false, for "return outOfRange(...)".
bool outOfRange(const std::string& problem) { return refuse(RIE_RANGE, problem); }

// The RIB name of a standard filter function, or nullptr (after reporting) for any other.
const char* filterName(RtFilterFunc filter) {
    // The filter is identified by its function-pointer address. Any other function is refused,
    // even one that computes the same weights as a standard filter.
    if (filter == RiBoxFilter) return "box";
    if (filter == RiTriangleFilter) return "triangle";
    if (filter == RiCatmullRomFilter) return "catmull-rom";
    if (filter == RiGaussianFilter) return "gaussian";
    if (filter == RiSincFilter) return "sinc";
    // A null filter matches none of the five and also reaches this report.
    ribout::report(RIE_UNIMPLEMENT, RIE_ERROR,
                   "only the standard filter functions have a RIB name; the request is not "
                   "written");
    return nullptr;
}

// A shader request whose RI_NULL means none: written as the shader "null".
void optionalShader(RequestKind kind, std::string_view request, RtToken name,
                    const ParamInput& pairs) {
    // RI_NULL becomes the literal shader name "null". For example, RiAtmosphere(RI_NULL) writes
    // Atmosphere "null", followed by any pairs.
    writeRequest(kind, request, {Arg::string("the shader name", name != nullptr ? name : "null")},
                 pairs);
}

void hider(RtToken type, const ParamInput& pairs) {
    writeRequest(RequestKind::Option, "Hider", {Arg::string("the hider type", type)}, pairs);
}

bool isWrapMode(RtToken mode) {
    // A null mode is compared as the empty name. It matches none of the three and gets the "null
    // wrap mode" wording in the report below.
    std::string_view name = mode != nullptr ? mode : "";
    if (name == "periodic" || name == "clamp" || name == "black") return true;
    ribout::report(
        RIE_BADTOKEN, RIE_ERROR,
        (mode != nullptr ? "wrap mode " + ribout::quoted(name) : std::string("null wrap mode")) +
            " is not \"periodic\", \"clamp\" or \"black\"; the request is not "
            "written");
    return false;
}

// The texture requests: strings, then the filter by name and its widths, then the pairs.
void writeMap(std::string_view request, std::initializer_list<Arg> leading, RtFilterFunc filter,
              RtFloat swidth, RtFloat twidth, const ParamInput& pairs) {
    Context* context = started();
    // The context is checked before the filter, so an unknown filter is reported only while a
    // context is open.
    if (context == nullptr) return;
    const char* name = filterName(filter);
    if (name == nullptr) return;
    // The arguments follow the request's order: the leading strings, then the filter name, then
    // swidth and twidth. For MakeLatLongEnvironment that is picture, texture, filter, swidth,
    // twidth.
    std::vector<Arg> args(leading);
    args.push_back(Arg::string("the filter", name));
    args.push_back(Arg::number("swidth", swidth));
    args.push_back(Arg::number("twidth", twidth));
    // writeChecked gets the same pairs unchanged; unlike the quadrics and Polygon, no value counts
    // are set here.
    writeChecked(*context, request, args, pairs);
}

void makeTexture(RtString picture, RtString texture, RtToken swrap, RtToken twrap,
                 RtFilterFunc filter, RtFloat swidth, RtFloat twidth, const ParamInput& pairs) {
    // || short-circuits: with no context, neither wrap mode is checked; with a bad swrap, twrap is
    // not checked, so each call reports at most one error.
    if (started() == nullptr || !isWrapMode(swrap) || !isWrapMode(twrap)) return;
    // writeMap calls started() again and then checks the filter, so a bad wrap mode is reported
    // before a bad filter.
    writeMap("MakeTexture",
             {Arg::string("the picture name", picture), Arg::string("the texture name", texture),
              Arg::string("swrap", swrap), Arg::string("twrap", twrap)},
             filter, swidth, twidth, pairs);
}

void makeLatLong(RtString picture, RtString texture, RtFilterFunc filter, RtFloat swidth,
                 RtFloat twidth, const ParamInput& pairs) {
    // No wrap modes apply here, so only the two names lead the filter arguments.
    writeMap("MakeLatLongEnvironment",
             {Arg::string("the picture name", picture), Arg::string("the texture name", texture)},
             filter, swidth, twidth, pairs);
}

void makeCubeFace(const RtString faces[6], RtString texture, RtFloat fov, RtFilterFunc filter,
                  RtFloat swidth, RtFloat twidth, const ParamInput& pairs) {
    // The six faces are written in the order px, nx, py, ny, pz, nz, ahead of the texture name and
    // fov. faces must hold all six.
    writeMap("MakeCubeFaceEnvironment",
             {Arg::string("px", faces[0]), Arg::string("nx", faces[1]), Arg::string("py", faces[2]),
              Arg::string("ny", faces[3]), Arg::string("pz", faces[4]), Arg::string("nz", faces[5]),
              Arg::string("the texture name", texture), Arg::number("fov", fov)},
             filter, swidth, twidth, pairs);
}

void makeShadow(RtString picture, RtString texture, const ParamInput& pairs) {
    // There is no filter or wrap mode here, so it goes straight to writeRequest instead of
    // writeMap.
    writeRequest(
        RequestKind::Any, "MakeShadow",
        {Arg::string("the picture name", picture), Arg::string("the texture name", texture)},
        pairs);
}

void readArchive(RtToken name, const ParamInput& pairs) {
    // The archive is named in the stream as a request to read; this function does not open it.
    writeRequest(RequestKind::Any, "ReadArchive", {Arg::string("the archive name", name)}, pairs);
}

// Checks and writes MotionBegin [times].
void motionBegin(RtInt n, const RtFloat* times) {
    Context* context = started();
    if (context == nullptr) return;
    // n is checked before times is read, so with n < 1 a null or short times array is never
    // touched.
    if (n < 1) {
        outOfRange("a motion block needs at least one time, not " + std::to_string(n));
        return;
    }
    // All n times become one float-array argument, and checkArgs sees it before the ordering loop
    // reads any of them.
    const Arg args[] = {Arg::floats("the times", times, static_cast<std::size_t>(n), true)};
    if (!checkArgs(args)) return;
    // Each time must be strictly greater than the one before. !(a > b) also fails when either is
    // NaN. For times {0, 0.5, 0.5}, at i = 2 the test 0.5 > 0.5 is false, so time 2 is reported
    // and nothing is written.
    for (RtInt i = 1; i < n; ++i) {
        if (!(times[i] > times[i - 1])) {
            outOfRange("motion times must increase; time " + std::to_string(i) + " is " +
                       ribout::describeNumber(times[i]) + " after " +
                       ribout::describeNumber(times[i - 1]));
            return;
        }
    }
    // Only a checked, strictly increasing list reaches context->motionBegin, as a span over the
    // caller's n floats.
    context->motionBegin(std::span<const RtFloat>(times, static_cast<std::size_t>(n)));
}

inline void sphere(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax,
                   const ParamInput& pairs) {
    // The arguments are radius, zmin, zmax and thetamax, in RIB order. Like every quadric helper,
    // it only names the request and its numbers for writeQuadric.
    writeQuadric("Sphere",
                 {Arg::number("radius", radius), Arg::number("zmin", zmin),
                  Arg::number("zmax", zmax), Arg::number("thetamax", thetamax)},
                 pairs);
}

inline void cylinder(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax,
                     const ParamInput& pairs) {
    writeQuadric("Cylinder",
                 {Arg::number("radius", radius), Arg::number("zmin", zmin),
                  Arg::number("zmax", zmax), Arg::number("thetamax", thetamax)},
                 pairs);
}

inline void cone(RtFloat height, RtFloat radius, RtFloat thetamax, const ParamInput& pairs) {
    writeQuadric("Cone",
                 {Arg::number("height", height), Arg::number("radius", radius),
                  Arg::number("thetamax", thetamax)},
                 pairs);
}

inline void disk(RtFloat height, RtFloat radius, RtFloat thetamax, const ParamInput& pairs) {
    writeQuadric("Disk",
                 {Arg::number("height", height), Arg::number("radius", radius),
                  Arg::number("thetamax", thetamax)},
                 pairs);
}

inline void hyperboloid(RtPoint point1, RtPoint point2, RtFloat thetamax, const ParamInput& pairs) {
    // Each RtPoint is read as three consecutive floats.
    writeQuadric("Hyperboloid",
                 {Arg::floats("point1", point1, 3, false), Arg::floats("point2", point2, 3, false),
                  Arg::number("thetamax", thetamax)},
                 pairs);
}

inline void paraboloid(RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax,
                       const ParamInput& pairs) {
    writeQuadric("Paraboloid",
                 {Arg::number("rmax", rmax), Arg::number("zmin", zmin), Arg::number("zmax", zmax),
                  Arg::number("thetamax", thetamax)},
                 pairs);
}

inline void torus(RtFloat majorRadius, RtFloat minorRadius, RtFloat phiMin, RtFloat phiMax,
                  RtFloat thetaMax, const ParamInput& pairs) {
    writeQuadric("Torus",
                 {Arg::number("majorradius", majorRadius), Arg::number("minorradius", minorRadius),
                  Arg::number("phimin", phiMin), Arg::number("phimax", phiMax),
                  Arg::number("thetamax", thetaMax)},
                 pairs);
}

void polygon(RtInt nvertices, ParamInput pairs) {
    // Polygon uses startedFor(Primitive), like writeQuadric, not plain started().
    Context* context = startedFor(RequestKind::Primitive);
    if (context == nullptr) return;
    // Fewer than three vertices is refused before the pairs are looked at. For example, 2 gives "a
    // polygon needs at least 3 vertices, not 2".
    if (nvertices < 3) {
        ribout::report(RIE_RANGE, RIE_ERROR,
                       "a polygon needs at least 3 vertices, not " + std::to_string(nvertices) +
                           "; the request is not written");
        return;
    }
    // pairs is taken by value so it can be changed here. polygonCounts(nvertices) sets how many
    // values each class must hold, and required names "P" as the parameter that must be present.
    // Polygon has no positional arguments, hence {}.
    pairs.counts = ribout::polygonCounts(nvertices);
    pairs.required = "P";
    writeChecked(*context, "Polygon", {}, pairs);
}

}  // namespace

extern "C" {

// ---- Token constants --------------------------------------------------------------------------

RtToken RI_PERSPECTIVE = "perspective", RI_ORTHOGRAPHIC = "orthographic", RI_FOV = "fov";
// Each token is a pointer to a string literal and is shared by every caller. The checks in this
// file compare by spelling, not by pointer.
RtToken RI_PRIMITIVE = "primitive", RI_UNION = "union", RI_DIFFERENCE = "difference",
        RI_INTERSECTION = "intersection";
RtToken RI_FILE = "file", RI_FRAMEBUFFER = "framebuffer";
// RI_RGBA and RI_Z are spelled as the only two types RiQuantize accepts.
RtToken RI_RGB = "rgb", RI_RGBA = "rgba", RI_RGBZ = "rgbz", RI_RGBAZ = "rgbaz", RI_A = "a",
        RI_Z = "z", RI_AZ = "az";
RtToken RI_INTENSITY = "intensity", RI_LIGHTCOLOR = "lightcolor", RI_FROM = "from", RI_TO = "to";
RtToken RI_CONEANGLE = "coneangle", RI_CONEDELTAANGLE = "conedeltaangle",
        RI_BEAMDISTRIBUTION = "beamdistribution";
RtToken RI_KA = "Ka", RI_KD = "Kd", RI_KS = "Ks", RI_KR = "Kr", RI_ROUGHNESS = "roughness";
RtToken RI_SPECULARCOLOR = "specularcolor", RI_TEXTURENAME = "texturename";
RtToken RI_P = "P", RI_PZ = "Pz", RI_PW = "Pw", RI_N = "N", RI_NP = "Np";
RtToken RI_CS = "Cs", RI_OS = "Os", RI_S = "s", RI_T = "t", RI_ST = "st";
RtToken RI_AMBIENTLIGHT = "ambientlight", RI_POINTLIGHT = "pointlight",
        RI_DISTANTLIGHT = "distantlight", RI_SPOTLIGHT = "spotlight";
RtToken RI_MATTE = "matte", RI_METAL = "metal", RI_SHINYMETAL = "shinymetal",
        RI_PLASTIC = "plastic", RI_PAINTEDPLASTIC = "paintedplastic";
RtToken RI_HIDDEN = "hidden", RI_PAINT = "paint", RI_CONSTANT = "constant", RI_SMOOTH = "smooth",
        RI_FLATNESS = "flatness";
RtToken RI_DEPTHCUE = "depthcue", RI_FOG = "fog", RI_BUMPY = "bumpy",
        RI_MINDISTANCE = "mindistance", RI_MAXDISTANCE = "maxdistance",
        RI_BACKGROUND = "background", RI_DISTANCE = "distance", RI_AMPLITUDE = "amplitude";
RtToken RI_RASTER = "raster", RI_SCREEN = "screen", RI_CAMERA = "camera", RI_WORLD = "world",
        RI_OBJECT = "object";
// These four spellings are exactly the ones RiOrientation accepts.
RtToken RI_INSIDE = "inside", RI_OUTSIDE = "outside", RI_LH = "lh", RI_RH = "rh";
// RI_PERIODIC, RI_CLAMP and RI_BLACK are spelled as the three modes isWrapMode accepts.
RtToken RI_BILINEAR = "bilinear", RI_BICUBIC = "bicubic", RI_PERIODIC = "periodic",
        RI_NONPERIODIC = "nonperiodic", RI_CLAMP = "clamp", RI_BLACK = "black";
// These match the names RiErrorHandler writes for the three standard handlers.
RtToken RI_IGNORE = "ignore", RI_PRINT = "print", RI_ABORT = "abort";
// RI_COMMENT, RI_STRUCTURE and RI_VERBATIM are spelled as the record types RiArchiveRecord
// accepts.
RtToken RI_COMMENT = "comment", RI_STRUCTURE = "structure", RI_VERBATIM = "verbatim",
        RI_IDENTIFIER = "identifier", RI_NAME = "name", RI_SHADINGGROUP = "shadinggroup",
        RI_WIDTH = "width";
RtToken RI_LINEAR = "linear", RI_CUBIC = "cubic", RI_HANDLER = "handler",
        RI_CONSTANTWIDTH = "constantwidth";

// The basis matrices are 4x4 float arrays, given row by row. The non-integer entries are written
// as float divisions or literals.
RtBasis RiBezierBasis = {{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}};
RtBasis RiBSplineBasis = {{-1.0f / 6, 0.5f, -0.5f, 1.0f / 6},
                          {0.5f, -1, 0.5f, 0},
                          {-0.5f, 0, 0.5f, 0},
                          {1.0f / 6, 2.0f / 3, 1.0f / 6, 0}};
RtBasis RiCatmullRomBasis = {
    {-0.5f, 1.5f, -1.5f, 0.5f}, {1, -2.5f, 2, -0.5f}, {-0.5f, 0, 0.5f, 0}, {0, 1, 0, 0}};
RtBasis RiHermiteBasis = {{2, 1, -2, 1}, {-3, -2, 3, -1}, {0, 1, 0, 0}, {1, 0, 0, 0}};
// The power basis is the identity matrix.
RtBasis RiPowerBasis = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// ---- Context and blocks -----------------------------------------------------------------------

RtVoid RiBegin(RtToken name) {
    // The name goes to Context::begin as given, null included; this file does no check on it.
    guarded("RiBegin", [&] { Context::begin(name); });
}

RtVoid RiEnd(void) {
    guarded("RiEnd", [&] {
        // Context::end runs only when started() finds an open context; otherwise RiEnd does
        // nothing here.
        if (started() != nullptr) Context::end();
    });
}

RtVoid RiFrameBegin(RtInt frame) {
    // withContext hands the lambda a Context&. The frame number goes to frameBegin unchecked in
    // this file.
    withContext("RiFrameBegin", [&](Context& context) { context.frameBegin(frame); });
}

RtVoid RiFrameEnd(void) {
    // Every ...End request in this file goes through endBlock with its own BlockKind, so the
    // matching of begins and ends is left to Context.
    withContext("RiFrameEnd", [](Context& context) { context.endBlock(BlockKind::Frame); });
}

RtVoid RiWorldBegin(void) {
    withContext("RiWorldBegin", [](Context& context) { context.worldBegin(); });
}

RtVoid RiWorldEnd(void) {
    withContext("RiWorldEnd", [](Context& context) { context.endBlock(BlockKind::World); });
}

RtVoid RiAttributeBegin(void) {
    withContext("RiAttributeBegin", [](Context& context) { context.attributeBegin(); });
}

RtVoid RiAttributeEnd(void) {
    withContext("RiAttributeEnd", [](Context& context) { context.endBlock(BlockKind::Attribute); });
}

RtVoid RiTransformBegin(void) {
    withContext("RiTransformBegin", [](Context& context) { context.transformBegin(); });
}

RtVoid RiTransformEnd(void) {
    withContext("RiTransformEnd", [](Context& context) { context.endBlock(BlockKind::Transform); });
}

RtVoid RiSolidBegin(RtToken operation) {
    // The operation token goes to solidBegin unchecked in this file.
    withContext("RiSolidBegin", [&](Context& context) { context.solidBegin(operation); });
}

RtVoid RiSolidEnd(void) {
    withContext("RiSolidEnd", [](Context& context) { context.endBlock(BlockKind::Solid); });
}

RtObjectHandle RiObjectBegin(void) {
    // Returns a null handle when no context is open; otherwise it returns the handle objectBegin
    // gives.
    return guarded("RiObjectBegin", []() -> RtObjectHandle {
        Context* context = started();
        return context != nullptr ? context->objectBegin() : nullptr;
    });
}

RtVoid RiObjectEnd(void) {
    withContext("RiObjectEnd", [](Context& context) { context.endBlock(BlockKind::Object); });
}

RtVoid RiObjectInstance(RtObjectHandle handle) {
    // The handle is passed on as given; checking it is up to objectInstance.
    withContext("RiObjectInstance", [&](Context& context) { context.objectInstance(handle); });
}

// ---- Options ----------------------------------------------------------------------------------

RtVoid RiFormat(RtInt xresolution, RtInt yresolution, RtFloat pixelaspectratio) {
    guarded("RiFormat", [&] {
        // No range tests here: both resolutions and the aspect ratio go straight to writeRequest.
        writeRequest(
            RequestKind::Option, "Format",
            {Arg::integer("xresolution", xresolution), Arg::integer("yresolution", yresolution),
             Arg::number("pixelaspectratio", pixelaspectratio)});
    });
}

RtVoid RiFrameAspectRatio(RtFloat frameaspectratio) {
    guarded("RiFrameAspectRatio", [&] {
        Context* context = startedFor(RequestKind::Option);
        if (context == nullptr) return;
        // The test runs only for finite values, and !(x > 0) refuses zero and negatives. For
        // example, 0 and -1.5 are reported, while 1.333 is written. A NaN or infinity skips this
        // step and goes on to writeChecked.
        if (std::isfinite(frameaspectratio) && !(frameaspectratio > 0)) {
            ribout::report(RIE_RANGE, RIE_ERROR,
                           "the frame aspect ratio must be positive, not " +
                               ribout::describeNumber(frameaspectratio) +
                               "; the request is not written");
            return;
        }
        const Arg args[] = {Arg::number("frameaspectratio", frameaspectratio)};
        writeChecked(*context, "FrameAspectRatio", args);
    });
}

RtVoid RiScreenWindow(RtFloat left, RtFloat right, RtFloat bottom, RtFloat top) {
    guarded("RiScreenWindow", [&] {
        writeRequest(RequestKind::Option, "ScreenWindow",
                     {Arg::number("left", left), Arg::number("right", right),
                      Arg::number("bottom", bottom), Arg::number("top", top)});
    });
}

RtVoid RiClipping(RtFloat near, RtFloat far) {
    guarded("RiClipping", [&] {
        Context* context = startedFor(RequestKind::Option);
        if (context == nullptr) return;
        // Finite planes must satisfy RI_EPSILON <= near < far. For example, 0.1 and 1000 pass, and
        // 10 and 5 fail. If either value is infinite or NaN the test is skipped, so far = infinity
        // reaches writeChecked.
        if (std::isfinite(near) && std::isfinite(far) && !(near >= RI_EPSILON && near < far)) {
            ribout::report(RIE_RANGE, RIE_ERROR,
                           "clipping planes " + ribout::describeNumber(near) + " and " +
                               ribout::describeNumber(far) +
                               " must satisfy RI_EPSILON <= near < far; the request is not "
                               "written");
            return;
        }
        const Arg args[] = {Arg::number("near", near), Arg::number("far", far)};
        writeChecked(*context, "Clipping", args);
    });
}

RtVoid RiProjection(RtToken name, ...) {
    va_list ap;
    // va_start names the last fixed parameter. varargsCall reads the list, and va_end must run in
    // this same function, after it.
    va_start(ap, name);
    varargsCall("RiProjection", ap, [&](const ParamInput& pairs) { projection(name, pairs); });
    va_end(ap);
}

RtVoid RiProjectionV(RtToken name, RtInt n, RtToken tokens[], RtPointer parms[]) {
    // pairsOf wraps the caller's n tokens and parms as a ParamInput, so the V form and the "..."
    // form share projection().
    guarded("RiProjectionV", [&] { projection(name, pairsOf(n, tokens, parms)); });
}

RtVoid RiPixelSamples(RtFloat xsamples, RtFloat ysamples) {
    guarded("RiPixelSamples", [&] {
        writeRequest(RequestKind::Option, "PixelSamples",
                     {Arg::number("xsamples", xsamples), Arg::number("ysamples", ysamples)});
    });
}

RtVoid RiPixelFilter(RtFilterFunc filterfunc, RtFloat xwidth, RtFloat ywidth) {
    guarded("RiPixelFilter", [&] {
        Context* context = startedFor(RequestKind::Option);
        if (context == nullptr) return;
        // The name is found by the same function-pointer comparison filterName uses.
        const char* name = nullptr;
        if (filterfunc == RiBoxFilter) name = "box";
        if (filterfunc == RiTriangleFilter) name = "triangle";
        if (filterfunc == RiCatmullRomFilter) name = "catmull-rom";
        if (filterfunc == RiGaussianFilter) name = "gaussian";
        if (filterfunc == RiSincFilter) name = "sinc";
        // An unknown or null filter is reported with RIE_UNIMPLEMENT, and nothing is written.
        if (name == nullptr) {
            ribout::report(RIE_UNIMPLEMENT, RIE_ERROR,
                           "only the standard filter functions have a RIB name; the request is "
                           "not written");
            return;
        }
        const Arg args[] = {Arg::string("filter", name), Arg::number("xwidth", xwidth),
                            Arg::number("ywidth", ywidth)};
        writeChecked(*context, "PixelFilter", args);
    });
}

RtFloat RiBoxFilter(RtFloat /*x*/, RtFloat /*y*/, RtFloat /*xwidth*/, RtFloat /*ywidth*/) {
    // The weight is 1 everywhere; position and widths are ignored.
    return 1.0f;
}

RtFloat RiTriangleFilter(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth) {
    // Each axis falls linearly from 1 at the centre to 0 at half its width. With xwidth 2 and x
    // 0.5, fx = 1 - 0.5 / 1 = 0.5.
    float fx = 1.0f - std::fabs(x) / (0.5f * xwidth);
    float fy = 1.0f - std::fabs(y) / (0.5f * ywidth);
    // The weight is nonzero only when both axes are positive, so any point at or beyond either
    // half-width gives 0. For fx 0.5 and fy 0.25 it is 0.125.
    return fx > 0 && fy > 0 ? fx * fy : 0.0f;
}

RtFloat RiCatmullRomFilter(RtFloat x, RtFloat y, RtFloat /*xwidth*/, RtFloat /*ywidth*/) {
    // The filter is radial in r and ignores both widths, so its support is r < 2 whatever widths
    // are asked for.
    float r = std::sqrt(x * x + y * y);
    // At r = 0 the weight is 1. At r = 1 both pieces give 0 (1.5 - 2.5 + 1 and -0.5 + 2.5 - 4 +
    // 2), so they meet there.
    if (r < 1) return 1.5f * r * r * r - 2.5f * r * r + 1.0f;
    // For r between 1 and 2 the weight is a small negative lobe. At r = 1.5 it is -1.6875 + 5.625
    // - 6 + 2 = -0.0625.
    if (r < 2) return -0.5f * r * r * r + 2.5f * r * r - 4.0f * r + 2.0f;
    return 0.0f;
}

RtFloat RiGaussianFilter(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth) {
    // u and v scale so that half the width maps to 1. At x = xwidth / 2 and y = 0, u = 1 and the
    // weight is exp(-2), about 0.135.
    float u = 2.0f * x / xwidth;
    float v = 2.0f * y / ywidth;
    // There is no cut-off in this code: beyond the width the weight keeps shrinking instead of
    // dropping to 0.
    return std::exp(-2.0f * (u * u + v * v));
}

RtFloat RiSincFilter(RtFloat x, RtFloat y, RtFloat /*xwidth*/, RtFloat /*ywidth*/) {
    constexpr float kPi = 3.14159265358979f;
    // t = 0 is special-cased to the limit 1, to avoid 0/0. At nonzero integers the weight is near
    // 0 (sin(pi t) up to float rounding). The widths are ignored, so the product is not windowed.
    auto sinc = [](float t) { return t == 0 ? 1.0f : std::sin(kPi * t) / (kPi * t); };
    return sinc(x) * sinc(y);
}

RtVoid RiExposure(RtFloat gain, RtFloat gamma) {
    guarded("RiExposure", [&] {
        writeRequest(RequestKind::Option, "Exposure",
                     {Arg::number("gain", gain), Arg::number("gamma", gamma)});
    });
}

RtVoid RiQuantize(RtToken type, RtInt one, RtInt min, RtInt max, RtFloat ditheramplitude) {
    guarded("RiQuantize", [&] {
        Context* context = startedFor(RequestKind::Option);
        if (context == nullptr) return;
        // A null type is compared as the empty name and refused like any other. one, min, max and
        // ditheramplitude are not range-checked in this function.
        std::string_view name = type != nullptr ? type : "";
        if (name != "rgba" && name != "z") {
            ribout::report(RIE_BADTOKEN, RIE_ERROR,
                           "quantize type " + ribout::quoted(name) +
                               " is neither \"rgba\" nor \"z\"; the request is not written");
            return;
        }
        const Arg args[] = {Arg::string("type", type), Arg::integer("one", one),
                            Arg::integer("min", min), Arg::integer("max", max),
                            Arg::number("ditheramplitude", ditheramplitude)};
        writeChecked(*context, "Quantize", args);
    });
}

RtVoid RiDisplay(RtString name, RtToken type, RtToken mode, ...) {
    va_list ap;
    va_start(ap, mode);
    varargsCall("RiDisplay", ap,
                [&](const ParamInput& pairs) { display(name, type, mode, pairs); });
    va_end(ap);
}

RtVoid RiDisplayV(RtString name, RtToken type, RtToken mode, RtInt n, RtToken tokens[],
                  RtPointer parms[]) {
    guarded("RiDisplayV", [&] { display(name, type, mode, pairsOf(n, tokens, parms)); });
}

RtVoid RiOption(RtToken name, ...) {
    va_list ap;
    va_start(ap, name);
    // option() decides between the "rib" path, writing at once and queueing for later.
    varargsCall("RiOption", ap, [&](const ParamInput& pairs) { option(name, pairs); });
    va_end(ap);
}

RtVoid RiOptionV(RtToken name, RtInt n, RtToken tokens[], RtPointer parms[]) {
    guarded("RiOptionV", [&] { option(name, pairsOf(n, tokens, parms)); });
}

// ---- Transformations --------------------------------------------------------------------------

RtVoid RiIdentity(void) {
    guarded("RiIdentity", [&] {
        if (Context* context = started()) {
            // Identity has no arguments and is written with context->write directly. The tracked
            // transformation becomes the identity only when that write reports success.
            if (context->write("Identity", {})) context->setTransform(Matrix::identity());
        }
    });
}

RtVoid RiTransform(RtMatrix transform) {
    guarded("RiTransform", [&] {
        // A null matrix gives a null values pointer, which goes to Arg::floats and the checks in
        // writeTransform. Otherwise the 4x4 array is read as 16 consecutive floats, starting at
        // its first element.
        const RtFloat* values = transform != nullptr ? &transform[0][0] : nullptr;
        // false: the tracked transformation becomes this matrix instead of being premultiplied by
        // it. ConcatTransform below keeps the default true.
        writeTransform(
            "Transform", {Arg::floats("the matrix", values, 16, true)},
            [&] { return Matrix::from(values); }, false);
    });
}

RtVoid RiConcatTransform(RtMatrix transform) {
    guarded("RiConcatTransform", [&] {
        const RtFloat* values = transform != nullptr ? &transform[0][0] : nullptr;
        // Matrix::from reads the same 16 values only after the request was written.
        writeTransform("ConcatTransform", {Arg::floats("the matrix", values, 16, true)},
                       [&] { return Matrix::from(values); });
    });
}

RtVoid RiTranslate(RtFloat dx, RtFloat dy, RtFloat dz) {
    guarded("RiTranslate", [&] {
        writeTransform("Translate",
                       {Arg::number("dx", dx), Arg::number("dy", dy), Arg::number("dz", dz)},
                       [&] { return Matrix::translation(dx, dy, dz); });
    });
}

RtVoid RiRotate(RtFloat angle, RtFloat dx, RtFloat dy, RtFloat dz) {
    guarded("RiRotate", [&] {
        writeTransform("Rotate",
                       {Arg::number("angle", angle), Arg::number("dx", dx), Arg::number("dy", dy),
                        Arg::number("dz", dz)},
                       [&] { return Matrix::rotation(angle, dx, dy, dz); });
    });
}

RtVoid RiScale(RtFloat sx, RtFloat sy, RtFloat sz) {
    guarded("RiScale", [&] {
        writeTransform("Scale",
                       {Arg::number("sx", sx), Arg::number("sy", sy), Arg::number("sz", sz)},
                       [&] { return Matrix::scaling(sx, sy, sz); });
    });
}

RtVoid RiSkew(RtFloat angle, RtFloat dx1, RtFloat dy1, RtFloat dz1, RtFloat dx2, RtFloat dy2,
              RtFloat dz2) {
    guarded("RiSkew", [&] {
        writeTransform("Skew",
                       {Arg::number("angle", angle), Arg::number("dx1", dx1),
                        Arg::number("dy1", dy1), Arg::number("dz1", dz1), Arg::number("dx2", dx2),
                        Arg::number("dy2", dy2), Arg::number("dz2", dz2)},
                       [&] {
                           // The two direction vectors are widened into double arrays for
                           // Matrix::skew. This lambda runs only after Skew was written.
                           const double first[3] = {dx1, dy1, dz1};
                           const double second[3] = {dx2, dy2, dz2};
                           return Matrix::skew(angle, first, second);
                       });
    });
}

// ---- Attributes -------------------------------------------------------------------------------

RtVoid RiColor(RtColor color) {
    guarded("RiColor", [&] {
        Context* context = startedFor(RequestKind::Attribute);
        if (context == nullptr) return;
        // The colour is read as context->colorSamples() floats, the count RiColorSamples stores.
        // After RiColorSamples(4, ...), RiColor reads four values.
        const Arg args[] = {Arg::floats("the colour", color, context->colorSamples(), false)};
        writeChecked(*context, "Color", args);
    });
}

RtVoid RiOpacity(RtColor color) {
    guarded("RiOpacity", [&] {
        Context* context = startedFor(RequestKind::Attribute);
        if (context == nullptr) return;
        const std::size_t samples = context->colorSamples();
        // A null colour skips the range loop and goes on to writeChecked.
        if (color != nullptr) {
            for (std::size_t k = 0; k < samples; ++k) {
                // Each component must lie in [0, 1]. For {1, 0.5, 1.2} the loop stops at component
                // 2 with 1.2, and nothing is written. A NaN compares false both ways, so this loop
                // does not stop it.
                if (color[k] < 0 || color[k] > 1) {
                    ribout::report(RIE_RANGE, RIE_ERROR,
                                   "opacity component " + std::to_string(k) + " is " +
                                       ribout::describeNumber(color[k]) +
                                       ", outside [0, 1]; the request is not written");
                    return;
                }
            }
        }
        const Arg args[] = {Arg::floats("the opacity", color, samples, false)};
        writeChecked(*context, "Opacity", args);
    });
}

RtVoid RiSurface(RtToken shadername, ...) {
    va_list ap;
    va_start(ap, shadername);
    varargsCall("RiSurface", ap, [&](const ParamInput& pairs) { surface(shadername, pairs); });
    va_end(ap);
}

RtVoid RiSurfaceV(RtToken shadername, RtInt n, RtToken tokens[], RtPointer parms[]) {
    guarded("RiSurfaceV", [&] { surface(shadername, pairsOf(n, tokens, parms)); });
}

RtLightHandle RiLightSource(RtToken shadername, ...) {
    va_list ap;
    va_start(ap, shadername);
    // varargsCall passes the lambda's handle back. It is kept in a variable so va_end can run
    // before the return.
    RtLightHandle handle = varargsCall("RiLightSource", ap, [&](const ParamInput& pairs) {
        return lightSource("LightSource", shadername, pairs);
    });
    va_end(ap);
    return handle;
}

RtLightHandle RiLightSourceV(RtToken shadername, RtInt n, RtToken tokens[], RtPointer parms[]) {
    return guarded("RiLightSourceV", [&] {
        return lightSource("LightSource", shadername, pairsOf(n, tokens, parms));
    });
}

RtVoid RiIlluminate(RtLightHandle light, RtBoolean onoff) {
    // The handle and the flag go to illuminate unchecked in this file.
    withContext("RiIlluminate", [&](Context& context) { context.illuminate(light, onoff); });
}

RtVoid RiSides(RtInt sides) {
    guarded("RiSides", [&] {
        Context* context = startedFor(RequestKind::Attribute);
        if (context == nullptr) return;
        // Only 1 and 2 pass. For example, 0 and 3 are reported, and nothing is written.
        if (sides != 1 && sides != 2) {
            ribout::report(RIE_RANGE, RIE_ERROR,
                           "sides must be 1 or 2, not " + std::to_string(sides) +
                               "; the request is not written");
            return;
        }
        const Arg args[] = {Arg::integer("sides", sides)};
        writeChecked(*context, "Sides", args);
    });
}

RtVoid RiOrientation(RtToken orientation) {
    guarded("RiOrientation", [&] {
        Context* context = startedFor(RequestKind::Attribute);
        if (context == nullptr) return;
        std::string_view name = orientation != nullptr ? orientation : "";
        // Only these four spellings pass; a null orientation is shown as the empty name.
        if (name != "outside" && name != "inside" && name != "lh" && name != "rh") {
            ribout::report(RIE_BADTOKEN, RIE_ERROR,
                           "orientation " + ribout::quoted(name) +
                               " is not \"outside\", \"inside\", \"lh\" or \"rh\"; the request "
                               "is not written");
            return;
        }
        const Arg args[] = {Arg::string("orientation", orientation)};
        writeChecked(*context, "Orientation", args);
    });
}

RtVoid RiReverseOrientation(void) {
    // ReverseOrientation has no arguments, so only the context and the Attribute kind are checked,
    // by writeRequest.
    guarded("RiReverseOrientation",
            [&] { writeRequest(RequestKind::Attribute, "ReverseOrientation", {}); });
}

RtVoid RiAttribute(RtToken name, ...) {
    va_list ap;
    va_start(ap, name);
    varargsCall("RiAttribute", ap, [&](const ParamInput& pairs) { attribute(name, pairs); });
    va_end(ap);
}

RtVoid RiAttributeV(RtToken name, RtInt n, RtToken tokens[], RtPointer parms[]) {
    guarded("RiAttributeV", [&] { attribute(name, pairsOf(n, tokens, parms)); });
}

// ---- Geometry ---------------------------------------------------------------------------------

RtVoid RiSphere(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, ...) {
    va_list ap;
    va_start(ap, thetamax);
    varargsCall("RiSphere", ap,
                [&](const ParamInput& pairs) { sphere(radius, zmin, zmax, thetamax, pairs); });
    va_end(ap);
}

RtVoid RiSphereV(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                 RtToken tokens[], RtPointer parms[]) {
    guarded("RiSphereV", [&] { sphere(radius, zmin, zmax, thetamax, pairsOf(n, tokens, parms)); });
}

RtVoid RiCylinder(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, ...) {
    va_list ap;
    va_start(ap, thetamax);
    varargsCall("RiCylinder", ap,
                [&](const ParamInput& pairs) { cylinder(radius, zmin, zmax, thetamax, pairs); });
    va_end(ap);
}

RtVoid RiCylinderV(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                   RtToken tokens[], RtPointer parms[]) {
    guarded("RiCylinderV",
            [&] { cylinder(radius, zmin, zmax, thetamax, pairsOf(n, tokens, parms)); });
}

RtVoid RiCone(RtFloat height, RtFloat radius, RtFloat thetamax, ...) {
    va_list ap;
    va_start(ap, thetamax);
    varargsCall("RiCone", ap,
                [&](const ParamInput& pairs) { cone(height, radius, thetamax, pairs); });
    va_end(ap);
}

RtVoid RiConeV(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n, RtToken tokens[],
               RtPointer parms[]) {
    guarded("RiConeV", [&] { cone(height, radius, thetamax, pairsOf(n, tokens, parms)); });
}

RtVoid RiDisk(RtFloat height, RtFloat radius, RtFloat thetamax, ...) {
    va_list ap;
    va_start(ap, thetamax);
    varargsCall("RiDisk", ap,
                [&](const ParamInput& pairs) { disk(height, radius, thetamax, pairs); });
    va_end(ap);
}

RtVoid RiDiskV(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n, RtToken tokens[],
               RtPointer parms[]) {
    guarded("RiDiskV", [&] { disk(height, radius, thetamax, pairsOf(n, tokens, parms)); });
}

RtVoid RiHyperboloid(RtPoint point1, RtPoint point2, RtFloat thetamax, ...) {
    va_list ap;
    va_start(ap, thetamax);
    varargsCall("RiHyperboloid", ap,
                [&](const ParamInput& pairs) { hyperboloid(point1, point2, thetamax, pairs); });
    va_end(ap);
}

RtVoid RiHyperboloidV(RtPoint point1, RtPoint point2, RtFloat thetamax, RtInt n, RtToken tokens[],
                      RtPointer parms[]) {
    guarded("RiHyperboloidV",
            [&] { hyperboloid(point1, point2, thetamax, pairsOf(n, tokens, parms)); });
}

RtVoid RiParaboloid(RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax, ...) {
    va_list ap;
    va_start(ap, thetamax);
    varargsCall("RiParaboloid", ap,
                [&](const ParamInput& pairs) { paraboloid(rmax, zmin, zmax, thetamax, pairs); });
    va_end(ap);
}

RtVoid RiParaboloidV(RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                     RtToken tokens[], RtPointer parms[]) {
    guarded("RiParaboloidV",
            [&] { paraboloid(rmax, zmin, zmax, thetamax, pairsOf(n, tokens, parms)); });
}

RtVoid RiTorus(RtFloat majorradius, RtFloat minorradius, RtFloat phimin, RtFloat phimax,
               RtFloat thetamax, ...) {
    va_list ap;
    va_start(ap, thetamax);
    varargsCall("RiTorus", ap, [&](const ParamInput& pairs) {
        torus(majorradius, minorradius, phimin, phimax, thetamax, pairs);
    });
    va_end(ap);
}

RtVoid RiTorusV(RtFloat majorradius, RtFloat minorradius, RtFloat phimin, RtFloat phimax,
                RtFloat thetamax, RtInt n, RtToken tokens[], RtPointer parms[]) {
    guarded("RiTorusV", [&] {
        torus(majorradius, minorradius, phimin, phimax, thetamax, pairsOf(n, tokens, parms));
    });
}

RtVoid RiPolygon(RtInt nvertices, ...) {
    va_list ap;
    va_start(ap, nvertices);
    varargsCall("RiPolygon", ap, [&](const ParamInput& pairs) { polygon(nvertices, pairs); });
    va_end(ap);
}

RtVoid RiPolygonV(RtInt nvertices, RtInt n, RtToken tokens[], RtPointer parms[]) {
    // The V form's pairs reach polygon() by value, where counts and required are then set.
    guarded("RiPolygonV", [&] { polygon(nvertices, pairsOf(n, tokens, parms)); });
}

// ---- Declarations -----------------------------------------------------------------------------

// RIB names the three standard handlers (ErrorHandler "print"), so the renderer handles its
// own errors the same way; a program's own handler has no RIB name and stays with the library.
// Legal at any time: the request is written only while a context is open.
RtVoid RiErrorHandler(RtErrorHandler handler) {
    // The handler is installed first and outside guarded, so it takes effect with or without a
    // context, and even when the request below is not written.
    ribout::setHandler(handler);
    // A null handler counts as RiErrorPrint only for choosing the RIB name. setHandler itself is
    // given the value as passed.
    const RtErrorHandler chosen = handler != nullptr ? handler : RiErrorPrint;
    // The name is found by pointer comparison. For example, RiErrorHandler(RiErrorAbort) inside a
    // context writes ErrorHandler "abort", while a program's own function writes nothing.
    const char* name = chosen == RiErrorIgnore  ? "ignore"
                       : chosen == RiErrorPrint ? "print"
                       : chosen == RiErrorAbort ? "abort"
                                                : nullptr;
    // Context::current() is used, not started(), so having no context ends the call silently.
    if (name == nullptr || Context::current() == nullptr) return;
    guarded("RiErrorHandler", [&] {
        writeRequest(RequestKind::Any, "ErrorHandler", {Arg::string("handler", name)});
    });
}

RtToken RiDeclare(RtString name, RtString declaration) {
    return guarded("RiDeclare", [&]() -> RtToken {
        Context* context = started();
        // With no context the result is RI_NULL; otherwise it is the token that declare returns.
        return context != nullptr ? context->declare(name, declaration) : RI_NULL;
    });
}

// ---- Contexts ---------------------------------------------------------------------------------

RtContextHandle RiGetContext(void) {
    // The current context pointer is the handle, and it is null when none is current.
    return guarded("RiGetContext", []() -> RtContextHandle { return Context::current(); });
}

RtVoid RiContext(RtContextHandle handle) {
    // The handle goes to Context::select unchecked in this file.
    guarded("RiContext", [&] { Context::select(handle); });
}

// ---- Motion -----------------------------------------------------------------------------------

RtVoid RiMotionBegin(RtInt n, ...) {
    va_list ap;
    va_start(ap, n);
    guarded("RiMotionBegin", [&] {
        // Floats reach "..." promoted to double.
        std::vector<RtFloat> times;
        // Each time is read as a double and narrowed to RtFloat. With n < 1 the loop reads
        // nothing, and motionBegin reports the range error before it uses times.data().
        for (RtInt i = 0; i < n; ++i) times.push_back(static_cast<RtFloat>(va_arg(ap, double)));
        motionBegin(n, times.data());
    });
    va_end(ap);
}

RtVoid RiMotionBeginV(RtInt n, RtFloat times[]) {
    guarded("RiMotionBeginV", [&] {
        // Null times with n > 0 are refused, but only reported while a context is open. With n <=
        // 0, motionBegin reports the range error instead.
        if (times == nullptr && n > 0) {
            if (started() != nullptr) refuse(RIE_MISSINGDATA, "the times are null");
            return;
        }
        motionBegin(n, times);
    });
}

RtVoid RiMotionEnd(void) {
    withContext("RiMotionEnd", [](Context& context) { context.endBlock(BlockKind::Motion); });
}

// ---- More options -----------------------------------------------------------------------------

RtVoid RiCropWindow(RtFloat xmin, RtFloat xmax, RtFloat ymin, RtFloat ymax) {
    guarded("RiCropWindow", [&] {
        Context* context = startedFor(RequestKind::Option);
        if (context == nullptr) return;
        const Arg args[] = {Arg::number("xmin", xmin), Arg::number("xmax", xmax),
                            Arg::number("ymin", ymin), Arg::number("ymax", ymax)};
        // checkArgs runs first, so the range test below only sees arguments that checkArgs
        // accepted.
        if (!checkArgs(args)) return;
        // The negated && chain also refuses NaN. For example, 0.25, 0.75, 0, 1 passes, but xmin =
        // xmax = 0.5 fails because min must be below max.
        if (!(xmin >= 0 && xmin < xmax && xmax <= 1 && ymin >= 0 && ymin < ymax && ymax <= 1)) {
            outOfRange("the crop window must satisfy 0 <= min < max <= 1 on both axes");
            return;
        }
        writeChecked(*context, "CropWindow", args);
    });
}

RtVoid RiClippingPlane(RtFloat x, RtFloat y, RtFloat z, RtFloat nx, RtFloat ny, RtFloat nz) {
    guarded("RiClippingPlane", [&] {
        Context* context = startedFor(RequestKind::Option);
        if (context == nullptr) return;
        const Arg args[] = {Arg::number("x", x),   Arg::number("y", y),   Arg::number("z", z),
                            Arg::number("nx", nx), Arg::number("ny", ny), Arg::number("nz", nz)};
        if (!checkArgs(args)) return;
        // Only an all-zero normal is refused; a normal of any nonzero length passes.
        if (nx == 0 && ny == 0 && nz == 0) {
            outOfRange("the clipping plane's normal is zero");
            return;
        }
        writeChecked(*context, "ClippingPlane", args);
    });
}

RtVoid RiDepthOfField(RtFloat fstop, RtFloat focallength, RtFloat focaldistance) {
    guarded("RiDepthOfField", [&] {
        Context* context = startedFor(RequestKind::Option);
        if (context == nullptr) return;
        const Arg args[] = {Arg::number("fstop", fstop), Arg::number("focallength", focallength),
                            Arg::number("focaldistance", focaldistance)};
        if (!checkArgs(args)) return;
        // All three must be positive, and the negated form also refuses NaN. For example, an fstop
        // of 0 is reported and nothing is written.
        if (!(fstop > 0 && focallength > 0 && focaldistance > 0)) {
            outOfRange("fstop, focal length and focal distance must be positive");
            return;
        }
        writeChecked(*context, "DepthOfField", args);
    });
}

RtVoid RiShutter(RtFloat min, RtFloat max) {
    guarded("RiShutter", [&] {
        Context* context = startedFor(RequestKind::Option);
        if (context == nullptr) return;
        const Arg args[] = {Arg::number("min", min), Arg::number("max", max)};
        if (!checkArgs(args)) return;
        // Equal times pass. Only a shutter that opens after it closes, such as 1 then 0, is
        // refused.
        if (min > max) {
            outOfRange("the shutter opens at " + ribout::describeNumber(min) +
                       ", after it closes at " + ribout::describeNumber(max));
            return;
        }
        writeChecked(*context, "Shutter", args);
    });
}

RtVoid RiPixelVariance(RtFloat variation) {
    guarded("RiPixelVariance", [&] {
        Context* context = startedFor(RequestKind::Option);
        if (context == nullptr) return;
        // Zero is allowed; only negative values are reported.
        if (variation < 0) {
            outOfRange("the pixel variance must not be negative, not " +
                       ribout::describeNumber(variation));
            return;
        }
        const Arg args[] = {Arg::number("variation", variation)};
        writeChecked(*context, "PixelVariance", args);
    });
}

RtVoid RiImager(RtToken name, ...) {
    va_list ap;
    va_start(ap, name);
    varargsCall("RiImager", ap, [&](const ParamInput& pairs) {
        // Imager goes through optionalShader as an Option request, so RI_NULL writes Imager
        // "null".
        optionalShader(RequestKind::Option, "Imager", name, pairs);
    });
    va_end(ap);
}

RtVoid RiImagerV(RtToken name, RtInt n, RtToken tokens[], RtPointer parms[]) {
    guarded("RiImagerV", [&] {
        optionalShader(RequestKind::Option, "Imager", name, pairsOf(n, tokens, parms));
    });
}

RtVoid RiHider(RtToken type, ...) {
    va_list ap;
    va_start(ap, type);
    varargsCall("RiHider", ap, [&](const ParamInput& pairs) { hider(type, pairs); });
    va_end(ap);
}

RtVoid RiHiderV(RtToken type, RtInt n, RtToken tokens[], RtPointer parms[]) {
    guarded("RiHiderV", [&] { hider(type, pairsOf(n, tokens, parms)); });
}

RtVoid RiColorSamples(RtInt n, RtFloat nRGB[], RtFloat RGBn[]) {
    guarded("RiColorSamples", [&] {
        Context* context = startedFor(RequestKind::Option);
        if (context == nullptr) return;
        // n is checked first, so the cast to size_t below never sees a negative value.
        if (n < 1) {
            outOfRange("a colour needs at least one sample, not " + std::to_string(n));
            return;
        }
        // Each matrix holds 3 * n floats. For n = 4, nRGB and RGBn must each supply 12 values.
        const auto size = 3 * static_cast<std::size_t>(n);
        const Arg args[] = {Arg::floats("nRGB", nRGB, size, true),
                            Arg::floats("RGBn", RGBn, size, true)};
        // The new count is stored only when ColorSamples was written. Later RiColor, RiOpacity and
        // light parameter checks read that many components.
        if (writeChecked(*context, "ColorSamples", args)) {
            context->setColorSamples(static_cast<std::size_t>(n));
        }
    });
}

RtVoid RiRelativeDetail(RtFloat relativedetail) {
    guarded("RiRelativeDetail", [&] {
        Context* context = startedFor(RequestKind::Option);
        if (context == nullptr) return;
        if (relativedetail < 0) {
            outOfRange("the relative detail must not be negative, not " +
                       ribout::describeNumber(relativedetail));
            return;
        }
        const Arg args[] = {Arg::number("relativedetail", relativedetail)};
        writeChecked(*context, "RelativeDetail", args);
    });
}

// ---- More transformations ---------------------------------------------------------------------

RtVoid RiPerspective(RtFloat fov) {
    guarded("RiPerspective", [&] {
        // A finite fov must lie strictly between 0 and 180, so 90 passes and 180 fails. This test
        // runs before writeTransform looks for a context, so the error is reported only when
        // started() finds one.
        if (std::isfinite(fov) && !(fov > 0 && fov < 180)) {
            if (started() != nullptr) {
                outOfRange("the field of view must be between 0 and 180 degrees, not " +
                           ribout::describeNumber(fov));
            }
            return;
        }
        writeTransform("Perspective", {Arg::number("fov", fov)},
                       [&] { return Matrix::perspective(fov); });
    });
}

RtVoid RiCoordinateSystem(RtToken space) {
    guarded("RiCoordinateSystem", [&] {
        Context* context = started();
        if (context == nullptr) return;
        const Arg args[] = {Arg::string("the space", space)};
        // The space is recorded under its name only after the request was written.
        if (writeChecked(*context, "CoordinateSystem", args)) {
            context->nameCoordinateSystem(space);
        }
    });
}

RtVoid RiCoordSysTransform(RtToken space) {
    guarded("RiCoordSysTransform", [&] {
        Context* context = started();
        if (context == nullptr) return;
        const Arg args[] = {Arg::string("the space", space)};
        // Nothing is written here. After the check, the argument goes to coordSysTransform, and
        // what that call writes or changes happens in the context.
        if (checkArgs(args)) context->coordSysTransform(args);
    });
}

RtPoint* RiTransformPoints(RtToken fromspace, RtToken tospace, RtInt n, RtPoint points[]) {
    return guarded("RiTransformPoints", [&]() -> RtPoint* {
        Context* context = started();
        if (context == nullptr) return nullptr;
        const Arg args[] = {Arg::string("fromspace", fromspace), Arg::string("tospace", tospace)};
        if (!checkArgs(args)) return nullptr;
        // The fromspace and tospace strings are checked before the count and the points.
        if (n < 0) {
            outOfRange("a negative number of points (" + std::to_string(n) + ")");
            return nullptr;
        }
        // With n = 0, null points pass both tests and go on to the context.
        if (points == nullptr && n > 0) {
            refuse(RIE_MISSINGDATA, "the points are null");
            return nullptr;
        }
        // The points are transformed in place. On success the caller's own array comes back; on
        // any refusal or failure the result is nullptr.
        return context->transformPoints(fromspace, tospace, n, points) ? points : nullptr;
    });
}

// ---- More attributes --------------------------------------------------------------------------

RtLightHandle RiAreaLightSource(RtToken shadername, ...) {
    va_list ap;
    va_start(ap, shadername);
    RtLightHandle handle = varargsCall("RiAreaLightSource", ap, [&](const ParamInput& pairs) {
        return lightSource("AreaLightSource", shadername, pairs);
    });
    va_end(ap);
    return handle;
}

RtLightHandle RiAreaLightSourceV(RtToken shadername, RtInt n, RtToken tokens[], RtPointer parms[]) {
    return guarded("RiAreaLightSourceV", [&] {
        return lightSource("AreaLightSource", shadername, pairsOf(n, tokens, parms));
    });
}

RtVoid RiTextureCoordinates(RtFloat s1, RtFloat t1, RtFloat s2, RtFloat t2, RtFloat s3, RtFloat t3,
                            RtFloat s4, RtFloat t4) {
    guarded("RiTextureCoordinates", [&] {
        writeRequest(RequestKind::Attribute, "TextureCoordinates",
                     {Arg::number("s1", s1), Arg::number("t1", t1), Arg::number("s2", s2),
                      Arg::number("t2", t2), Arg::number("s3", s3), Arg::number("t3", t3),
                      Arg::number("s4", s4), Arg::number("t4", t4)});
    });
}

// Defines RiName and RiNameV for each shader request in which RI_NULL means none. #Name gives the
// RIB request and, after "Ri", the name passed to guarded. Displacement yields RiDisplacement and
// RiDisplacementV, both writing "Displacement".
#define RIBOUT_SHADER_CALLS(Name)                                                           \
    RtVoid Ri##Name(RtToken name, ...) {                                                    \
        va_list ap;                                                                         \
        va_start(ap, name);                                                                 \
        varargsCall("Ri" #Name, ap, [&](const ParamInput& pairs) {                          \
            optionalShader(RequestKind::Attribute, #Name, name, pairs);                     \
        });                                                                                 \
        va_end(ap);                                                                         \
    }                                                                                       \
    RtVoid Ri##Name##V(RtToken name, RtInt n, RtToken tokens[], RtPointer parms[]) {        \
        guarded("Ri" #Name "V", [&] {                                                       \
            optionalShader(RequestKind::Attribute, #Name, name, pairsOf(n, tokens, parms)); \
        });                                                                                 \
    }

RIBOUT_SHADER_CALLS(Displacement)
RIBOUT_SHADER_CALLS(Atmosphere)
RIBOUT_SHADER_CALLS(Interior)
RIBOUT_SHADER_CALLS(Exterior)
#undef RIBOUT_SHADER_CALLS

RtVoid RiShadingRate(RtFloat size) {
    guarded("RiShadingRate", [&] {
        Context* context = startedFor(RequestKind::Attribute);
        if (context == nullptr) return;
        // A finite rate must be greater than 0: 0.25 passes, and 0 is reported. A NaN or infinity
        // goes on to writeChecked.
        if (std::isfinite(size) && !(size > 0)) {
            outOfRange("the shading rate must be positive, not " + ribout::describeNumber(size));
            return;
        }
        const Arg args[] = {Arg::number("size", size)};
        writeChecked(*context, "ShadingRate", args);
    });
}

RtVoid RiShadingInterpolation(RtToken type) {
    guarded("RiShadingInterpolation", [&] {
        Context* context = startedFor(RequestKind::Attribute);
        if (context == nullptr) return;
        std::string_view name = type != nullptr ? type : "";
        // Only "constant" and "smooth" pass; a null type is shown as the empty name.
        if (name != "constant" && name != "smooth") {
            refuse(RIE_BADTOKEN, "shading interpolation " + ribout::quoted(name) +
                                     " is neither \"constant\" nor \"smooth\"");
            return;
        }
        const Arg args[] = {Arg::string("type", type)};
        writeChecked(*context, "ShadingInterpolation", args);
    });
}

RtVoid RiMatte(RtBoolean onoff) {
    guarded("RiMatte", [&] {
        // Any nonzero RtBoolean is written as 1, and zero as 0.
        writeRequest(RequestKind::Attribute, "Matte", {Arg::integer("onoff", onoff ? 1 : 0)});
    });
}

RtVoid RiBound(RtBound bound) {
    guarded("RiBound", [&] {
        // The bound is six floats read from the RtBound array in its own order.
        writeRequest(RequestKind::Attribute, "Bound", {Arg::floats("the bound", bound, 6, false)});
    });
}

RtVoid RiDetail(RtBound bound) {
    guarded("RiDetail", [&] {
        writeRequest(RequestKind::Attribute, "Detail", {Arg::floats("the bound", bound, 6, false)});
    });
}

RtVoid RiDetailRange(RtFloat minvisible, RtFloat lowertransition, RtFloat uppertransition,
                     RtFloat maxvisible) {
    guarded("RiDetailRange", [&] {
        Context* context = startedFor(RequestKind::Attribute);
        if (context == nullptr) return;
        const Arg args[] = {
            Arg::number("minvisible", minvisible), Arg::number("lowertransition", lowertransition),
            Arg::number("uppertransition", uppertransition), Arg::number("maxvisible", maxvisible)};
        if (!checkArgs(args)) return;
        // Equal neighbours pass. For example, 0, 0, 100, 100 is written, while 0, 50, 10, 100 is
        // refused.
        if (!(minvisible <= lowertransition && lowertransition <= uppertransition &&
              uppertransition <= maxvisible)) {
            outOfRange(
                "the detail range must satisfy minvisible <= lowertransition <= "
                "uppertransition <= maxvisible");
            return;
        }
        writeChecked(*context, "DetailRange", args);
    });
}

RtVoid RiGeometricApproximation(RtToken type, RtFloat value) {
    guarded("RiGeometricApproximation", [&] {
        Context* context = startedFor(RequestKind::Attribute);
        if (context == nullptr) return;
        const Arg args[] = {Arg::string("the type", type), Arg::number("value", value)};
        if (!checkArgs(args)) return;
        // Only a negative value is refused. The type string is checked by checkArgs but not
        // compared with a list of names.
        if (value < 0) {
            outOfRange("the approximation value must not be negative, not " +
                       ribout::describeNumber(value));
            return;
        }
        writeChecked(*context, "GeometricApproximation", args);
    });
}

// ---- Texture maps -----------------------------------------------------------------------------

RtVoid RiMakeTexture(RtString picturename, RtString texturename, RtToken swrap, RtToken twrap,
                     RtFilterFunc filterfunc, RtFloat swidth, RtFloat twidth, ...) {
    va_list ap;
    // twidth is the last fixed parameter, so va_start names it.
    va_start(ap, twidth);
    varargsCall("RiMakeTexture", ap, [&](const ParamInput& pairs) {
        makeTexture(picturename, texturename, swrap, twrap, filterfunc, swidth, twidth, pairs);
    });
    va_end(ap);
}

RtVoid RiMakeTextureV(RtString picturename, RtString texturename, RtToken swrap, RtToken twrap,
                      RtFilterFunc filterfunc, RtFloat swidth, RtFloat twidth, RtInt n,
                      RtToken tokens[], RtPointer parms[]) {
    guarded("RiMakeTextureV", [&] {
        makeTexture(picturename, texturename, swrap, twrap, filterfunc, swidth, twidth,
                    pairsOf(n, tokens, parms));
    });
}

RtVoid RiMakeLatLongEnvironment(RtString picturename, RtString texturename, RtFilterFunc filterfunc,
                                RtFloat swidth, RtFloat twidth, ...) {
    va_list ap;
    va_start(ap, twidth);
    varargsCall("RiMakeLatLongEnvironment", ap, [&](const ParamInput& pairs) {
        makeLatLong(picturename, texturename, filterfunc, swidth, twidth, pairs);
    });
    va_end(ap);
}

RtVoid RiMakeLatLongEnvironmentV(RtString picturename, RtString texturename,
                                 RtFilterFunc filterfunc, RtFloat swidth, RtFloat twidth, RtInt n,
                                 RtToken tokens[], RtPointer parms[]) {
    guarded("RiMakeLatLongEnvironmentV", [&] {
        makeLatLong(picturename, texturename, filterfunc, swidth, twidth,
                    pairsOf(n, tokens, parms));
    });
}

RtVoid RiMakeCubeFaceEnvironment(RtString px, RtString nx, RtString py, RtString ny, RtString pz,
                                 RtString nz, RtString texturename, RtFloat fov,
                                 RtFilterFunc filterfunc, RtFloat swidth, RtFloat twidth, ...) {
    va_list ap;
    va_start(ap, twidth);
    varargsCall("RiMakeCubeFaceEnvironment", ap, [&](const ParamInput& pairs) {
        // The six faces are gathered into an array in parameter order before makeCubeFace reads
        // them by index.
        const RtString faces[] = {px, nx, py, ny, pz, nz};
        makeCubeFace(faces, texturename, fov, filterfunc, swidth, twidth, pairs);
    });
    va_end(ap);
}

RtVoid RiMakeCubeFaceEnvironmentV(RtString px, RtString nx, RtString py, RtString ny, RtString pz,
                                  RtString nz, RtString texturename, RtFloat fov,
                                  RtFilterFunc filterfunc, RtFloat swidth, RtFloat twidth, RtInt n,
                                  RtToken tokens[], RtPointer parms[]) {
    guarded("RiMakeCubeFaceEnvironmentV", [&] {
        const RtString faces[] = {px, nx, py, ny, pz, nz};
        makeCubeFace(faces, texturename, fov, filterfunc, swidth, twidth,
                     pairsOf(n, tokens, parms));
    });
}

RtVoid RiMakeShadow(RtString picturename, RtString texturename, ...) {
    va_list ap;
    va_start(ap, texturename);
    varargsCall("RiMakeShadow", ap,
                [&](const ParamInput& pairs) { makeShadow(picturename, texturename, pairs); });
    va_end(ap);
}

RtVoid RiMakeShadowV(RtString picturename, RtString texturename, RtInt n, RtToken tokens[],
                     RtPointer parms[]) {
    guarded("RiMakeShadowV",
            [&] { makeShadow(picturename, texturename, pairsOf(n, tokens, parms)); });
}

// ---- Archives ---------------------------------------------------------------------------------

RtVoid RiArchiveRecord(RtToken type, RtString format, ...) {
    va_list ap;
    va_start(ap, format);
    guarded("RiArchiveRecord", [&] {
        Context* context = started();
        if (context == nullptr) return;
        std::string_view kind = type != nullptr ? type : "";
        // prefix also records the chosen type: "#" for comment, "##" for structure, "" for
        // verbatim, and null for any other or a null type.
        const char* prefix = nullptr;
        if (kind == "comment") prefix = "#";
        if (kind == "structure") prefix = "##";
        if (kind == "verbatim") prefix = "";
        if (prefix == nullptr) {
            refuse(RIE_BADTOKEN, "record type " + ribout::quoted(kind) +
                                     " is not \"comment\", \"structure\" or \"verbatim\"");
            return;
        }
        if (format == nullptr) {
            refuse(RIE_MISSINGDATA, "the format is null");
            return;
        }
        // The length is measured on a copy, because ap is consumed once read and is still needed
        // for the real expansion below.
        va_list count;
        va_copy(count, ap);
        // vsnprintf with a null buffer and size 0 writes nothing and returns the length the text
        // needs, or a negative value on an encoding error.
        const int length = std::vsnprintf(nullptr, 0, format, count);
        va_end(count);
        if (length < 0) {
            refuse(RIE_BADTOKEN, "the format cannot be expanded");
            return;
        }
        // One extra byte is allowed for the terminator that vsnprintf writes. For "frame %d" with
        // 12 the length is 8, so the buffer is 9 bytes.
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, ap);
        // Drops that terminator, leaving exactly the formatted characters.
        text.pop_back();
        // Only verbatim has an empty prefix, so the first character tells the types apart.
        const bool verbatim = *prefix == '\0';
        // Comment and structure records are each ended with one newline below, so text with its
        // own line break is refused. Verbatim text may contain line breaks.
        if (!verbatim && text.find_first_of("\n\r") != std::string::npos) {
            outOfRange("a comment or structure record must be one line");
            return;
        }
        // The record is written with writeRaw, not as a request. For example, a comment "hello"
        // becomes "#hello" and a newline, while verbatim text gets no prefix and no newline.
        context->writeRaw(prefix);
        context->writeRaw(text);
        if (!verbatim) context->writeRaw("\n");
    });
    va_end(ap);
}

RtVoid RiReadArchive(RtToken name, RtArchiveCallback callback, ...) {
    va_list ap;
    // callback is the last fixed parameter, so va_start names it. The callback value is not passed
    // to readArchive.
    va_start(ap, callback);
    varargsCall("RiReadArchive", ap, [&](const ParamInput& pairs) { readArchive(name, pairs); });
    va_end(ap);
}

RtVoid RiReadArchiveV(RtToken name, RtArchiveCallback /*callback*/, RtInt n, RtToken tokens[],
                      RtPointer parms[]) {
    guarded("RiReadArchiveV", [&] { readArchive(name, pairsOf(n, tokens, parms)); });
}

// ---- Built-in procedurals ---------------------------------------------------------------------

RtVoid RiProcDelayedReadArchive(RtPointer data, RtFloat /*detail*/) {
    guarded("RiProcDelayedReadArchive", [&] {
        // data is read as an array of strings, and its first entry is taken as the archive name.
        // The detail value is ignored.
        const auto* strings = static_cast<const RtString*>(data);
        if (strings == nullptr) {
            if (started() != nullptr) refuse(RIE_MISSINGDATA, "the data is null");
            return;
        }
        // The request is written with an empty parameter list.
        readArchive(strings[0], {});
    });
}

RtVoid RiProcRunProgram(RtPointer /*data*/, RtFloat /*detail*/) {
    guarded("RiProcRunProgram", [] {
        // This always reports RIE_UNIMPLEMENT, and nothing is written.
        ribout::report(RIE_UNIMPLEMENT, RIE_ERROR,
                       "a client library cannot run a procedural's program; pass this function "
                       "to RiProcedural instead");
    });
}

RtVoid RiProcDynamicLoad(RtPointer /*data*/, RtFloat /*detail*/) {
    guarded("RiProcDynamicLoad", [] {
        ribout::report(RIE_UNIMPLEMENT, RIE_ERROR,
                       "a client library cannot load a procedural's object; pass this function "
                       "to RiProcedural instead");
    });
}

// Releases data with std::free, so it must have come from malloc, calloc or realloc. A null
// pointer is a no-op for free.
RtVoid RiProcFree(RtPointer data) { std::free(data); }

}  // extern "C"
