#ifndef RGL_GEOMETRY_TRIANGULATE_H
#define RGL_GEOMETRY_TRIANGULATE_H

#include <cstdint>
#include <span>
#include <vector>

#include "geometry/vec.h"

namespace rgl {

// Splits a planar polygon into triangles that cover exactly its area. The polygon is given as
// loops of points, one after another in points; loopSizes says how many each has. The first
// loop is the outline, every other loop a hole in it, whatever way it winds. Concave outlines,
// collinear runs and repeated points are allowed.
//
// Appends the triangles to out as three indices into points each, wound as the outline winds
// (so each triangle's normal by the right-hand rule points the way the outline's does); no
// triangle of zero area is written. The plane is the outline's (Newell's) plane; points off it
// are projected along its normal. Returns false, appending nothing, when the outline bounds no
// area or a loop has fewer than three points.
bool triangulate(std::span<const Vec3> points, std::span<const std::uint32_t> loopSizes,
                 std::vector<std::uint32_t>& out);

}  // namespace rgl

#endif
