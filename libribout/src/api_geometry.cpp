// The extern "C" entry points of the geometric primitives beyond the quadrics and Polygon: mesh
// checks, value counts from the primitive's own arguments, then the request.
#include "call_support.h"
#include "context.h"
#include "errors.h"
#include "param_list.h"
#include "ri.h"
#include "rib_writer.h"
#include "value_counts.h"

#include <cstdarg>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

// As in api.cpp: a float right before "..." is fine on every ABI we build for.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

using ribout::Arg;
using ribout::BasisSteps;
using ribout::BlockKind;
using ribout::Context;
using ribout::CountResult;
using ribout::guarded;
using ribout::pairsOf;
using ribout::Param;
using ribout::ParamInput;
using ribout::RequestKind;
using ribout::startedFor;
using ribout::sumOf;
using ribout::ValueCounts;
using ribout::varargsCall;

namespace {

// Which position tokens a primitive accepts; one of them is required.
enum class Position { None, P, PorPw, PorPwOrPz };

// Each geometric primitive call is turned into one RIB request, or into none plus an error report.
// Both the varargs and the V form of each entry point feed the same internal function, which gets
// the current context from startedFor, derives value counts from the primitive's own arguments,
// and sizes each array argument from those same arguments. writePrimitive then checks the
// parameter list against the counts, requires a position token and writes the request. Basis
// stores step sizes in the context, and the PatchMesh and Curves counts read them, so these depend
// on the most recent accepted Basis.
std::size_t size(RtInt n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// Reports a fault of the primitive's arguments; true if there is none.
bool accepted(const CountResult& result) {
    // The fault keeps its own error code and only the severity is fixed to RIE_ERROR; every caller
    // returns at once on false, so an argument fault never produces partial output.
    if (result.ok()) return true;
    ribout::report(result.fault->code, RIE_ERROR,
                   result.fault->problem + "; the request is not written");
    return false;
}

// Linear scan with exact name equality; an empty list yields false, and duplicates stop at the
// first match.
bool has(std::span<const Param> params, std::string_view name) {
    for (const Param& param : params) {
        if (param.name == name) return true;
    }
    return false;
}

// None accepts any list, even an empty one, for Blobby and Geometry; every other case reports
// RIE_MISSINGDATA naming exactly the tokens it accepts.
bool hasPosition(std::span<const Param> params, Position position) {
    switch (position) {
        case Position::None:
            return true;
        case Position::P:
            if (has(params, "P")) return true;
            ribout::report(RIE_MISSINGDATA, RIE_ERROR,
                           "the parameter \"P\" is required; the request is not written");
            return false;
        case Position::PorPw:
            if (has(params, "P") || has(params, "Pw")) return true;
            ribout::report(RIE_MISSINGDATA, RIE_ERROR,
                           "the parameter \"P\" or \"Pw\" is required; the request is not written");
            return false;
        case Position::PorPwOrPz:
            if (has(params, "P") || has(params, "Pw") || has(params, "Pz")) return true;
            ribout::report(RIE_MISSINGDATA, RIE_ERROR,
                           "the parameter \"P\", \"Pw\" or \"Pz\" is required; the request is not "
                           "written");
            return false;
    }
    // Reachable only with a value outside the four enumerators, which is then accepted as None is.
    return true;
}

// Writes the primitive if its arguments and its parameter list, typed by counts, pass.
// periodic: a wrapping patch mesh, which cannot be a height field.
void writePrimitive(Context& context, std::string_view name, std::span<const Arg> args,
                    ParamInput pairs, const ValueCounts& counts, Position position,
                    bool periodic = false) {
    // pairs is taken by value, so setting counts and clearing required changes only this copy, not
    // the caller's ParamInput.
    pairs.counts = counts;
    // Checked here rather than by buildParams, which knows one required token only.
    pairs.required = nullptr;
    // Order matters: a faulty parameter list is reported first, then a missing position token,
    // then a wrapping height field; only the first failure is reported.
    auto params = ribout::checkedParams(context.dictionary(), args, pairs);
    if (!params || !hasPosition(*params, position)) return;
    // For example, a PatchMesh with uwrap "periodic" and a "Pz" list passes the position check but
    // is refused here with RIE_CONSISTENCY.
    if (periodic && has(*params, "Pz")) {
        ribout::report(RIE_CONSISTENCY, RIE_ERROR,
                       "a height field (\"Pz\") cannot wrap; the request is not written");
        return;
    }
    // The request is written with the checked parameters, not the raw token and pointer pairs.
    context.write(name, args, *params);
}

void generalPolygon(RtInt nloops, RtInt nvertices[], const ParamInput& pairs) {
    Context* context = startedFor(RequestKind::Primitive);
    if (context == nullptr) return;
    // The counts check runs before any array length below is computed from nvertices, so the Arg
    // sizes rest on arrays it has accepted.
    const CountResult result = ribout::generalPolygonCounts(nloops, nvertices);
    if (!accepted(result)) return;
    // nvertices holds one vertex count per loop; with nloops 2 the Arg covers two ints, e.g. {4,
    // 3}.
    const Arg args[] = {Arg::ints("nvertices", nvertices, size(nloops))};
    writePrimitive(*context, "GeneralPolygon", args, pairs, result.counts, Position::P);
}

void pointsPolygons(RtInt npolys, RtInt nvertices[], RtInt vertices[], const ParamInput& pairs) {
    Context* context = startedFor(RequestKind::Primitive);
    if (context == nullptr) return;
    const CountResult result = ribout::pointsPolygonsCounts(npolys, nvertices, vertices);
    if (!accepted(result)) return;
    const Arg args[] = {Arg::ints("nvertices", nvertices, size(npolys)),
                        Arg::ints("vertices", vertices, sumOf(npolys, nvertices))};
    writePrimitive(*context, "PointsPolygons", args, pairs, result.counts, Position::P);
}

void pointsGeneralPolygons(RtInt npolys, RtInt nloops[], RtInt nvertices[], RtInt vertices[],
                           const ParamInput& pairs) {
    Context* context = startedFor(RequestKind::Primitive);
    if (context == nullptr) return;
    const CountResult result =
        ribout::pointsGeneralPolygonsCounts(npolys, nloops, nvertices, vertices);
    if (!accepted(result)) return;
    // Total loops over all polygons: npolys 2 with nloops {1, 2} gives 3, which is also the length
    // of nvertices.
    const std::size_t loops = sumOf(npolys, nloops);
    const Arg args[] = {
        Arg::ints("nloops", nloops, size(npolys)), Arg::ints("nvertices", nvertices, loops),
        Arg::ints("vertices", vertices, sumOf(static_cast<RtInt>(loops), nvertices))};
    writePrimitive(*context, "PointsGeneralPolygons", args, pairs, result.counts, Position::P);
}

// A basis as RIB gives it: the name of a standard one, else its 16 numbers.
Arg basisArg(const char* label, RtBasis basis) {
    const char* name = nullptr;
    if (basis == RiBezierBasis) name = "bezier";
    if (basis == RiBSplineBasis) name = "b-spline";
    if (basis == RiCatmullRomBasis) name = "catmull-rom";
    if (basis == RiHermiteBasis) name = "hermite";
    if (basis == RiPowerBasis) name = "power";
    if (name != nullptr) return Arg::string(label, name);
    // The 4x4 matrix is passed row after row as 16 contiguous floats; a null basis becomes a float
    // Arg with a null pointer, which then reaches checkArgs.
    return Arg::floats(label, basis != nullptr ? &basis[0][0] : nullptr, 16, true);
}

void basis(RtBasis ubasis, RtInt ustep, RtBasis vbasis, RtInt vstep) {
    Context* context = startedFor(RequestKind::Attribute);
    if (context == nullptr) return;
    // The steps are checked before any Arg is built; for example ustep 0 and vstep 3 reports "not
    // 0 and 3".
    if (ustep < 1 || vstep < 1) {
        ribout::report(RIE_RANGE, RIE_ERROR,
                       "basis steps must be at least 1, not " + std::to_string(ustep) + " and " +
                           std::to_string(vstep) + "; the request is not written");
        return;
    }
    const Arg args[] = {basisArg("the u basis", ubasis), Arg::integer("ustep", ustep),
                        basisArg("the v basis", vbasis), Arg::integer("vstep", vstep)};
    // The steps are stored only after a successful write, so a refused Basis leaves the earlier
    // steps in force for later PatchMesh and Curves counts.
    if (!ribout::checkArgs(args)) return;
    context->write("Basis", args);
    context->setBasisSteps(BasisSteps{ustep, vstep});
}

void patch(RtToken type, const ParamInput& pairs) {
    Context* context = startedFor(RequestKind::Primitive);
    if (context == nullptr) return;
    // The Patch counts depend on the type token alone.
    const CountResult result = ribout::patchCounts(type);
    if (!accepted(result)) return;
    const Arg args[] = {Arg::string("the patch type", type)};
    // Unlike NuPatch, a single patch may be a height field, so "Pz" is also accepted.
    writePrimitive(*context, "Patch", args, pairs, result.counts, Position::PorPwOrPz);
}

void patchMesh(RtToken type, RtInt nu, RtToken uwrap, RtInt nv, RtToken vwrap,
               const ParamInput& pairs) {
    Context* context = startedFor(RequestKind::Primitive);
    if (context == nullptr) return;
    // The counts depend on the stored basis steps, so the same nu and nv can need different value
    // counts after another Basis.
    const CountResult result =
        ribout::patchMeshCounts(type, nu, uwrap, nv, vwrap, context->basisSteps());
    if (!accepted(result)) return;
    const Arg args[] = {Arg::string("the patch type", type), Arg::integer("nu", nu),
                        Arg::string("uwrap", uwrap), Arg::integer("nv", nv),
                        Arg::string("vwrap", vwrap)};
    // Either direction wrapping makes the mesh periodic; only the exact token "periodic" counts.
    const bool periodic =
        std::string_view(uwrap) == "periodic" || std::string_view(vwrap) == "periodic";
    writePrimitive(*context, "PatchMesh", args, pairs, result.counts, Position::PorPwOrPz,
                   periodic);
}

void nuPatch(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax, RtInt nv,
             RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax, const ParamInput& pairs) {
    Context* context = startedFor(RequestKind::Primitive);
    if (context == nullptr) return;
    const CountResult result = ribout::nuPatchCounts(nu, uorder, uknot, nv, vorder, vknot);
    if (!accepted(result)) return;
    const Arg args[] = {Arg::integer("nu", nu),
                        Arg::integer("uorder", uorder),
                        Arg::floats("uknot", uknot, size(nu + uorder), true),
                        Arg::number("umin", umin),
                        Arg::number("umax", umax),
                        Arg::integer("nv", nv),
                        Arg::integer("vorder", vorder),
                        Arg::floats("vknot", vknot, size(nv + vorder), true),
                        Arg::number("vmin", vmin),
                        Arg::number("vmax", vmax)};
    // NuPatch takes "P" or "Pw" but no height field.
    writePrimitive(*context, "NuPatch", args, pairs, result.counts, Position::PorPw);
}

void trimCurve(RtInt nloops, RtInt ncurves[], RtInt order[], RtFloat knot[], RtFloat min[],
               RtFloat max[], RtInt n[], RtFloat u[], RtFloat v[], RtFloat w[]) {
    // TrimCurve is an attribute and has no parameter list, so it skips writePrimitive and checks
    // its arguments itself.
    Context* context = startedFor(RequestKind::Attribute);
    if (context == nullptr) return;
    // The integer arrays are checked before their sums size the float arrays below.
    if (auto fault = ribout::trimCurveFault(nloops, ncurves, order, knot, n)) {
        ribout::report(fault->code, RIE_ERROR, fault->problem + "; the request is not written");
        return;
    }
    // Example: nloops 1, ncurves {2}, order {3, 3} and n {4, 5} give curves 2 and points 9.
    const std::size_t curves = sumOf(nloops, ncurves);
    const auto curveCount = static_cast<RtInt>(curves);
    const std::size_t points = sumOf(curveCount, n);
    const Arg args[] = {Arg::ints("ncurves", ncurves, size(nloops)),
                        Arg::ints("order", order, curves),
                        Arg::floats("knot", knot, sumOf(curveCount, order) + points, true),
                        Arg::floats("min", min, curves, true),
                        Arg::floats("max", max, curves, true),
                        Arg::ints("n", n, curves),
                        Arg::floats("u", u, points, true),
                        Arg::floats("v", v, points, true),
                        Arg::floats("w", w, points, true)};
    // Nothing is written unless every array argument passes checkArgs.
    if (ribout::checkArgs(args)) context->write("TrimCurve", args);
}

void subdivisionMesh(RtToken scheme, RtInt nfaces, RtInt nvertices[], RtInt vertices[], RtInt ntags,
                     RtToken tags[], RtInt nargs[], RtInt intargs[], RtFloat floatargs[],
                     const ParamInput& pairs) {
    Context* context = startedFor(RequestKind::Primitive);
    if (context == nullptr) return;
    const CountResult result = ribout::subdivisionMeshCounts(scheme, nfaces, nvertices, vertices,
                                                             ntags, tags, nargs, intargs);
    if (!accepted(result)) return;
    std::size_t ints = 0;
    std::size_t floats = 0;
    // nargs holds two counts per tag, integers then floats: ntags 2 with nargs {2, 0, 0, 1} gives
    // ints 2 and floats 1.
    for (RtInt k = 0; k < ntags; ++k) {
        ints += size(nargs[2 * k]);
        floats += size(nargs[2 * k + 1]);
    }
    const Arg args[] = {Arg::string("the scheme", scheme),
                        Arg::ints("nvertices", nvertices, size(nfaces)),
                        Arg::ints("vertices", vertices, sumOf(nfaces, nvertices)),
                        Arg::strings("tags", tags, size(ntags)),
                        Arg::ints("nargs", nargs, 2 * size(ntags)),
                        Arg::ints("intargs", intargs, ints),
                        Arg::floats("floatargs", floatargs, floats, true)};
    writePrimitive(*context, "SubdivisionMesh", args, pairs, result.counts, Position::P);
}

void points(RtInt npoints, const ParamInput& pairs) {
    Context* context = startedFor(RequestKind::Primitive);
    if (context == nullptr) return;
    const CountResult result = ribout::pointsCounts(npoints);
    if (!accepted(result)) return;
    // Points has no arguments besides its parameter list, hence the empty Arg span.
    writePrimitive(*context, "Points", {}, pairs, result.counts, Position::P);
}

void curves(RtToken type, RtInt ncurves, RtInt nvertices[], RtToken wrap, const ParamInput& pairs) {
    Context* context = startedFor(RequestKind::Primitive);
    if (context == nullptr) return;
    // As with PatchMesh, the counts read the current basis steps.
    const CountResult result =
        ribout::curvesCounts(type, ncurves, nvertices, wrap, context->basisSteps());
    if (!accepted(result)) return;
    const Arg args[] = {Arg::string("the curve type", type),
                        Arg::ints("nvertices", nvertices, size(ncurves)),
                        Arg::string("wrap", wrap)};
    writePrimitive(*context, "Curves", args, pairs, result.counts, Position::PorPw);
}

void blobby(RtInt nleaf, RtInt ncode, RtInt code[], RtInt nflt, RtFloat flt[], RtInt nstr,
            RtString str[], const ParamInput& pairs) {
    Context* context = startedFor(RequestKind::Primitive);
    if (context == nullptr) return;
    const CountResult result = ribout::blobbyCounts(nleaf, ncode, code, nflt, nstr);
    if (!accepted(result)) return;
    const Arg args[] = {Arg::integer("nleaf", nleaf), Arg::ints("code", code, size(ncode)),
                        Arg::floats("flt", flt, size(nflt), true),
                        Arg::strings("str", str, size(nstr))};
    // Blobby needs no position token, so a list without "P" is still written.
    writePrimitive(*context, "Blobby", args, pairs, result.counts, Position::None);
}

// The RIB name of a built-in procedural and the number of strings its data holds.
struct BuiltIn {
    // Matched by address against the subdivide function passed to RiProcedural.
    RtProcSubdivFunc function;
    const char* name;
    // The number of C strings read through the procedural's data pointer when it is written.
    std::size_t strings;
};

// DelayedReadArchive reads one string from the data and the other two read two.
const BuiltIn kBuiltIns[] = {
    {RiProcDelayedReadArchive, "DelayedReadArchive", 1},
    {RiProcRunProgram, "RunProgram", 2},
    {RiProcDynamicLoad, "DynamicLoad", 2},
};

void procedural(RtPointer data, RtBound bound, RtProcSubdivFunc subdivide) {
    Context* context = startedFor(RequestKind::Primitive);
    if (context == nullptr) return;
    // A null function is refused before the table search, so a null pointer is never matched
    // against the table or called.
    if (subdivide == nullptr) {
        ribout::report(RIE_MISSINGDATA, RIE_ERROR,
                       "the subdivide function is null; the request is not written");
        return;
    }
    // The first entry whose function pointer equals subdivide decides the RIB form; the loop
    // returns after it.
    for (const BuiltIn& builtIn : kBuiltIns) {
        if (subdivide != builtIn.function) continue;
        // A null data pointer is refused only for these functions; any other function receives
        // data as it is.
        if (data == nullptr) {
            ribout::report(RIE_MISSINGDATA, RIE_ERROR,
                           "the procedural's data is null; the request is not written");
            return;
        }
        const Arg args[] = {Arg::string("the procedural name", builtIn.name),
                            Arg::strings("the procedural's data",
                                         static_cast<const char* const*>(data), builtIn.strings),
                            Arg::floats("the bound", bound, 6, true)};
        if (ribout::checkArgs(args)) context->write("Procedural", args);
        return;
    }
    // Any other function has no RIB form: its requests are the procedural, expanded fully now,
    // with its attributes kept to itself.
    const Arg args[] = {Arg::floats("the bound", bound, 6, true)};
    // The bound is checked before the block opens, so a refused bound leaves no attribute block
    // open.
    if (!ribout::checkArgs(args)) return;
    // Requests that subdivide makes inside this block are written between the begin and the end,
    // so attributes it sets do not leak past it.
    context->attributeBegin();
    // RI_INFINITY as the detail asks the function to expand fully at once.
    subdivide(data, static_cast<RtFloat>(RI_INFINITY));
    // The block is closed only if this context is still current after the call; otherwise it is
    // left as the function left it.
    if (Context::current() == context) context->endBlock(BlockKind::Attribute);
}

void geometry(RtToken type, const ParamInput& pairs) {
    Context* context = startedFor(RequestKind::Primitive);
    if (context == nullptr) return;
    const Arg args[] = {Arg::string("the geometry type", type)};
    // Geometry has no count check of its own arguments; its counts come from geometryCounts with
    // no input, and any type token is passed on.
    writePrimitive(*context, "Geometry", args, pairs, ribout::geometryCounts(), Position::None);
}

}  // namespace

extern "C" {

RtVoid RiGeneralPolygon(RtInt nloops, RtInt nvertices[], ...) {
    va_list ap;
    // va_start names the last fixed parameter; the va_list is read only inside varargsCall, so
    // va_end must follow it.
    va_start(ap, nvertices);
    varargsCall("RiGeneralPolygon", ap,
                [&](const ParamInput& pairs) { generalPolygon(nloops, nvertices, pairs); });
    va_end(ap);
}

RtVoid RiGeneralPolygonV(RtInt nloops, RtInt nvertices[], RtInt n, RtToken tokens[],
                         RtPointer parms[]) {
    // The V form builds its pairs from the n parallel arrays with pairsOf and runs inside guarded
    // under the request's name.
    guarded("RiGeneralPolygonV",
            [&] { generalPolygon(nloops, nvertices, pairsOf(n, tokens, parms)); });
}

RtVoid RiPointsPolygons(RtInt npolys, RtInt nvertices[], RtInt vertices[], ...) {
    va_list ap;
    va_start(ap, vertices);
    varargsCall("RiPointsPolygons", ap, [&](const ParamInput& pairs) {
        pointsPolygons(npolys, nvertices, vertices, pairs);
    });
    va_end(ap);
}

RtVoid RiPointsPolygonsV(RtInt npolys, RtInt nvertices[], RtInt vertices[], RtInt n,
                         RtToken tokens[], RtPointer parms[]) {
    guarded("RiPointsPolygonsV",
            [&] { pointsPolygons(npolys, nvertices, vertices, pairsOf(n, tokens, parms)); });
}

RtVoid RiPointsGeneralPolygons(RtInt npolys, RtInt nloops[], RtInt nvertices[], RtInt vertices[],
                               ...) {
    va_list ap;
    // As in every varargs entry point, the pairs begin right after the last fixed argument, here
    // vertices.
    va_start(ap, vertices);
    varargsCall("RiPointsGeneralPolygons", ap, [&](const ParamInput& pairs) {
        pointsGeneralPolygons(npolys, nloops, nvertices, vertices, pairs);
    });
    va_end(ap);
}

RtVoid RiPointsGeneralPolygonsV(RtInt npolys, RtInt nloops[], RtInt nvertices[], RtInt vertices[],
                                RtInt n, RtToken tokens[], RtPointer parms[]) {
    guarded("RiPointsGeneralPolygonsV", [&] {
        pointsGeneralPolygons(npolys, nloops, nvertices, vertices, pairsOf(n, tokens, parms));
    });
}

RtVoid RiBasis(RtBasis ubasis, RtInt ustep, RtBasis vbasis, RtInt vstep) {
    // Basis has no parameter list, so only the guarded form exists.
    guarded("RiBasis", [&] { basis(ubasis, ustep, vbasis, vstep); });
}

RtVoid RiPatch(RtToken type, ...) {
    va_list ap;
    va_start(ap, type);
    varargsCall("RiPatch", ap, [&](const ParamInput& pairs) { patch(type, pairs); });
    va_end(ap);
}

RtVoid RiPatchV(RtToken type, RtInt n, RtToken tokens[], RtPointer parms[]) {
    guarded("RiPatchV", [&] { patch(type, pairsOf(n, tokens, parms)); });
}

RtVoid RiPatchMesh(RtToken type, RtInt nu, RtToken uwrap, RtInt nv, RtToken vwrap, ...) {
    va_list ap;
    // va_start starts after vwrap, the last fixed argument of the mesh.
    va_start(ap, vwrap);
    varargsCall("RiPatchMesh", ap,
                [&](const ParamInput& pairs) { patchMesh(type, nu, uwrap, nv, vwrap, pairs); });
    va_end(ap);
}

RtVoid RiPatchMeshV(RtToken type, RtInt nu, RtToken uwrap, RtInt nv, RtToken vwrap, RtInt n,
                    RtToken tokens[], RtPointer parms[]) {
    guarded("RiPatchMeshV",
            [&] { patchMesh(type, nu, uwrap, nv, vwrap, pairsOf(n, tokens, parms)); });
}

RtVoid RiNuPatch(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax, RtInt nv,
                 RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax, ...) {
    va_list ap;
    va_start(ap, vmax);
    varargsCall("RiNuPatch", ap, [&](const ParamInput& pairs) {
        nuPatch(nu, uorder, uknot, umin, umax, nv, vorder, vknot, vmin, vmax, pairs);
    });
    va_end(ap);
}

RtVoid RiNuPatchV(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax, RtInt nv,
                  RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax, RtInt n,
                  RtToken tokens[], RtPointer parms[]) {
    guarded("RiNuPatchV", [&] {
        nuPatch(nu, uorder, uknot, umin, umax, nv, vorder, vknot, vmin, vmax,
                pairsOf(n, tokens, parms));
    });
}

RtVoid RiTrimCurve(RtInt nloops, RtInt ncurves[], RtInt order[], RtFloat knot[], RtFloat min[],
                   RtFloat max[], RtInt n[], RtFloat u[], RtFloat v[], RtFloat w[]) {
    // TrimCurve also has no parameter list and only a guarded form.
    guarded("RiTrimCurve", [&] { trimCurve(nloops, ncurves, order, knot, min, max, n, u, v, w); });
}

RtVoid RiSubdivisionMesh(RtToken scheme, RtInt nfaces, RtInt nvertices[], RtInt vertices[],
                         RtInt ntags, RtToken tags[], RtInt nargs[], RtInt intargs[],
                         RtFloat floatargs[], ...) {
    va_list ap;
    // The pairs follow floatargs, the last of the mesh's fixed arguments.
    va_start(ap, floatargs);
    varargsCall("RiSubdivisionMesh", ap, [&](const ParamInput& pairs) {
        subdivisionMesh(scheme, nfaces, nvertices, vertices, ntags, tags, nargs, intargs, floatargs,
                        pairs);
    });
    va_end(ap);
}

RtVoid RiSubdivisionMeshV(RtToken scheme, RtInt nfaces, RtInt nvertices[], RtInt vertices[],
                          RtInt ntags, RtToken tags[], RtInt nargs[], RtInt intargs[],
                          RtFloat floatargs[], RtInt n, RtToken tokens[], RtPointer parms[]) {
    guarded("RiSubdivisionMeshV", [&] {
        subdivisionMesh(scheme, nfaces, nvertices, vertices, ntags, tags, nargs, intargs, floatargs,
                        pairsOf(n, tokens, parms));
    });
}

RtVoid RiPoints(RtInt npoints, ...) {
    va_list ap;
    va_start(ap, npoints);
    // Points takes only a count before its pairs.
    varargsCall("RiPoints", ap, [&](const ParamInput& pairs) { points(npoints, pairs); });
    va_end(ap);
}

RtVoid RiPointsV(RtInt npoints, RtInt n, RtToken tokens[], RtPointer parms[]) {
    guarded("RiPointsV", [&] { points(npoints, pairsOf(n, tokens, parms)); });
}

RtVoid RiCurves(RtToken type, RtInt ncurves, RtInt nvertices[], RtToken wrap, ...) {
    va_list ap;
    va_start(ap, wrap);
    // va_start starts after wrap, the last fixed argument.
    varargsCall("RiCurves", ap,
                [&](const ParamInput& pairs) { curves(type, ncurves, nvertices, wrap, pairs); });
    va_end(ap);
}

RtVoid RiCurvesV(RtToken type, RtInt ncurves, RtInt nvertices[], RtToken wrap, RtInt n,
                 RtToken tokens[], RtPointer parms[]) {
    guarded("RiCurvesV",
            [&] { curves(type, ncurves, nvertices, wrap, pairsOf(n, tokens, parms)); });
}

RtVoid RiBlobby(RtInt nleaf, RtInt ncode, RtInt code[], RtInt nflt, RtFloat flt[], RtInt nstr,
                RtString str[], ...) {
    va_list ap;
    // The pairs follow str, the last fixed argument of the blob.
    va_start(ap, str);
    varargsCall("RiBlobby", ap, [&](const ParamInput& pairs) {
        blobby(nleaf, ncode, code, nflt, flt, nstr, str, pairs);
    });
    va_end(ap);
}

RtVoid RiBlobbyV(RtInt nleaf, RtInt ncode, RtInt code[], RtInt nflt, RtFloat flt[], RtInt nstr,
                 RtString str[], RtInt n, RtToken tokens[], RtPointer parms[]) {
    guarded("RiBlobbyV",
            [&] { blobby(nleaf, ncode, code, nflt, flt, nstr, str, pairsOf(n, tokens, parms)); });
}

RtVoid RiProcedural(RtPointer data, RtBound bound, RtProcSubdivFunc subdividefunc,
                    RtProcFreeFunc freefunc) {
    // freefunc is not passed into procedural, so the built-in write and the full expansion both
    // read data before it is freed below.
    guarded("RiProcedural", [&] { procedural(data, bound, subdividefunc); });
    // The request is complete (or refused): the data is no longer needed either way.
    if (freefunc != nullptr) freefunc(data);
}


RtVoid RiGeometry(RtToken type, ...) {
    va_list ap;
    va_start(ap, type);
    // Any type token reaches geometry unchecked; only the parameter list is checked.
    varargsCall("RiGeometry", ap, [&](const ParamInput& pairs) { geometry(type, pairs); });
    va_end(ap);
}

RtVoid RiGeometryV(RtToken type, RtInt n, RtToken tokens[], RtPointer parms[]) {
    guarded("RiGeometryV", [&] { geometry(type, pairsOf(n, tokens, parms)); });
}

}  // extern "C"
