#ifndef RGL_APP_VIEWER_H
#define RGL_APP_VIEWER_H

#include "app/camera_navigation.h"
#include "app/frame_feed.h"
#include "app/progressive_renderer.h"
#include "output/window.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace rgl {

// The first name rgl-0001.png, rgl-0002.png, ... that is not taken in dir.
std::filesystem::path nextSaveName(const std::filesystem::path& dir);

// The interactive viewer without its window: it takes the window's events, follows a feed of
// frames, moves the camera, schedules progressive renders and says what the window should show.
// It runs on the window's thread; renders run on threads of their own, and wake (called from
// them) must make the window's thread call update() soon.
//
//   left drag           orbit about the centre of the world bound
//   middle/shift drag   pan
//   wheel               dolly (perspective) or zoom (orthographic)
//   r                   back to the stream's camera
//   left, right         previous, next frame; space plays and pauses
//   s                   saves the view, fully sampled, as the next free rgl-NNNN.png
//   q, Esc, close       quits
class Viewer {
  public:
    struct Settings {
        unsigned threads = 0;      // render threads, 0: one per core
        std::string name = "rgl";  // the stream's name, for the title
        std::filesystem::path saveDir = ".";
    };

    // What the window should do after update().
    struct Update {
        std::optional<std::pair<int, int>> show;  // show the window at this size (once)
        std::optional<Image> picture;             // opaque, to stretch over the window
        std::optional<std::string> title;
    };

    Viewer(Settings settings, std::shared_ptr<FrameFeed> feed, std::function<void()> wake,
           std::ostream& messages);

    // Replaces the feed (a re-read file) keeping the moved camera and, when it exists, the
    // frame shown.
    void setFeed(std::shared_ptr<FrameFeed> feed);
    void handle(const WindowEvent& event);
    Update update(std::chrono::steady_clock::time_point now);
    bool quit() const { return quit_; }
    // How long the window's thread may sleep before update() has something to do by the clock.
    std::chrono::milliseconds sleepFor() const;

    // What the view shows: for tests and the benchmark.
    CameraOptions viewCamera() const;
    const Navigation& navigation() const { return navigation_; }
    std::size_t frameIndex() const { return frameIndex_; }
    bool playing() const { return playing_; }

  private:
    void showFrame(std::size_t index);
    void schedule(Refinement first, Refinement last);
    Vec3 centre();
    void save();
    std::string title() const;

    Settings settings_;
    std::shared_ptr<FrameFeed> feed_;
    std::ostream& messages_;
    ProgressiveRenderer renderer_;

    std::shared_ptr<const Scene> scene_;
    std::size_t frameIndex_ = 0;
    bool followLatest_ = true;
    bool playing_ = false;
    std::chrono::steady_clock::time_point lastStep_{};
    int width_ = 0, height_ = 0;
    bool shown_ = false;

    Navigation navigation_;
    // The centre of the frame shown, worked out on a thread of its own: a large frame takes tens
    // of milliseconds, and a drag needs it only once it starts.
    std::shared_future<Vec3> centre_;
    CloseKeys closeKeys_;
    bool quit_ = false;

    std::uint64_t request_ = 0;             // the latest submitted
    std::optional<Refinement> shownLevel_;  // of the picture on the screen, for the title
    int shownBlock_ = kBlock;
    MovingPace pace_;  // the block side of the quick passes
    std::optional<Refinement> doneLevel_;   // the finest pass of the latest request so far
    double shownMilliseconds_ = 0;
    Image full_;  // the latest request's fully sampled picture, straight RGBA
    bool fullReady_ = false;
    bool savePending_ = false;
    bool titleDirty_ = true;
    std::string lastError_;
};

}  // namespace rgl

#endif
