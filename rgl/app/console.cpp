/*
 * Lets several threads write to standard error under one mutex and keeps a single progress line at
 * the bottom of a terminal. Every report, print or drawing first erases that line. ProgressLine
 * runs a thread that redraws it while a frame renders. lines_ counts the newlines written by
 * reports and print, so a caller can tell whether its drawing is still the last thing shown.
 */
#include "app/console.h"

#include <cstdio>

namespace rgl {

void Console::LockedDiagnostics::report(Severity severity, const SourceLoc& loc,
                                        std::string_view message) {
    // The base report runs before the console lock is taken; only the printing and counting are
    // done under it.
    Diagnostics::report(severity, loc, message);
    std::lock_guard lock(console_.mutex_);
    console_.clearProgressLocked();
    console_.printer_.report(severity, loc, message);
    ++console_.lines_;
}

void Console::print(const std::string& text) {
    std::lock_guard lock(mutex_);
    clearProgressLocked();
    err_ << text;
    err_.flush();
    for (char c : text) lines_ += c == '\n';
}

void Console::clearProgressLocked() {
    if (!progressShown_) return;
    // Carriage return then erase-to-end-of-line, so the next output starts on an empty line where
    // the progress was.
    err_ << "\r\x1b[K";
    progressShown_ = false;
}

void Console::progress(const std::string& line) {
    if (!terminal_) return;
    std::lock_guard lock(mutex_);
    err_ << "\r\x1b[K" << line;
    err_.flush();
    progressShown_ = true;
}

void Console::clearProgress() {
    std::lock_guard lock(mutex_);
    clearProgressLocked();
    err_.flush();
}

ProgressLine::ProgressLine(Console& console, const RenderProgress& progress, int frame)
    : console_(console), progress_(progress), frame_(frame), start_(std::chrono::steady_clock::now()) {
    // With no thread on a non-terminal console, the destructor returns at once.
    if (console_.terminal()) thread_ = std::thread([this] { watch(); });
}

ProgressLine::~ProgressLine() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    stop_.notify_all();
    thread_.join();
    console_.clearProgress();
}

void ProgressLine::watch() {
    using namespace std::chrono_literals;
    std::unique_lock lock(mutex_);
    // Waits a second first, so a frame that finishes sooner never shows a line; done_, set by the
    // destructor, ends any wait early.
    if (stop_.wait_for(lock, 1s, [&] { return done_; })) return;
    do {
        const std::size_t total = progress_.total.load(std::memory_order_relaxed);
        const std::size_t done = progress_.done.load(std::memory_order_relaxed);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        char line[96];
        std::snprintf(line, sizeof line, "rgl: frame %d: %3d%% of tiles, %.1f s", frame_,
                      total > 0 ? int(100 * done / total) : 0, seconds);
        console_.progress(line);
    } while (!stop_.wait_for(lock, 250ms, [&] { return done_; }));
}

}  // namespace rgl
