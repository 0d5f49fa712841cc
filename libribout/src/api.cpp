// The extern "C" entry points: check the context and arguments, forward, catch everything.
#include "context.h"
#include "errors.h"
#include "param_list.h"
#include "ri.h"
#include "rib_writer.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

// The standard signatures put a float right before "...", which va_start accepts on every ABI
// we build for; clang warns about it all the same.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

using ribout::Arg;
using ribout::Context;
using ribout::ParamInput;
using ribout::RequestKind;
using ribout::ValueCounts;

namespace {

// Reports without letting an exception out (report builds strings, which may throw).
void reportSafely(RtInt code, RtInt severity, const char* problem) noexcept {
    try {
        ribout::report(code, severity, problem);
    } catch (...) {
    }
}

// Runs body as the named call: refuses calls from handlers, maps exceptions to errors.
template <class Body>
void guarded(const char* call, Body&& body) noexcept {
    if (ribout::inHandler()) {
        ribout::refuseReentrantCall(call);
        return;
    }
    ribout::CallScope scope(call);
    try {
        body();
    } catch (const std::bad_alloc&) {
        reportSafely(RIE_NOMEM, RIE_SEVERE, "out of memory");
    } catch (const std::exception& error) {
        reportSafely(RIE_BUG, RIE_SEVERE, error.what());
    } catch (...) {
        reportSafely(RIE_BUG, RIE_SEVERE, "unexpected internal failure");
    }
}

template <class T, class Body>
T guardedValue(const char* call, Body&& body) noexcept {
    T result{};
    guarded(call, [&] { result = body(); });
    return result;
}

// The open context; reports RIE_NOTSTARTED and returns nullptr if there is none.
Context* started() {
    Context* context = Context::current();
    if (context == nullptr) {
        ribout::report(RIE_NOTSTARTED, RIE_ERROR, "no context is open; RiBegin must come first");
    }
    return context;
}

// The open context if the request's mode rule allows it here.
Context* startedFor(RequestKind kind) {
    Context* context = started();
    return context != nullptr && context->allow(kind) ? context : nullptr;
}

// The (token, value) pairs of a "..." list up to RI_NULL, as the arrays of a V call.
class VarParams {
  public:
    explicit VarParams(va_list args) {
        for (;;) {
            RtToken token = va_arg(args, RtToken);
            if (token == nullptr) break;
            RtPointer value = va_arg(args, RtPointer);
            add(token, value);
        }
    }
    VarParams(const VarParams&) = delete;
    VarParams& operator=(const VarParams&) = delete;

    RtInt n() const { return static_cast<RtInt>(size_); }
    RtToken* tokens() { return size_ <= kInline ? inlineTokens_ : moreTokens_.data(); }
    RtPointer* values() { return size_ <= kInline ? inlineValues_ : moreValues_.data(); }

  private:
    static constexpr std::size_t kInline = 16;

    void add(RtToken token, RtPointer value) {
        if (size_ == kInline) {
            moreTokens_.assign(inlineTokens_, inlineTokens_ + kInline);
            moreValues_.assign(inlineValues_, inlineValues_ + kInline);
        }
        if (size_ < kInline) {
            inlineTokens_[size_] = token;
            inlineValues_[size_] = value;
        } else {
            moreTokens_.push_back(token);
            moreValues_.push_back(value);
        }
        ++size_;
    }

    // Only the first size_ entries are ever read.
    RtToken inlineTokens_[kInline];
    RtPointer inlineValues_[kInline];
    std::vector<RtToken> moreTokens_;
    std::vector<RtPointer> moreValues_;
    std::size_t size_ = 0;
};

ParamInput paramsOf(RtInt n, RtToken tokens[], RtPointer parms[], ValueCounts counts = {}) {
    ParamInput input;
    input.n = n;
    input.tokens = tokens;
    input.parms = parms;
    input.counts = counts;
    return input;
}

// Quadrics take one value per uniform parameter and one per corner for varying and vertex ones.
constexpr ValueCounts kQuadric{1, 4, 4};

void writeRequest(RequestKind kind, std::string_view name, std::initializer_list<Arg> args,
                  const ParamInput& params = {}) {
    if (Context* context = startedFor(kind)) {
        context->write(name, std::span<const Arg>(args.begin(), args.size()), params);
    }
}

// Implementations shared by the "..." and V forms. Each runs inside guarded().

void projection(RtToken name, const ParamInput& params) {
    Context* context = startedFor(RequestKind::Option);
    if (context == nullptr) return;
    if (name == nullptr) {
        ribout::report(RIE_MISSINGDATA, RIE_ERROR,
                       "the null projection has no RIB form; the request is not written");
        return;
    }
    const Arg args[] = {Arg::string("the projection name", name)};
    context->write("Projection", args, params);
}

void display(RtString name, RtToken type, RtToken mode, const ParamInput& params) {
    writeRequest(RequestKind::Option, "Display",
                 {Arg::string("the display name", name), Arg::string("the display type", type),
                  Arg::string("the display mode", mode)},
                 params);
}

void option(RtToken name, const ParamInput& params) {
    if (Context::current() == nullptr) {
        Context::queueOption(name, params);
        return;
    }
    writeRequest(RequestKind::Option, "Option", {Arg::string("the option name", name)}, params);
}

void surface(RtToken name, const ParamInput& params) {
    writeRequest(RequestKind::Attribute, "Surface", {Arg::string("the shader name", name)}, params);
}

RtLightHandle lightSource(RtToken name, const ParamInput& params) {
    Context* context = started();
    return context != nullptr ? context->lightSource(name, params) : nullptr;
}

void attribute(RtToken name, const ParamInput& params) {
    writeRequest(RequestKind::Attribute, "Attribute", {Arg::string("the attribute name", name)},
                 params);
}

void sphere(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, const ParamInput& pl) {
    writeRequest(RequestKind::Primitive, "Sphere",
                 {Arg::number("radius", radius), Arg::number("zmin", zmin),
                  Arg::number("zmax", zmax), Arg::number("thetamax", thetamax)},
                 pl);
}

void cylinder(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, const ParamInput& pl) {
    writeRequest(RequestKind::Primitive, "Cylinder",
                 {Arg::number("radius", radius), Arg::number("zmin", zmin),
                  Arg::number("zmax", zmax), Arg::number("thetamax", thetamax)},
                 pl);
}

void cone(RtFloat height, RtFloat radius, RtFloat thetamax, const ParamInput& pl) {
    writeRequest(RequestKind::Primitive, "Cone",
                 {Arg::number("height", height), Arg::number("radius", radius),
                  Arg::number("thetamax", thetamax)},
                 pl);
}

void disk(RtFloat height, RtFloat radius, RtFloat thetamax, const ParamInput& pl) {
    writeRequest(RequestKind::Primitive, "Disk",
                 {Arg::number("height", height), Arg::number("radius", radius),
                  Arg::number("thetamax", thetamax)},
                 pl);
}

void hyperboloid(RtPoint point1, RtPoint point2, RtFloat thetamax, const ParamInput& pl) {
    writeRequest(RequestKind::Primitive, "Hyperboloid",
                 {Arg::floats("point1", point1, 3, false), Arg::floats("point2", point2, 3, false),
                  Arg::number("thetamax", thetamax)},
                 pl);
}

void paraboloid(RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax, const ParamInput& pl) {
    writeRequest(RequestKind::Primitive, "Paraboloid",
                 {Arg::number("rmax", rmax), Arg::number("zmin", zmin), Arg::number("zmax", zmax),
                  Arg::number("thetamax", thetamax)},
                 pl);
}

void torus(RtFloat majorRadius, RtFloat minorRadius, RtFloat phiMin, RtFloat phiMax,
           RtFloat thetaMax, const ParamInput& pl) {
    writeRequest(RequestKind::Primitive, "Torus",
                 {Arg::number("majorradius", majorRadius), Arg::number("minorradius", minorRadius),
                  Arg::number("phimin", phiMin), Arg::number("phimax", phiMax),
                  Arg::number("thetamax", thetaMax)},
                 pl);
}

void polygon(RtInt nvertices, RtInt n, RtToken tokens[], RtPointer parms[]) {
    Context* context = startedFor(RequestKind::Primitive);
    if (context == nullptr) return;
    if (nvertices < 3) {
        ribout::report(RIE_RANGE, RIE_ERROR,
                       "a polygon needs at least 3 vertices, not " + std::to_string(nvertices) +
                           "; the request is not written");
        return;
    }
    const auto count = static_cast<std::size_t>(nvertices);
    ParamInput params = paramsOf(n, tokens, parms, ValueCounts{1, count, count});
    params.required = "P";
    context->write("Polygon", {}, params);
}

}  // namespace

extern "C" {

// ---- Token constants --------------------------------------------------------------------------

RtToken RI_PERSPECTIVE = "perspective", RI_ORTHOGRAPHIC = "orthographic", RI_FOV = "fov";
RtToken RI_PRIMITIVE = "primitive", RI_UNION = "union", RI_DIFFERENCE = "difference",
        RI_INTERSECTION = "intersection";
RtToken RI_FILE = "file", RI_FRAMEBUFFER = "framebuffer";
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
RtToken RI_INSIDE = "inside", RI_OUTSIDE = "outside", RI_LH = "lh", RI_RH = "rh";
RtToken RI_BILINEAR = "bilinear", RI_BICUBIC = "bicubic", RI_PERIODIC = "periodic",
        RI_NONPERIODIC = "nonperiodic", RI_CLAMP = "clamp", RI_BLACK = "black";
RtToken RI_IGNORE = "ignore", RI_PRINT = "print", RI_ABORT = "abort";
RtToken RI_COMMENT = "comment", RI_STRUCTURE = "structure", RI_VERBATIM = "verbatim",
        RI_IDENTIFIER = "identifier", RI_NAME = "name", RI_SHADINGGROUP = "shadinggroup",
        RI_WIDTH = "width";
RtToken RI_LINEAR = "linear", RI_CUBIC = "cubic", RI_HANDLER = "handler",
        RI_CONSTANTWIDTH = "constantwidth";

RtBasis RiBezierBasis = {{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}};
RtBasis RiBSplineBasis = {{-1.0f / 6, 0.5f, -0.5f, 1.0f / 6},
                          {0.5f, -1, 0.5f, 0},
                          {-0.5f, 0, 0.5f, 0},
                          {1.0f / 6, 2.0f / 3, 1.0f / 6, 0}};
RtBasis RiCatmullRomBasis = {
    {-0.5f, 1.5f, -1.5f, 0.5f}, {1, -2.5f, 2, -0.5f}, {-0.5f, 0, 0.5f, 0}, {0, 1, 0, 0}};
RtBasis RiHermiteBasis = {{2, 1, -2, 1}, {-3, -2, 3, -1}, {0, 1, 0, 0}, {1, 0, 0, 0}};
RtBasis RiPowerBasis = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// ---- Context and blocks -----------------------------------------------------------------------

RtVoid RiBegin(RtToken name) {
    guarded("RiBegin", [&] { Context::begin(name); });
}

RtVoid RiEnd(void) {
    guarded("RiEnd", [&] {
        if (started() != nullptr) Context::end();
    });
}

RtVoid RiFrameBegin(RtInt frame) {
    guarded("RiFrameBegin", [&] {
        if (Context* context = started()) context->frameBegin(frame);
    });
}

RtVoid RiFrameEnd(void) {
    guarded("RiFrameEnd", [&] {
        if (Context* context = started()) context->frameEnd();
    });
}

RtVoid RiWorldBegin(void) {
    guarded("RiWorldBegin", [&] {
        if (Context* context = started()) context->worldBegin();
    });
}

RtVoid RiWorldEnd(void) {
    guarded("RiWorldEnd", [&] {
        if (Context* context = started()) context->worldEnd();
    });
}

RtVoid RiAttributeBegin(void) {
    guarded("RiAttributeBegin", [&] {
        if (Context* context = started()) context->attributeBegin();
    });
}

RtVoid RiAttributeEnd(void) {
    guarded("RiAttributeEnd", [&] {
        if (Context* context = started()) context->attributeEnd();
    });
}

RtVoid RiTransformBegin(void) {
    guarded("RiTransformBegin", [&] {
        if (Context* context = started()) context->transformBegin();
    });
}

RtVoid RiTransformEnd(void) {
    guarded("RiTransformEnd", [&] {
        if (Context* context = started()) context->transformEnd();
    });
}

RtVoid RiSolidBegin(RtToken operation) {
    guarded("RiSolidBegin", [&] {
        if (Context* context = started()) context->solidBegin(operation);
    });
}

RtVoid RiSolidEnd(void) {
    guarded("RiSolidEnd", [&] {
        if (Context* context = started()) context->solidEnd();
    });
}

RtObjectHandle RiObjectBegin(void) {
    return guardedValue<RtObjectHandle>("RiObjectBegin", [&]() -> RtObjectHandle {
        Context* context = started();
        return context != nullptr ? context->objectBegin() : nullptr;
    });
}

RtVoid RiObjectEnd(void) {
    guarded("RiObjectEnd", [&] {
        if (Context* context = started()) context->objectEnd();
    });
}

RtVoid RiObjectInstance(RtObjectHandle handle) {
    guarded("RiObjectInstance", [&] {
        if (Context* context = started()) context->objectInstance(handle);
    });
}

// ---- Options ----------------------------------------------------------------------------------

RtVoid RiFormat(RtInt xresolution, RtInt yresolution, RtFloat pixelaspectratio) {
    guarded("RiFormat", [&] {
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
        if (std::isfinite(frameaspectratio) && !(frameaspectratio > 0)) {
            ribout::report(RIE_RANGE, RIE_ERROR,
                           "the frame aspect ratio must be positive, not " +
                               ribout::describeNumber(frameaspectratio) +
                               "; the request is not written");
            return;
        }
        const Arg args[] = {Arg::number("frameaspectratio", frameaspectratio)};
        context->write("FrameAspectRatio", args);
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
        if (std::isfinite(near) && std::isfinite(far) && !(near >= RI_EPSILON && near < far)) {
            ribout::report(RIE_RANGE, RIE_ERROR,
                           "clipping planes " + ribout::describeNumber(near) + " and " +
                               ribout::describeNumber(far) +
                               " must satisfy RI_EPSILON <= near < far; the request is not "
                               "written");
            return;
        }
        const Arg args[] = {Arg::number("near", near), Arg::number("far", far)};
        context->write("Clipping", args);
    });
}

RtVoid RiProjection(RtToken name, ...) {
    va_list ap;
    va_start(ap, name);
    guarded("RiProjection", [&] {
        VarParams pl(ap);
        projection(name, paramsOf(pl.n(), pl.tokens(), pl.values()));
    });
    va_end(ap);
}

RtVoid RiProjectionV(RtToken name, RtInt n, RtToken tokens[], RtPointer parms[]) {
    guarded("RiProjectionV", [&] { projection(name, paramsOf(n, tokens, parms)); });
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
        const char* name = nullptr;
        if (filterfunc == RiBoxFilter) name = "box";
        if (filterfunc == RiTriangleFilter) name = "triangle";
        if (filterfunc == RiCatmullRomFilter) name = "catmull-rom";
        if (filterfunc == RiGaussianFilter) name = "gaussian";
        if (filterfunc == RiSincFilter) name = "sinc";
        if (name == nullptr) {
            ribout::report(RIE_UNIMPLEMENT, RIE_ERROR,
                           "only the standard filter functions have a RIB name; the request is "
                           "not written");
            return;
        }
        const Arg args[] = {Arg::string("filter", name), Arg::number("xwidth", xwidth),
                            Arg::number("ywidth", ywidth)};
        context->write("PixelFilter", args);
    });
}

RtFloat RiBoxFilter(RtFloat /*x*/, RtFloat /*y*/, RtFloat /*xwidth*/, RtFloat /*ywidth*/) {
    return 1.0f;
}

RtFloat RiTriangleFilter(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth) {
    float fx = 1.0f - std::fabs(x) / (0.5f * xwidth);
    float fy = 1.0f - std::fabs(y) / (0.5f * ywidth);
    return fx > 0 && fy > 0 ? fx * fy : 0.0f;
}

RtFloat RiCatmullRomFilter(RtFloat x, RtFloat y, RtFloat /*xwidth*/, RtFloat /*ywidth*/) {
    float r = std::sqrt(x * x + y * y);
    if (r < 1) return 1.5f * r * r * r - 2.5f * r * r + 1.0f;
    if (r < 2) return -0.5f * r * r * r + 2.5f * r * r - 4.0f * r + 2.0f;
    return 0.0f;
}

RtFloat RiGaussianFilter(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth) {
    float u = 2.0f * x / xwidth;
    float v = 2.0f * y / ywidth;
    return std::exp(-2.0f * (u * u + v * v));
}

RtFloat RiSincFilter(RtFloat x, RtFloat y, RtFloat /*xwidth*/, RtFloat /*ywidth*/) {
    constexpr float kPi = 3.14159265358979f;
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
        context->write("Quantize", args);
    });
}

RtVoid RiDisplay(RtString name, RtToken type, RtToken mode, ...) {
    va_list ap;
    va_start(ap, mode);
    guarded("RiDisplay", [&] {
        VarParams pl(ap);
        display(name, type, mode, paramsOf(pl.n(), pl.tokens(), pl.values()));
    });
    va_end(ap);
}

RtVoid RiDisplayV(RtString name, RtToken type, RtToken mode, RtInt n, RtToken tokens[],
                  RtPointer parms[]) {
    guarded("RiDisplayV", [&] { display(name, type, mode, paramsOf(n, tokens, parms)); });
}

RtVoid RiOption(RtToken name, ...) {
    va_list ap;
    va_start(ap, name);
    guarded("RiOption", [&] {
        VarParams pl(ap);
        option(name, paramsOf(pl.n(), pl.tokens(), pl.values()));
    });
    va_end(ap);
}

RtVoid RiOptionV(RtToken name, RtInt n, RtToken tokens[], RtPointer parms[]) {
    guarded("RiOptionV", [&] { option(name, paramsOf(n, tokens, parms)); });
}

// ---- Transformations --------------------------------------------------------------------------

RtVoid RiIdentity(void) {
    guarded("RiIdentity", [&] { writeRequest(RequestKind::Any, "Identity", {}); });
}

RtVoid RiTransform(RtMatrix transform) {
    guarded("RiTransform", [&] {
        const RtFloat* values = transform != nullptr ? &transform[0][0] : nullptr;
        writeRequest(RequestKind::Any, "Transform", {Arg::floats("the matrix", values, 16, true)});
    });
}

RtVoid RiConcatTransform(RtMatrix transform) {
    guarded("RiConcatTransform", [&] {
        const RtFloat* values = transform != nullptr ? &transform[0][0] : nullptr;
        writeRequest(RequestKind::Any, "ConcatTransform",
                     {Arg::floats("the matrix", values, 16, true)});
    });
}

RtVoid RiTranslate(RtFloat dx, RtFloat dy, RtFloat dz) {
    guarded("RiTranslate", [&] {
        writeRequest(RequestKind::Any, "Translate",
                     {Arg::number("dx", dx), Arg::number("dy", dy), Arg::number("dz", dz)});
    });
}

RtVoid RiRotate(RtFloat angle, RtFloat dx, RtFloat dy, RtFloat dz) {
    guarded("RiRotate", [&] {
        writeRequest(RequestKind::Any, "Rotate",
                     {Arg::number("angle", angle), Arg::number("dx", dx), Arg::number("dy", dy),
                      Arg::number("dz", dz)});
    });
}

RtVoid RiScale(RtFloat sx, RtFloat sy, RtFloat sz) {
    guarded("RiScale", [&] {
        writeRequest(RequestKind::Any, "Scale",
                     {Arg::number("sx", sx), Arg::number("sy", sy), Arg::number("sz", sz)});
    });
}

RtVoid RiSkew(RtFloat angle, RtFloat dx1, RtFloat dy1, RtFloat dz1, RtFloat dx2, RtFloat dy2,
              RtFloat dz2) {
    guarded("RiSkew", [&] {
        writeRequest(RequestKind::Any, "Skew",
                     {Arg::number("angle", angle), Arg::number("dx1", dx1), Arg::number("dy1", dy1),
                      Arg::number("dz1", dz1), Arg::number("dx2", dx2), Arg::number("dy2", dy2),
                      Arg::number("dz2", dz2)});
    });
}

// ---- Attributes -------------------------------------------------------------------------------

RtVoid RiColor(RtColor color) {
    guarded("RiColor", [&] {
        writeRequest(RequestKind::Attribute, "Color", {Arg::floats("the colour", color, 3, false)});
    });
}

RtVoid RiOpacity(RtColor color) {
    guarded("RiOpacity", [&] {
        Context* context = startedFor(RequestKind::Attribute);
        if (context == nullptr) return;
        if (color != nullptr) {
            for (int k = 0; k < 3; ++k) {
                if (color[k] < 0 || color[k] > 1) {
                    ribout::report(RIE_RANGE, RIE_ERROR,
                                   "opacity component " + std::to_string(k) + " is " +
                                       ribout::describeNumber(color[k]) +
                                       ", outside [0, 1]; the request is not written");
                    return;
                }
            }
        }
        const Arg args[] = {Arg::floats("the opacity", color, 3, false)};
        context->write("Opacity", args);
    });
}

RtVoid RiSurface(RtToken shadername, ...) {
    va_list ap;
    va_start(ap, shadername);
    guarded("RiSurface", [&] {
        VarParams pl(ap);
        surface(shadername, paramsOf(pl.n(), pl.tokens(), pl.values()));
    });
    va_end(ap);
}

RtVoid RiSurfaceV(RtToken shadername, RtInt n, RtToken tokens[], RtPointer parms[]) {
    guarded("RiSurfaceV", [&] { surface(shadername, paramsOf(n, tokens, parms)); });
}

RtLightHandle RiLightSource(RtToken shadername, ...) {
    va_list ap;
    va_start(ap, shadername);
    RtLightHandle handle = guardedValue<RtLightHandle>("RiLightSource", [&] {
        VarParams pl(ap);
        return lightSource(shadername, paramsOf(pl.n(), pl.tokens(), pl.values()));
    });
    va_end(ap);
    return handle;
}

RtLightHandle RiLightSourceV(RtToken shadername, RtInt n, RtToken tokens[], RtPointer parms[]) {
    return guardedValue<RtLightHandle>(
        "RiLightSourceV", [&] { return lightSource(shadername, paramsOf(n, tokens, parms)); });
}

RtVoid RiIlluminate(RtLightHandle light, RtBoolean onoff) {
    guarded("RiIlluminate", [&] {
        if (Context* context = started()) context->illuminate(light, onoff);
    });
}

RtVoid RiSides(RtInt sides) {
    guarded("RiSides", [&] {
        Context* context = startedFor(RequestKind::Attribute);
        if (context == nullptr) return;
        if (sides != 1 && sides != 2) {
            ribout::report(RIE_RANGE, RIE_ERROR,
                           "sides must be 1 or 2, not " + std::to_string(sides) +
                               "; the request is not written");
            return;
        }
        const Arg args[] = {Arg::integer("sides", sides)};
        context->write("Sides", args);
    });
}

RtVoid RiOrientation(RtToken orientation) {
    guarded("RiOrientation", [&] {
        Context* context = startedFor(RequestKind::Attribute);
        if (context == nullptr) return;
        std::string_view name = orientation != nullptr ? orientation : "";
        if (name != "outside" && name != "inside" && name != "lh" && name != "rh") {
            ribout::report(RIE_BADTOKEN, RIE_ERROR,
                           "orientation " + ribout::quoted(name) +
                               " is not \"outside\", \"inside\", \"lh\" or \"rh\"; the request "
                               "is not written");
            return;
        }
        const Arg args[] = {Arg::string("orientation", orientation)};
        context->write("Orientation", args);
    });
}

RtVoid RiReverseOrientation(void) {
    guarded("RiReverseOrientation",
            [&] { writeRequest(RequestKind::Attribute, "ReverseOrientation", {}); });
}

RtVoid RiAttribute(RtToken name, ...) {
    va_list ap;
    va_start(ap, name);
    guarded("RiAttribute", [&] {
        VarParams pl(ap);
        attribute(name, paramsOf(pl.n(), pl.tokens(), pl.values()));
    });
    va_end(ap);
}

RtVoid RiAttributeV(RtToken name, RtInt n, RtToken tokens[], RtPointer parms[]) {
    guarded("RiAttributeV", [&] { attribute(name, paramsOf(n, tokens, parms)); });
}

// ---- Geometry ---------------------------------------------------------------------------------

RtVoid RiSphere(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, ...) {
    va_list ap;
    va_start(ap, thetamax);
    guarded("RiSphere", [&] {
        VarParams pl(ap);
        sphere(radius, zmin, zmax, thetamax, paramsOf(pl.n(), pl.tokens(), pl.values(), kQuadric));
    });
    va_end(ap);
}

RtVoid RiSphereV(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                 RtToken tokens[], RtPointer parms[]) {
    guarded("RiSphereV",
            [&] { sphere(radius, zmin, zmax, thetamax, paramsOf(n, tokens, parms, kQuadric)); });
}

RtVoid RiCylinder(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, ...) {
    va_list ap;
    va_start(ap, thetamax);
    guarded("RiCylinder", [&] {
        VarParams pl(ap);
        cylinder(radius, zmin, zmax, thetamax,
                 paramsOf(pl.n(), pl.tokens(), pl.values(), kQuadric));
    });
    va_end(ap);
}

RtVoid RiCylinderV(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                   RtToken tokens[], RtPointer parms[]) {
    guarded("RiCylinderV",
            [&] { cylinder(radius, zmin, zmax, thetamax, paramsOf(n, tokens, parms, kQuadric)); });
}

RtVoid RiCone(RtFloat height, RtFloat radius, RtFloat thetamax, ...) {
    va_list ap;
    va_start(ap, thetamax);
    guarded("RiCone", [&] {
        VarParams pl(ap);
        cone(height, radius, thetamax, paramsOf(pl.n(), pl.tokens(), pl.values(), kQuadric));
    });
    va_end(ap);
}

RtVoid RiConeV(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n, RtToken tokens[],
               RtPointer parms[]) {
    guarded("RiConeV",
            [&] { cone(height, radius, thetamax, paramsOf(n, tokens, parms, kQuadric)); });
}

RtVoid RiDisk(RtFloat height, RtFloat radius, RtFloat thetamax, ...) {
    va_list ap;
    va_start(ap, thetamax);
    guarded("RiDisk", [&] {
        VarParams pl(ap);
        disk(height, radius, thetamax, paramsOf(pl.n(), pl.tokens(), pl.values(), kQuadric));
    });
    va_end(ap);
}

RtVoid RiDiskV(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n, RtToken tokens[],
               RtPointer parms[]) {
    guarded("RiDiskV",
            [&] { disk(height, radius, thetamax, paramsOf(n, tokens, parms, kQuadric)); });
}

RtVoid RiHyperboloid(RtPoint point1, RtPoint point2, RtFloat thetamax, ...) {
    va_list ap;
    va_start(ap, thetamax);
    guarded("RiHyperboloid", [&] {
        VarParams pl(ap);
        hyperboloid(point1, point2, thetamax, paramsOf(pl.n(), pl.tokens(), pl.values(), kQuadric));
    });
    va_end(ap);
}

RtVoid RiHyperboloidV(RtPoint point1, RtPoint point2, RtFloat thetamax, RtInt n, RtToken tokens[],
                      RtPointer parms[]) {
    guarded("RiHyperboloidV",
            [&] { hyperboloid(point1, point2, thetamax, paramsOf(n, tokens, parms, kQuadric)); });
}

RtVoid RiParaboloid(RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax, ...) {
    va_list ap;
    va_start(ap, thetamax);
    guarded("RiParaboloid", [&] {
        VarParams pl(ap);
        paraboloid(rmax, zmin, zmax, thetamax,
                   paramsOf(pl.n(), pl.tokens(), pl.values(), kQuadric));
    });
    va_end(ap);
}

RtVoid RiParaboloidV(RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                     RtToken tokens[], RtPointer parms[]) {
    guarded("RiParaboloidV",
            [&] { paraboloid(rmax, zmin, zmax, thetamax, paramsOf(n, tokens, parms, kQuadric)); });
}

RtVoid RiTorus(RtFloat majorradius, RtFloat minorradius, RtFloat phimin, RtFloat phimax,
               RtFloat thetamax, ...) {
    va_list ap;
    va_start(ap, thetamax);
    guarded("RiTorus", [&] {
        VarParams pl(ap);
        torus(majorradius, minorradius, phimin, phimax, thetamax,
              paramsOf(pl.n(), pl.tokens(), pl.values(), kQuadric));
    });
    va_end(ap);
}

RtVoid RiTorusV(RtFloat majorradius, RtFloat minorradius, RtFloat phimin, RtFloat phimax,
                RtFloat thetamax, RtInt n, RtToken tokens[], RtPointer parms[]) {
    guarded("RiTorusV", [&] {
        torus(majorradius, minorradius, phimin, phimax, thetamax,
              paramsOf(n, tokens, parms, kQuadric));
    });
}

RtVoid RiPolygon(RtInt nvertices, ...) {
    va_list ap;
    va_start(ap, nvertices);
    guarded("RiPolygon", [&] {
        VarParams pl(ap);
        polygon(nvertices, pl.n(), pl.tokens(), pl.values());
    });
    va_end(ap);
}

RtVoid RiPolygonV(RtInt nvertices, RtInt n, RtToken tokens[], RtPointer parms[]) {
    guarded("RiPolygonV", [&] { polygon(nvertices, n, tokens, parms); });
}

// ---- Declarations -----------------------------------------------------------------------------

RtToken RiDeclare(RtString name, RtString declaration) {
    return guardedValue<RtToken>("RiDeclare", [&]() -> RtToken {
        Context* context = started();
        return context != nullptr ? context->declare(name, declaration) : RI_NULL;
    });
}

}  // extern "C"
