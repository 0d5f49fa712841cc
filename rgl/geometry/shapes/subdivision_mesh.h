#ifndef RGL_GEOMETRY_SHAPES_SUBDIVISION_MESH_H
#define RGL_GEOMETRY_SHAPES_SUBDIVISION_MESH_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "geometry/mesh.h"

namespace rgl {

// Its surface comes from the mesh scene of the render stage: no crossings here.
struct SubdivisionMeshForm {};
[[maybe_unused]] static void intersect(const SubdivisionMeshForm&, const Line&, Vec3, std::vector<Crossing>&) {}

// A Catmull-Clark control mesh with its tags; the surface drawn is its limit surface.
struct SubdivisionMeshData {
    MeshPoints points;
    std::vector<std::uint32_t> faceSizes;     // per face, its number of vertices
    std::vector<std::uint32_t> faceVertices;  // the faces' vertex indices, one run per face
    std::vector<std::uint32_t> creaseEdges;   // two vertex indices per sharp edge
    std::vector<float> creaseWeights;         // per edge; infinity for a sharp one
    std::vector<std::uint32_t> cornerVertices;
    std::vector<float> cornerWeights;  // per corner vertex; infinity for a sharp one
    std::vector<std::uint32_t> holes;  // faces not drawn
    bool interpolateBoundary = false;
    bool boundary = false;  // some edge belongs to one face only
    MeshVariables variables;
    bool closed = false;  // the faces close a volume (worked out only for solids)
};

struct SubdivisionMesh {
    std::shared_ptr<const SubdivisionMeshData> data;

    using Form = SubdivisionMeshForm;
    static constexpr std::string_view kName = "SubdivisionMesh";
};

// Bounds from the control points: the limit surface lies in their convex hull.
std::optional<Prepared<SubdivisionMeshForm>> prepare(const SubdivisionMesh& s);
bool closedAlone(const SubdivisionMesh& s);

static_assert(ShapeKind<SubdivisionMesh>);

}  // namespace rgl

#endif
