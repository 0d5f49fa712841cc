#ifndef RGL_RENDER_RENDERER_H
#define RGL_RENDER_RENDERER_H

#include "render/image.h"
#include "scene/scene.h"

namespace rgl {

struct RenderSettings {
    unsigned threads = 0;  // 0: one per hardware thread
};

// Ray-casts the scene at its own resolution and sample rate, filters, exposes and quantizes.
// The same scene gives the same image for any thread count.
Image render(const Scene& scene, const RenderSettings& settings);

}  // namespace rgl

#endif
