/*
 * Maps a hit on a mesh triangle back to its polygon, its vertex and corner indices and its
 * barycentric weights, and prepares a mesh bounded by its points.
 */
#include "geometry/shapes/polygon_mesh.h"

namespace rgl {

MeshPoint PolygonMeshData::pointAt(std::uint32_t tri, float u, float v) const {
    MeshPoint p;
    p.face = triangleFace[tri];
    for (int k = 0; k < 3; ++k) {
        p.vertex[k] = triangles[3 * tri + k];
        // Without stored corner indices, each corner uses its vertex index.
        p.corner[k] = triangleCorners.empty() ? p.vertex[k] : triangleCorners[3 * tri + k];
    }
    p.weight[0] = 1 - u - v;
    p.weight[1] = u;
    p.weight[2] = v;
    return p;
}

std::optional<Prepared<PolygonMeshForm>> prepare(const PolygonMesh& s) {
    if (!s.data || s.data->triangles.empty()) return std::nullopt;
    return Prepared<PolygonMeshForm>{{}, s.data->points.bounds()};
}

bool closedAlone(const PolygonMesh& s) { return s.data && s.data->closed; }

}  // namespace rgl
