#ifndef RGL_APP_FRAME_FEED_H
#define RGL_APP_FRAME_FEED_H

#include "scene/scene.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace rgl {

// The frames of a stream as they arrive: the thread that reads the stream appends each frame
// when its WorldEnd is read and closes the feed at the end of the input; whoever presents the
// frames (files, the terminal, the window) takes them by index, in order, while reading goes on.
// Frames are kept once read, so a viewer can step back to an earlier one.
class FrameFeed {
  public:
    void push(Scene&& frame) {
        {
            std::lock_guard lock(mutex_);
            frames_.push_back(std::make_shared<const Scene>(std::move(frame)));
        }
        changed_.notify_all();
    }
    // No frame follows; waiters wake.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

    // Frame index once it has arrived; null when the feed closed without it or the timeout
    // passed first.
    std::shared_ptr<const Scene> waitFor(std::size_t index, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return index < frames_.size() || closed_; });
        return index < frames_.size() ? frames_[index] : nullptr;
    }
    // Frame index, waiting for as long as it takes; null when the feed closed without it.
    std::shared_ptr<const Scene> waitFor(std::size_t index) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return index < frames_.size() || closed_; });
        return index < frames_.size() ? frames_[index] : nullptr;
    }
    // Forgets frame index, for a presenter that never goes back to it: a long animation then
    // holds only the frames not yet presented. waitFor gives null for it from then on.
    void drop(std::size_t index) {
        std::lock_guard lock(mutex_);
        if (index < frames_.size()) frames_[index].reset();
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }
    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<const Scene>> frames_;
    bool closed_ = false;
};

}  // namespace rgl

#endif
