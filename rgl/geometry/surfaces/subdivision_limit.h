#ifndef RGL_GEOMETRY_SURFACES_SUBDIVISION_LIMIT_H
#define RGL_GEOMETRY_SURFACES_SUBDIVISION_LIMIT_H

#include <optional>
#include <vector>

#include "geometry/mesh.h"
#include "geometry/shapes/subdivision_mesh.h"

namespace rgl {

// Where the limit surface of a Catmull-Clark control mesh passes through each control vertex,
// and its normal there. With faces a few pixels across the surface is drawn flat between these
// points: one quad per face, its normal blended from the corners'.
struct VertexLimits {
    MeshPoints points;           // per vertex, the limit position (padded as MeshPoints are)
    std::vector<float> normals;  // per vertex, x y z of the unit limit normal (0 0 0 if none)
};

// The limits of a mesh of quads that closes without boundary, holes, creases or corners and
// whose every vertex has one fan of three or more faces around it; null for any other mesh,
// which is left to the full surface. The normal points as the faces' winding does by the
// right-hand rule.
std::optional<VertexLimits> vertexLimits(const SubdivisionMeshData& mesh);

}  // namespace rgl

#endif
