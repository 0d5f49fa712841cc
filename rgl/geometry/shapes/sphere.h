#ifndef RGL_GEOMETRY_SHAPES_SPHERE_H
#define RGL_GEOMETRY_SHAPES_SPHERE_H

#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "geometry/surface.h"

namespace rgl {

struct SphereForm {
    double radius2, zLo, zHi;  // z limits already widened by the edge margin
    double sign;
    Sweep sweep;
    bool zClipped;
};

struct Sphere {
    double radius, zMin, zMax, thetaMax;

    using Form = SphereForm;
    static constexpr std::string_view kName = "Sphere";
};

std::optional<Prepared<SphereForm>> prepare(const Sphere& s);
bool closedAlone(const Sphere& s);

[[maybe_unused]] static void intersect(const SphereForm& f, const Line& line, Vec3,
                                       std::vector<Crossing>& out) {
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

static_assert(ShapeKind<Sphere>);

}  // namespace rgl

#endif
