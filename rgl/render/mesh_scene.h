#ifndef RGL_RENDER_MESH_SCENE_H
#define RGL_RENDER_MESH_SCENE_H

#include "geometry/surface.h"
#include "render/camera.h"
#include "render/solid_evaluator.h"
#include "render/solid_tree.h"
#include "scene/scene.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace rgl {

// What a mesh's own primitive variables say at a hit.
struct MeshShading {
    std::optional<Color> color, opacity;
    std::optional<Vec3> normal;  // "N", in camera space, on the side of the geometric normal
    float s = 0, t = 0;
};

// The frame's meshes in Embree, built once per render and shared by the threads. Each mesh (as
// the scene owns it, and as primitives refer to it) becomes one Embree scene in its object
// space; each primitive drawn as a plain surface is an instance of it in one camera-space scene,
// searched for the nearest hit. A mesh in a solid gets a scene of its own that reports every
// crossing of a line, for the span code.
class MeshScene {
  public:
    // True when the scene holds a mesh: only then is Embree loaded.
    static bool needed(const Scene& scene);

    // Throws std::runtime_error when Embree cannot be loaded. The scene must outlive this.
    // threads: how many threads may build the hierarchies (0: one per hardware thread).
    MeshScene(const SolidTree& tree, const Camera& camera, unsigned threads = 0);
    ~MeshScene();
    MeshScene(const MeshScene&) = delete;
    MeshScene& operator=(const MeshScene&) = delete;

    // True for a primitive drawn as a plain surface through this scene.
    bool surface(std::uint32_t primitive) const {
        return primitive < role_.size() && role_[primitive] == Role::Surface;
    }
    // True for a mesh primitive that is an operand of a solid.
    bool solidOperand(std::uint32_t primitive) const {
        return primitive < role_.size() && role_[primitive] == Role::Solid;
    }

    // The nearest hit on a plain mesh surface along a camera ray within [lo, hi]; surfaces
    // with Sides 1 hide their backs. Sets t, surface, objectNormal, element, u, v and mesh.
    bool nearest(const Ray& cameraRay, double lo, double hi, TraceHit& hit) const;

    // Appends every crossing of the whole line (object space of the primitive) with a mesh
    // operand of a solid, in ascending t.
    void crossings(std::uint32_t primitive, const Ray& objectRay,
                   std::vector<Crossing>& out) const;

    // Finds where on a mesh operand of a solid a hit the solid gave lies (hit.t along the
    // camera ray), and marks the hit as a mesh hit there. False when it cannot be found.
    bool locate(std::uint32_t primitive, const Ray& cameraRay, TraceHit& hit) const;

    // The mesh's variables at a mesh hit; geometricNormal is the hit's oriented normal in
    // camera space, whose side the shading normal keeps to.
    MeshShading shading(const TraceHit& hit, Vec3 geometricNormal) const;

    // Defined with the code: a mesh in Embree, the plain surfaces under one placement, and
    // the whole of it (the filters Embree calls read them).
    struct Object;
    struct Instance;
    struct Impl;

  private:
    enum class Role : std::uint8_t { None, Surface, Solid };

    std::vector<Role> role_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rgl

#endif
