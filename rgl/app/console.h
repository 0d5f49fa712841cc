#ifndef RGL_APP_CONSOLE_H
#define RGL_APP_CONSOLE_H

#include "parse/diagnostics.h"
#include "render/renderer.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace rgl {

// Standard error, shared by the thread that reads the stream (its messages) and the one that
// presents frames (progress, terminal drawings): one writer at a time, and a message never lands
// in the middle of the progress line.
class Console {
  public:
    Console(std::ostream& err, bool terminal) : err_(err), terminal_(terminal), printer_(err) {}

    bool terminal() const { return terminal_; }
    // The stream's messages, printed one line each (StreamDiagnostics) under the console's lock.
    Diagnostics& diagnostics() { return diagnostics_; }
    // How many lines have been printed other than through draw: a drawing can be drawn over in
    // place only while this stays the same.
    std::size_t linesPrinted() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // Prints text (whole lines) or calls draw(stream) with the console to itself.
    void print(const std::string& text);
    template <class Draw>
    void draw(Draw&& drawing) {
        std::lock_guard lock(mutex_);
        clearProgressLocked();
        drawing(err_);
        err_.flush();
    }

    // Shows line as the progress line (a terminal only), or takes it away.
    void progress(const std::string& line);
    void clearProgress();

  private:
    class LockedDiagnostics : public Diagnostics {
      public:
        explicit LockedDiagnostics(Console& console) : console_(console) {}
        void report(Severity severity, const SourceLoc& loc, std::string_view message) override;

      private:
        Console& console_;
    };
    void clearProgressLocked();

    std::ostream& err_;
    const bool terminal_;
    mutable std::mutex mutex_;
    std::size_t lines_ = 0;
    bool progressShown_ = false;
    StreamDiagnostics printer_;
    LockedDiagnostics diagnostics_{*this};
};

// While a frame renders: after about a second, a progress line on a terminal console (frame,
// share of tiles done, time so far), updated in place a few times a second and cleared when the
// object ends. Nothing on a console that is not a terminal, and no thread either.
class ProgressLine {
  public:
    ProgressLine(Console& console, const RenderProgress& progress, int frame);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

  private:
    void watch();

    Console& console_;
    const RenderProgress& progress_;
    const int frame_;
    const std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace rgl

#endif
