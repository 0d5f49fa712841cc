#include "scene/curve_decoding.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "geometry/surfaces/surface_error.h"
#include "scene/mesh_decoding.h"

namespace rgl {

namespace {

std::string str(std::string_view s) { return std::string(s); }

bool isWidth(std::string_view name) { return name == "width" || name == "constantwidth"; }

// The "P" of a request, three finite floats per point; null (reported) otherwise. Rational
// "Pw" curves are refused rather than drawn with their weights divided out: the engine's curves
// are polynomial, and a curve that looked right but was not would be worse than an error.
const Param* readP(const Report& r, std::string_view request, ParamList params) {
    const Param* p = findParam(params, "P");
    if (!p || p->decl.type != ParamType::Point) {
        const bool rational = findParam(params, "Pw") != nullptr;
        r.error(str(request) + (rational ? ": rational points \"Pw\" are not drawn; give \"P\""
                                         : ": the vertices \"P\" are missing"));
        return nullptr;
    }
    for (std::size_t i = 0; i < p->floats.size(); ++i)
        if (!std::isfinite(p->floats[i])) {
            r.error(str(request) + ": point " + std::to_string(i / 3) + " of \"P\" is not finite");
            return nullptr;
        }
    return p;
}

// A float parameter by name, with its values; nothing when absent. Wrong types are reported.
bool readFloats(const Report& r, std::string_view request, ParamList params,
                std::string_view name, std::span<const float>& out) {
    const Param* p = findParam(params, name);
    if (!p) return true;
    if (p->decl.type != ParamType::Float || p->decl.arraySize != 1) {
        r.error(str(request) + ": " + quoted(name) + " must be a float, found " +
                describe(p->decl));
        return false;
    }
    out = p->floats;
    return true;
}

// Copies every numeric primitive variable but those skip names and checks its count against
// its class (facevarying counts as varying: each item sits where a varying one does).
template <class Skip>
bool readVariables(const Report& r, std::string_view request, ParamList params,
                   const ValueCounts& counts, Skip skip, MeshVariables& out) {
    for (const Param& p : params) {
        if (skip(p.name) || p.decl.type == ParamType::String || p.decl.type == ParamType::Integer)
            continue;
        const std::uint32_t width = std::uint32_t(valuesPerItem(p.decl));
        if (width == 0) continue;
        VariableClass cls = VariableClass::Constant;
        std::size_t items = counts.constant;
        switch (p.decl.cls) {
            case ParamClass::Constant:
                break;
            case ParamClass::Uniform:
                cls = VariableClass::Uniform, items = counts.uniform;
                break;
            case ParamClass::Varying:
            case ParamClass::FaceVarying:
                cls = VariableClass::Varying, items = counts.varying;
                break;
            case ParamClass::Vertex:
                cls = VariableClass::Vertex, items = counts.vertex;
                break;
        }
        if (!checkVariableValues(r, request, p, items, width)) return false;
        const int index = int(out.all.size());
        out.all.push_back({str(p.name), cls, width, {p.floats.begin(), p.floats.end()}});
        // "N" turns the ribbons; it is not a shading normal here.
        noteStandardVariable(out, p, width, index, false);
    }
    return true;
}

// The engine's basis for the curves' own control points, when it has one at the step that
// shares points between segments as the curves do.
std::optional<CurveBasis> engineBasis(const CurveSet& set) {
    if (!set.cubic()) return CurveBasis::Linear;
    const Basis& b = set.basis();
    const CurveBasis native = nativeCurveBasis(b);
    if (native != CurveBasis::Bezier) return b.step == 1 ? std::optional(native) : std::nullopt;
    const Basis bezier = bezierBasis();
    for (int i = 0; i < 16; ++i)
        if (std::abs(b.m[std::size_t(i)] - bezier.m[std::size_t(i)]) > 1e-6) return std::nullopt;
    return b.step == 3 ? std::optional(CurveBasis::Bezier) : std::nullopt;
}

void push(std::vector<float>& out, Vec3 p, double r) {
    out.insert(out.end(), {float(p.x), float(p.y), float(p.z), float(r)});
}

}  // namespace

std::shared_ptr<const CurvesData> decodeCurves(const Report& r, std::string_view type,
                                               std::span<const int> nVertices,
                                               std::string_view wrap, const Basis& vbasis,
                                               ParamList params) {
    const std::string_view request = "Curves";
    const Param* p = readP(r, request, params);
    if (!p) return nullptr;
    std::span<const float> width, constantWidth, normals;
    if (!readFloats(r, request, params, "width", width) ||
        !readFloats(r, request, params, "constantwidth", constantWidth))
        return nullptr;
    if (const Param* n = findParam(params, "N")) {
        if (n->decl.type != ParamType::Normal || n->decl.cls != ParamClass::Varying) {
            r.error("Curves: \"N\" must be a varying normal, found " + describe(n->decl));
            return nullptr;
        }
        normals = n->floats;
        if (!std::all_of(normals.begin(), normals.end(), [](float v) { return std::isfinite(v); })) {
            r.error("Curves: \"N\" holds a value that is not finite");
            return nullptr;
        }
    }
    if (constantWidth.size() > 1) {
        r.error("Curves: \"constantwidth\" takes one value, found " +
                std::to_string(constantWidth.size()));
        return nullptr;
    }
    auto data = std::make_shared<CurvesData>();
    std::vector<HPoint> points;
    points.reserve(p->floats.size() / 3);
    for (std::size_t i = 0; i + 2 < p->floats.size(); i += 3)
        points.push_back({p->floats[i], p->floats[i + 1], p->floats[i + 2], 1});
    try {
        std::optional<float> cw;
        if (!constantWidth.empty()) cw = constantWidth[0];
        data->set = CurveSet::make(type, nVertices, wrap, vbasis, std::move(points), width, cw,
                                   normals);
    } catch (const SurfaceError& e) {
        r.error(std::string("Curves: ") + e.what());
        return nullptr;
    }
    const CurveSet& set = data->set;
    if (set.curveCount() == 0) {
        r.warning("Curves: no curves; nothing is drawn");
        return nullptr;
    }
    if (!readVariables(
            r, request, params, set.counts(),
            [](std::string_view name) { return name == "P" || name == "N" || isWidth(name); },
            data->variables))
        return nullptr;

    data->oriented = !normals.empty();
    const bool periodic = set.wrap() == Wrap::Periodic;
    // A width the same at every segment end: the engine's radius then needs no segment of
    // its own, and the curves' control points serve as they are.
    const bool evenWidth =
        width.empty() || std::all_of(width.begin(), width.end(),
                                     [&](float w) { return w == width[0]; });
    std::optional<CurveBasis> native = engineBasis(set);
    // A width or normal linear along each segment is a cubic of its own per segment, which
    // shared control points cannot carry (and the engine has no normal-oriented linear curves):
    // such curves go as Bezier segments on points of their own.
    if (data->oriented || (!evenWidth && native != CurveBasis::Linear)) native.reset();
    data->basis = native.value_or(CurveBasis::Bezier);

    const std::size_t segments = [&] {
        std::size_t n = 0;
        for (int c = 0; c < set.curveCount(); ++c) n += std::size_t(set.segmentCount(c));
        return n;
    }();
    data->segmentStart.reserve(segments);
    data->segmentCurve.reserve(segments);
    data->segmentIndex.reserve(segments);
    double maxRadius = 0;
    auto radiusAt = [&](int varying) {
        return 0.5 * (width.empty() ? (constantWidth.empty() ? 1.0 : constantWidth[0])
                                    : width[std::size_t(varying)]);
    };
    const auto& cps = set.points();
    if (native) {
        // The curves' own points, each curve followed by the points a periodic one wraps onto,
        // so every segment's points run on from its first. Linear curves have a varying item
        // per vertex, so a width that changes along them is still a radius per point.
        data->vertices.reserve(4 * (cps.size() + (periodic ? 3 * std::size_t(set.curveCount()) : 0)));
        for (int c = 0; c < set.curveCount(); ++c) {
            const int segs = set.segmentCount(c);
            const int n = int(set.controlIndices(c, 0)[0]);  // the curve's first point
            const std::uint32_t base = std::uint32_t(data->vertices.size() / 4);
            // The vertices of curve c are those from n up to the next curve's first.
            const int next = c + 1 < set.curveCount() ? set.controlIndices(c + 1, 0)[0]
                                                      : int(cps.size());
            const int count = next - n;
            const int extra = periodic ? (set.cubic() ? 3 : 1) : 0;
            for (int i = 0; i < count + extra; ++i) {
                const HPoint& h = cps[std::size_t(n + i % count)];
                const double rad =
                    set.cubic() ? radiusAt(0) : radiusAt(set.varyingIndices(c, 0)[0] + i % count);
                maxRadius = std::max(maxRadius, rad);
                push(data->vertices, h.xyz(), rad);
            }
            for (int s = 0; s < segs; ++s) {
                data->segmentStart.push_back(base +
                                             std::uint32_t(set.cubic() ? s * set.basis().step : s));
                data->segmentCurve.push_back(std::uint32_t(c));
                data->segmentIndex.push_back(std::uint32_t(s));
            }
        }
    } else {
        data->vertices.reserve(16 * segments);
        std::vector<Vec3> ns;
        for (std::size_t i = 0; i + 2 < normals.size(); i += 3)
            ns.push_back({normals[i], normals[i + 1], normals[i + 2]});
        for (int c = 0; c < set.curveCount(); ++c) {
            for (int s = 0; s < set.segmentCount(c); ++s) {
                const std::array<HPoint, 4> b = set.bezierControlPoints(c, s);
                const std::array<int, 2> ends = set.varyingIndices(c, s);
                const double r0 = radiusAt(ends[0]), r1 = radiusAt(ends[1]);
                maxRadius = std::max({maxRadius, r0, r1});
                data->segmentStart.push_back(std::uint32_t(data->vertices.size() / 4));
                data->segmentCurve.push_back(std::uint32_t(c));
                data->segmentIndex.push_back(std::uint32_t(s));
                // A quantity linear along the segment, in Bezier form.
                for (int k = 0; k < 4; ++k) {
                    const double f = k / 3.0;
                    push(data->vertices, b[std::size_t(k)].xyz(), r0 * (1 - f) + r1 * f);
                    if (data->oriented) {
                        const Vec3 n = ns[std::size_t(ends[0])] * (1 - f) + ns[std::size_t(ends[1])] * f;
                        data->normals.insert(data->normals.end(),
                                             {float(n.x), float(n.y), float(n.z)});
                    }
                }
            }
        }
        if (data->oriented) data->normals.push_back(0);
    }
    // The engine bases lie within the hull of their Bezier points, which bound the curve.
    for (int c = 0; c < set.curveCount(); ++c)
        for (int s = 0; s < set.segmentCount(c); ++s)
            for (const HPoint& h : set.bezierControlPoints(c, s)) data->bounds.grow(h.xyz());
    if (!data->bounds.empty()) {
        const Vec3 pad{maxRadius, maxRadius, maxRadius};
        data->bounds.lo = data->bounds.lo - pad;
        data->bounds.hi = data->bounds.hi + pad;
    }
    return data;
}

std::shared_ptr<const PointsData> decodePoints(const Report& r, ParamList params) {
    const std::string_view request = "Points";
    const Param* p = readP(r, request, params);
    if (!p) return nullptr;
    std::span<const float> width, constantWidth;
    if (!readFloats(r, request, params, "width", width) ||
        !readFloats(r, request, params, "constantwidth", constantWidth))
        return nullptr;
    if (constantWidth.size() > 1) {
        r.error("Points: \"constantwidth\" takes one value, found " +
                std::to_string(constantWidth.size()));
        return nullptr;
    }
    PointSet set;
    try {
        std::optional<float> cw;
        if (!constantWidth.empty()) cw = constantWidth[0];
        set = PointSet::make(p->floats, width, cw);
    } catch (const SurfaceError& e) {
        r.error(std::string("Points: ") + e.what());
        return nullptr;
    }
    const std::size_t n = set.positions.size();
    if (n == 0) {
        r.warning("Points: no points; nothing is drawn");
        return nullptr;
    }
    auto data = std::make_shared<PointsData>();
    ValueCounts counts{1, 1, n, n};
    if (!readVariables(
            r, request, params, counts,
            [](std::string_view name) { return name == "P" || isWidth(name); }, data->variables))
        return nullptr;
    data->vertices.reserve(4 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const double radius = 0.5 * set.widths[i];
        push(data->vertices, set.positions[i], radius);
        const Vec3 pad{radius, radius, radius};
        data->bounds.grow(set.positions[i] - pad);
        data->bounds.grow(set.positions[i] + pad);
    }
    return data;
}

}  // namespace rgl
