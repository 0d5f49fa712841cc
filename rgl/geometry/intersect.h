#ifndef RGL_GEOMETRY_INTERSECT_H
#define RGL_GEOMETRY_INTERSECT_H

#include <cmath>
#include <variant>
#include <vector>

#include "geometry/shapes.h"
#include "geometry/surface.h"
#include "geometry/vec.h"

namespace rgl {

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
    // intersectLine, inline, for the commonest shape: a sphere's crossings, the same ones in
    // the same order. False, with out untouched, for any other shape.
    bool sphereCrossings(const Ray& objectRay, std::vector<Crossing>& out) const {
        const SphereForm* sphere = std::get_if<SphereForm>(&form_);
        if (!sphere) return false;
        Line line;
        if (lineOf(objectRay, line)) intersect(*sphere, line, {}, out);
        return true;
    }

    // A box in object space that holds the whole surface; empty for a degenerate one.
    const Bounds3& bounds() const { return bounds_; }

    // True for a shape that is not empty and closes a volume on its own, as closedAlone(shape)
    // says of its arguments (a whole sphere, a whole torus).
    bool closedAlone() const { return closedAlone_; }

    // True when the shape has no surface at all (degenerate parameters).
    bool empty() const { return std::holds_alternative<std::monostate>(form_); }

  private:
    // The line a shape is tested against, false for a line no shape meets (a direction of
    // no length, NaN or infinity anywhere).
    static bool lineOf(const Ray& objectRay, Line& line) {
        const Vec3 o = objectRay.origin, d = objectRay.direction;
        const double dd = dot(d, d);
        // One comparison each rejects NaN and infinity anywhere in the line.
        const double extent = std::abs(o.x) + std::abs(o.y) + std::abs(o.z);
        if (!(dd > 0) || !(dd < kHuge) || !(extent < kHuge)) return false;
        line = {o, d, 0, 1 / dd};
        return true;
    }

    // The prepared form of each alternative of Shape, or nothing.
    template <typename Shapes>
    struct FormsOf;
    template <typename... S>
    struct FormsOf<std::variant<S...>> {
        using type = std::variant<std::monostate, typename S::Form...>;
    };
    using Form = FormsOf<Shape>::type;

    Form form_;
    Bounds3 bounds_;
    bool closedAlone_ = false;
};

}  // namespace rgl

#endif
