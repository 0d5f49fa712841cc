#ifndef RGL_OUTPUT_WINDOW_H
#define RGL_OUTPUT_WINDOW_H

#include "render/image.h"

#include <string>

namespace rgl {

// How showing a frame in a window ended.
enum class WindowResult {
    Closed,       // the window was shown and the user closed it
    NoDisplay,    // no DISPLAY or WAYLAND_DISPLAY, the server there is unreachable, or
                  // SDL_VIDEODRIVER names a driver with no screen (dummy, offscreen)
    Unavailable,  // built without SDL2, or the window could not be created
};

// Returns whether this build can open windows at all (it was built with SDL2).
bool windowSupported();

// Returns "Closed", "NoDisplay" or "Unavailable".
const char* toString(WindowResult result);

// Shows the image (laid over black) in a window of exactly its size, titled title, and blocks
// until the user closes it: the close button, or Esc or q (on the release of a key pressed while
// the window had focus). Sleeps on the event queue meanwhile and redraws when the window is
// exposed. Starts only SDL's video subsystem and quits SDL before returning; SIGINT keeps its
// default action. On NoDisplay and Unavailable sets error to the reason and shows nothing.
WindowResult showInWindow(const Image& image, const std::string& title, std::string& error);

}  // namespace rgl

#endif
