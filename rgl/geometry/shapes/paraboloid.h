/*
 * Intersects a line with the paraboloid and keeps the roots that fall inside the widened z range
 * and the sweep.
 */
#ifndef RGL_GEOMETRY_SHAPES_PARABOLOID_H
#define RGL_GEOMETRY_SHAPES_PARABOLOID_H

#include <optional>
#include <string_view>
#include <vector>

#include "geometry/polynomial.h"
#include "geometry/surface.h"

namespace rgl {

struct ParaboloidForm {
    double k, zLo, zHi, sign;  // x^2 + y^2 = k z
    Sweep sweep;
};

struct Paraboloid {
    double rMax, zMin, zMax, thetaMax;

    using Form = ParaboloidForm;
    static constexpr std::string_view kName = "Paraboloid";
};

std::optional<Prepared<ParaboloidForm>> prepare(const Paraboloid& s);
bool closedAlone(const Paraboloid& s);

[[maybe_unused]] static void intersect(const ParaboloidForm& f, const Line& line, Vec3 centre,
                                       std::vector<Crossing>& out) {
    const Line l = rebased(line, centre);
    const double a = l.d.x * l.d.x + l.d.y * l.d.y;
    // Substituting o + t d gives a t^2 + 2 h t + c = 0, so h is half the linear term, hence k d.z
    // / 2.
    const double h = l.o.x * l.d.x + l.o.y * l.d.y - f.k * l.d.z / 2;
    const double c = l.o.x * l.o.x + l.o.y * l.o.y - f.k * l.o.z;
    double roots[2];
    const int n = solveQuadratic(a, h, c, roots);
    for (int i = 0; i < n; ++i) {
        const Vec3 p = l.o + l.d * roots[i];
        if (p.z < f.zLo || p.z > f.zHi) continue;
        if (!f.sweep.contains(p.x, p.y)) continue;
        // (x, y, -k/2) is half the gradient of x^2 + y^2 - k z; sign flips it for a negative sweep
        // or for reversed z ends.
        push(out, l.base + roots[i], Vec3{p.x, p.y, -f.k / 2} * f.sign, l.d);
    }
}

static_assert(ShapeKind<Paraboloid>);

}  // namespace rgl

#endif
