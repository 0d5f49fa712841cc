#ifndef RGL_OUTPUT_PRESENTER_H
#define RGL_OUTPUT_PRESENTER_H

#include "output/window.h"
#include "render/image.h"

#include <unistd.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace rgl {

// Shows a frame in a window; showInWindow in the program, a stand-in in tests.
using WindowShower =
    std::function<WindowResult(const Image& image, const std::string& title, std::string& error)>;

// Where and how presentFrame shows the frame.
struct PresentOptions {
    // Write the frame here, in the format its extension names (see image_writers.h), and show
    // nothing (-o, RGL_OUTPUT).
    std::optional<std::string> outputPath;
    std::string title = "rgl";       // window title: the stream's name
    int terminalFd = STDERR_FILENO;  // checked with isatty and sized for the fallback drawing
    WindowShower showWindow = showInWindow;
    // Frames in turn on the terminal: the lines of the previous frame's drawing (and hint) to
    // draw over, and where to put the number of lines this one takes.
    int drawOver = 0;
    int* linesDrawn = nullptr;
    bool hint = true;  // print the line that says how to save the frame
};

// Returns the one-line hint printed when the frame could not be shown in a window.
std::string saveHint();

// Writes the frame to options.outputPath when set; otherwise shows it in a window until the user
// closes it. Without a window (no display, no SDL2) it draws the frame on err when terminalFd is
// a terminal and then prints how to save a PNG, or else prints one line saying why there is no
// window and how to save the frame. err must reach terminalFd (std::cerr for stderr). Messages
// start with "rgl: ". Returns 0 when the frame was written or shown (a fallback included), 1
// when writing failed.
int presentFrame(const Image& image, const PresentOptions& options, std::ostream& err);

}  // namespace rgl

#endif
