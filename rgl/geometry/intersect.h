#ifndef RGL_GEOMETRY_INTERSECT_H
#define RGL_GEOMETRY_INTERSECT_H

#include <cstdint>
#include <variant>
#include <vector>

#include "geometry/shapes.h"
#include "geometry/vec.h"

namespace rgl {

// One place where a line crosses a surface.
struct Crossing {
    double t = 0;  // line parameter: the point is ray.origin + t * ray.direction
    // The surface's natural normal there, in object space, not normalised: the direction of
    // dP/du x dP/dv, which points away from the z axis (outward) for positive sweeps and
    // reverses for negative ones. Orientation flips are applied later, by the caller. Where
    // dP/du x dP/dv vanishes (a pole, an apex) it is the limit direction, never zero.
    Vec3 normal;
    // The sign of dot(direction, normal): -1 when the line passes from the side the normal
    // points to, +1 the other way, 0 when it only touches. It does not change under any
    // transform of the line and the surface together, so it can be compared across surfaces.
    int sense = 0;
};

// An angular range [start, start + extent] (extent in (0, 2 pi)) or the full circle, tested
// without trigonometry: a point's direction is compared with the two limiting directions.
struct AngleRange {
    bool full = true;
    bool wide = false;  // extent above 180 degrees
    double startCos = 1, startSin = 0, endCos = 1, endSin = 0;

    // Range from startDegrees sweeping extentDegrees (either sign; |extent| >= 360 is full).
    // Returns false when the range is empty (extent 0 or not a number).
    bool set(double startDegrees, double extentDegrees);
    // True when the direction (x, y) lies in the range, allowing a tiny relative margin so that
    // surfaces sharing an edge both report a line through it. (0, 0) counts as inside.
    bool contains(double x, double y) const;
};

// The sweep of a quadric about z: [0, thetamax] for a positive thetamax, [thetamax, 0] for a
// negative one (tested as the mirror image in y of [0, -thetamax]), the full circle from
// |thetamax| >= 360 on. Tested without trigonometry, like AngleRange.
struct Sweep {
    double endCos = 1, endSin = 0;
    bool full = true;
    bool wide = false;      // more than 180 degrees
    bool mirrored = false;  // a negative thetamax

    // Returns false when the sweep is empty (thetamax 0 or not a number).
    bool set(double thetaMaxDegrees);
    // True when the direction (x, y) lies in the sweep, with the same margin as AngleRange.
    bool contains(double x, double y) const;
};

// The prepared forms, one per kind of surface: what the line tests need, computed once.
// sign is +1 where the natural normal points the interface's outward way, -1 where the
// parameters turn the surface inside out.
namespace detail {

struct SphereForm {
    double radius2, zLo, zHi;  // z limits already widened by the edge margin
    double sign;
    Sweep sweep;
    bool zClipped;
};
struct CylinderForm {
    double radius2, zLo, zHi, sign;
    Sweep sweep;
};
struct ConeForm {
    double height, radius2, k2;  // k2 = (radius / height)^2
    double sign;
    Sweep sweep;
};
struct DiskForm {
    double height, radius2Test, sign;
    Sweep sweep;
};
struct HyperboloidForm {
    Vec3 p1, delta;  // point1 and point2 - point1
    double a, b, c;  // squared distance from the axis at v: a v^2 + 2 b v + c
    double sign;
    Sweep sweep;
    bool planar;            // point1.z == point2.z: a flat ring
    bool apexAt0, apexAt1;  // that end lies on the axis: the surface is a cone there
};
struct ParaboloidForm {
    double k, zLo, zHi, sign;  // x^2 + y^2 = k z
    Sweep sweep;
};
struct TorusForm {
    double major, minor, sign;
    AngleRange phi;
    Sweep sweep;
};
struct PolygonForm {
    Vec3 normal;    // twice the area vector: the sum of p_i x p_i+1 over the edges
    double offset;  // dot(normal, p) on the plane
    // Convex: one line a u + b v + c >= 0 per edge, normalised so that the value is a
    // distance. Otherwise: the projected vertices, tested by the even-odd rule.
    std::vector<double> edges;  // a, b, c per edge, or u, v per vertex
    double margin;
    int axisU, axisV;  // coordinates kept when projecting along the normal's largest axis
    bool convex;
};

}  // namespace detail

// A surface readied for many ray tests: parameters clamped, sweep limits turned into
// directions, bounds known.
class PreparedShape {
  public:
    // Degenerate parameters give an empty shape: a radius (or rmax, or either torus radius)
    // of 0 or below, zmin == zmax, a cone of height 0, thetamax 0, phimin == phimax, a
    // hyperboloid whose line is a point or lies on the axis, a polygon with fewer than three
    // points or no area, any parameter that is not a finite number. zmin above zmax is the
    // same surface as the swapped range with its normal reversed (as the parametrisation
    // gives); a negative thetamax sweeps [thetamax, 0] with its normal reversed; |thetamax| of
    // 360 or more is the full sweep. A polygon that is not convex is tested by the even-odd
    // rule.
    explicit PreparedShape(const Shape& shape);

    // Appends every crossing of the whole line (t of any sign) with the surface, in ascending
    // t. A degenerate surface (zero radius, empty sweep) has none. A line that only touches the
    // surface may give no crossing or two at (nearly) the same t. Allocates nothing beyond
    // what appending to out needs.
    void intersectLine(const Ray& objectRay, std::vector<Crossing>& out) const;

    // A box in object space that holds the whole surface; empty for a degenerate one.
    const Bounds3& bounds() const { return bounds_; }

    // True for the shapes that close a volume on their own (full sphere, full torus).
    bool closedAlone() const { return closedAlone_; }

    // True when the shape has no surface at all (degenerate parameters).
    bool empty() const { return std::holds_alternative<std::monostate>(form_); }

  private:
    using Form = std::variant<std::monostate, detail::SphereForm, detail::CylinderForm,
                              detail::ConeForm, detail::DiskForm, detail::HyperboloidForm,
                              detail::ParaboloidForm, detail::TorusForm, detail::PolygonForm>;
    Form form_;
    Bounds3 bounds_;
    bool closedAlone_ = false;
};

}  // namespace rgl

#endif
