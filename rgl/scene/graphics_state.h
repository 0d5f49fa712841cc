#ifndef RGL_SCENE_GRAPHICS_STATE_H
#define RGL_SCENE_GRAPHICS_STATE_H

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/surfaces/basis.h"
#include "geometry/surfaces/trim.h"
#include "geometry/transform.h"
#include "parse/limits.h"
#include "scene/scene.h"

namespace rgl {

// The attributes that few blocks change: shaders, sides, lights, patch bases and trim loops.
// They are kept apart from AttributeState so that the many blocks that leave them alone (most
// of a large scene's blocks are solids and attribute blocks around a placement) do not copy
// them at their Begin and End.
struct SharedAttributes {
    SurfaceShader surface;
    int sides = 2;
    Atmosphere atmosphere;
    std::bitset<kMaxLights> lights;  // indices of the frame's lights that are switched on
    // What patches are read with: the bases (Bezier, step 3, until Basis; cubic curves follow
    // the v basis and step), and the trim loops of NuPatches (null for none) with the side
    // kept; blocks that restore the attributes share the loops, which go when nothing refers
    // to them.
    Basis uBasis = bezierBasis(), vBasis = bezierBasis();
    std::shared_ptr<const TrimRegion> trim;
    bool trimOutside = false;
};

// The current transformation, which every block restores at its end (TransformBegin only
// this). A block saves it when a request inside first changes it, so the many blocks that
// leave it alone copy nothing.
struct TransformState {
    // Before WorldBegin this maps the current space to camera space; inside the world it is
    // worldFromObject.
    Matrix4 transform = Matrix4::identity();
    // Names the value of transform, so that the camera-space matrices derived from it can be
    // cached; every change of transform takes a new serial.
    std::uint64_t serial = 0;
    // When the transformation moves: the index of its motion path in the builder's table
    // (-1 when nothing moves), and the fixed transformations given since, which act before it
    // (meaningless while nothing moves). transform then holds the path at its first times.
    std::int32_t motion = -1;
    Matrix4 sinceMotion = Matrix4::identity();
};

// The current attributes that change often, with the index of the others in the
// SharedAttributeStack. Every block but TransformBegin saves them at its Begin, so they are
// kept small and trivially copyable.
struct AttributeState {
    Color color{1, 1, 1};
    Color opacity{1, 1, 1};
    // The orientation follows every flip of the coordinate system, so only its disagreement
    // with the handedness is state: set by ReverseOrientation, Orientation "inside", or an
    // "lh"/"rh" that differs from the handedness at that moment.
    bool orientationReversed = false;
    // The Scene::attributes entry that holds exactly these attributes, or -1 when there is none
    // yet; any attribute change clears it, a restore brings the saved one back.
    std::int32_t index = -1;
    // Names the value of the attributes other than the transformation, like
    // TransformState::serial.
    std::uint64_t serial = 0;
    std::uint32_t shared = 0;  // the SharedAttributeStack entry
};

// The shared attributes of the open blocks that restore attributes, copied on write: a block
// uses its enclosing block's entry until a request inside it changes one, which then takes a
// copy that lasts until the block ends. So there are never more entries than open blocks.
class SharedAttributeStack {
  public:
    SharedAttributeStack() {
        entries_.reserve(16);
        entries_.emplace_back();
    }

    const SharedAttributes& operator[](std::uint32_t i) const { return entries_[i]; }
    // The entry to change for a state now at entry `current`: that one when the innermost
    // block made it, otherwise a copy of it made now, whose index goes into current.
    // References to other entries may not survive it.
    SharedAttributes& edit(std::uint32_t& current) {
        if (current < ownedFrom_) {
            entries_.push_back(entries_[current]);
            current = static_cast<std::uint32_t>(entries_.size() - 1);
        }
        return entries_[current];
    }
    // A block that restores the attributes opens; what it returns goes to close at its end,
    // which forgets the entries made inside it.
    std::uint32_t open() {
        const std::uint32_t outer = ownedFrom_;
        ownedFrom_ = static_cast<std::uint32_t>(entries_.size());
        return outer;
    }
    void close(std::uint32_t outer) {
        if (entries_.size() > ownedFrom_) entries_.resize(ownedFrom_);
        ownedFrom_ = outer;
    }

  private:
    std::vector<SharedAttributes> entries_;
    std::uint32_t ownedFrom_ = 0;  // entries from here on belong to the innermost block
};

}  // namespace rgl

#endif
