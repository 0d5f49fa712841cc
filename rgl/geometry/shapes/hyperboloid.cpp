/*
 * Validates a Hyperboloid and precomputes its ruling, the quadratic in v for its squared distance
 * from the axis, and flags for the flat and cone-ended cases.
 */
#include "geometry/shapes/hyperboloid.h"

#include <cmath>

namespace rgl {

std::optional<Prepared<HyperboloidForm>> prepare(const Hyperboloid& s) {
    const Vec3 p1 = s.point1, p2 = s.point2;
    if (!finite(p1) || !finite(p2)) return std::nullopt;
    HyperboloidForm f{};
    if (!f.sweep.set(s.thetaMax)) return std::nullopt;
    f.p1 = p1;
    f.delta = p2 - p1;
    // These expand |p1.xy + v delta.xy|^2: p1 = (1, 0) and p2 = (0, 1) give a = 2, b = -1, c = 1,
    // so v = 0.5 gives 0.5.
    f.a = f.delta.x * f.delta.x + f.delta.y * f.delta.y;
    f.b = p1.x * f.delta.x + p1.y * f.delta.y;
    f.c = p1.x * p1.x + p1.y * p1.y;
    f.planar = f.delta.z == 0;
    f.apexAt0 = p1.x == 0 && p1.y == 0;
    f.apexAt1 = p2.x == 0 && p2.y == 0;
    if (f.apexAt0 && f.apexAt1) return std::nullopt;  // a line on the axis
    if (f.planar && f.a == 0) return std::nullopt;    // a circle
    f.sign = sweepSign(s.thetaMax);
    const double rMax = std::sqrt(std::max(f.c, p2.x * p2.x + p2.y * p2.y));
    return Prepared<HyperboloidForm>{
        f, box({-rMax, -rMax, std::min(p1.z, p2.z)}, {rMax, rMax, std::max(p1.z, p2.z)})};
}

// Open at both ends.
bool closedAlone(const Hyperboloid&) { return false; }

}  // namespace rgl
