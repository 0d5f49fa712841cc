/*
 * Intersects a line with the disk's plane z = height and keeps the point if it lies within the
 * widened radius and inside the sweep.
 */
#ifndef RGL_GEOMETRY_SHAPES_DISK_H
#define RGL_GEOMETRY_SHAPES_DISK_H

#include <optional>
#include <string_view>
#include <vector>

#include "geometry/surface.h"

namespace rgl {

struct DiskForm {
    // radius2Test is r^2 (1 + 2 kEdgeMargin), which is close to (r (1 + kEdgeMargin))^2 for a
    // small margin.
    double height, radius2Test, sign;
    Sweep sweep;
};

struct Disk {
    double height, radius, thetaMax;

    using Form = DiskForm;
    static constexpr std::string_view kName = "Disk";
};

std::optional<Prepared<DiskForm>> prepare(const Disk& s);
bool closedAlone(const Disk& s);

[[maybe_unused]] static void intersect(const DiskForm& f, const Line& l, Vec3,
                                       std::vector<Crossing>& out) {
    if (l.d.z == 0) return;
    const double t = (f.height - l.o.z) / l.d.z;
    const double x = l.o.x + t * l.d.x, y = l.o.y + t * l.d.y;
    if (x * x + y * y > f.radius2Test) return;
    if (!f.sweep.contains(x, y)) return;
    // The last argument is +1 when the line runs along the normal (0, 0, sign), else -1.
    push(out, l.base + t, {0, 0, f.sign}, (l.d.z > 0) == (f.sign > 0) ? 1 : -1);
}

static_assert(ShapeKind<Disk>);

}  // namespace rgl

#endif
