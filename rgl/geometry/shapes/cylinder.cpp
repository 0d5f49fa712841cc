/*
 * Validates a Cylinder and precomputes its squared radius, its z limits widened by an edge margin,
 * and the normal's sign.
 */
#include "geometry/shapes/cylinder.h"

#include <algorithm>

namespace rgl {

std::optional<Prepared<CylinderForm>> prepare(const Cylinder& s) {
    const double r = s.radius;
    if (!allFinite(r, s.zMin, s.zMax) || !(r > 0) || s.zMin == s.zMax) return std::nullopt;
    CylinderForm f{};
    if (!f.sweep.set(s.thetaMax)) return std::nullopt;
    const double zLo = std::min(s.zMin, s.zMax), zHi = std::max(s.zMin, s.zMax);
    // The margin is relative to the largest extent: r = 1 with z from -2 to 5 gives kEdgeMargin *
    // 5.
    const double margin = kEdgeMargin * std::max({r, std::abs(zLo), std::abs(zHi)});
    f.radius2 = r * r;
    f.zLo = zLo - margin;
    f.zHi = zHi + margin;
    f.sign = sweepSign(s.thetaMax) * (s.zMin < s.zMax ? 1 : -1);
    return Prepared<CylinderForm>{f, box({-r, -r, zLo}, {r, r, zHi})};
}

// Open at both ends.
bool closedAlone(const Cylinder&) { return false; }

}  // namespace rgl
