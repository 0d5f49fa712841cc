/*
 * Checks and stores linear or cubic curve sets and point sets read from stream arrays.
 * CurveSet::make counts each curve's segments with the patch-mesh rule and records, per curve,
 * where its control points and its segment-end ("varying") values begin. controlIndices and
 * varyingIndices use those offsets, wrapping periodic curves, to find the values of one segment.
 * evaluate blends them into a point, tangent, width and optional normal, and bezierControlPoints
 * rewrites the same segment in Bezier form. The offset arrays are filled only by make, so the
 * other methods rely on a set built by it.
 */
#include "geometry/surfaces/curves.h"

#include <cmath>
#include <string>

#include "geometry/surfaces/surface_error.h"

namespace rgl {

namespace {

// Entries are compared within 1e-6, so a basis given as rounded floats still matches the built-in
// matrices.
bool sameMatrix(const Basis& a, const Basis& b) {
    for (int i = 0; i < 16; ++i)
        if (std::abs(a.m[i] - b.m[i]) > 1e-6) return false;
    return true;
}

void checkWidth(double w, const std::string& what) {
    if (!std::isfinite(w) || w < 0)
        throw SurfaceError(what + " must be a finite number not below 0, found " +
                           std::to_string(w));
}

}  // namespace

// Any matrix other than the B-spline or Catmull-Rom one is reported as Bezier, since toBezier can
// bring any basis to that form.
CurveBasis nativeCurveBasis(const Basis& b) {
    if (sameMatrix(b, bSplineBasis())) return CurveBasis::BSpline;
    if (sameMatrix(b, catmullRomBasis())) return CurveBasis::CatmullRom;
    return CurveBasis::Bezier;
}

std::array<double, 16> toBezier(const Basis& b) {
    // The inverse of the Bezier matrix is computed once, on first use. Times b.m it maps a
    // segment's four control points in basis b to the Bezier points of the same curve.
    static const std::array<double, 16> fromBezier = *invert(bezierBasis().m);
    return multiply(fromBezier, b.m);
}

CurveSet CurveSet::make(std::string_view type, std::span<const int> nvertices,
                        std::string_view wrap, const Basis& vbasis, std::vector<HPoint> points,
                        std::span<const float> width, std::optional<float> constantWidth,
                        std::span<const float> normals) {
    CurveSet c;
    if (type == "cubic") {
        c.cubic_ = true;
    } else if (type != "linear") {
        throw SurfaceError("unknown curve type \"" + std::string(type) +
                           "\" (expected \"linear\" or \"cubic\")");
    }
    const auto w = wrapNamed(wrap);
    if (!w)
        throw SurfaceError("unknown wrap mode \"" + std::string(wrap) +
                           "\" (expected \"periodic\" or \"nonperiodic\")");
    c.wrap_ = *w;
    c.basis_ = vbasis;
    const bool periodic = c.wrap_ == Wrap::Periodic;
    // Running totals of control points and segment ends; each curve's start in both is recorded
    // before its own counts are added.
    std::size_t vertices = 0, varying = 0;
    for (std::size_t i = 0; i < nvertices.size(); ++i) {
        const int n = nvertices[i];
        int segs = 0;
        try {
            segs = patchesAlong(c.cubic_, n, c.wrap_, vbasis.step, "v");
        } catch (const SurfaceError& e) {
            // The same counting rule as a patch mesh's, worded for a curve.
            const std::string rule =
                !c.cubic_ ? "at least 2"
                : periodic
                    ? "a positive multiple of the v step (" + std::to_string(vbasis.step) + ")"
                    : "4 + k * " + std::to_string(vbasis.step) + " (the v step is " +
                          std::to_string(vbasis.step) + ")";
            throw SurfaceError("curve " + std::to_string(i) + " has " + std::to_string(n) +
                               " vertices; a " + (periodic ? "periodic " : "nonperiodic ") +
                               std::string(type) + " curve needs " + rule);
        }
        c.nvertices_.push_back(n);
        c.segments_.push_back(segs);
        c.firstVertex_.push_back(vertices);
        c.firstVarying_.push_back(varying);
        vertices += static_cast<std::size_t>(n);
        // A nonperiodic curve with 3 segments has 4 ends; on a periodic one the last end is the
        // first, so it has only 3.
        varying += static_cast<std::size_t>(segs + (periodic ? 0 : 1));
    }
    if (points.size() != vertices)
        throw SurfaceError("the curves need " + std::to_string(vertices) +
                           " control points (the sum of nvertices), found " +
                           std::to_string(points.size()));
    c.points_ = std::move(points);
    // A per-end "width" takes precedence over "constantwidth"; with neither given, constantWidth_
    // keeps its default.
    if (!width.empty()) {
        if (width.size() != varying)
            throw SurfaceError("\"width\" needs " + std::to_string(varying) +
                               " values (one per segment end), found " +
                               std::to_string(width.size()));
        for (std::size_t i = 0; i < width.size(); ++i)
            checkWidth(width[i], "width " + std::to_string(i));
        c.widths_.assign(width.begin(), width.end());
    } else if (constantWidth) {
        checkWidth(*constantWidth, "\"constantwidth\"");
        c.constantWidth_ = *constantWidth;
    }
    if (!normals.empty()) {
        if (normals.size() != 3 * varying)
            throw SurfaceError("\"N\" needs " + std::to_string(3 * varying) +
                               " values (a normal per segment end), found " +
                               std::to_string(normals.size()));
        for (std::size_t i = 0; i < normals.size(); i += 3)
            c.normals_.push_back({normals[i], normals[i + 1], normals[i + 2]});
    }
    return c;
}

ValueCounts CurveSet::counts() const {
    // The total number of ends is the last curve's offset plus its own ends; an empty set gives 0.
    const std::size_t varying =
        firstVarying_.empty() ? 0
                              : firstVarying_.back() + static_cast<std::size_t>(segments_.back()) +
                                    (wrap_ == Wrap::Periodic ? 0 : 1);
    return {1, nvertices_.size(), varying, points_.size()};
}

std::array<int, 4> CurveSet::controlIndices(int curve, int s) const {
    const std::size_t k = static_cast<std::size_t>(curve);
    const int n = nvertices_[k];
    const int first = static_cast<int>(firstVertex_[k]);
    // A cubic segment s starts s * step vertices in: with a Bezier step of 3, segment 2 uses
    // vertices 6 to 9. The % n wraps a periodic curve's last segments onto its first vertices,
    // e.g. step 1, n = 4, segment 3 uses 3, 0, 1, 2.
    const int start = cubic_ ? s * basis_.step : s;
    std::array<int, 4> idx{};
    for (int i = 0; i < (cubic_ ? 4 : 2); ++i)
        idx[static_cast<std::size_t>(i)] = first + (start + i) % n;
    return idx;
}

std::array<int, 2> CurveSet::varyingIndices(int curve, int s) const {
    const std::size_t k = static_cast<std::size_t>(curve);
    const int ends = segments_[k] + (wrap_ == Wrap::Periodic ? 0 : 1);
    const int first = static_cast<int>(firstVarying_[k]);
    // The % ends only matters for a periodic curve's last segment, whose far end is the curve's
    // first end.
    return {first + s, first + (s + 1) % ends};
}

CurveSample CurveSet::evaluate(int curve, int s, double v) const {
    const std::array<int, 4> idx = controlIndices(curve, s);
    HPoint h, dh;
    // Cubic segments sum the basis weights and their v-derivatives over the four points; linear
    // ones interpolate, and their derivative is the constant difference of the two points.
    if (cubic_) {
        const BasisWeights b = weights(basis_, v);
        for (int i = 0; i < 4; ++i) {
            h = h + points_[idx[i]] * b.value[i];
            dh = dh + points_[idx[i]] * b.derivative[i];
        }
    } else {
        h = points_[idx[0]] * (1 - v) + points_[idx[1]] * v;
        dh = points_[idx[1]] - points_[idx[0]];
    }
    CurveSample out;
    out.p = h.xyz() / h.w;
    // The quotient rule again: divide by w, and subtract p times dw/dv from the raw derivative.
    out.tangent = (dh.xyz() - out.p * dh.w) / h.w;
    const std::array<int, 2> ends = varyingIndices(curve, s);
    // Width and normal always vary linearly between the segment's two ends, whatever the curve's
    // basis.
    out.width =
        widths_.empty() ? constantWidth_ : widths_[ends[0]] * (1 - v) + widths_[ends[1]] * v;
    if (!normals_.empty()) out.normal = normals_[ends[0]] * (1 - v) + normals_[ends[1]] * v;
    return out;
}

std::array<HPoint, 4> CurveSet::bezierControlPoints(int curve, int s) const {
    const std::array<int, 4> idx = controlIndices(curve, s);
    // A straight segment is raised to a cubic Bezier with inner points at thirds, giving the same
    // line and the same parameter speed.
    if (!cubic_) {
        const HPoint a = points_[idx[0]], b = points_[idx[1]];
        return {a, a * (2.0 / 3) + b * (1.0 / 3), a * (1.0 / 3) + b * (2.0 / 3), b};
    }
    const std::array<double, 16> m = toBezier(basis_);
    std::array<HPoint, 4> out{};
    for (int r = 0; r < 4; ++r) {
        // Row r of the conversion matrix gives the weights of the four control points for Bezier
        // point r.
        HPoint sum{0, 0, 0, 0};
        for (int c = 0; c < 4; ++c) sum = sum + points_[idx[c]] * m[4 * r + c];
        out[static_cast<std::size_t>(r)] = sum;
    }
    return out;
}

PointSet PointSet::make(std::span<const float> p, std::span<const float> width,
                        std::optional<float> constantWidth) {
    if (p.size() % 3 != 0)
        throw SurfaceError("\"P\" needs 3 values per point, found " + std::to_string(p.size()));
    PointSet s;
    const std::size_t n = p.size() / 3;
    for (std::size_t i = 0; i < n; ++i)
        s.positions.push_back({p[3 * i], p[3 * i + 1], p[3 * i + 2]});
    if (!width.empty()) {
        if (width.size() != n)
            throw SurfaceError("\"width\" needs " + std::to_string(n) +
                               " values (one per point), found " + std::to_string(width.size()));
        for (std::size_t i = 0; i < n; ++i) checkWidth(width[i], "width " + std::to_string(i));
        s.widths.assign(width.begin(), width.end());
    } else {
        // Without per-point widths, one width (1 if none is given) is repeated, so widths always
        // has one entry per point.
        const float w = constantWidth.value_or(1.0f);
        checkWidth(w, "\"constantwidth\"");
        s.widths.assign(n, w);
    }
    return s;
}

}  // namespace rgl
