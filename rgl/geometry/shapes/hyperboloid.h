#ifndef RGL_GEOMETRY_SHAPES_HYPERBOLOID_H
#define RGL_GEOMETRY_SHAPES_HYPERBOLOID_H

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "geometry/polynomial.h"
#include "geometry/surface.h"

namespace rgl {

struct HyperboloidForm {
    Vec3 p1, delta;  // point1 and point2 - point1
    double a, b, c;  // squared distance from the axis at v: a v^2 + 2 b v + c
    double sign;
    Sweep sweep;
    bool planar;            // point1.z == point2.z: a flat ring
    bool apexAt0, apexAt1;  // that end lies on the axis: the surface is a cone there
};

// The line from point1 to point2 swept about z.
struct Hyperboloid {
    Vec3 point1, point2;
    double thetaMax;

    using Form = HyperboloidForm;
    static constexpr std::string_view kName = "Hyperboloid";
};

std::optional<Prepared<HyperboloidForm>> prepare(const Hyperboloid& s);
bool closedAlone(const Hyperboloid& s);

namespace detail {

[[maybe_unused]] static void hyperboloidCrossing(const HyperboloidForm& f, const Line& l, double t,
                                                 double v, std::vector<Crossing>& out) {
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

}  // namespace detail

[[maybe_unused]] static void intersect(const HyperboloidForm& f, const Line& line, Vec3 centre,
                                       std::vector<Crossing>& out) {
    const Line l = rebased(line, centre);
    if (f.planar) {
        // A flat ring at z = p1.z; each v whose radius matches the point is one crossing.
        if (l.d.z == 0) return;
        const double t = (f.p1.z - l.o.z) / l.d.z;
        const double x = l.o.x + t * l.d.x, y = l.o.y + t * l.d.y;
        double vs[2];
        const int n = solveQuadratic(f.a, f.b, f.c - (x * x + y * y), vs);
        for (int i = 0; i < n; ++i)
            if (vs[i] >= -kEdgeMargin && vs[i] <= 1 + kEdgeMargin)
                detail::hyperboloidCrossing(f, l, t, vs[i], out);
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
            detail::hyperboloidCrossing(f, l, t, v, out);
        return;
    }
    double roots[2];
    const int n = solveQuadratic(a, h, c, roots);
    for (int i = 0; i < n; ++i) {
        const double v = v0 + roots[i] * vt;
        if (v >= -kEdgeMargin && v <= 1 + kEdgeMargin)
            detail::hyperboloidCrossing(f, l, roots[i], v, out);
    }
}

static_assert(ShapeKind<Hyperboloid>);

}  // namespace rgl

#endif
