#include "geometry/shapes/sphere.h"

#include <algorithm>
#include <cmath>

namespace rgl {

std::optional<Prepared<SphereForm>> prepare(const Sphere& s) {
    const double r = s.radius;
    if (!allFinite(r, s.zMin, s.zMax) || !(r > 0) || s.zMin == s.zMax) return std::nullopt;
    SphereForm f{};
    if (!f.sweep.set(s.thetaMax)) return std::nullopt;
    // zmin above zmax sweeps phi downwards, which turns the normal inwards.
    const double zLo = std::max(std::min(s.zMin, s.zMax), -r);
    const double zHi = std::min(std::max(s.zMin, s.zMax), r);
    if (!(zLo < zHi)) return std::nullopt;
    f.radius2 = r * r;
    f.zClipped = zLo > -r || zHi < r;
    f.zLo = zLo - kEdgeMargin * r;
    f.zHi = zHi + kEdgeMargin * r;
    f.sign = sweepSign(s.thetaMax) * (s.zMin < s.zMax ? 1 : -1);
    return Prepared<SphereForm>{f, box({-r, -r, zLo}, {r, r, zHi})};
}

// The whole sphere, from pole to pole and all the way round.
bool closedAlone(const Sphere& s) {
    return s.zMin <= -s.radius && s.zMax >= s.radius && std::fabs(s.thetaMax) >= 360;
}

}  // namespace rgl
