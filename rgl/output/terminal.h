#ifndef RGL_OUTPUT_TERMINAL_H
#define RGL_OUTPUT_TERMINAL_H

#include "render/image.h"

#include <ostream>

namespace rgl {

// A terminal's text area in character cells.
struct TerminalSize {
    int columns = 80;
    int rows = 24;
};

// Returns the size of the terminal open on fd (TIOCGWINSZ), or 80x24 when fd is not a terminal
// or reports no size.
TerminalSize terminalSize(int fd);

// Returns the image laid over black and shrunk by area averaging to fit cells, one pixel per
// column and two per row (a cell is about twice as tall as wide, so pixels stay square). Keeps
// the aspect ratio, never enlarges, and gives at least 1x1 for a non-empty image.
Image fitToCells(const Image& image, TerminalSize cells);

// Draws the image fitted to cells on out: each row of cells is a line of U+2580 (upper half
// block) with the 24-bit foreground colour of the upper pixel and the background colour of the
// lower one (the terminal's default background below an odd last pixel row). Colours are sent
// only when they change along a line; every line ends with the reset ESC[0m so nothing leaks
// into the rest of the terminal. Draws nothing for an empty image. Returns the number of lines
// drawn.
int drawOnTerminal(const Image& image, TerminalSize cells, std::ostream& out);

}  // namespace rgl

#endif
