#ifndef RGL_APP_PROGRESSIVE_RENDERER_H
#define RGL_APP_PROGRESSIVE_RENDERER_H

#include "render/image.h"
#include "render/renderer.h"
#include "scene/scene.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace rgl {

// How finely a pass samples the picture, coarsest first.
enum class Refinement {
    Blocks,  // one sample per block of pixels (kBlock on a side, or coarser while the camera
             // moves through a scene too slow for that): the level shown while it moves
    Pixels,  // one sample per pixel
    Full,    // the stream's own sampling
};
inline constexpr int kBlock = 2;
inline constexpr int kMaxBlock = 8;

// Says how a pass samples: "1 sample per 2x2 pixels", "1 sample per pixel", "2x2 samples".
std::string describe(Refinement level, const CameraOptions& view, int block = kBlock);

// Renders one pass of a view: the same code for the viewer and its benchmark. Blocks gives a
// picture of 1 / block of the view's size; the others give the view's size.
Image renderPass(const Scene& scene, const CameraOptions& view, Refinement level,
                 RenderSettings settings, int block = kBlock);
// The same through a renderer that keeps the scene's solid trees from pass to pass.
Image renderPass(SceneRenderer& renderer, const CameraOptions& view, Refinement level,
                 RenderSettings settings, int block = kBlock);

// Chooses the block side of the passes drawn while the camera moves, from how long the last
// of them took, so that a drag keeps up at kRate passes a second: the finest side from kBlock
// to kMaxBlock whose pass, at the rays per pass the last one's time gives, fits the budget.
// Coarser sides are taken at once; a finer one only when it fits well within the budget, so
// the side does not flicker between two.
class MovingPace {
  public:
    static constexpr double kRate = 30;
    // Of the 33 ms between passes at kRate, what the pass may take: the rest is for
    // showing it and the tree of the moved camera, whose time does not shrink with the rays.
    static constexpr double kBudgetMilliseconds = 0.75 * 1000 / kRate;

    int block() const { return block_; }
    // A pass at block side `block` took `milliseconds`.
    void passed(int block, double milliseconds);

  private:
    int block_ = kBlock;
};

// What a viewer asks to see: a frame through a camera at the view's size, refined from one
// level to another; a Blocks pass takes one sample per block x block pixels.
struct RenderRequest {
    std::shared_ptr<const Scene> scene;
    CameraOptions view;
    Refinement first = Refinement::Blocks;
    Refinement last = Refinement::Full;
    int block = kBlock;
};

// A finished pass.
struct RenderedPass {
    std::uint64_t request = 0;  // what submit returned
    Refinement level = Refinement::Blocks;
    int block = kBlock;  // of a Blocks pass
    Image image;  // straight RGBA, as render() gives it
    double milliseconds = 0;
    std::string error;  // set when the scene could not be rendered (image then empty)
};

// Renders the passes of the latest request on a thread of its own (with `threads` render
// threads), so that whoever asks never waits. One SceneRenderer per frame serves every pass and
// camera, so the passes of one view share its solid tree. A new request cancels the pass in
// progress, except a Blocks pass of the same frame, which is quick and keeps a dragged picture
// moving; the new request starts as soon as that pass ends. onPass is called (on the render thread)
// after each finished pass.
class ProgressiveRenderer {
  public:
    ProgressiveRenderer(unsigned threads, std::function<void()> onPass);
    ~ProgressiveRenderer();
    ProgressiveRenderer(const ProgressiveRenderer&) = delete;
    ProgressiveRenderer& operator=(const ProgressiveRenderer&) = delete;

    // Replaces any request not yet begun; returns the request's number (from 1 on).
    std::uint64_t submit(RenderRequest request);
    // The newest finished pass not yet taken; older ones are dropped.
    std::optional<RenderedPass> take();
    // Whether the last request's passes are all done (or it was replaced).
    bool idle() const;

  private:
    void loop();

    unsigned threads_;
    std::function<void()> onPass_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<RenderRequest> pending_;
    std::uint64_t submitted_ = 0;
    bool busy_ = false;
    bool stop_ = false;
    // What runs now, for deciding whether a new request cancels it.
    const Scene* runningScene_ = nullptr;
    Refinement runningLevel_ = Refinement::Blocks;
    std::atomic<bool> cancel_{false};
    std::optional<RenderedPass> finished_;
    std::thread thread_;
};

}  // namespace rgl

#endif
