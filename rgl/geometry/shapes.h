#ifndef RGL_GEOMETRY_SHAPES_H
#define RGL_GEOMETRY_SHAPES_H

#include <variant>
#include <vector>

#include "geometry/vec.h"

namespace rgl {

// The surfaces of the interface with their positional arguments exactly as the stream gave
// them (lengths in object units, angles in degrees); geometry code prepares its own forms.
struct Sphere {
    double radius, zMin, zMax, thetaMax;
};
struct Cylinder {
    double radius, zMin, zMax, thetaMax;
};
struct Cone {
    double height, radius, thetaMax;
};
struct Disk {
    double height, radius, thetaMax;
};
struct Hyperboloid {
    Vec3 point1, point2;
    double thetaMax;
};
struct Paraboloid {
    double rMax, zMin, zMax, thetaMax;
};
struct Torus {
    double majorRadius, minorRadius, phiMin, phiMax, thetaMax;
};
// A planar convex polygon; vertices in the order given.
struct Polygon {
    std::vector<Vec3> points;
};

using Shape = std::variant<Sphere, Cylinder, Cone, Disk, Hyperboloid, Paraboloid, Torus, Polygon>;

}  // namespace rgl

#endif
