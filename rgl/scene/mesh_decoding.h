#ifndef RGL_SCENE_MESH_DECODING_H
#define RGL_SCENE_MESH_DECODING_H

#include <memory>
#include <span>
#include <string_view>

#include "geometry/shapes/polygon_mesh.h"
#include "geometry/shapes/subdivision_mesh.h"
#include "parse/param_list.h"
#include "scene/report.h"

namespace rgl {

// The mesh requests' arguments checked and turned into meshes. A fault (an index out of range,
// a loop of fewer than 3 vertices, array lengths that disagree, a primitive variable with the
// wrong number of values, a point that is not a finite number, tag arguments of the wrong
// count) is reported as an error and gives no mesh; the request is dropped. wantClosed: work
// out whether the faces close a volume (for a mesh in a solid).

// PointsGeneralPolygons; the other polygon requests are its special cases: nLoops empty means
// one loop per polygon (PointsPolygons), vertices empty means 0, 1, 2, ... (GeneralPolygon).
std::shared_ptr<const PolygonMeshData> decodePolygonMesh(const Report& r, std::string_view request,
                                                         std::span<const int> nLoops,
                                                         std::span<const int> nVertices,
                                                         std::span<const int> vertices,
                                                         ParamList params, bool wantClosed);

std::shared_ptr<const SubdivisionMeshData> decodeSubdivisionMesh(
    const Report& r, std::string_view scheme, std::span<const int> nVertices,
    std::span<const int> vertices, std::span<const std::string_view> tags,
    std::span<const int> nArgs, std::span<const int> intArgs, std::span<const float> floatArgs,
    ParamList params, bool wantClosed);

// The steps every primitive's variables share. checkVariableValues: the parameter holds items
// * width values, each finite; otherwise an error naming it, and false. noteStandardVariable:
// out.all[index] is taken for the standard name it answers to (Cs, Os, s, t, st, and N when
// withNormal), as shading looks them up.
bool checkVariableValues(const Report& r, std::string_view request, const Param& p,
                         std::size_t items, std::uint32_t width);
void noteStandardVariable(MeshVariables& out, const Param& p, std::uint32_t width, int index,
                          bool withNormal = true);

}  // namespace rgl

#endif
