#ifndef RGL_RENDER_EMBREE_API_H
#define RGL_RENDER_EMBREE_API_H

#include <embree3/rtcore.h>

#include <string>

namespace rgl {

// The calls of Embree 3 that the mesh scene makes, resolved from libembree3 when a frame first
// holds a mesh: a frame of quadrics alone never loads the library (with its threading library,
// loading it costs a process some 3 ms at start).
struct EmbreeApi {
#define RGL_EMBREE_CALLS(X)                                                                     \
    X(rtcNewDevice) X(rtcReleaseDevice) X(rtcGetDeviceError) X(rtcNewScene) X(rtcReleaseScene) \
    X(rtcAttachGeometry) X(rtcCommitScene) X(rtcSetSceneBuildQuality) X(rtcSetSceneFlags)      \
    X(rtcNewGeometry) X(rtcReleaseGeometry) X(rtcCommitGeometry) X(rtcSetSharedGeometryBuffer) \
    X(rtcSetNewGeometryBuffer) X(rtcSetGeometryVertexAttributeCount)                           \
    X(rtcSetGeometryInstancedScene) X(rtcSetGeometryTransform)                                 \
    X(rtcSetGeometryTessellationRate) X(rtcSetGeometrySubdivisionMode)                         \
    X(rtcSetGeometryTopologyCount) X(rtcSetGeometryVertexAttributeTopology)                    \
    X(rtcSetGeometryIntersectFilterFunction) X(rtcSetGeometryUserData)                         \
    X(rtcSetGeometryBuildQuality) X(rtcIntersect1) X(rtcInterpolate)
#define RGL_EMBREE_MEMBER(name) decltype(&::name) name = nullptr;
    RGL_EMBREE_CALLS(RGL_EMBREE_MEMBER)
#undef RGL_EMBREE_MEMBER
};

// Loads the library once for the process; null when it cannot be, with the reason in error.
const EmbreeApi* embreeApi(std::string& error);

}  // namespace rgl

#endif
