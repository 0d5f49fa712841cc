#include "geometry/shapes/paraboloid.h"

#include <algorithm>
#include <cmath>

namespace rgl {

std::optional<Prepared<ParaboloidForm>> prepare(const Paraboloid& s) {
    const double r = s.rMax;
    if (!allFinite(r, s.zMin, s.zMax) || !(r > 0) || s.zMax == 0 || s.zMin == s.zMax)
        return std::nullopt;
    ParaboloidForm f{};
    if (!f.sweep.set(s.thetaMax)) return std::nullopt;
    const double zLo = std::min(s.zMin, s.zMax), zHi = std::max(s.zMin, s.zMax);
    // The surface exists only where z has the sign of zmax (zmax itself is in the range, so
    // some of it always does).
    const double zFar = s.zMax > 0 ? zHi : zLo;
    f.k = r * r / s.zMax;
    const double margin = kEdgeMargin * std::max({r, std::abs(zLo), std::abs(zHi)});
    f.zLo = zLo - margin;
    f.zHi = zHi + margin;
    f.sign = sweepSign(s.thetaMax) * (s.zMin < s.zMax ? 1 : -1);
    const double rFar = std::sqrt(f.k * zFar);
    return Prepared<ParaboloidForm>{f, box({-rFar, -rFar, s.zMax > 0 ? std::max(zLo, 0.0) : zLo},
                                           {rFar, rFar, s.zMax > 0 ? zHi : std::min(zHi, 0.0)})};
}

// Open at its rim.
bool closedAlone(const Paraboloid&) { return false; }

}  // namespace rgl
