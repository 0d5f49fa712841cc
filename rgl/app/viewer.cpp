/*
 * Runs the viewer's loop logic on the window's thread. handle() turns events into camera moves,
 * frame changes and play toggles, and each visible change ends in schedule(), which submits a
 * progressive render of the current scene and view. update() then adopts new frames from the feed,
 * steps playback and takes finished passes. It also reports the size, picture and title the window
 * should use. Only passes whose request id matches request_ count as done, and a save waits for
 * the full pass of that request. The orbit centre comes from a detached thread through a shared
 * future.
 */
#include "app/viewer.h"

#include "output/composite.h"
#include "output/image_writers.h"

#include <cstdio>
#include <system_error>
#include <thread>

namespace rgl {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Frames follow each other at most this often while playing.
constexpr auto kPlayInterval = 40ms;

}  // namespace

// Counts up from 1 and returns the first name with nothing at that path. symlink_status makes a
// dangling link count as taken. A status error leaves the status unknown, which exists() treats as
// free. %04d is a minimum width, so the 10000th name is rgl-10000.png.
std::filesystem::path nextSaveName(const std::filesystem::path& dir) {
    for (int n = 1;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "rgl-%04d.png", n);
        std::error_code ec;
        const std::filesystem::path path = dir / name;
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return path;
    }
}

Viewer::Viewer(Settings settings, std::shared_ptr<FrameFeed> feed, std::function<void()> wake,
               std::ostream& messages)
    : settings_(std::move(settings)),
      feed_(std::move(feed)),
      messages_(messages),
      renderer_(settings_.threads, std::move(wake)) {}

// The navigation is left alone, so the moved camera carries over. An empty feed keeps the old
// scene on screen. Example: frame 5 shown, a new feed of 3 frames and not following, so index 2 is
// shown.
void Viewer::setFeed(std::shared_ptr<FrameFeed> feed) {
    feed_ = std::move(feed);
    const std::size_t count = feed_->size();
    if (count == 0) return;
    const std::size_t index = followLatest_ || frameIndex_ >= count ? count - 1 : frameIndex_;
    scene_.reset();  // the same index is another frame now
    showFrame(index);
}

// Before any frame exists this returns default options. After that it is the stream camera with
// the navigation applied at the window size.
CameraOptions Viewer::viewCamera() const {
    if (!scene_) return {};
    return navigation_.view(scene_->camera, width_, height_);
}

// get() blocks until the detached thread has set the value. It is called only when a drag starts
// or the wheel turns.
Vec3 Viewer::centre() { return centre_.get(); }

void Viewer::showFrame(std::size_t index) {
    // A zero wait never blocks the window's thread. A frame not yet ready returns null, and
    // nothing changes.
    std::shared_ptr<const Scene> scene = feed_->waitFor(index, 0ms);
    if (!scene || scene == scene_) return;
    scene_ = std::move(scene);
    frameIndex_ = index;
    titleDirty_ = true;
    // centre_ is replaced before the thread starts, so centre() waits for this frame's centre,
    // never the previous one's.
    std::promise<Vec3> centre;
    centre_ = centre.get_future().share();
    // The lambda holds its own shared_ptr to the scene, which keeps the frame alive while the
    // centre is worked out.
    std::thread([centre = std::move(centre), scene = scene_,
                 cameraFromWorld = viewCamera().cameraFromWorld]() mutable {
        try {
            centre.set_value(orbitCentre(*scene, cameraFromWorld));
        } catch (...) {  // out of memory: turn about the eye
            centre.set_value(eyeInWorld(cameraFromWorld));
        }
    }).detach();
    // Only the first frame sets the window size, from the stream's resolution, at least 1×1. Later
    // frames keep the window's size.
    if (width_ == 0) {
        width_ = std::max(1, scene_->camera.xResolution);
        height_ = std::max(1, scene_->camera.yResolution);
    }
    schedule(Refinement::Blocks, Refinement::Full);
}

void Viewer::schedule(Refinement first, Refinement last) {
    if (!scene_) return;
    request_ = renderer_.submit({scene_, viewCamera(), first, last, pace_.block()});
    // Clearing these makes playback and a pending save wait for this new request's passes.
    doneLevel_.reset();
    fullReady_ = false;
}

void Viewer::handle(const WindowEvent& event) {
    using Type = WindowEvent::Type;
    // Close keys are checked first, so they quit whatever else the event would do.
    if (closeKeys_.closes(event)) {
        quit_ = true;
        return;
    }
    switch (event.type) {
        case Type::KeyDown:
            switch (event.key) {
                case 'r':
                    navigation_.reset();
                    schedule(Refinement::Blocks, Refinement::Full);
                    break;
                case 's':
                    savePending_ = true;
                    if (fullReady_) save();
                    break;
                case ' ':
                    // Pressing space while playing pauses. It only starts playback when there is
                    // more than one frame or more frames may still come, so one frame in a closed
                    // feed stays paused.
                    playing_ = !playing_ && (feed_->size() > 1 || !feed_->closed());
                    followLatest_ = false;
                    titleDirty_ = true;
                    break;
                case WindowEvent::kLeft:
                case WindowEvent::kRight: {
                    const std::size_t count = feed_->size();
                    if (count == 0) break;
                    const bool next = event.key == WindowEvent::kRight;
                    const std::size_t index =
                        next ? (frameIndex_ + 1) % count : (frameIndex_ + count - 1) % count;
                    playing_ = false;
                    followLatest_ = false;
                    showFrame(index);
                    break;
                }
                default:
                    break;
            }
            break;
        case Type::ButtonDown: {
            // A button pressed during a drag, or before any scene exists, starts nothing.
            if (!scene_ || navigation_.dragging() != Navigation::Drag::None) break;
            Navigation::Drag drag = Navigation::Drag::None;
            if (event.button == WindowEvent::Button::Left)
                drag = event.shift ? Navigation::Drag::Pan : Navigation::Drag::Orbit;
            if (event.button == WindowEvent::Button::Middle) drag = Navigation::Drag::Pan;
            if (drag != Navigation::Drag::None)
                navigation_.beginDrag(drag, event.x, event.y, viewCamera(), centre());
            break;
        }
        case Type::Motion:
            // While dragging, only coarse passes are asked for. The release schedules the full
            // refinement.
            if (navigation_.dragTo(event.x, event.y))
                schedule(Refinement::Blocks, Refinement::Blocks);
            break;
        case Type::ButtonUp:
            if (navigation_.dragging() == Navigation::Drag::None) break;
            // The release position is applied before the drag ends, so the last movement is not
            // lost.
            navigation_.dragTo(event.x, event.y);
            navigation_.endDrag();
            schedule(Refinement::Blocks, Refinement::Full);
            break;
        case Type::Wheel:
            if (!scene_ || event.wheel == 0) break;
            navigation_.wheel(event.wheel, viewCamera(), centre());
            schedule(Refinement::Blocks, Refinement::Full);
            break;
        case Type::Resized:
            // Non-positive or unchanged sizes schedule no render.
            if (event.width <= 0 || event.height <= 0) break;
            if (event.width == width_ && event.height == height_) break;
            width_ = event.width;
            height_ = event.height;
            schedule(Refinement::Blocks, Refinement::Full);
            break;
        default:
            break;
    }
}

Viewer::Update Viewer::update(Clock::time_point now) {
    Update out;
    const std::size_t count = feed_->size();
    // Adopts the newest frame when nothing is shown yet or while following the latest.
    if (count > 0 && (!scene_ || (followLatest_ && frameIndex_ != count - 1))) showFrame(count - 1);
    if (scene_ && !shown_) {
        out.show = {width_, height_};
        shown_ = true;
    }
    // Playback steps only once the current frame has reached at least the Pixels pass and the
    // interval has passed. At the last frame it loops to 0 only when the feed is closed, and
    // otherwise waits for more frames.
    if (playing_ && count > 0 && doneLevel_ && *doneLevel_ >= Refinement::Pixels &&
        now - lastStep_ >= kPlayInterval) {
        const bool atEnd = frameIndex_ + 1 >= count;
        if (!atEnd || feed_->closed()) {
            lastStep_ = now;
            showFrame(atEnd ? 0 : frameIndex_ + 1);
        }
    }

    // At most one pass is taken per update.
    if (std::optional<RenderedPass> pass = renderer_.take()) {
        if (!pass->error.empty()) {
            // Said once, not again for every move of a view that cannot be drawn.
            if (pass->error != lastError_)
                messages_ << "rgl: cannot render the view: " << pass->error << '\n';
            lastError_ = pass->error;
        } else {
            out.picture = composedOverBlack(pass->image);
            // A pass of an older request still shows: the title says what is on the screen.
            shownLevel_ = pass->level;
            shownBlock_ = pass->block;
            // Only the timings of coarse Blocks passes feed the pace that picks their block side.
            if (pass->level == Refinement::Blocks) pace_.passed(pass->block, pass->milliseconds);
            shownMilliseconds_ = pass->milliseconds;
            titleDirty_ = true;
            // Passes of older requests are shown but do not count as done or provide the image to
            // save.
            if (pass->request == request_) {
                doneLevel_ = pass->level;
                if (pass->level == Refinement::Full) {
                    full_ = std::move(pass->image);
                    fullReady_ = true;
                    if (savePending_) save();
                }
            }
        }
    }
    if (titleDirty_ && scene_) {
        out.title = title();
        titleDirty_ = false;
    }
    return out;
}

std::chrono::milliseconds Viewer::sleepFor() const {
    // While playing, the window wakes at the step interval.
    if (playing_) return std::chrono::duration_cast<std::chrono::milliseconds>(kPlayInterval);
    // Frames still arriving wake nobody: look for them now and then.
    return feed_->closed() ? 1000ms : 50ms;
}

void Viewer::save() {
    // Cleared before writing, so a failed write is not retried on a later full pass.
    savePending_ = false;
    const std::filesystem::path path = nextSaveName(settings_.saveDir);
    std::string error;
    if (writeImage(full_, path.string(), error)) {
        messages_ << "rgl: saved " << path.filename().string() << '\n';
    } else {
        messages_ << "rgl: " << error << '\n';
    }
}

std::string Viewer::title() const {
    std::string t = settings_.name;
    const std::size_t count = feed_->size();
    // Example: "rgl - frame 3/10+ (playing) - 12.3 ms - …", where "+" means the feed may still
    // grow.
    t += " - frame " + std::to_string(frameIndex_ + 1) + "/" + std::to_string(count);
    if (!feed_->closed()) t += "+";
    if (playing_) t += " (playing)";
    if (shownLevel_) {
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.1f ms", shownMilliseconds_);
        t += std::string(" - ") + ms + " - " + describe(*shownLevel_, viewCamera(), shownBlock_);
    } else {
        t += " - rendering";
    }
    return t;
}

}  // namespace rgl
