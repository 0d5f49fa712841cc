#ifndef RGL_GEOMETRY_SHAPES_POLYGON_MESH_H
#define RGL_GEOMETRY_SHAPES_POLYGON_MESH_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "geometry/mesh.h"

namespace rgl {

// Its surface comes from the mesh scene of the render stage: no crossings here.
struct PolygonMeshForm {};
[[maybe_unused]] static void intersect(const PolygonMeshForm&, const Line&, Vec3, std::vector<Crossing>&) {}

// Polygons that share vertices (GeneralPolygon, PointsPolygons, PointsGeneralPolygons), cut
// into triangles, each wound as its polygon's outline so that its normal by the right-hand rule
// is the polygon's natural normal (that of Polygon).
struct PolygonMeshData {
    std::string_view request;  // the request that made it, for messages
    MeshPoints points;
    std::vector<std::uint32_t> triangles;     // three vertex indices each
    std::vector<std::uint32_t> triangleFace;  // per triangle, its polygon
    // Per triangle, three face-corner indices (into the concatenated loops of all polygons);
    // only kept when a facevarying variable needs them.
    std::vector<std::uint32_t> triangleCorners;
    MeshVariables variables;
    bool closed = false;  // the polygons close a volume (worked out only for solids)

    // The point on triangle tri at Embree's barycentrics (u, v): weights 1 - u - v, u, v.
    MeshPoint pointAt(std::uint32_t tri, float u, float v) const;
};

// The mesh is owned by the scene and shared: a primitive refers to it.
struct PolygonMesh {
    std::shared_ptr<const PolygonMeshData> data;

    using Form = PolygonMeshForm;
    static constexpr std::string_view kName = "PointsPolygons";
};

std::optional<Prepared<PolygonMeshForm>> prepare(const PolygonMesh& s);
bool closedAlone(const PolygonMesh& s);

static_assert(ShapeKind<PolygonMesh>);

}  // namespace rgl

#endif
