#ifndef RGL_RENDER_RENDERER_H
#define RGL_RENDER_RENDERER_H

#include "render/image.h"
#include "scene/scene.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

namespace rgl {

// How far a render has got, for a progress line: total is set before the first tile starts,
// done counts finished tiles. Another thread may read both at any time.
struct RenderProgress {
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};
};

struct RenderSettings {
    unsigned threads = 0;  // 0: one per hardware thread
    // Bounds, hierarchies, early exits and skipped tiles. Off, every ray evaluates every solid
    // along its whole length: slow, and the same image, which is what the switch is for.
    bool accelerate = true;
    // Samples per pixel along each axis in place of the camera's (0: the camera's), for quick
    // previews; held to the same limits.
    float samples = 0;
    // Set from another thread to stop early: tiles not yet begun stay transparent black and the
    // image is unfinished, for the caller to throw away.
    const std::atomic<bool>* cancel = nullptr;
    // When set, also receives the pixels before quantization, with their depth (FloatImage):
    // what files of more than 8 bits, floats or depth are made from.
    FloatImage* floats = nullptr;
    // When set, counts the tiles as they finish.
    RenderProgress* progress = nullptr;
};

// Ray-casts the scene at its own resolution and sample rate, filters, exposes and quantizes.
// The same scene gives the same image for any thread count.
//
// Opacity is taken as coverage of the first surface hit: nothing behind it shows through. A
// sample's alpha is the mean of the three opacity channels, a pixel's alpha the filtered mean of
// its samples' alphas, and its colour the filtered colour divided by that alpha (straight, not
// premultiplied); exposure applies to that straight colour. Quantization writes 8 bits: values
// quantized to `one` are scaled by 255 / one.
//
// Throws std::invalid_argument for a scene whose solid trees are broken (see SolidTree) or whose
// frame has more pixels than the stream may ask for (kMaxImagePixels).
Image render(const Scene& scene, const RenderSettings& settings);
// The same scene seen through another camera, with that camera's options: the stream is not
// read again.
Image render(const Scene& scene, const CameraOptions& camera, const RenderSettings& settings);

class PreparedScene;
class SolidTree;

// Renders one scene from any number of cameras, keeping what it can between renders: the part
// of the solid trees that no camera changes is made once, and the camera's part is kept while
// the camera's placement and projection stay (passes of one view at other sizes or sample
// rates share it) and otherwise redone in the same memory. The images are those of render().
// For one thread at a time; the scene must outlive it.
class SceneRenderer {
  public:
    explicit SceneRenderer(const Scene& scene);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    const Scene& scene() const { return scene_; }
    // As render(scene, camera, settings); throws what it throws.
    Image render(const CameraOptions& camera, const RenderSettings& settings);

  private:
    const Scene& scene_;
    std::shared_ptr<const PreparedScene> prepared_;
    std::unique_ptr<SolidTree> tree_;
};

}  // namespace rgl

#endif
