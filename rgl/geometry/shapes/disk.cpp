#include "geometry/shapes/disk.h"

namespace rgl {

std::optional<Prepared<DiskForm>> prepare(const Disk& s) {
    const double r = s.radius;
    if (!allFinite(r, s.height) || !(r > 0)) return std::nullopt;
    DiskForm f{};
    if (!f.sweep.set(s.thetaMax)) return std::nullopt;
    f.height = s.height;
    f.radius2Test = r * r * (1 + 2 * kEdgeMargin);
    f.sign = sweepSign(s.thetaMax);
    return Prepared<DiskForm>{f, box({-r, -r, s.height}, {r, r, s.height})};
}

// Flat: it closes a volume only with other surfaces.
bool closedAlone(const Disk&) { return false; }

}  // namespace rgl
