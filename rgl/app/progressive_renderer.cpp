/*
 * Renders a view in passes of rising refinement on a thread of its own, and paces the coarse
 * passes shown while the camera moves. submit stores the latest request under mutex_ and may set
 * cancel_. loop takes the request, reuses one SceneRenderer while the scene pointer stays the
 * same, and runs each level from first to last with the lock released during rendering. Each
 * finished pass replaces finished_, which take hands out, and onPass_ is called unlocked.
 * MovingPace turns a pass's time into the block side of the next moving pass.
 */
#include "app/progressive_renderer.h"

#include "app/camera_navigation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace rgl {

std::string describe(Refinement level, const CameraOptions& view, int block) {
    switch (level) {
        case Refinement::Blocks:
            return "1 sample per " + std::to_string(block) + "x" + std::to_string(block) +
                   " pixels";
        case Refinement::Pixels:
            return "1 sample per pixel";
        case Refinement::Full:
            break;
    }
    // Rates below 1 show as 1 and others are rounded: xSamples 2.4 and ySamples 0.5 give "2x1
    // samples".
    auto rate = [](float r) { return std::to_string(r >= 1 ? int(std::lround(r)) : 1); };
    return rate(view.xSamples) + "x" + rate(view.ySamples) + " samples";
}

Image renderPass(const Scene& scene, const CameraOptions& view, Refinement level,
                 RenderSettings settings, int block) {
    SceneRenderer renderer(scene);
    return renderPass(renderer, view, level, settings, block);
}

Image renderPass(SceneRenderer& renderer, const CameraOptions& view, Refinement level,
                 RenderSettings settings, int block) {
    switch (level) {
        case Refinement::Blocks:
            settings.samples = 1;
            // The side is clamped to 1..kMaxBlock whatever the request asks, so a block of 0
            // renders at 1 and 20 at 8.
            return renderer.render(blockCamera(view, std::clamp(block, 1, kMaxBlock)), settings);
        case Refinement::Pixels:
            settings.samples = 1;
            return renderer.render(view, settings);
        case Refinement::Full:
            break;
    }
    return renderer.render(view, settings);
}

void MovingPace::passed(int block, double milliseconds) {
    // The negated comparison also turns away a NaN time.
    if (!(milliseconds >= 0) || block < 1) return;
    // A pass's rays go with its pixels, 1 / side^2 of the view's.
    auto estimate = [&](int side) { return milliseconds * double(block * block) / (side * side); };
    int side = kBlock;
    while (side < kMaxBlock && estimate(side) > kBudgetMilliseconds) ++side;
    // Finer than the current side only with room to spare, lest it flicker between two.
    while (side < block_ && estimate(side) > 0.6 * kBudgetMilliseconds) ++side;
    block_ = side;
}

ProgressiveRenderer::ProgressiveRenderer(unsigned threads, std::function<void()> onPass)
    : threads_(threads), onPass_(std::move(onPass)), thread_([this] { loop(); }) {}

ProgressiveRenderer::~ProgressiveRenderer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        cancel_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::uint64_t ProgressiveRenderer::submit(RenderRequest request) {
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        // A Blocks pass of the same scene is left to finish, while any other running pass is
        // cancelled. Either way the request replaces pending_ and starts after the current pass.
        const bool quickPass =
            runningLevel_ == Refinement::Blocks && runningScene_ == request.scene.get();
        if (busy_ && !quickPass) cancel_ = true;
        pending_ = std::move(request);
        // Ids count submissions from 1. loop reads submitted_ in the same locked step as it takes
        // pending_, so its passes carry this request's id.
        id = ++submitted_;
    }
    wake_.notify_all();
    return id;
}

std::optional<RenderedPass> ProgressiveRenderer::take() {
    std::lock_guard lock(mutex_);
    // A moved-from optional still holds a value, so the reset is what leaves finished_ empty.
    std::optional<RenderedPass> pass = std::move(finished_);
    finished_.reset();
    return pass;
}

bool ProgressiveRenderer::idle() const {
    std::lock_guard lock(mutex_);
    return !busy_ && !pending_;
}

void ProgressiveRenderer::loop() {
    // The frame's renderer, kept while requests show the same frame.
    std::shared_ptr<const Scene> frame;
    std::optional<SceneRenderer> renderer;
    std::unique_lock lock(mutex_);
    for (;;) {
        // The predicate also covers a submit made before this wait began, and spurious wakeups.
        wake_.wait(lock, [&] { return stop_ || pending_; });
        if (stop_) return;
        const RenderRequest request = std::move(*pending_);
        pending_.reset();
        const std::uint64_t id = submitted_;
        // The old renderer is reset before the new one is built, so two never exist at once.
        if (request.scene != frame) {
            renderer.reset();
            frame = request.scene;
            renderer.emplace(*frame);
        }
        busy_ = true;
        // Clearing cancel_ here keeps a cancel meant for the previous request from stopping this
        // one.
        cancel_ = false;
        for (int level = int(request.first); level <= int(request.last); ++level) {
            // A newer pending request or a stop ends the levels before the next pass starts; this
            // is where a request that let a Blocks pass finish gets its turn.
            if (stop_ || pending_) break;
            runningScene_ = request.scene.get();
            runningLevel_ = Refinement(level);
            // Unlocking lets submit, take and idle proceed during a pass; the renderer is handed
            // cancel_'s address and reads it meanwhile, which is why cancel_ is atomic.
            lock.unlock();
            RenderedPass pass;
            pass.request = id;
            pass.level = Refinement(level);
            pass.block = request.block;
            const auto started = std::chrono::steady_clock::now();
            try {
                RenderSettings settings;
                settings.threads = threads_;
                settings.cancel = &cancel_;
                pass.image =
                    renderPass(*renderer, request.view, pass.level, settings, request.block);
            } catch (const std::exception& e) {
                pass.error = e.what();
            }
            pass.milliseconds = std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - started)
                                    .count();
            lock.lock();
            // A cancelled pass is discarded without calling onPass_, and the loop goes back to
            // wait for the request that cancelled it.
            if (cancel_) break;
            const bool failed = !pass.error.empty();
            finished_ = std::move(pass);
            lock.unlock();
            // onPass_ runs with the lock released, so it can call take or submit without blocking
            // on mutex_.
            onPass_();
            lock.lock();
            // After a failed pass the finer levels are not tried, though the pass carrying the
            // error has already been handed out.
            if (failed) break;
        }
        busy_ = false;
        runningScene_ = nullptr;
    }
}

}  // namespace rgl
