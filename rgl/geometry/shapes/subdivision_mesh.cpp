/*
 * Prepares a subdivision mesh only when it has data and at least one face, bounds it by its
 * control points, and reports its stored closed flag.
 */
#include "geometry/shapes/subdivision_mesh.h"

namespace rgl {

std::optional<Prepared<SubdivisionMeshForm>> prepare(const SubdivisionMesh& s) {
    if (!s.data || s.data->faceSizes.empty()) return std::nullopt;
    return Prepared<SubdivisionMeshForm>{{}, s.data->points.bounds()};
}

bool closedAlone(const SubdivisionMesh& s) { return s.data && s.data->closed; }

}  // namespace rgl
