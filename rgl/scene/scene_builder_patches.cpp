// The scene builder's patch requests: the bases and trim loops they are read with, and the
// patches themselves, each cut into a mesh for the frame's camera (scene/patch_decoding).
#include <string>

#include "scene/scene_builder.h"

namespace rgl {

PatchContext SceneBuilder::patchContext() {
    PatchContext c;
    c.view = tessellationView(options_);
    // An object definition is cut as if it stood at the world's origin: its instances are not
    // known yet.
    c.cameraFromObject = cameraFromSpace(xform_.transform, cameraFromWorld_);
    c.wantClosed = innermostSolid_ >= 0;
    return c;
}

void SceneBuilder::basis(const SourceLoc& loc, BasisArg uBasis, int uStep, BasisArg vBasis,
                         int vStep) {
    Basis u, v;
    const Report r{diag_, loc};
    if (!decodeBasis(r, uBasis, uStep, "u", u) || !decodeBasis(r, vBasis, vStep, "v", v)) return;
    SharedAttributes& shared = editShared();
    shared.uBasis = u;
    shared.vBasis = v;
}

void SceneBuilder::trimCurve(const SourceLoc& loc, std::span<const int> nCurves,
                             std::span<const int> order, std::span<const float> knot,
                             std::span<const float> min, std::span<const float> max,
                             std::span<const int> n, std::span<const float> u,
                             std::span<const float> v, std::span<const float> w) {
    if (nCurves.empty()) {  // no loops: NuPatches are drawn whole again
        editShared().trim.reset();
        return;
    }
    auto trim = decodeTrimCurve({diag_, loc}, nCurves, order, knot, min, max, n, u, v, w);
    if (!trim) return;
    editShared().trim = std::move(trim);
}

void SceneBuilder::trimAttribute(const SourceLoc& loc, ParamList params) {
    const Param* p = findParam(params, "sense");
    if (!p || p->strings.size() != 1) return;
    if (p->strings[0] == "inside") {
        editShared().trimOutside = false;
    } else if (p->strings[0] == "outside") {
        editShared().trimOutside = true;
    } else {
        error(loc, "Attribute \"trimcurve\": unknown sense " + quoted(p->strings[0]) +
                       " (expected \"inside\" or \"outside\")");
    }
}

// A patch's own primitive variables colour it, as a mesh's do: they do not change the
// attributes.
void SceneBuilder::patch(const SourceLoc& loc, std::string_view type, ParamList params) {
    if (!geometryAllowedOutOfLine(loc, "Patch")) return;
    auto mesh =
        decodePatch({diag_, loc}, type, params, shared().uBasis, shared().vBasis, patchContext());
    if (mesh) addPrimitive(loc, "Patch", PolygonMesh{std::move(mesh)}, {});
}

void SceneBuilder::patchMesh(const SourceLoc& loc, std::string_view type, int nu,
                             std::string_view uWrap, int nv, std::string_view vWrap,
                             ParamList params) {
    if (!geometryAllowedOutOfLine(loc, "PatchMesh")) return;
    auto mesh = decodePatchMesh({diag_, loc}, type, nu, uWrap, nv, vWrap, params, shared().uBasis,
                                shared().vBasis, patchContext());
    if (mesh) addPrimitive(loc, "PatchMesh", PolygonMesh{std::move(mesh)}, {});
}

void SceneBuilder::nuPatch(const SourceLoc& loc, int nu, int uOrder, std::span<const float> uKnot,
                           float uMin, float uMax, int nv, int vOrder,
                           std::span<const float> vKnot, float vMin, float vMax,
                           ParamList params) {
    if (!geometryAllowedOutOfLine(loc, "NuPatch")) return;
    const TrimRegion* trim = shared().trim.get();
    TrimRegion flipped;
    if (trim && shared().trimOutside) {
        flipped = *trim;
        flipped.setSense(TrimSense::Outside);
        trim = &flipped;
    }
    auto mesh = decodeNuPatch({diag_, loc},
                              {nu, uOrder, uKnot, uMin, uMax, nv, vOrder, vKnot, vMin, vMax},
                              params, trim, patchContext());
    if (mesh) addPrimitive(loc, "NuPatch", PolygonMesh{std::move(mesh)}, {});
}

}  // namespace rgl
