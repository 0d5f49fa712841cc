#ifndef RGL_GEOMETRY_SURFACES_PATCH_H
#define RGL_GEOMETRY_SURFACES_PATCH_H

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "geometry/surfaces/basis.h"
#include "geometry/surfaces/control_points.h"

namespace rgl {

// Evaluates a bicubic patch at (u, v) in [0, 1]^2: sum over i, j of Bi(u) Bj(v) G[4j + i] for
// 16 control points in u-fastest order, in homogeneous space, then divided by w (the quotient
// rule gives the derivatives of a rational patch).
SurfacePoint evalBicubic(std::span<const HPoint, 16> grid, const Basis& ubasis, const Basis& vbasis,
                         double u, double v);

// Evaluates a bilinear patch whose corners are given in the order (0,0), (1,0), (0,1), (1,1).
SurfacePoint evalBilinear(std::span<const HPoint, 4> corners, double u, double v);

// The interpolation of four corner values (order as evalBilinear) at (u, v): how varying
// values spread over a patch.
double bilinear(std::span<const double, 4> corners, double u, double v);

// A single patch as "Patch" gives it: its type, its control points (from "P", "Pw" or "Pz")
// and the current bases.
class Patch {
  public:
    // Checks the type ("bilinear" or "bicubic") and the number of control points (4 or 16);
    // throws SurfaceError naming what is wrong.
    static Patch make(std::string_view type, std::vector<HPoint> points, const Basis& ubasis,
                      const Basis& vbasis);

    bool bicubic() const { return bicubic_; }
    const std::vector<HPoint>& points() const { return points_; }
    SurfacePoint evaluate(double u, double v) const;

  private:
    bool bicubic_ = false;
    std::vector<HPoint> points_;
    Basis ubasis_, vbasis_;
};

}  // namespace rgl

#endif
