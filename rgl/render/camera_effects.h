#ifndef RGL_RENDER_CAMERA_EFFECTS_H
#define RGL_RENDER_CAMERA_EFFECTS_H

#include "render/camera.h"
#include "render/mesh_scene.h"
#include "render/solid_tree.h"
#include "render/tracer.h"
#include "scene/scene.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace rgl {

// What the camera adds to plain ray casting: a lens, a shutter over moving objects, an
// atmosphere, an imager and a crop window. A frame without any of them takes none of these
// steps.

// Whether the options and the scene ask for any of them.
bool hasCameraEffects(const Scene& scene, const CameraOptions& options, const Camera& camera);

// Whether the camera moves while the shutter is open.
bool cameraMoves(const CameraOptions& options);

// The pixels [x0, x1) x [y0, y1) of the crop window (empty when it holds no pixel centre row or
// column): the inclusive bounds ceil(res * min) to ceil(res * max - 1), clamped to the frame.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
PixelRect cropPixels(const CameraOptions& options, int width, int height);

// The point of the unit disc for (u, v) in the unit square, by the concentric map, which keeps
// strata of the square apart on the disc.
void squareToDisc(double u, double v, double& x, double& y);

// The atmosphere's standard formula applied to a sample seen along a ray from the eye: colour
// (premultiplied, like Ci) and coverage (the mean of Oi). distance is the length of the ray
// from the eye to the point, depth the point's depth between the clipping planes, from 0 at
// near to 1 at far.
//
//     volume fog(float distance = 1; color background = 0) {
//         float d = 1 - exp(-length(I) / distance);
//         Ci = mix(Ci, background, d);  Oi = mix(Oi, color(1, 1, 1), d);
//     }
//     volume depthcue(float mindistance = 0, maxdistance = 1; color background = 0) {
//         float d = clamp((depth(P) - mindistance) / (maxdistance - mindistance), 0, 1);
//         Ci = mix(Ci, background, d);  Oi = mix(Oi, color(1, 1, 1), d);
//     }
void applyAtmosphere(const Atmosphere& atmosphere, double distance, double depth, float& r,
                     float& g, float& b, float& a);

// A scene and the tracer that finds what its rays see; the lights in the space of the camera
// that sees it, or null for the frame's camera.
struct SceneView {
    const Scene* scene = nullptr;
    const Tracer* tracer = nullptr;
    const std::vector<Light>* lights = nullptr;
};

// The scene over the shutter. The objects that do not move are one scene; those that do are
// rebuilt at a number of instants spread evenly over the shutter, each instant a small scene of
// its own, and a ray at time u (0 when the shutter opens, 1 when it closes) sees the still part
// and the instant nearest u. A moving camera moves everything: the still part is empty, and
// each instant is the whole scene seen from where the camera then stands (camera rays are
// the same at every instant). A scene without motion is one view, the scene itself.
class ShutterViews {
  public:
    // The scene and camera must outlive the views.
    // threads: how many may build a view's mesh hierarchies (0: one per hardware thread).
    ShutterViews(const Scene& scene, const Camera& camera, const CameraOptions& options,
                 bool accelerate, unsigned threads = 0);
    ShutterViews(const ShutterViews&) = delete;
    ShutterViews& operator=(const ShutterViews&) = delete;

    const SceneView& still() const { return views_[0]; }
    // The number of instants (0 without motion).
    std::size_t instants() const { return views_.size() - 1; }
    const SceneView& instant(std::size_t k) const { return views_[1 + k]; }
    std::size_t instantAt(double u) const {
        const std::size_t n = instants();
        const std::size_t k = std::size_t(u * double(n));
        return k < n ? k : n - 1;
    }
    // Every view: the still part first.
    std::span<const SceneView> views() const { return views_; }

  private:
    std::vector<std::unique_ptr<Camera>> cameras_;  // a moving camera's, one per instant
    std::vector<std::unique_ptr<std::vector<Light>>> lights_;
    std::vector<std::unique_ptr<Scene>> scenes_;
    std::vector<std::unique_ptr<SolidTree>> trees_;
    std::vector<std::unique_ptr<MeshScene>> meshes_;  // null for a view without meshes
    std::vector<std::unique_ptr<Tracer>> tracers_;
    std::vector<SceneView> views_;
};

// The part of the scene made of the given top-level objects (indices into scene.roots), with
// every moving placement and shape as it stands at time: a scene of its own, its primitives and
// nodes numbered afresh. An object that a camera at cameraFromWorld cannot draw at that time
// is left out. Throws std::invalid_argument for broken solid trees, as SolidTree does.
Scene sceneAt(const Scene& scene, const Matrix4& cameraFromWorld,
              std::span<const std::uint32_t> roots, double time);

}  // namespace rgl

#endif
