#include "app/run.h"

#include "app/console.h"
#include "app/frame_feed.h"
#include "app/frame_names.h"
#include "app/frame_summary.h"
#include "app/inputs.h"
#include "app/interactive.h"
#include "output/display_file.h"
#include "output/presenter.h"
#include "render/renderer.h"
#include "scene/scene_loader.h"

#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <iostream>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace rgl {
namespace {

// Reads every input as one stream, its faults printed on the console.
bool readInputs(const Options& options, SceneLoader& loader, Console& console) {
    return readInputs(options.inputs, loader,
                      [&](const std::string& line) { console.print(line); });
}

// A frame's number: its FrameBegin's, or else its place in the stream counting from 1.
int frameNumber(const Scene& frame, std::size_t index) {
    return frame.frameNumber.value_or(int(index) + 1);
}

// The frame's camera with what the command line puts in place of the stream's.
CameraOptions withOverrides(CameraOptions camera, const Options& options) {
    if (options.size) {
        camera.xResolution = options.size->width;
        camera.yResolution = options.size->height;
    }
    if (options.samples) camera.xSamples = camera.ySamples = float(*options.samples);
    return camera;
}

// A file the stream names is written only below the current directory: the stream is untrusted
// and the user did not choose the name, so it may neither start at the root nor climb out
// with "..". -o may name any file.
bool belowCurrentDirectory(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    while (!name.empty()) {
        const std::size_t slash = name.find('/');
        if (name.substr(0, slash) == "..") return false;
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
    }
    return true;
}

// Where one frame goes: a file, or (no path) the framebuffer.
struct Target {
    std::string path;
    std::string mode = "rgba";
    std::string where;  // the Display request, FILE:LINE; empty for -o
};

// Renders each frame and sends it to its displays, or to -o.
class FramePresenter {
  public:
    // filesOnly: the live viewer shows the frames, and only the files are left to write.
    // viewer says why the window, tried before anything was read, did not open.
    FramePresenter(const Options& options, Console& console, const ViewerRun& viewer,
                   bool filesOnly = false)
        : options_(options),
          console_(console),
          title_(streamTitle(options.inputs)),
          viewer_(viewer),
          filesOnly_(filesOnly) {}

    void present(const Scene& frame, std::size_t index) {
        const int number = frameNumber(frame, index);
        if (options_.frames && !options_.frames->contains(number)) return;
        ++presented_;
        const CameraOptions camera = withOverrides(frame.camera, options_);
        std::vector<Target> targets = targetsFor(camera, number);
        if (filesOnly_) std::erase_if(targets, [](const Target& t) { return t.path.empty(); });
        if (targets.empty()) return;  // every display refused, each with its message

        bool floats = false;
        for (const Target& t : targets)
            floats = floats || (!t.path.empty() && needsFloats(camera, t.path, t.mode));
        FloatImage floatImage;
        RenderProgress progress;
        Image image;
        try {
            const ProgressLine line(console_, progress, number);
            image = render(frame, camera,
                           {.threads = options_.threads,
                            .floats = floats ? &floatImage : nullptr,
                            .progress = &progress});
        } catch (const std::invalid_argument& e) {
            cannotRender(number, e.what());
            return;
        } catch (const std::runtime_error& e) {  // what meshes need but cannot get (Embree)
            cannotRender(number, e.what());
            return;
        }

        // The files first: the window may stay open for as long as the user looks.
        const RenderedFrame rendered{image, floats ? &floatImage : nullptr, camera};
        bool toFramebuffer = false;
        for (const Target& t : targets) {
            if (t.path.empty()) {
                toFramebuffer = true;
            } else {
                writeFile(rendered, t);
            }
        }
        // One window a frame, however many framebuffers it names.
        if (toFramebuffer && showFrame(image) != 0) failed_ = true;
    }

    std::size_t presented() const { return presented_; }
    bool ok() const { return !failed_; }

  private:
    void cannotRender(int number, const char* why) {
        console_.print("rgl: frame " + std::to_string(number) + ": cannot render: " + why + "\n");
        failed_ = true;
    }

    std::vector<Target> targetsFor(const CameraOptions& camera, int number) {
        if (options_.output) {
            const std::string& name = *options_.output;
            if (hasFrameNumber(name)) return {Target{withFrameNumber(name, number), "rgba", ""}};
            // Without a frame number in the name each frame replaces the one before.
            if (presented_ == 2)
                console_.print("rgl: warning: " + name +
                               " has no frame number (# or %d): each frame replaces the one "
                               "before, and the last stays\n");
            return {Target{name, "rgba", ""}};
        }
        if (camera.displays.empty()) return {Target{"", "rgba", ""}};
        std::vector<Target> targets;
        for (const DisplaySpec& d : camera.displays) {
            if (d.type == "framebuffer") {
                targets.push_back({"", d.mode, d.where});
            } else if (belowCurrentDirectory(d.name)) {
                targets.push_back({d.name, d.mode, d.where});
            } else {
                console_.print("rgl: " + d.where + ": Display: \"" + d.name +
                               "\": a stream may only name files below the current directory; "
                               "the file is not written (-o names any file)\n");
                failed_ = true;
            }
        }
        return targets;
    }

    void writeFile(const RenderedFrame& frame, const Target& target) {
        std::string error;
        if (writeDisplayFile(frame, target.path, target.mode, error)) return;
        console_.print("rgl: " + (target.where.empty() ? "" : target.where + ": Display: ") +
                       error + "\n");
        failed_ = true;
    }

    // The window hook: a frame for the framebuffer goes to the window, or else to the terminal,
    // where each frame is drawn over the one before while nothing else was printed between.
    int showFrame(const Image& image) {
        PresentOptions present;
        present.title = title_;
        present.drawOver = console_.linesPrinted() == linesMark_ ? terminalLines_ : 0;
        present.linesDrawn = &terminalLines_;
        present.hint = console_.terminal() || !hinted_;
        // The window was tried once, by the viewer, before anything was read.
        present.showWindow = [this](const Image&, const std::string&, std::string& error) {
            error = viewer_.reason;
            return viewer_.result;
        };
        int status = 0;
        console_.draw([&](std::ostream& err) { status = presentFrame(image, present, err); });
        linesMark_ = console_.linesPrinted();
        hinted_ = true;
        return status;
    }

    const Options& options_;
    Console& console_;
    const std::string title_;
    const ViewerRun& viewer_;
    const bool filesOnly_;
    std::size_t presented_ = 0;
    bool failed_ = false;
    int terminalLines_ = 0;
    std::size_t linesMark_ = 0;
    bool hinted_ = false;
};

int noFrame(Console& console) {
    console.print("rgl: the stream holds no frame (no WorldBegin ... WorldEnd)\n");
    return kExitStreamErrors;
}

// --check: every frame read and interpreted, a line about each on standard output, nothing
// rendered.
int check(const Options& options, Console& console) {
    SceneLoader loader(console.diagnostics());
    loader.allowProcedurals(options.allowProcedurals);
    std::size_t frames = 0;
    loader.onFrame([&](Scene&& frame) {
        const int number = frameNumber(frame, frames++);
        if (options.frames && !options.frames->contains(number)) return;
        frame.camera = withOverrides(frame.camera, options);
        std::cout << summarizeFrame(frame, number) << '\n' << std::flush;
    });
    const bool opened = readInputs(options, loader, console);
    loader.finish();
    if (frames == 0) return noFrame(console);
    return opened && console.diagnostics().errorCount() == 0 ? kExitOk : kExitStreamErrors;
}

// Reads on one thread, which hands each frame on as its WorldEnd is read; renders and presents
// on this one, frame by frame, while reading goes on.
int renderAndPresent(const Options& options, Console& console) {
    // With a display and no -o the live viewer reads and shows the stream; the files its
    // displays name are still written, frame by frame, as the reading thread meets them.
    ViewerRun viewer;
    if (!options.output) {
        FramePresenter files(options, console, viewer, /*filesOnly=*/true);
        viewer = runViewer(options, std::cerr, [&](const Scene& frame, std::size_t index) {
            files.present(frame, index);
        });
        if (viewer.opened) return files.ok() ? viewer.status : kExitStreamErrors;
    }
    SceneLoader loader(console.diagnostics());
    loader.allowProcedurals(options.allowProcedurals);
    FrameFeed feed;
    // Reading stays at most a few frames ahead of presenting, so a long animation of large
    // frames holds few of them at a time; the program writing the stream waits meanwhile.
    constexpr std::size_t kReadAhead = 2;
    std::mutex mutex;
    std::condition_variable presentedOne;
    std::size_t presented = 0;
    loader.onFrame([&](Scene&& frame) {
        const std::size_t index = feed.size();
        {
            std::unique_lock lock(mutex);
            presentedOne.wait(lock, [&] { return index < presented + kReadAhead; });
        }
        feed.push(std::move(frame));
    });
    bool opened = true;
    std::exception_ptr failure;
    std::thread reader([&] {
        try {
            opened = readInputs(options, loader, console);
            for (Scene& frame : loader.finish()) feed.push(std::move(frame));
        } catch (...) {
            failure = std::current_exception();
        }
        feed.close();
    });

    FramePresenter presenter(options, console, viewer);
    std::size_t frames = 0;
    try {
        while (std::shared_ptr<const Scene> frame = feed.waitFor(frames)) {
            presenter.present(*frame, frames);
            frame.reset();
            feed.drop(frames++);  // nothing goes back to a frame here
            {
                std::lock_guard lock(mutex);
                presented = frames;
            }
            presentedOne.notify_all();
        }
    } catch (...) {
        {
            std::lock_guard lock(mutex);
            presented = std::numeric_limits<std::size_t>::max() / 2;  // let reading finish
        }
        presentedOne.notify_all();
        reader.join();
        throw;
    }
    reader.join();
    if (failure) std::rethrow_exception(failure);

    if (frames == 0) return noFrame(console);
    if (presenter.presented() == 0) {
        console.print("rgl: no frame of the stream is numbered as --frames asks\n");
        return kExitStreamErrors;
    }
    const bool streamOk = opened && console.diagnostics().errorCount() == 0;
    return streamOk && presenter.ok() ? kExitOk : kExitStreamErrors;
}

int runOptions(const Options& options) {
    if (options.help) {
        std::cout << usageText();
        return kExitOk;
    }
    if (options.version) {
        std::cout << "rgl " RGL_VERSION "\n";
        return kExitOk;
    }
    Console console(std::cerr, ::isatty(STDERR_FILENO) == 1);
    return options.check ? check(options, console) : renderAndPresent(options, console);
}

}  // namespace

int run(const std::variant<Options, UsageError>& commandLine) {
    if (const UsageError* error = std::get_if<UsageError>(&commandLine)) {
        std::cerr << "rgl: " << error->message << "\n" << usageText();
        return kExitUsage;
    }
    return runOptions(std::get<Options>(commandLine));
}

}  // namespace rgl
