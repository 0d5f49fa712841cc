/*
 * Shows a rendered frame in one of three ways. If a path is set, the frame is written to that
 * file. Otherwise a window is tried. If no window opens, the frame is drawn on the terminal and a
 * one-line hint is printed. present does the work, and presentFrame wraps it so any exception
 * becomes a message and status 1. linesDrawn is zeroed first and set only at the end, so a caller
 * showing frames in turn can pass it back as drawOver and overwrite the last drawing.
 */
#include "output/presenter.h"

#include "output/image_writers.h"
#include "output/terminal.h"

#include <algorithm>
#include <exception>

namespace rgl {
namespace {

// Lines kept free below the drawing: the hint and the shell prompt.
constexpr int kReservedRows = 2;

// Keeps a library's message on one line.
std::string oneLine(std::string text) {
    // Carriage returns and newlines become spaces and trailing spaces are trimmed, so "bad file\n"
    // yields "bad file".
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

int present(const Image& image, const PresentOptions& options, std::ostream& err) {
    // Zeroed before any branch, so the file and window paths report no terminal lines.
    if (options.linesDrawn) *options.linesDrawn = 0;
    if (options.outputPath) {
        std::string error;
        if (!writeImage(image, *options.outputPath, error)) {
            err << "rgl: " << error << '\n';
            return 1;
        }
        return 0;
    }

    std::string error;
    WindowResult result = WindowResult::Unavailable;
    if (options.showWindow) {
        result = options.showWindow(image, options.title.empty() ? "rgl" : options.title, error);
    } else {
        error = "no window function";
    }
    // A window that opened and was then closed counts as shown; every other result falls through
    // to the fallback.
    if (result == WindowResult::Closed) return 0;

    const std::string why = result == WindowResult::NoDisplay ? "no display" : "no window";
    const std::string reason = oneLine(error);
    int lines = 0;
    if (::isatty(options.terminalFd) == 1) {
        // Up to where the previous frame began, and away with what is below it.
        if (options.drawOver > 0) err << "\x1b[" << options.drawOver << "A\r\x1b[J";
        TerminalSize cells = terminalSize(options.terminalFd);
        // For example, a 24-row terminal leaves 22 rows for the drawing; a terminal of 1 or 2 rows
        // still gets 1.
        cells.rows = std::max(1, cells.rows - kReservedRows);
        lines = drawOnTerminal(image, cells, err);
    }
    if (options.hint) {
        const std::string line = "rgl: " + why + (reason.empty() ? "" : " (" + reason + ")") +
                                 "; " + saveHint();
        err << line << '\n';
        // A line longer than the terminal is wide takes several rows.
        const int columns = std::max(1, terminalSize(options.terminalFd).columns);
        // Ceiling division: a 100-character hint on an 80-column terminal counts as 2 rows.
        lines += std::max<int>(1, int((line.size() + columns - 1) / columns));
    }
    if (options.linesDrawn) *options.linesDrawn = lines;
    return 0;
}

}  // namespace

std::string saveHint() { return "use -o FILE.png or RGL_OUTPUT=FILE.png to save the frame"; }

int presentFrame(const Image& image, const PresentOptions& options, std::ostream& err) {
    try {
        return present(image, options, err);
    } catch (const std::exception& e) {
        err << "rgl: cannot show the frame: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace rgl
