#ifndef RGL_GEOMETRY_SHAPES_CONE_H
#define RGL_GEOMETRY_SHAPES_CONE_H

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "geometry/polynomial.h"
#include "geometry/surface.h"

namespace rgl {

struct ConeForm {
    double height, radius2, k2;  // k2 = (radius / height)^2
    double sign;
    Sweep sweep;
};

struct Cone {
    double height, radius, thetaMax;

    using Form = ConeForm;
    static constexpr std::string_view kName = "Cone";
};

std::optional<Prepared<ConeForm>> prepare(const Cone& s);
bool closedAlone(const Cone& s);

namespace detail {

[[maybe_unused]] static void coneCrossing(const ConeForm& f, const Line& l, double t,
                                          std::vector<Crossing>& out, bool checkApexSide) {
    const Vec3 p = l.o + l.d * t;
    const double w = (f.height - p.z) / f.height;  // 1 at the base, 0 at the apex
    if (w > 1 + kEdgeMargin) return;
    if (checkApexSide && w < -kEdgeMargin) return;
    if (!f.sweep.contains(p.x, p.y)) return;
    Vec3 n{f.height * p.x, f.height * p.y, f.radius2 * w};
    if (n == Vec3{}) n = {0, 0, 1};  // the apex: the limit of the normals around it
    push(out, l.base + t, n * f.sign, l.d);
}

}  // namespace detail

[[maybe_unused]] static void intersect(const ConeForm& f, const Line& line, Vec3 centre,
                                       std::vector<Crossing>& out) {
    const Line l = rebased(line, centre);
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
        detail::coneCrossing(f, l, t, out, false);
        return;
    }
    double roots[2];
    const int n = solveQuadratic(a, h, c, roots);
    for (int i = 0; i < n; ++i) detail::coneCrossing(f, l, roots[i], out, true);
}

static_assert(ShapeKind<Cone>);

}  // namespace rgl

#endif
