/*
 * Checks the arguments of geometry requests and works out how many values each storage class of
 * their parameters needs: uniform, varying, vertex and facevarying. Each public counter returns a
 * CountResult holding either a MeshFault with an RIE code and a message, or the counts, built
 * through the faulted and counted helpers. The helpers in the unnamed namespace return an optional
 * MeshFault and are called in a fixed order, so the first failing check is the one reported and
 * later checks can rely on earlier ones, such as an array being non-null once its count has been
 * checked. trimCurveFault only validates, while polygonCounts and geometryCounts only count.
 */
#include "value_counts.h"

#include <algorithm>
#include <cstddef>
#include <set>
#include <string_view>
#include <utility>

namespace ribout {
namespace {

// Two overloads, so both std::size_t indices and RtInt argument values format without an ambiguous
// call.
std::string str(std::size_t n) { return std::to_string(n); }
std::string str(RtInt n) { return std::to_string(n); }

// A result carrying only the fault; its counts are left as the default.
CountResult faulted(RtInt code, std::string problem) {
    CountResult result;
    result.fault = MeshFault{code, std::move(problem)};
    return result;
}

CountResult faulted(MeshFault fault) {
    CountResult result;
    result.fault = std::move(fault);
    return result;
}

// Callers with no per-corner values leave facevarying at 0.
CountResult counted(std::size_t uniform, std::size_t varying, std::size_t vertex,
                    std::size_t facevarying = 0) {
    CountResult result;
    result.counts = ValueCounts{uniform, varying, vertex, facevarying};
    return result;
}

// A null token reads as empty text, so it fails the name comparisons and reaches the callers'
// bad-token messages instead of being read.
std::string_view nameOf(RtToken token) { return token != nullptr ? token : ""; }

// A count argument that must be at least minimum, with the array it sizes.
std::optional<MeshFault> sizeFault(const char* label, RtInt n, RtInt minimum, const void* array,
                                   const char* arrayLabel) {
    // The minimum is checked first; the array must be non-null only when n is positive. With
    // minimum 0, a count of 0 with a null array passes, as nloops and ntags rely on.
    if (n < minimum) {
        return MeshFault{RIE_RANGE, std::string(label) + " is " + str(n) +
                                        "; it must be at least " + str(minimum)};
    }
    if (n > 0 && array == nullptr)
        return MeshFault{RIE_MISSINGDATA, std::string(arrayLabel) + " is null"};
    return std::nullopt;
}

// The loops of polygons: each needs 3 vertices.
std::optional<MeshFault> loopFault(std::size_t loops, const RtInt nvertices[]) {
    // Reads loops entries, so the caller must already have checked nvertices for null. The first
    // loop under 3 vertices is reported.
    for (std::size_t i = 0; i < loops; ++i) {
        if (nvertices[i] < 3) {
            return MeshFault{RIE_CONSISTENCY, "loop " + str(i) + " has " + str(nvertices[i]) +
                                                  " vertices; a loop needs at least 3"};
        }
    }
    return std::nullopt;
}

// Indices into the vertex arrays: none negative; the arrays hold max + 1 items.
std::optional<MeshFault> indexFault(std::size_t count, const RtInt vertices[], std::size_t& items) {
    // Each index must be 0 or more, and items becomes the highest index plus 1. For example, {0,
    // 4, 2} gives 5; with count 0, highest stays -1 and items is 0.
    if (count > 0 && vertices == nullptr)
        return MeshFault{RIE_MISSINGDATA, "the vertex indices are null"};
    RtInt highest = -1;
    for (std::size_t k = 0; k < count; ++k) {
        if (vertices[k] < 0) {
            return MeshFault{RIE_RANGE, "vertex index " + str(k) + " is " + str(vertices[k]) +
                                            "; indices start at 0"};
        }
        highest = std::max(highest, vertices[k]);
    }
    items = static_cast<std::size_t>(highest + 1);
    return std::nullopt;
}

// Sets periodic and returns false when the token is neither wrap mode; null counts as neither.
bool isPeriodic(RtToken wrap, bool& periodic) {
    std::string_view name = nameOf(wrap);
    periodic = name == "periodic";
    return periodic || name == "nonperiodic";
}

// Pieces along one direction of a patch mesh or one curve: segments and their boundaries.
std::optional<MeshFault> piecesOf(bool cubic, bool periodic, RtInt n, RtInt step, const char* what,
                                  std::size_t& pieces) {
    // Linear: nonperiodic n points give n - 1 segments, periodic ones close back and give n, so 4
    // points give 3 or 4. The step is used only for cubic.
    if (!cubic) {
        if (n < 2)
            return MeshFault{RIE_CONSISTENCY,
                             std::string(what) + " is " + str(n) + "; linear needs at least 2"};
        pieces = static_cast<std::size_t>(periodic ? n : n - 1);
        return std::nullopt;
    }
    // Checked before the modulo and divisions below, so a step of 0 never reaches them.
    if (step < 1) return MeshFault{RIE_CONSISTENCY, "the basis step is " + str(step)};
    if (periodic) {
        if (n < 1 || n % step != 0) {
            return MeshFault{RIE_CONSISTENCY, std::string(what) + " is " + str(n) +
                                                  "; periodic cubic needs a positive multiple of "
                                                  "the basis step " +
                                                  str(step)};
        }
        // For example, periodic with 6 points and step 3 gives 2 pieces.
        pieces = static_cast<std::size_t>(n / step);
        return std::nullopt;
    }
    if (n < 4 || (n - 4) % step != 0) {
        return MeshFault{RIE_CONSISTENCY, std::string(what) + " is " + str(n) +
                                              "; nonperiodic cubic needs 4 plus a multiple of "
                                              "the basis step " +
                                              str(step)};
    }
    // For example, 7 points with step 3 give (7 - 4) / 3 + 1 = 2 pieces, and 10 points give 3.
    pieces = static_cast<std::size_t>((n - 4) / step + 1);
    return std::nullopt;
}

// A knot vector of count values that never decreases.
std::optional<MeshFault> knotFault(const char* label, const RtFloat knots[], std::size_t count) {
    // Equal neighbours pass, so knots may repeat. The index reported is that of the first value
    // smaller than the one before it.
    if (count > 0 && knots == nullptr)
        return MeshFault{RIE_MISSINGDATA, std::string(label) + " is null"};
    for (std::size_t k = 1; k < count; ++k) {
        if (knots[k] < knots[k - 1]) {
            return MeshFault{RIE_CONSISTENCY, std::string(label) + " decreases at value " + str(k)};
        }
    }
    return std::nullopt;
}

// One direction of a NURBS surface: n points of order k; counts as a B-spline mesh.
std::optional<MeshFault> nurbsDirection(const char* n, RtInt points, const char* order, RtInt k,
                                        const char* knotLabel, const RtFloat knots[],
                                        std::size_t& segments) {
    // Points and order are checked before the knot count points + k is formed from them.
    if (points < 1)
        return MeshFault{RIE_RANGE,
                         std::string(n) + " is " + str(points) + "; it must be at least 1"};
    if (k < 1)
        return MeshFault{RIE_RANGE,
                         std::string(order) + " is " + str(k) + "; it must be at least 1"};
    // The knot vector holds points + k values. Segments then come out as, for example, 7 points of
    // order 4 giving 4, while 2 points of order 4 give 2 - 2 + 1 = 1.
    if (auto fault = knotFault(knotLabel, knots, static_cast<std::size_t>(points + k)))
        return fault;
    // Fewer points than the order make a spline of as many points as there are.
    segments = static_cast<std::size_t>(points - std::min(k, points) + 1);
    return std::nullopt;
}

}  // namespace

// Reads n values; negative ones add 0, and n of 0 or less gives 0.
std::size_t sumOf(RtInt n, const RtInt values[]) {
    std::size_t sum = 0;
    for (RtInt i = 0; i < n; ++i) sum += static_cast<std::size_t>(std::max(values[i], 0));
    return sum;
}

// No checks: one uniform value, and one varying and one vertex value per vertex.
ValueCounts polygonCounts(RtInt nvertices) {
    const auto count = static_cast<std::size_t>(nvertices);
    return ValueCounts{1, count, count};
}

// At least one loop, each of at least 3 vertices. Varying and vertex are the total over all loops,
// so loops of {4, 3} give 7.
CountResult generalPolygonCounts(RtInt nloops, const RtInt nvertices[]) {
    if (auto fault = sizeFault("nloops", nloops, 1, nvertices, "nvertices")) return faulted(*fault);
    if (auto fault = loopFault(static_cast<std::size_t>(nloops), nvertices)) return faulted(*fault);
    const std::size_t total = sumOf(nloops, nvertices);
    return counted(1, total, total);
}

// One uniform value per polygon, varying and vertex sized by the highest index used, and
// facevarying by corners. For example, nvertices {3, 3} and vertices {0,1,2, 2,1,3} give 6 corners
// and 4 items, so the counts are 2, 4, 4, 6.
CountResult pointsPolygonsCounts(RtInt npolys, const RtInt nvertices[], const RtInt vertices[]) {
    if (auto fault = sizeFault("npolys", npolys, 1, nvertices, "nvertices")) return faulted(*fault);
    if (auto fault = loopFault(static_cast<std::size_t>(npolys), nvertices)) return faulted(*fault);
    const std::size_t corners = sumOf(npolys, nvertices);
    std::size_t items = 0;
    if (auto fault = indexFault(corners, vertices, items)) return faulted(*fault);
    return counted(static_cast<std::size_t>(npolys), items, items, corners);
}

CountResult pointsGeneralPolygonsCounts(RtInt npolys, const RtInt nloops[], const RtInt nvertices[],
                                        const RtInt vertices[]) {
    if (auto fault = sizeFault("npolys", npolys, 1, nloops, "nloops")) return faulted(*fault);
    // Every polygon needs a loop, so each polygon owns at least one nvertices entry.
    for (RtInt i = 0; i < npolys; ++i) {
        if (nloops[i] < 1) {
            return faulted(RIE_CONSISTENCY, "polygon " + str(i) + " has " + str(nloops[i]) +
                                                " loops; it needs at least 1");
        }
    }
    // nvertices holds one entry per loop across all polygons, not one per polygon.
    const std::size_t loops = sumOf(npolys, nloops);
    // sizeFault above only checked nloops, so nvertices is checked here before loopFault reads it.
    if (nvertices == nullptr) return faulted(RIE_MISSINGDATA, "nvertices is null");
    if (auto fault = loopFault(loops, nvertices)) return faulted(*fault);
    std::size_t corners = 0;
    // loopFault has ensured every entry is at least 3, so the casts add no negative values.
    for (std::size_t i = 0; i < loops; ++i) corners += static_cast<std::size_t>(nvertices[i]);
    std::size_t items = 0;
    if (auto fault = indexFault(corners, vertices, items)) return faulted(*fault);
    return counted(static_cast<std::size_t>(npolys), items, items, corners);
}

// Both types have 4 corner varying values; bicubic has 16 vertex points.
CountResult patchCounts(RtToken type) {
    std::string_view name = nameOf(type);
    if (name == "bilinear") return counted(1, 4, 4);
    if (name == "bicubic") return counted(1, 4, 16);
    return faulted(RIE_BADTOKEN, "patch type \"" + std::string(name) +
                                     "\" is neither \"bilinear\" nor \"bicubic\"");
}

// Type and wrap tokens are checked before any count, so a bad token is reported even when nu or nv
// is also wrong.
CountResult patchMeshCounts(RtToken type, RtInt nu, RtToken uwrap, RtInt nv, RtToken vwrap,
                            BasisSteps steps) {
    std::string_view name = nameOf(type);
    if (name != "bilinear" && name != "bicubic") {
        return faulted(RIE_BADTOKEN, "patch type \"" + std::string(name) +
                                         "\" is neither \"bilinear\" nor \"bicubic\"");
    }
    bool uPeriodic = false;
    bool vPeriodic = false;
    if (!isPeriodic(uwrap, uPeriodic) || !isPeriodic(vwrap, vPeriodic)) {
        return faulted(RIE_BADTOKEN, "a wrap mode is neither \"periodic\" nor \"nonperiodic\"");
    }
    const bool cubic = name == "bicubic";
    std::size_t nup = 0;
    std::size_t nvp = 0;
    if (auto fault = piecesOf(cubic, uPeriodic, nu, steps.u, "nu", nup)) return faulted(*fault);
    if (auto fault = piecesOf(cubic, vPeriodic, nv, steps.v, "nv", nvp)) return faulted(*fault);
    // Per direction, periodic has as many varying values as pieces, nonperiodic one more. For
    // example, bicubic nonperiodic with nu 7, nv 4 and steps 3 gives pieces 2 and 1, varying 3 × 2
    // = 6, uniform 2 and vertex 28.
    const std::size_t varying = (uPeriodic ? nup : nup + 1) * (vPeriodic ? nvp : nvp + 1);
    return counted(nup * nvp, varying, static_cast<std::size_t>(nu) * static_cast<std::size_t>(nv));
}

// For example, nu 4 of order 4 gives 1 segment and nv 5 of order 3 gives 3, so uniform is 3,
// varying (1 + 1) × (3 + 1) = 8 and vertex 20.
CountResult nuPatchCounts(RtInt nu, RtInt uorder, const RtFloat uknot[], RtInt nv, RtInt vorder,
                          const RtFloat vknot[]) {
    std::size_t useg = 0;
    std::size_t vseg = 0;
    if (auto fault = nurbsDirection("nu", nu, "uorder", uorder, "uknot", uknot, useg))
        return faulted(*fault);
    if (auto fault = nurbsDirection("nv", nv, "vorder", vorder, "vknot", vknot, vseg))
        return faulted(*fault);
    return counted(useg * vseg, (useg + 1) * (vseg + 1),
                   static_cast<std::size_t>(nu) * static_cast<std::size_t>(nv));
}

// No loops is allowed. Every loop needs a curve, and order and n must be present once there is any
// curve.
std::optional<MeshFault> trimCurveFault(RtInt nloops, const RtInt ncurves[], const RtInt order[],
                                        const RtFloat knot[], const RtInt n[]) {
    if (auto fault = sizeFault("nloops", nloops, 0, ncurves, "ncurves")) return fault;
    for (RtInt i = 0; i < nloops; ++i) {
        if (ncurves[i] < 1) {
            return MeshFault{RIE_CONSISTENCY, "loop " + str(i) + " has " + str(ncurves[i]) +
                                                  " curves; it needs at least 1"};
        }
    }
    const std::size_t curves = sumOf(nloops, ncurves);
    if (curves > 0 && (order == nullptr || n == nullptr)) {
        return MeshFault{RIE_MISSINGDATA, "order or n is null"};
    }
    // All curves share one knot array. Each curve takes n + order values starting after the
    // previous curve's, so orders {3, 3} with n {3, 4} use knots 0 to 5, then 6 to 12.
    std::size_t offset = 0;
    for (std::size_t c = 0; c < curves; ++c) {
        if (order[c] < 1) {
            return MeshFault{RIE_RANGE, "curve " + str(c) + " has order " + str(order[c]) +
                                            "; it must be at least 1"};
        }
        if (n[c] < order[c]) {
            return MeshFault{RIE_CONSISTENCY, "curve " + str(c) + " has " + str(n[c]) +
                                                  " points, fewer than its order " + str(order[c])};
        }
        const auto length = static_cast<std::size_t>(n[c] + order[c]);
        // A null knot array stays null, so knotFault reports it missing. The curve number is
        // appended to whichever message it gives.
        if (auto fault =
                knotFault("the knots", knot == nullptr ? nullptr : knot + offset, length)) {
            fault->problem += " of curve " + str(c);
            return fault;
        }
        offset += length;
    }
    return std::nullopt;
}

// Checks faces and indices as for a points polygons mesh, then the tags, and returns the same four
// counts.
CountResult subdivisionMeshCounts(RtToken scheme, RtInt nfaces, const RtInt nvertices[],
                                  const RtInt vertices[], RtInt ntags, const RtToken tags[],
                                  const RtInt nargs[], const RtInt intargs[]) {
    if (nameOf(scheme) != "catmull-clark") {
        return faulted(RIE_BADTOKEN, "subdivision scheme \"" + std::string(nameOf(scheme)) +
                                         "\" is not \"catmull-clark\"");
    }
    if (auto fault = sizeFault("nfaces", nfaces, 1, nvertices, "nvertices")) return faulted(*fault);
    if (auto fault = loopFault(static_cast<std::size_t>(nfaces), nvertices)) return faulted(*fault);
    const std::size_t corners = sumOf(nfaces, nvertices);
    std::size_t items = 0;
    if (auto fault = indexFault(corners, vertices, items)) return faulted(*fault);
    if (auto fault = sizeFault("ntags", ntags, 0, tags, "tags")) return faulted(*fault);
    // nargs holds two entries per tag: its integer count, then its float count.
    if (ntags > 0 && nargs == nullptr) return faulted(RIE_MISSINGDATA, "nargs is null");
    for (RtInt k = 0; k < 2 * ntags; ++k) {
        if (nargs[k] < 0) return faulted(RIE_CONSISTENCY, "nargs value " + str(k) + " is negative");
    }
    // Float arguments never need intargs. It must be present only when some tag's integer count is
    // positive.
    if (sumOf(2 * ntags, nargs) > 0 && intargs == nullptr) {
        // Integers are needed unless every tag takes none.
        bool needsInts = false;
        for (RtInt k = 0; k < ntags; ++k) needsInts = needsInts || nargs[2 * k] > 0;
        if (needsInts) return faulted(RIE_MISSINGDATA, "intargs is null");
    }
    // The mesh's edges, for creases: each consecutive pair of a crease must be one.
    std::set<std::pair<RtInt, RtInt>> edges;
    std::size_t start = 0;
    for (RtInt f = 0; f < nfaces; ++f) {
        const auto sides = static_cast<std::size_t>(nvertices[f]);
        for (std::size_t i = 0; i < sides; ++i) {
            RtInt a = vertices[start + i];
            RtInt b = vertices[start + (i + 1) % sides];
            edges.insert({std::min(a, b), std::max(a, b)});
        }
        start += sides;
    }
    // Walks intargs tag by tag. The offset advances before any check, so a tag of unknown name
    // still passes over its integers.
    std::size_t intOffset = 0;
    for (RtInt k = 0; k < ntags; ++k) {
        // sizeFault checked only the tags array itself; each entry is checked here.
        if (tags[k] == nullptr) return faulted(RIE_MISSINGDATA, "tag " + str(k) + " is null");
        const std::string_view tag = tags[k];
        const RtInt ints = nargs[2 * k];
        const RtInt floats = nargs[2 * k + 1];
        const RtInt* args = intargs + intOffset;
        intOffset += static_cast<std::size_t>(ints);
        const std::string which = "tag " + str(k) + " \"" + std::string(tag) + "\"";
        auto wrongCounts = [&](const char* expected) {
            return faulted(RIE_CONSISTENCY, which + " has " + str(ints) + " integer and " +
                                                str(floats) + " float arguments; it takes " +
                                                expected);
        };
        auto outOfRange = [&](RtInt limit, const char* what) -> std::optional<MeshFault> {
            for (RtInt i = 0; i < ints; ++i) {
                if (args[i] < 0 || args[i] >= limit) {
                    return MeshFault{RIE_RANGE, which + ": " + what + " " + str(args[i]) +
                                                    " is out of range [0, " + str(limit) + ")"};
                }
            }
            return std::nullopt;
        };
        // Tag vertices must lie below items, the highest index plus 1 used by the faces.
        const auto vertexLimit = static_cast<RtInt>(items);
        // Any number of face indices, including none, each below nfaces.
        if (tag == "hole") {
            if (floats != 0) return wrongCounts("face indices and no floats");
            if (auto fault = outOfRange(nfaces, "face")) return faulted(*fault);
        } else if (tag == "crease") {
            if (ints < 2 || floats != 1) return wrongCounts("2 or more vertex indices and 1 float");
            if (auto fault = outOfRange(vertexLimit, "vertex")) return faulted(*fault);
            for (RtInt i = 0; i + 1 < ints; ++i) {
                const RtInt a = std::min(args[i], args[i + 1]);
                const RtInt b = std::max(args[i], args[i + 1]);
                if (edges.count({a, b}) == 0) {
                    return faulted(RIE_CONSISTENCY, which + ": vertices " + str(args[i]) + " and " +
                                                        str(args[i + 1]) + " are not an edge");
                }
            }
        } else if (tag == "corner") {
            // One float applies to every vertex, or there is one float per vertex.
            if (ints < 1 || (floats != 1 && floats != ints)) {
                return wrongCounts("vertex indices and 1 float or one per vertex");
            }
            if (auto fault = outOfRange(vertexLimit, "vertex")) return faulted(*fault);
        } else if (tag == "interpolateboundary") {
            if (ints != 0 || floats != 0) return wrongCounts("no arguments");
        }
        // Any other tag is the renderer's to know: written as given.
    }
    return counted(static_cast<std::size_t>(nfaces), items, items, corners);
}

// One uniform value, and one varying and one vertex value per point.
CountResult pointsCounts(RtInt npoints) {
    if (npoints < 1) {
        return faulted(RIE_RANGE, "npoints is " + str(npoints) + "; it must be at least 1");
    }
    const auto count = static_cast<std::size_t>(npoints);
    return counted(1, count, count);
}

// Every curve shares one type, one wrap mode and the v basis step. Curves are counted one by one
// and the first bad curve is reported.
CountResult curvesCounts(RtToken type, RtInt ncurves, const RtInt nvertices[], RtToken wrap,
                         BasisSteps steps) {
    std::string_view name = nameOf(type);
    if (name != "linear" && name != "cubic") {
        return faulted(RIE_BADTOKEN, "curve type \"" + std::string(name) +
                                         "\" is neither \"linear\" nor \"cubic\"");
    }
    bool periodic = false;
    if (!isPeriodic(wrap, periodic)) {
        return faulted(RIE_BADTOKEN, "wrap mode \"" + std::string(nameOf(wrap)) +
                                         "\" is neither \"periodic\" nor \"nonperiodic\"");
    }
    if (auto fault = sizeFault("ncurves", ncurves, 1, nvertices, "nvertices"))
        return faulted(*fault);
    std::size_t varying = 0;
    for (RtInt i = 0; i < ncurves; ++i) {
        std::size_t segments = 0;
        // The fault copies this text, so what.c_str() need only outlive the piecesOf call.
        const std::string what = "curve " + str(i) + "'s vertex count";
        if (auto fault = piecesOf(name == "cubic", periodic, nvertices[i], steps.v, what.c_str(),
                                  segments)) {
            return faulted(*fault);
        }
        // For example, cubic nonperiodic with step 3 and nvertices {4, 7} gives 1 and 2 segments,
        // so varying is 2 + 3 = 5, vertex 11 and uniform 2.
        varying += periodic ? segments : segments + 1;
    }
    return counted(static_cast<std::size_t>(ncurves), varying, sumOf(ncurves, nvertices));
}

// Walks code as a program. Each instruction produces one result, and operands may refer only to
// results already produced, so references always point backward.
CountResult blobbyCounts(RtInt nleaf, RtInt ncode, const RtInt code[], RtInt nflt, RtInt nstr) {
    if (auto fault = sizeFault("ncode", ncode, 1, code, "code")) return faulted(*fault);
    if (nflt < 0 || nstr < 0) return faulted(RIE_RANGE, "a negative float or string count");
    RtInt results = 0;
    RtInt leaves = 0;
    RtInt pc = 0;
    // operand(k) is the k-th operand of the instruction at pc, if the code holds it.
    auto operand = [&](RtInt k, RtInt& value) {
        if (pc + k >= ncode) return false;
        value = code[pc + k];
        return true;
    };
    auto truncated = [&] {
        return faulted(RIE_CONSISTENCY,
                       "the instruction at " + str(pc) + " runs past the end of code");
    };
    auto floatsFault = [&](RtInt index, RtInt used) {
        return faulted(RIE_RANGE, "the instruction at " + str(pc) + " uses floats " + str(index) +
                                      " to " + str(index + used - 1) + " of " + str(nflt));
    };
    while (pc < ncode) {
        const RtInt opcode = code[pc];
        RtInt length = 0;  // operands
        // A leaf of these opcodes takes one operand, the first of the floats it uses: 1, 16 or 23
        // by opcode.
        if (opcode >= 1000 && opcode <= 1002) {
            static constexpr RtInt kFloatsUsed[] = {1, 16, 23};
            RtInt index = 0;
            if (!operand(1, index)) return truncated();
            if (index < 0 || index + kFloatsUsed[opcode - 1000] > nflt) {
                return floatsFault(index, kFloatsUsed[opcode - 1000]);
            }
            length = 1;
            ++leaves;
        } else if (opcode == 1003) {
            // A repeller: a depth-map file name, then its floats.
            RtInt stringIndex = 0;
            RtInt floatIndex = 0;
            if (!operand(1, stringIndex) || !operand(2, floatIndex)) return truncated();
            if (stringIndex < 0 || stringIndex >= nstr) {
                return faulted(RIE_RANGE, "the instruction at " + str(pc) + " uses string " +
                                              str(stringIndex) + " of " + str(nstr));
            }
            if (floatIndex < 0 || floatIndex + 4 > nflt) return floatsFault(floatIndex, 4);
            length = 2;
            ++leaves;
        } else if (opcode >= 0 && opcode <= 7) {
            RtInt first = 1;
            if (opcode <= 3) {
                if (!operand(1, length)) return truncated();
                if (length < 1) {
                    return faulted(RIE_CONSISTENCY, "the instruction at " + str(pc) + " combines " +
                                                        str(length) + " results");
                }
                first = 2;
                // The count operand itself is included, so operands run from position 2 to length.
                ++length;
            } else {
                length = opcode <= 5 ? 2 : 1;
            }
            for (RtInt k = first; k <= length; ++k) {
                RtInt index = 0;
                if (!operand(k, index)) return truncated();
                if (index < 0 || index >= results) {
                    return faulted(RIE_RANGE, "the instruction at " + str(pc) + " uses result " +
                                                  str(index) + " of " + str(results));
                }
            }
        } else {
            return faulted(RIE_CONSISTENCY,
                           "opcode " + str(opcode) + " at " + str(pc) + " is not defined");
        }
        ++results;
        // For example, {1000,0, 1000,1, 0,2,0,1} makes results 0 and 1 from two leaves. It then
        // combines them at pc 4 with length 3, ending at pc 8 with 2 leaves.
        pc += length + 1;
    }
    // The leaves found must match nleaf, which then sizes varying and vertex.
    if (leaves != nleaf) {
        return faulted(RIE_CONSISTENCY, "nleaf is " + str(nleaf) + " but the program has " +
                                            str(leaves) + " primitive fields");
    }
    const auto count = static_cast<std::size_t>(nleaf);
    return counted(1, count, count);
}

// One uniform value; the other classes are ValueCounts::kUnknown, as no arguments are given to
// size them.
ValueCounts geometryCounts() {
    return ValueCounts{1, ValueCounts::kUnknown, ValueCounts::kUnknown, ValueCounts::kUnknown};
}

}  // namespace ribout
