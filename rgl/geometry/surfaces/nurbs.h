#ifndef RGL_GEOMETRY_SURFACES_NURBS_H
#define RGL_GEOMETRY_SURFACES_NURBS_H

#include <array>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/surfaces/control_points.h"
#include "geometry/surfaces/patch_mesh.h"

namespace rgl {

// The highest B-spline order accepted (degree 31); evaluation keeps its tables on the stack.
inline constexpr int kMaxSplineOrder = 32;

// One direction of a B-spline: n control points, an order, n + order non-decreasing knots, and
// the parameter range that is drawn.
class KnotVector {
  public:
    // Checks the order (1 to kMaxSplineOrder), the knot count and that the knots never
    // decrease; what names the direction or curve in messages ("u", "trim curve 2", ...).
    // With fewer control points than the order, a spline of order n is used instead, the
    // surplus knots dropped evenly from both ends. The range [tmin, tmax] is clamped to the
    // knots' domain [knot[order - 1], knot[n]]; an empty result throws. Throws SurfaceError.
    static KnotVector make(int n, int order, std::span<const float> knots, double tmin, double tmax,
                           std::string_view what);

    int count() const { return n_; }
    int order() const { return order_; }
    const std::vector<double>& knots() const { return knots_; }
    double min() const { return min_; }
    double max() const { return max_; }

    // The knot span of t: the i in [order - 1, n - 1] with knot[i] <= t < knot[i + 1] (the last
    // non-empty span at the end of the domain).
    int span(double t) const;
    // The order() basis functions that are non-zero on span i at t, N[i - order + 1 .. i], and
    // their derivatives (either output may be null).
    void basis(int span, double t, double* values, double* derivatives) const;
    // Distinct knot values strictly inside (min, max), with min and max at the ends: the
    // places where the spline may lose smoothness.
    std::vector<double> breaks() const;

    // Varying values sit at the ends of the n - order + 1 knot spans of the domain (as for a
    // nonperiodic uniform B-spline mesh): the segment of t and how far along it t lies.
    std::pair<int, double> varyingPlace(double t) const;

  private:
    int n_ = 0, order_ = 1;
    std::vector<double> knots_;
    double min_ = 0, max_ = 1;
};

// A tensor-product non-uniform rational B-spline surface as "NuPatch" gives it; u fastest.
class NuPatch {
  public:
    // Checks both directions (see KnotVector::make) and the number of control points.
    // Throws SurfaceError naming what is wrong.
    static NuPatch make(int nu, int uorder, std::span<const float> uknot, double umin, double umax,
                        int nv, int vorder, std::span<const float> vknot, double vmin, double vmax,
                        std::vector<HPoint> points);

    const KnotVector& u() const { return u_; }
    const KnotVector& v() const { return v_; }
    const std::vector<HPoint>& points() const { return points_; }

    // Uniform (nu - uorder + 1)(nv - vorder + 1), varying (nu - uorder + 2)(nv - vorder + 2),
    // vertex nu * nv.
    ValueCounts counts() const;

    // The surface at (u, v) of the knot domain (clamped into it), derivatives by de Boor's
    // recurrence in homogeneous space and the quotient rule.
    SurfacePoint evaluate(double u, double v) const;

  private:
    KnotVector u_, v_;
    std::vector<HPoint> points_;
};

// A rational B-spline curve in homogeneous 2D, as TrimCurve gives its curves: the point is
// (x / w, y / w).
struct NurbsCurve2 {
    KnotVector knots;
    std::vector<std::array<double, 3>> points;  // x w, y w, w

    // The curve at t (clamped into its range): the point and its derivative.
    std::array<double, 4> evaluate(double t) const;
};

}  // namespace rgl

#endif
