/*
 * Evaluates single bilinear and bicubic patches and builds Patch values from parsed control
 * points. The two evaluators work on homogeneous points and leave the division by w, and the
 * matching derivative quotient, to project. The mesh code reuses them for each of its patches.
 */
#include "geometry/surfaces/patch.h"

#include <string>

#include "geometry/surfaces/surface_error.h"

namespace rgl {

SurfacePoint evalBicubic(std::span<const HPoint, 16> grid, const Basis& ubasis, const Basis& vbasis,
                         double u, double v) {
    // For each of the four basis functions, weights gives its value and derivative at the
    // parameter.
    const BasisWeights bu = weights(ubasis, u), bv = weights(vbasis, v);
    HPoint s, su, sv;
    // Each row is summed in u first, so its value and u-derivative are reused for the v value and
    // v-derivative.
    for (int j = 0; j < 4; ++j) {
        HPoint row, rowDu;
        for (int i = 0; i < 4; ++i) {
            row = row + grid[4 * j + i] * bu.value[i];
            rowDu = rowDu + grid[4 * j + i] * bu.derivative[i];
        }
        s = s + row * bv.value[j];
        su = su + rowDu * bv.value[j];
        sv = sv + row * bv.derivative[j];
    }
    return project(s, su, sv);
}

SurfacePoint evalBilinear(std::span<const HPoint, 4> c, double u, double v) {
    const HPoint bottom = c[0] * (1 - u) + c[1] * u, top = c[2] * (1 - u) + c[3] * u;
    const HPoint s = bottom * (1 - v) + top * v;
    // The derivative of the u-lerp is taken in each edge and then blended in v; the v-derivative
    // is simply top - bottom.
    const HPoint su = (c[1] - c[0]) * (1 - v) + (c[3] - c[2]) * v;
    return project(s, su, top - bottom);
}

double bilinear(std::span<const double, 4> c, double u, double v) {
    return (c[0] * (1 - u) + c[1] * u) * (1 - v) + (c[2] * (1 - u) + c[3] * u) * v;
}

Patch Patch::make(std::string_view type, std::vector<HPoint> points, const Basis& ubasis,
                  const Basis& vbasis) {
    Patch p;
    if (type == "bicubic") {
        p.bicubic_ = true;
    } else if (type != "bilinear") {
        throw SurfaceError("unknown patch type \"" + std::string(type) +
                           "\" (expected \"bilinear\" or \"bicubic\")");
    }
    // A bicubic patch needs 4 by 4 points and a bilinear one needs its 4 corners.
    const std::size_t want = p.bicubic_ ? 16 : 4;
    if (points.size() != want)
        throw SurfaceError("a " + std::string(type) + " patch needs " + std::to_string(want) +
                           " control points, found " + std::to_string(points.size()));
    p.points_ = std::move(points);
    p.ubasis_ = ubasis;
    p.vbasis_ = vbasis;
    return p;
}

SurfacePoint Patch::evaluate(double u, double v) const {
    if (bicubic_)
        return evalBicubic(std::span<const HPoint, 16>(points_.data(), 16), ubasis_, vbasis_, u, v);
    return evalBilinear(std::span<const HPoint, 4>(points_.data(), 4), u, v);
}

}  // namespace rgl
