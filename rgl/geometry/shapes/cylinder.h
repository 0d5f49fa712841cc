#ifndef RGL_GEOMETRY_SHAPES_CYLINDER_H
#define RGL_GEOMETRY_SHAPES_CYLINDER_H

#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "geometry/surface.h"

namespace rgl {

struct CylinderForm {
    double radius2, zLo, zHi, sign;
    Sweep sweep;
};

struct Cylinder {
    double radius, zMin, zMax, thetaMax;

    using Form = CylinderForm;
    static constexpr std::string_view kName = "Cylinder";
};

std::optional<Prepared<CylinderForm>> prepare(const Cylinder& s);
bool closedAlone(const Cylinder& s);

[[maybe_unused]] static void intersect(const CylinderForm& f, const Line& l, Vec3,
                                       std::vector<Crossing>& out) {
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

static_assert(ShapeKind<Cylinder>);

}  // namespace rgl

#endif
