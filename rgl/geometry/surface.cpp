/*
 * Turns angle limits given in degrees into the cosines and sines of the limiting directions that
 * AngleRange::contains and Sweep::contains compare against, so the tests run for each crossing
 * need no trigonometry.
 */
#include "geometry/surface.h"

#include <numbers>

namespace rgl {

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180;

}  // namespace

bool AngleRange::set(double startDegrees, double extentDegrees) {
    // NaN, infinity and a zero extent all report an empty range.
    if (!finite(startDegrees) || !finite(extentDegrees) || extentDegrees == 0) return false;
    // Resetting to the defaults gives the full circle.
    if (std::abs(extentDegrees) >= 360) {
        *this = AngleRange{};
        return true;
    }
    // For example, start 30 with extent -90 becomes start -60 with extent 90.
    if (extentDegrees < 0) {  // sweeps backwards: the same set, from the other end
        startDegrees += extentDegrees;
        extentDegrees = -extentDegrees;
    }
    full = false;
    // Above 180 degrees, contains accepts a point that passes either limit test instead of
    // requiring both.
    wide = extentDegrees > 180;
    const double start = startDegrees * kRadiansPerDegree;
    const double end = (startDegrees + extentDegrees) * kRadiansPerDegree;
    startCos = std::cos(start);
    startSin = std::sin(start);
    endCos = std::cos(end);
    endSin = std::sin(end);
    return true;
}

bool Sweep::set(double thetaMaxDegrees) {
    if (!finite(thetaMaxDegrees) || thetaMaxDegrees == 0) return false;
    *this = Sweep{};
    if (std::abs(thetaMaxDegrees) >= 360) return true;
    const double extent = std::abs(thetaMaxDegrees) * kRadiansPerDegree;
    full = false;
    wide = extent > std::numbers::pi;
    // A negative sweep is stored as its positive mirror image; contains flips y before testing.
    mirrored = thetaMaxDegrees < 0;
    endCos = std::cos(extent);
    endSin = std::sin(extent);
    return true;
}

}  // namespace rgl
