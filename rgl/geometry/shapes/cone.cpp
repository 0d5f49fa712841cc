/*
 * Checks a Cone and precomputes its intersect form; the box runs from the base at z = 0 to the
 * apex at z = height, whatever the height's sign.
 */
#include "geometry/shapes/cone.h"

#include <algorithm>

namespace rgl {

std::optional<Prepared<ConeForm>> prepare(const Cone& s) {
    const double r = s.radius, h = s.height;
    if (!allFinite(r, h) || !(r > 0) || h == 0) return std::nullopt;
    ConeForm f{};
    if (!f.sweep.set(s.thetaMax)) return std::nullopt;
    f.height = h;
    f.radius2 = r * r;
    // For example r = 2 and h = 4 give k2 = 0.25.
    f.k2 = (r / h) * (r / h);
    f.sign = sweepSign(s.thetaMax);
    return Prepared<ConeForm>{f, box({-r, -r, std::min(0.0, h)}, {r, r, std::max(0.0, h)})};
}

// Open at its base.
bool closedAlone(const Cone&) { return false; }

}  // namespace rgl
