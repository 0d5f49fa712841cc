/*
 * Checks the torus arguments and turns them into the TorusForm that the header's quartic line test
 * reads, together with a box holding the whole torus, and says when the tube closes on itself.
 */
#include "geometry/shapes/torus.h"

#include <cmath>

namespace rgl {

std::optional<Prepared<TorusForm>> prepare(const Torus& s) {
    const double big = s.majorRadius, small = s.minorRadius;
    // Both radii must be finite and above 0; the negated comparisons also reject NaN.
    if (!allFinite(big, small) || !(big > 0) || !(small > 0)) return std::nullopt;
    TorusForm f{};
    if (!f.sweep.set(s.thetaMax)) return std::nullopt;
    if (!f.phi.set(s.phiMin, s.phiMax - s.phiMin)) return std::nullopt;
    f.major = big;
    f.minor = small;
    // A negative thetamax and a phi range given from high to low each turn the surface inside out,
    // so together they cancel.
    f.sign = sweepSign(s.thetaMax) * (s.phiMax > s.phiMin ? 1 : -1);
    // The tube reaches major + minor from the axis and minor above and below z = 0; for example,
    // radii 3 and 1 give a box from (-4, -4, -1) to (4, 4, 1).
    const double outer = big + small;
    return Prepared<TorusForm>{f, box({-outer, -outer, -small}, {outer, outer, small})};
}

// The whole tube, all the way round.
bool closedAlone(const Torus& s) {
    return std::fabs(s.phiMax - s.phiMin) >= 360 && std::fabs(s.thetaMax) >= 360;
}

}  // namespace rgl
