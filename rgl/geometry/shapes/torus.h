#ifndef RGL_GEOMETRY_SHAPES_TORUS_H
#define RGL_GEOMETRY_SHAPES_TORUS_H

#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "geometry/polynomial.h"
#include "geometry/surface.h"

namespace rgl {

struct TorusForm {
    double major, minor, sign;
    AngleRange phi;
    Sweep sweep;
};

struct Torus {
    double majorRadius, minorRadius, phiMin, phiMax, thetaMax;

    using Form = TorusForm;
    static constexpr std::string_view kName = "Torus";
};

std::optional<Prepared<TorusForm>> prepare(const Torus& s);
bool closedAlone(const Torus& s);

[[maybe_unused]] static void intersect(const TorusForm& f, const Line& l, Vec3,
                                       std::vector<Crossing>& out) {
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

static_assert(ShapeKind<Torus>);

}  // namespace rgl

#endif
