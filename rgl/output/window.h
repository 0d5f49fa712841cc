#ifndef RGL_OUTPUT_WINDOW_H
#define RGL_OUTPUT_WINDOW_H

#include "render/image.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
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

// What happened to a window, in window pixels; plain data, so that what reacts to it can be
// tested without a window.
struct WindowEvent {
    enum class Type {
        Close,
        KeyDown,
        KeyUp,
        ButtonDown,
        ButtonUp,
        Motion,
        Wheel,
        Resized,
        Exposed,
        Wake
    };
    enum class Button { None, Left, Middle, Right };
    // Printable keys are their lower-case character; the others these.
    static constexpr int kEscape = 27, kLeft = 0x100, kRight = 0x101, kUp = 0x102, kDown = 0x103;

    Type type = Type::Wake;
    int x = 0, y = 0;  // the pointer (buttons, motion, wheel)
    Button button = Button::None;
    int key = 0;
    bool shift = false;
    float wheel = 0;            // notches, positive away from the user
    int width = 0, height = 0;  // Resized: the new inner size
};

// A window of the SDL2 module, on the thread that opened it. It opens hidden; show() gives it
// its size. Closing it (the destructor) quits SDL.
class Window {
  public:
    // Opens a hidden window, or returns null with result (NoDisplay, Unavailable) and error
    // set. Only the display servers the environment names are tried.
    static std::unique_ptr<Window> open(WindowResult& result, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void show(int width, int height, bool resizable);
    void setTitle(const std::string& title);
    // Shows the image (opaque, rows top to bottom) stretched over the window and keeps it for
    // redraw(). Returns false when SDL fails.
    bool present(Image opaque);
    bool redraw();
    // The next event within timeout; nothing when none came.
    std::optional<WindowEvent> waitEvent(std::chrono::milliseconds timeout);
    // Makes the waitEvent in progress (or the next) return a Wake event. Any thread may call
    // it, also while the window is being closed: it is then ignored.
    void wake();

  private:
    struct Module;
    Window(const Module& module, void* handle) : module_(module), handle_(handle) {}

    const Module& module_;
    void* handle_;
    std::mutex wakeMutex_;  // wake() against closing
    Image shown_;
};

// Shows the image (laid over black) in a window of exactly its size, titled title, and blocks
// until the user closes it: the close button, or Esc or q (on the release of a key pressed while
// the window had focus). Sleeps on the event queue meanwhile and redraws when the window is
// exposed. Starts only SDL's video subsystem and quits SDL before returning; SIGINT keeps its
// default action. On NoDisplay and Unavailable sets error to the reason and shows nothing.
WindowResult showInWindow(const Image& image, const std::string& title, std::string& error);

// Tracks the close keys. A key closes the window when it is released after being pressed here,
// so a key still held from before the window opened does not close it, and a key sent by a
// tool arrives whole (press and release) before the window goes.
class CloseKeys {
  public:
    // Returns true when the event ends the window.
    bool closes(const WindowEvent& event);

  private:
    int pressed_ = 0;
};

}  // namespace rgl

#endif
