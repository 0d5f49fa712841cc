#ifndef RGL_GEOMETRY_INTERSECT_H
#define RGL_GEOMETRY_INTERSECT_H

#include <vector>

#include "geometry/shapes.h"
#include "geometry/vec.h"

namespace rgl {

// One place where a line crosses a surface.
struct Crossing {
    double t = 0;  // line parameter: the point is ray.origin + t * ray.direction
    // The surface's natural normal there, in object space, not normalised: the direction of
    // dP/du x dP/dv, which points away from the z axis (outward) for positive sweeps and
    // reverses for negative ones. Orientation flips are applied later, by the caller.
    Vec3 normal;
};

// A surface readied for many ray tests: parameters clamped, angles in radians, bounds known.
class PreparedShape {
public:
    explicit PreparedShape(const Shape& shape);

    // Appends every crossing of the whole line (t of any sign) with the surface, in ascending
    // t. A degenerate surface (zero radius, empty sweep) has none.
    void intersectLine(const Ray& objectRay, std::vector<Crossing>& out) const;

    // A box in object space that holds the whole surface; empty for a degenerate one.
    const Bounds3& bounds() const { return bounds_; }

    // True for the shapes that close a volume on their own (full sphere, full torus).
    bool closedAlone() const { return closedAlone_; }

private:
    Shape shape_;  // the geometry helper may replace this with its own prepared form
    Bounds3 bounds_;
    bool closedAlone_ = false;
};

}  // namespace rgl

#endif
