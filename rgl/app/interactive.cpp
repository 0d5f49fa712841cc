#include "app/interactive.h"

#include "app/file_watch.h"
#include "app/frame_feed.h"
#include "app/inputs.h"
#include "app/viewer.h"
#include "parse/diagnostics.h"
#include "scene/scene_loader.h"

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace rgl {
namespace {

using namespace std::chrono_literals;

// Diagnostics printed as usual and counted where another thread can read the count.
class CountedDiagnostics : public StreamDiagnostics {
  public:
    using StreamDiagnostics::StreamDiagnostics;
    void report(Severity severity, const SourceLoc& loc, std::string_view message) override {
        StreamDiagnostics::report(severity, loc, message);
        if (severity == Severity::Error) errors_.fetch_add(1, std::memory_order_relaxed);
    }
    std::size_t errors() const { return errors_.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::size_t> errors_{0};
};

// Wakes the window's thread from others, until the window goes.
class Waker {
  public:
    explicit Waker(Window* window) : window_(window) {}
    void wake() {
        std::lock_guard lock(mutex_);
        if (window_) window_->wake();
    }
    void detach() {
        std::lock_guard lock(mutex_);
        window_ = nullptr;
    }

  private:
    std::mutex mutex_;
    Window* window_;
};

// One reading of the inputs into a feed. It is shared with its thread, which may still be
// blocked on standard input when the user closes the window: the thread is then left to end
// with the process.
struct Reading {
    Reading(std::ostream& err, bool allowProcedurals) : diagnostics(err), loader(diagnostics) {
        loader.allowProcedurals(allowProcedurals);
    }
    CountedDiagnostics diagnostics;
    SceneLoader loader;
    std::shared_ptr<FrameFeed> feed = std::make_shared<FrameFeed>();
    std::atomic<bool> opened{true};
    std::atomic<bool> done{false};
    // The hook belongs to runViewer's caller: it is dropped before runViewer returns, while
    // the reading thread may go on (blocked on standard input) until the process ends.
    std::mutex hookMutex;
    FrameReadHook onFrameRead;
    std::shared_ptr<Waker> waker;
    std::size_t frames = 0;

    // A frame read: seen by the hook first, then handed to the window.
    void dropHook() {
        std::lock_guard lock(hookMutex);
        onFrameRead = nullptr;
    }
    void take(Scene&& frame) {
        {
            std::lock_guard lock(hookMutex);
            if (onFrameRead) onFrameRead(frame, frames);
        }
        ++frames;
        feed->push(std::move(frame));
        if (waker) waker->wake();
    }
};

// Reads the inputs into the reading's feed, and closes it.
void readInputs(const std::vector<std::string>& inputs, Reading& reading, std::ostream& err) {
    if (!readInputs(inputs, reading.loader, [&](const std::string& line) { err << line; }))
        reading.opened = false;
    for (Scene& frame : reading.loader.finish()) reading.take(std::move(frame));
    reading.feed->close();
}

std::shared_ptr<Reading> startReading(const std::vector<std::string>& inputs, bool allowProcedurals,
                                      std::shared_ptr<Waker> waker, FrameReadHook onFrameRead,
                                      std::ostream& err) {
    auto reading = std::make_shared<Reading>(err, allowProcedurals);
    reading->onFrameRead = std::move(onFrameRead);
    reading->waker = waker;
    Reading* r = reading.get();  // the loader is the reading's own: it never outlives it
    reading->loader.onFrame([r](Scene&& frame) { r->take(std::move(frame)); });
    std::thread([reading, inputs, waker, &err] {
        readInputs(inputs, *reading, err);
        reading->done = true;
        waker->wake();
    }).detach();
    return reading;
}

// Reads the watched file again after each change and hands on each good reading.
class Rereader {
  public:
    Rereader(const std::string& path, bool allowProcedurals, std::shared_ptr<Waker> waker,
             std::ostream& err)
        : path_(path),
          allowProcedurals_(allowProcedurals),
          waker_(std::move(waker)),
          err_(err),
          watch_(path, watchError_) {
        if (!watch_.valid()) {
            err_ << "rgl: " << watchError_ << "; not watching\n";
            return;
        }
        thread_ = std::thread([this] { loop(); });
    }
    ~Rereader() {
        watch_.stop();
        if (thread_.joinable()) thread_.join();
    }
    // The feed of the latest good reading not yet taken.
    std::shared_ptr<FrameFeed> take() {
        std::lock_guard lock(mutex_);
        return std::move(latest_);
    }

  private:
    void loop() {
        while (watch_.waitForChange(30ms)) {
            Reading reading(err_, allowProcedurals_);
            readInputs({path_}, reading, err_);
            if (!reading.opened || reading.diagnostics.errors() > 0 || reading.feed->size() == 0) {
                if (reading.opened && reading.feed->size() == 0 &&
                    reading.diagnostics.errors() == 0)
                    err_ << "rgl: " << path_ << ": the stream holds no frame\n";
                err_ << "rgl: " << path_ << ": keeping the last good picture\n";
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                latest_ = reading.feed;
            }
            waker_->wake();
        }
    }

    std::string path_;
    bool allowProcedurals_;
    std::shared_ptr<Waker> waker_;
    std::ostream& err_;
    std::string watchError_;
    FileWatch watch_;
    std::mutex mutex_;
    std::shared_ptr<FrameFeed> latest_;
    std::thread thread_;
};

}  // namespace

ViewerRun runViewer(const Options& options, std::ostream& err, FrameReadHook onFrameRead) {
    ViewerRun run;
    std::unique_ptr<Window> window = Window::open(run.result, run.reason);
    if (!window) return run;
    run.opened = true;
    auto waker = std::make_shared<Waker>(window.get());
    const std::shared_ptr<Reading> reading =
        startReading(options.inputs, options.allowProcedurals, waker, std::move(onFrameRead), err);

    // The window stays hidden until the first frame gives it its size.
    while (reading->feed->size() == 0 && !reading->done) reading->feed->waitFor(0, 100ms);
    if (reading->feed->size() == 0) {
        reading->dropHook();
        waker->detach();
        window.reset();
        err << "rgl: the stream holds no frame (no WorldBegin ... WorldEnd)\n";
        run.status = 1;
        return run;
    }

    std::unique_ptr<Rereader> rereader;
    if (options.watch)
        rereader = std::make_unique<Rereader>(options.inputs.front(), options.allowProcedurals,
                                              waker, err);
    {
        Viewer viewer(
            {.threads = options.threads, .name = streamTitle(options.inputs)}, reading->feed,
            [waker] { waker->wake(); }, err);
        while (!viewer.quit()) {
            if (rereader)
                if (std::shared_ptr<FrameFeed> feed = rereader->take()) viewer.setFeed(feed);
            Viewer::Update update = viewer.update(std::chrono::steady_clock::now());
            if (update.title) window->setTitle(*update.title);
            if (update.show) window->show(update.show->first, update.show->second, true);
            if (update.picture) window->present(std::move(*update.picture));
            const std::optional<WindowEvent> event = window->waitEvent(viewer.sleepFor());
            if (!event) continue;
            if (event->type == WindowEvent::Type::Exposed) window->redraw();
            viewer.handle(*event);
        }
        rereader.reset();
    }  // the renderer's threads stop here, before the window goes
    reading->dropHook();
    waker->detach();
    window.reset();

    const bool streamOk = reading->opened && reading->diagnostics.errors() == 0;
    run.status = streamOk ? 0 : 1;
    return run;
}

}  // namespace rgl
