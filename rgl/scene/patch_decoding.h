#ifndef RGL_SCENE_PATCH_DECODING_H
#define RGL_SCENE_PATCH_DECODING_H

#include <memory>
#include <span>
#include <string_view>

#include "geometry/shapes/polygon_mesh.h"
#include "geometry/surfaces/basis.h"
#include "geometry/surfaces/trim.h"
#include "geometry/transform.h"
#include "parse/basis_arg.h"
#include "parse/param_list.h"
#include "scene/report.h"
#include "scene/scene.h"

namespace rgl {

// Patches, patch meshes and NuPatches are cut into triangles as they are read, finely enough
// for the frame's camera, and drawn as polygon meshes: the triangles carry the surface's own
// normals and every primitive variable evaluated at their vertices, so that shading, solids,
// motion and instances treat them as any other mesh.

// How fine the cut must be: the frame's projection and pixel size, and the error allowed.
struct TessellationView {
    bool perspective = false;
    double tanHalfFov = 1;
    double screenPerPixel = 1;  // screen units across one pixel (the smaller of x and y)
    double nearClip = 1e-10;
    // The largest distance between the triangles and the surface, in pixels, at the surface's
    // nearest depth.
    double pixels = 0.1;
};
TessellationView tessellationView(const CameraOptions& camera);

// Where a surface is cut: its view and the map from its object space to camera space.
struct PatchContext {
    TessellationView view;
    Matrix4 cameraFromObject = Matrix4::identity();
    bool wantClosed = false;  // work out whether the triangles close a volume (in a solid)
};

// Each checks the request's arguments and its primitive variables; a fault is reported and
// gives no mesh.
std::shared_ptr<const PolygonMeshData> decodePatch(const Report& r, std::string_view type,
                                                   ParamList params, const Basis& ubasis,
                                                   const Basis& vbasis, const PatchContext& c);
std::shared_ptr<const PolygonMeshData> decodePatchMesh(const Report& r, std::string_view type,
                                                       int nu, std::string_view uwrap, int nv,
                                                       std::string_view vwrap, ParamList params,
                                                       const Basis& ubasis, const Basis& vbasis,
                                                       const PatchContext& c);
struct NuPatchArgs {
    int nu = 0, uorder = 0;
    std::span<const float> uknot;
    float umin = 0, umax = 0;
    int nv = 0, vorder = 0;
    std::span<const float> vknot;
    float vmin = 0, vmax = 0;
};
std::shared_ptr<const PolygonMeshData> decodeNuPatch(const Report& r, const NuPatchArgs& a,
                                                     ParamList params, const TrimRegion* trim,
                                                     const PatchContext& c);

// TrimCurve's arrays as a region (empty when ncurves is: the trim is cleared); null after a
// reported fault.
std::shared_ptr<const TrimRegion> decodeTrimCurve(
    const Report& r, std::span<const int> ncurves, std::span<const int> order,
    std::span<const float> knot, std::span<const float> min, std::span<const float> max,
    std::span<const int> n, std::span<const float> u, std::span<const float> v,
    std::span<const float> w);

// Basis's arguments; false (reported) for an unknown name or a bad step.
bool decodeBasis(const Report& r, const BasisArg& arg, int step, const char* direction,
                 Basis& out);

}  // namespace rgl

#endif
