#ifndef TESTS_RGL_OUTPUT_X11_CLIENT_H
#define TESTS_RGL_OUTPUT_X11_CLIENT_H

#include "render/image.h"

#include <chrono>
#include <memory>
#include <string>

namespace rgl::testing {

// An X11 window id (XID). Xlib stays out of this header: its macros (None, Bool, Status) clash
// with test code.
using WindowId = unsigned long;

// A connection to an X server for finding, grabbing and closing another program's windows.
// X protocol errors (a window that vanished) are caught and turned into failed calls.
class X11Client {
  public:
    // Connects to display (":3"; empty for $DISPLAY). Returns null and sets error on failure.
    static std::unique_ptr<X11Client> open(const std::string& display, std::string& error);
    ~X11Client();
    X11Client(const X11Client&) = delete;
    X11Client& operator=(const X11Client&) = delete;

    // Returns the first viewable window whose name (_NET_WM_NAME, else WM_NAME) contains name,
    // searching the whole tree from the root; 0 when there is none.
    WindowId findWindow(const std::string& name);

    // Polls findWindow every 20 ms; returns 0 when nothing matched within timeout.
    WindowId waitForWindow(const std::string& name, std::chrono::milliseconds timeout);

    // Returns true while the window exists and is mapped (viewable).
    bool isViewable(WindowId window);

    // Waits at most timeout until the window is destroyed or unmapped; returns whether it went.
    bool waitUntilGone(WindowId window, std::chrono::milliseconds timeout);

    // Returns the window's name as findWindow matches it ("" if it has none).
    std::string name(WindowId window);

    // Sets width and height to the window's inner size; returns false if it does not exist.
    bool size(WindowId window, int& width, int& height);

    // Copies the window's pixels into image (alpha 255). The window must be viewable and not
    // covered. Returns false and sets error otherwise.
    bool grab(WindowId window, Image& image, std::string& error);

    // Sends WM_DELETE_WINDOW, as a window manager does for the close button. Fails when the
    // window does not take part in that protocol.
    bool requestClose(WindowId window, std::string& error);

    // Maps a white window over the given one for a while and removes it again, so that the
    // owner must redraw the uncovered area.
    bool cover(WindowId window, std::chrono::milliseconds duration, std::string& error);

  private:
    struct Connection;
    explicit X11Client(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection_;
};

}  // namespace rgl::testing

#endif
