#ifndef RGL_SCENE_GRAPHICS_STATE_H
#define RGL_SCENE_GRAPHICS_STATE_H

#include <bitset>
#include <cstdint>
#include <memory>

#include "geometry/surfaces/basis.h"
#include "geometry/surfaces/trim.h"
#include "geometry/transform.h"
#include "parse/limits.h"
#include "scene/scene.h"

namespace rgl {

// The current attributes, the current transformation among them. Blocks save and restore it
// whole (TransformBegin only the transformation), so it is kept trivially copyable.
struct GraphicsState {
    // Before WorldBegin this maps the current space to camera space; inside the world it is
    // worldFromObject.
    Matrix4 transform = Matrix4::identity();
    // Names the value of transform, so that the camera-space matrices derived from it can be
    // cached; every change of transform takes a new serial.
    std::uint64_t transformSerial = 0;
    // When the transformation moves: the index of its motion path in the builder's table
    // (-1 when nothing moves), and the fixed transformations given since, which act before it.
    // transform then holds the path at its first times.
    std::int32_t motion = -1;
    Matrix4 sinceMotion = Matrix4::identity();
    Color color{1, 1, 1};
    Color opacity{1, 1, 1};
    SurfaceShader surface;
    int sides = 2;
    Atmosphere atmosphere;
    // The orientation follows every flip of the coordinate system, so only its disagreement
    // with the handedness is state: set by ReverseOrientation, Orientation "inside", or an
    // "lh"/"rh" that differs from the handedness at that moment.
    bool orientationReversed = false;
    std::bitset<kMaxLights> lights;  // indices of the frame's lights that are switched on
    // The Scene::attributes entry that holds exactly these attributes, or -1 when there is none
    // yet; any attribute change clears it, a restore brings the saved one back.
    std::int32_t attributesIndex = -1;
    // Names the value of the attributes other than the transformation, like transformSerial.
    std::uint64_t attributesSerial = 0;
    // What patches are read with: the bases (Bezier, step 3, until Basis; cubic curves follow
    // the v basis and step), and the trim loops
    // of NuPatches (null for none) with the side kept; blocks that restore the attributes share
    // the loops, which go when nothing refers to them.
    Basis uBasis = bezierBasis(), vBasis = bezierBasis();
    std::shared_ptr<const TrimRegion> trim;
    bool trimOutside = false;
};

}  // namespace rgl

#endif
