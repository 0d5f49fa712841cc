#include "geometry/intersect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "geometry/polynomial.h"

namespace rgl {

namespace {

using detail::ConeForm;
using detail::CylinderForm;
using detail::DiskForm;
using detail::HyperboloidForm;
using detail::ParaboloidForm;
using detail::PolygonForm;
using detail::SphereForm;
using detail::TorusForm;

constexpr double kRadiansPerDegree = std::numbers::pi / 180;

// Edge tests (z limits, radii, sweep limits, polygon edges) accept points this far outside,
// relative to the size of the shape, so that a line through an edge shared by two surfaces is
// reported by both rather than by neither; the CSG code merges the pair.
constexpr double kEdgeMargin = 1e-11;

constexpr double kHuge = std::numeric_limits<double>::max();

bool finite(double v) { return std::isfinite(v); }
bool finite(Vec3 v) { return finite(v.x) && finite(v.y) && finite(v.z); }

// Forced inline: a call would pass both vectors through memory, and this runs for every
// crossing.
[[gnu::always_inline]] inline void push(std::vector<Crossing>& out, double t, Vec3 normal,
                                        int sense) {
    // Extreme parameters or lines can overflow on the way; such a crossing is not reported,
    // so no caller ever sees NaN or infinity.
    const double size = std::abs(t) + std::abs(normal.x) + std::abs(normal.y) + std::abs(normal.z);
    if (!(size < kHuge)) return;
    out.push_back({t, normal, sense});
}
[[gnu::always_inline]] inline void push(std::vector<Crossing>& out, double t, Vec3 normal,
                                        Vec3 direction) {
    const double s = dot(normal, direction);
    push(out, t, normal, (s > 0) - (s < 0));
}

// The line is origin + t direction; base is the t of this origin on the caller's line (the
// origin may have been moved along it) and invDd is 1 / dot(d, d).
struct Line {
    Vec3 o, d;
    double base, invDd;
};

// Moves the origin to the point of the line closest to centre: polynomials are then solved
// with small coefficients, which keeps lines that start far away accurate.
Line rebased(const Line& l, Vec3 centre) {
    const double t = -dot(l.o - centre, l.d) * l.invDd;
    return {l.o + l.d * t, l.d, l.base + t, l.invDd};
}

void intersectSphere(const SphereForm& f, const Line& line, std::vector<Crossing>& out) {
    // From the point of the line closest to the centre the roots are symmetric, and the line
    // crosses against the outward normal at the first one.
    const Line l = rebased(line, {});
    const double q = f.radius2 - dot(l.o, l.o);
    if (!(q > 0)) return;
    const double s = std::sqrt(q * l.invDd);
    const int sense = f.sign > 0 ? 1 : -1;
    const Vec3 p0 = l.o - l.d * s, p1 = l.o + l.d * s;
    const auto keep = [&f](Vec3 p) {
        return (!f.zClipped || (p.z >= f.zLo && p.z <= f.zHi)) && f.sweep.contains(p.x, p.y);
    };
    if (keep(p0)) push(out, l.base - s, p0 * f.sign, -sense);
    if (keep(p1)) push(out, l.base + s, p1 * f.sign, sense);
}

void intersectCylinder(const CylinderForm& f, const Line& l, std::vector<Crossing>& out) {
    const double a = l.d.x * l.d.x + l.d.y * l.d.y;
    if (!(a > 0)) return;  // parallel to the axis: no crossing
    // Move to the point closest to the axis, then the roots are symmetric about it and the
    // line crosses against the outward normal at the first one.
    const double invA = 1 / a;
    const double tc = -(l.o.x * l.d.x + l.o.y * l.d.y) * invA;
    const Vec3 c = l.o + l.d * tc;
    const double q = f.radius2 - (c.x * c.x + c.y * c.y);
    if (!(q > 0)) return;
    const double s = std::sqrt(q * invA);
    const int sense = f.sign > 0 ? 1 : -1;
    const Vec3 p0 = c - l.d * s, p1 = c + l.d * s;
    const auto keep = [&f](Vec3 p) {
        return p.z >= f.zLo && p.z <= f.zHi && f.sweep.contains(p.x, p.y);
    };
    if (keep(p0)) push(out, l.base + tc - s, Vec3{p0.x, p0.y, 0} * f.sign, -sense);
    if (keep(p1)) push(out, l.base + tc + s, Vec3{p1.x, p1.y, 0} * f.sign, sense);
}

void coneCrossing(const ConeForm& f, const Line& l, double t, std::vector<Crossing>& out,
                  bool checkApexSide) {
    const Vec3 p = l.o + l.d * t;
    const double w = (f.height - p.z) / f.height;  // 1 at the base, 0 at the apex
    if (w > 1 + kEdgeMargin) return;
    if (checkApexSide && w < -kEdgeMargin) return;
    if (!f.sweep.contains(p.x, p.y)) return;
    Vec3 n{f.height * p.x, f.height * p.y, f.radius2 * w};
    if (n == Vec3{}) n = {0, 0, 1};  // the apex: the limit of the normals around it
    push(out, l.base + t, n * f.sign, l.d);
}

void intersectCone(const ConeForm& f, const Line& l, std::vector<Crossing>& out) {
    // x^2 + y^2 = k^2 (h - z)^2 for the double cone with its apex at z = h.
    const double w0 = f.height - l.o.z;
    const double a = l.d.x * l.d.x + l.d.y * l.d.y - f.k2 * l.d.z * l.d.z;
    const double h = l.o.x * l.d.x + l.o.y * l.d.y + f.k2 * w0 * l.d.z;
    const double c = l.o.x * l.o.x + l.o.y * l.o.y - f.k2 * w0 * w0;
    if (a < 0) {
        // Steeper than the slope: the line meets each half of the double cone once, even when
        // it passes through the apex (where rounding may make the discriminant negative).
        // Choosing the root by its half rather than by its z keeps that one crossing.
        const double disc = std::max(h * h - a * c, 0.0);
        double roots[2];
        quadraticRoots(a, h, c, disc, roots);
        // Along the line, (h - z) / h falls when d.z and the height have the same sign; our
        // half is where it is larger.
        const double t = l.d.z * f.height > 0 ? roots[0] : roots[1];
        coneCrossing(f, l, t, out, false);
        return;
    }
    double roots[2];
    const int n = solveQuadratic(a, h, c, roots);
    for (int i = 0; i < n; ++i) coneCrossing(f, l, roots[i], out, true);
}

void intersectDisk(const DiskForm& f, const Line& l, std::vector<Crossing>& out) {
    if (l.d.z == 0) return;
    const double t = (f.height - l.o.z) / l.d.z;
    const double x = l.o.x + t * l.d.x, y = l.o.y + t * l.d.y;
    if (x * x + y * y > f.radius2Test) return;
    if (!f.sweep.contains(x, y)) return;
    push(out, l.base + t, {0, 0, f.sign}, (l.d.z > 0) == (f.sign > 0) ? 1 : -1);
}

void hyperboloidCrossing(const HyperboloidForm& f, const Line& l, double t, double v,
                         std::vector<Crossing>& out) {
    const Vec3 p = l.o + l.d * t;
    // The ruling through the point starts at angle 0 at (xr, yr); the sweep is measured from
    // there.
    const double xr = f.p1.x + v * f.delta.x, yr = f.p1.y + v * f.delta.y;
    if (!f.sweep.contains(xr * p.x + yr * p.y, xr * p.y - yr * p.x)) return;
    // dP/du x dP/dv = thetamax (x dz, y dz, -(xr dx + yr dy)).
    Vec3 n{p.x * f.delta.z, p.y * f.delta.z, -(f.b + f.a * v)};
    if (n == Vec3{}) n = {0, 0, f.apexAt0 ? -1.0 : 1.0};
    push(out, l.base + t, n * f.sign, l.d);
}

void intersectHyperboloid(const HyperboloidForm& f, const Line& l, std::vector<Crossing>& out) {
    if (f.planar) {
        // A flat ring at z = p1.z; each v whose radius matches the point is one crossing.
        if (l.d.z == 0) return;
        const double t = (f.p1.z - l.o.z) / l.d.z;
        const double x = l.o.x + t * l.d.x, y = l.o.y + t * l.d.y;
        double vs[2];
        const int n = solveQuadratic(f.a, f.b, f.c - (x * x + y * y), vs);
        for (int i = 0; i < n; ++i)
            if (vs[i] >= -kEdgeMargin && vs[i] <= 1 + kEdgeMargin)
                hyperboloidCrossing(f, l, t, vs[i], out);
        return;
    }
    // v along the line, then x^2 + y^2 = a v^2 + 2 b v + c.
    const double v0 = (l.o.z - f.p1.z) / f.delta.z;
    const double vt = l.d.z / f.delta.z;
    const double a = l.d.x * l.d.x + l.d.y * l.d.y - f.a * vt * vt;
    const double h = l.o.x * l.d.x + l.o.y * l.d.y - (f.a * v0 + f.b) * vt;
    const double c = l.o.x * l.o.x + l.o.y * l.o.y - ((f.a * v0 + 2 * f.b) * v0 + f.c);
    if (a < 0 && (f.apexAt0 || f.apexAt1)) {
        // A cone at that end: as for Cone, the root is chosen by the half it lies on.
        const double disc = std::max(h * h - a * c, 0.0);
        double roots[2];
        quadraticRoots(a, h, c, disc, roots);
        const bool smallerVFirst = vt > 0;
        const double t =
            f.apexAt1 == smallerVFirst ? roots[0] : roots[1];  // apexAt1: keep the smaller v
        const double v = v0 + t * vt;
        if (f.apexAt1 ? v >= -kEdgeMargin : v <= 1 + kEdgeMargin)
            hyperboloidCrossing(f, l, t, v, out);
        return;
    }
    double roots[2];
    const int n = solveQuadratic(a, h, c, roots);
    for (int i = 0; i < n; ++i) {
        const double v = v0 + roots[i] * vt;
        if (v >= -kEdgeMargin && v <= 1 + kEdgeMargin) hyperboloidCrossing(f, l, roots[i], v, out);
    }
}

void intersectParaboloid(const ParaboloidForm& f, const Line& l, std::vector<Crossing>& out) {
    const double a = l.d.x * l.d.x + l.d.y * l.d.y;
    const double h = l.o.x * l.d.x + l.o.y * l.d.y - f.k * l.d.z / 2;
    const double c = l.o.x * l.o.x + l.o.y * l.o.y - f.k * l.o.z;
    double roots[2];
    const int n = solveQuadratic(a, h, c, roots);
    for (int i = 0; i < n; ++i) {
        const Vec3 p = l.o + l.d * roots[i];
        if (p.z < f.zLo || p.z > f.zHi) continue;
        if (!f.sweep.contains(p.x, p.y)) continue;
        push(out, l.base + roots[i], Vec3{p.x, p.y, -f.k / 2} * f.sign, l.d);
    }
}

void intersectTorus(const TorusForm& f, const Line& l, std::vector<Crossing>& out) {
    // Work with a unit direction and lengths in units of the torus's outer radius, from the
    // point of the line closest to the centre: the quartic is then well scaled.
    const double dLen = length(l.d);
    const double outer = f.major + f.minor;
    const Vec3 d = l.d / dLen;
    const double tc = -dot(l.o, d);
    const Vec3 o = (l.o + d * tc) / outer;
    if (dot(o, o) >= 1) return;  // misses the bounding sphere
    const double big = f.major / outer, small = f.minor / outer;
    const double b = dot(o, d);
    const double e = dot(o, o) + big * big - small * small;
    const double fourR2 = 4 * big * big;
    const double c3 = 4 * b;
    const double c2 = 4 * b * b + 2 * e - fourR2 * (d.x * d.x + d.y * d.y);
    const double c1 = 4 * b * e - 2 * fourR2 * (o.x * d.x + o.y * d.y);
    const double c0 = e * e - fourR2 * (o.x * o.x + o.y * o.y);
    double roots[4];
    const int n = solveQuartic(c3, c2, c1, c0, roots);
    for (int i = 0; i < n; ++i) {
        const Vec3 p = (o + d * roots[i]) * outer;
        // The signed distance from the axis along the direction of the point's own tube. When
        // the major radius is below the minor one, the tube of the opposite azimuth reaches
        // across the axis; the point belongs to whichever tube it lies on.
        double rho = std::sqrt(p.x * p.x + p.y * p.y);
        double side = 1;
        if (f.major < f.minor) {
            const double own = (rho - f.major) * (rho - f.major) + p.z * p.z;
            const double across = (rho + f.major) * (rho + f.major) + p.z * p.z;
            const double r2 = f.minor * f.minor;
            if (std::abs(across - r2) < std::abs(own - r2)) side = -1;
        }
        if (!f.phi.contains(side * rho - f.major, p.z)) continue;
        if (!f.sweep.contains(side * p.x, side * p.y)) continue;
        // Away from the tube's centre circle.
        const double k = rho > 0 ? side * f.major / rho : 0;
        const Vec3 n{p.x - k * p.x, p.y - k * p.y, p.z};
        push(out, l.base + (tc + roots[i] * outer) / dLen, n * f.sign, l.d);
    }
}

void intersectPolygon(const PolygonForm& f, const Line& l, std::vector<Crossing>& out) {
    const double denom = dot(f.normal, l.d);
    if (denom == 0) return;
    const double t = (f.offset - dot(f.normal, l.o)) / denom;
    const Vec3 p = l.o + l.d * t;
    const double u = p[f.axisU], v = p[f.axisV];
    const std::size_t count = f.edges.size();
    if (f.convex) {
        for (std::size_t i = 0; i < count; i += 3)
            if (f.edges[i] * u + f.edges[i + 1] * v + f.edges[i + 2] < -f.margin) return;
    } else {
        bool inside = false;
        for (std::size_t i = 0, j = count - 2; i < count; j = i, i += 2) {
            const double ui = f.edges[i], vi = f.edges[i + 1];
            const double uj = f.edges[j], vj = f.edges[j + 1];
            if ((vi > v) != (vj > v) && u < (uj - ui) * (v - vi) / (vj - vi) + ui) inside = !inside;
        }
        if (!inside) return;
    }
    push(out, l.base + t, f.normal, denom > 0 ? 1 : -1);
}

// ---- Preparing --------------------------------------------------------------------------------

Bounds3 box(Vec3 lo, Vec3 hi) { return {lo, hi}; }

// Every parameter must be a number; anything else makes the shape empty.
template <typename... T>
bool allFinite(T... values) {
    return (finite(values) && ...);
}

}  // namespace

bool AngleRange::set(double startDegrees, double extentDegrees) {
    if (!finite(startDegrees) || !finite(extentDegrees) || extentDegrees == 0) return false;
    if (std::abs(extentDegrees) >= 360) {
        *this = AngleRange{};
        return true;
    }
    if (extentDegrees < 0) {  // sweeps backwards: the same set, from the other end
        startDegrees += extentDegrees;
        extentDegrees = -extentDegrees;
    }
    full = false;
    wide = extentDegrees > 180;
    const double start = startDegrees * kRadiansPerDegree;
    const double end = (startDegrees + extentDegrees) * kRadiansPerDegree;
    startCos = std::cos(start);
    startSin = std::sin(start);
    endCos = std::cos(end);
    endSin = std::sin(end);
    return true;
}

bool AngleRange::contains(double x, double y) const {
    if (full) return true;
    const double margin = kEdgeMargin * (std::abs(x) + std::abs(y));
    const double fromStart = startCos * y - startSin * x;  // >= 0: at most 180 past the start
    const double fromEnd = endCos * y - endSin * x;        // <= 0: at most 180 before the end
    return wide ? (fromStart >= -margin || fromEnd <= margin)
                : (fromStart >= -margin && fromEnd <= margin);
}

bool Sweep::set(double thetaMaxDegrees) {
    if (!finite(thetaMaxDegrees) || thetaMaxDegrees == 0) return false;
    *this = Sweep{};
    if (std::abs(thetaMaxDegrees) >= 360) return true;
    const double extent = std::abs(thetaMaxDegrees) * kRadiansPerDegree;
    full = false;
    wide = extent > std::numbers::pi;
    mirrored = thetaMaxDegrees < 0;
    endCos = std::cos(extent);
    endSin = std::sin(extent);
    return true;
}

bool Sweep::contains(double x, double y) const {
    if (full) return true;
    if (mirrored) y = -y;
    const double margin = kEdgeMargin * (std::abs(x) + std::abs(y));
    const double fromEnd = endCos * y - endSin * x;
    return wide ? (y >= -margin || fromEnd <= margin) : (y >= -margin && fromEnd <= margin);
}

PreparedShape::PreparedShape(const Shape& shape) {
    const auto sweepSign = [](double thetaMax) { return thetaMax < 0 ? -1.0 : 1.0; };
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, Sphere>) {
                const double r = s.radius;
                if (!allFinite(r, s.zMin, s.zMax) || !(r > 0) || s.zMin == s.zMax) return;
                SphereForm f{};
                if (!f.sweep.set(s.thetaMax)) return;
                // zmin above zmax sweeps phi downwards, which turns the normal inwards.
                const double zLo = std::max(std::min(s.zMin, s.zMax), -r);
                const double zHi = std::min(std::max(s.zMin, s.zMax), r);
                if (!(zLo < zHi)) return;
                f.radius2 = r * r;
                f.zClipped = zLo > -r || zHi < r;
                f.zLo = zLo - kEdgeMargin * r;
                f.zHi = zHi + kEdgeMargin * r;
                f.sign = sweepSign(s.thetaMax) * (s.zMin < s.zMax ? 1 : -1);
                form_ = f;
                bounds_ = box({-r, -r, zLo}, {r, r, zHi});
                closedAlone_ = !f.zClipped && f.sweep.full;
            } else if constexpr (std::is_same_v<T, Cylinder>) {
                const double r = s.radius;
                if (!allFinite(r, s.zMin, s.zMax) || !(r > 0) || s.zMin == s.zMax) return;
                CylinderForm f{};
                if (!f.sweep.set(s.thetaMax)) return;
                const double zLo = std::min(s.zMin, s.zMax), zHi = std::max(s.zMin, s.zMax);
                const double margin = kEdgeMargin * std::max({r, std::abs(zLo), std::abs(zHi)});
                f.radius2 = r * r;
                f.zLo = zLo - margin;
                f.zHi = zHi + margin;
                f.sign = sweepSign(s.thetaMax) * (s.zMin < s.zMax ? 1 : -1);
                form_ = f;
                bounds_ = box({-r, -r, zLo}, {r, r, zHi});
            } else if constexpr (std::is_same_v<T, Cone>) {
                const double r = s.radius, h = s.height;
                if (!allFinite(r, h) || !(r > 0) || h == 0) return;
                ConeForm f{};
                if (!f.sweep.set(s.thetaMax)) return;
                f.height = h;
                f.radius2 = r * r;
                f.k2 = (r / h) * (r / h);
                f.sign = sweepSign(s.thetaMax);
                form_ = f;
                bounds_ = box({-r, -r, std::min(0.0, h)}, {r, r, std::max(0.0, h)});
            } else if constexpr (std::is_same_v<T, Disk>) {
                const double r = s.radius;
                if (!allFinite(r, s.height) || !(r > 0)) return;
                DiskForm f{};
                if (!f.sweep.set(s.thetaMax)) return;
                f.height = s.height;
                f.radius2Test = r * r * (1 + 2 * kEdgeMargin);
                f.sign = sweepSign(s.thetaMax);
                form_ = f;
                bounds_ = box({-r, -r, s.height}, {r, r, s.height});
            } else if constexpr (std::is_same_v<T, Hyperboloid>) {
                const Vec3 p1 = s.point1, p2 = s.point2;
                if (!finite(p1) || !finite(p2)) return;
                HyperboloidForm f{};
                if (!f.sweep.set(s.thetaMax)) return;
                f.p1 = p1;
                f.delta = p2 - p1;
                f.a = f.delta.x * f.delta.x + f.delta.y * f.delta.y;
                f.b = p1.x * f.delta.x + p1.y * f.delta.y;
                f.c = p1.x * p1.x + p1.y * p1.y;
                f.planar = f.delta.z == 0;
                f.apexAt0 = p1.x == 0 && p1.y == 0;
                f.apexAt1 = p2.x == 0 && p2.y == 0;
                if (f.apexAt0 && f.apexAt1) return;  // a line on the axis
                if (f.planar && f.a == 0) return;    // a circle
                f.sign = sweepSign(s.thetaMax);
                form_ = f;
                const double rMax = std::sqrt(std::max(f.c, p2.x * p2.x + p2.y * p2.y));
                bounds_ =
                    box({-rMax, -rMax, std::min(p1.z, p2.z)}, {rMax, rMax, std::max(p1.z, p2.z)});
            } else if constexpr (std::is_same_v<T, Paraboloid>) {
                const double r = s.rMax;
                if (!allFinite(r, s.zMin, s.zMax) || !(r > 0) || s.zMax == 0 || s.zMin == s.zMax)
                    return;
                ParaboloidForm f{};
                if (!f.sweep.set(s.thetaMax)) return;
                const double zLo = std::min(s.zMin, s.zMax), zHi = std::max(s.zMin, s.zMax);
                // The surface exists only where z has the sign of zmax (zmax itself is in
                // the range, so some of it always does).
                const double zFar = s.zMax > 0 ? zHi : zLo;
                f.k = r * r / s.zMax;
                const double margin = kEdgeMargin * std::max({r, std::abs(zLo), std::abs(zHi)});
                f.zLo = zLo - margin;
                f.zHi = zHi + margin;
                f.sign = sweepSign(s.thetaMax) * (s.zMin < s.zMax ? 1 : -1);
                form_ = f;
                const double rFar = std::sqrt(f.k * zFar);
                bounds_ = box({-rFar, -rFar, s.zMax > 0 ? std::max(zLo, 0.0) : zLo},
                              {rFar, rFar, s.zMax > 0 ? zHi : std::min(zHi, 0.0)});
            } else if constexpr (std::is_same_v<T, Torus>) {
                const double big = s.majorRadius, small = s.minorRadius;
                if (!allFinite(big, small) || !(big > 0) || !(small > 0)) return;
                TorusForm f{};
                if (!f.sweep.set(s.thetaMax)) return;
                if (!f.phi.set(s.phiMin, s.phiMax - s.phiMin)) return;
                f.major = big;
                f.minor = small;
                f.sign = sweepSign(s.thetaMax) * (s.phiMax > s.phiMin ? 1 : -1);
                form_ = f;
                const double outer = big + small;
                bounds_ = box({-outer, -outer, -small}, {outer, outer, small});
                closedAlone_ = f.sweep.full && f.phi.full;
            } else if constexpr (std::is_same_v<T, Polygon>) {
                const auto& pts = s.points;
                if (pts.size() < 3) return;
                for (const Vec3& p : pts)
                    if (!finite(p)) return;
                PolygonForm f{};
                Vec3 centroid;
                for (std::size_t i = 0; i < pts.size(); ++i) {
                    f.normal = f.normal + cross(pts[i], pts[(i + 1) % pts.size()]);
                    centroid = centroid + pts[i];
                }
                centroid = centroid / static_cast<double>(pts.size());
                if (!(dot(f.normal, f.normal) > 0) || !finite(f.normal)) return;
                f.offset = dot(f.normal, centroid);
                const Vec3 an{std::abs(f.normal.x), std::abs(f.normal.y), std::abs(f.normal.z)};
                const int axis = an.x >= an.y && an.x >= an.z ? 0 : an.y >= an.z ? 1 : 2;
                // Keep (u, v) counter-clockwise about the normal's positive axis direction.
                f.axisU = (axis + 1) % 3;
                f.axisV = (axis + 2) % 3;
                const double winding = f.normal[axis] > 0 ? 1 : -1;
                // Rays hit the plane, inside the outline projected along the dominant axis.
                // Bound that region: for a polygon whose points are not in one plane it may
                // reach beyond the points themselves.
                Bounds3 b;
                for (Vec3 p : pts) {
                    p[axis] = (f.offset - f.normal[f.axisU] * p[f.axisU] -
                               f.normal[f.axisV] * p[f.axisV]) /
                              f.normal[axis];
                    b.grow(p);
                }
                const double size = std::max({b.hi.x - b.lo.x, b.hi.y - b.lo.y, b.hi.z - b.lo.z});
                f.margin = kEdgeMargin * size;
                // Convex when every turn goes the polygon's way (straight runs allowed).
                f.convex = true;
                const std::size_t n = pts.size();
                for (std::size_t i = 0; i < n && f.convex; ++i) {
                    const Vec3 p0 = pts[i], p1 = pts[(i + 1) % n], p2 = pts[(i + 2) % n];
                    const double turn = (p1[f.axisU] - p0[f.axisU]) * (p2[f.axisV] - p1[f.axisV]) -
                                        (p1[f.axisV] - p0[f.axisV]) * (p2[f.axisU] - p1[f.axisU]);
                    if (turn * winding < -1e-12 * size * size) f.convex = false;
                }
                for (std::size_t i = 0; i < n; ++i) {
                    const Vec3 p0 = pts[i], p1 = pts[(i + 1) % n];
                    const double u0 = p0[f.axisU], v0 = p0[f.axisV];
                    if (!f.convex) {
                        f.edges.push_back(u0);
                        f.edges.push_back(v0);
                        continue;
                    }
                    const double du = p1[f.axisU] - u0, dv = p1[f.axisV] - v0;
                    const double len = std::hypot(du, dv);
                    if (len == 0) continue;  // a repeated vertex
                    // Inside is to the left of each edge for a positive winding.
                    const double a = -dv / len * winding, bb = du / len * winding;
                    f.edges.push_back(a);
                    f.edges.push_back(bb);
                    f.edges.push_back(-(a * u0 + bb * v0));
                }
                form_ = std::move(f);
                bounds_ = b;
            }
        },
        shape);
    if (!bounds_.empty()) {
        const Vec3 size = bounds_.hi - bounds_.lo;
        const double pad =
            2 * kEdgeMargin *
            std::max({size.x, size.y, size.z, std::abs(bounds_.lo.x), std::abs(bounds_.hi.x),
                      std::abs(bounds_.lo.y), std::abs(bounds_.hi.y), std::abs(bounds_.lo.z),
                      std::abs(bounds_.hi.z)});
        bounds_.lo = bounds_.lo - Vec3{pad, pad, pad};
        bounds_.hi = bounds_.hi + Vec3{pad, pad, pad};
    }
}

void PreparedShape::intersectLine(const Ray& objectRay, std::vector<Crossing>& out) const {
    if (form_.index() == 0) return;
    const Vec3 o = objectRay.origin, d = objectRay.direction;
    const double dd = dot(d, d);
    // One comparison each rejects NaN and infinity anywhere in the line.
    const double extent = std::abs(o.x) + std::abs(o.y) + std::abs(o.z);
    if (!(dd > 0) || !(dd < kHuge) || !(extent < kHuge)) return;
    const Line line{o, d, 0, 1 / dd};
    const Vec3 centre = (bounds_.lo + bounds_.hi) * 0.5;
    switch (form_.index()) {
        case 1:
            intersectSphere(*std::get_if<SphereForm>(&form_), line, out);
            break;
        case 2:
            intersectCylinder(*std::get_if<CylinderForm>(&form_), line, out);
            break;
        case 3:
            intersectCone(*std::get_if<ConeForm>(&form_), rebased(line, centre), out);
            break;
        case 4:
            intersectDisk(*std::get_if<DiskForm>(&form_), line, out);
            break;
        case 5:
            intersectHyperboloid(*std::get_if<HyperboloidForm>(&form_), rebased(line, centre), out);
            break;
        case 6:
            intersectParaboloid(*std::get_if<ParaboloidForm>(&form_), rebased(line, centre), out);
            break;
        case 7:
            intersectTorus(*std::get_if<TorusForm>(&form_), line, out);
            break;
        case 8:
            intersectPolygon(*std::get_if<PolygonForm>(&form_), line, out);
            break;
        default:
            break;
    }
}

}  // namespace rgl
