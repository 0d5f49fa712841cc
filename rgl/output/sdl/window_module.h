#ifndef RGL_OUTPUT_SDL_WINDOW_MODULE_H
#define RGL_OUTPUT_SDL_WINDOW_MODULE_H

#include <cstddef>

// The contract between rgl and its window module, a shared object loaded with dlopen when a
// window is to be shown, so that SDL2 is loaded only then. The module exports one function,
// rglWindowModule, that returns its table of functions; everything crossing the boundary is
// plain C data. Every function but wake must be called on the thread that opened the window.

#define RGL_WINDOW_MODULE_EXPORT __attribute__((visibility("default")))

extern "C" {

enum RglWindowEventType {
    RGL_WINDOW_NONE = 0,  // nothing happened within the timeout
    RGL_WINDOW_CLOSE,     // the close button, or the session asked every window to go
    RGL_WINDOW_KEY_DOWN,
    RGL_WINDOW_KEY_UP,
    RGL_WINDOW_BUTTON_DOWN,
    RGL_WINDOW_BUTTON_UP,
    RGL_WINDOW_MOTION,
    RGL_WINDOW_WHEEL,
    RGL_WINDOW_RESIZED,  // width, height: the new inner size
    RGL_WINDOW_EXPOSED,  // the picture must be drawn again
    RGL_WINDOW_WAKE,     // wake() was called
};

// Key codes: printable keys as their lower-case ASCII code, and these.
enum RglWindowKey {
    RGL_KEY_OTHER = 0,
    RGL_KEY_ESCAPE = 27,
    RGL_KEY_LEFT = 0x100,
    RGL_KEY_RIGHT,
    RGL_KEY_UP,
    RGL_KEY_DOWN,
};

struct RglWindowEvent {
    int type;     // RglWindowEventType
    int x, y;     // pointer position in window pixels (buttons, motion, wheel)
    int button;   // 1 left, 2 middle, 3 right
    int key;      // RglWindowKey or ASCII
    int shift;    // shift was held
    float wheel;  // notches, positive away from the user
    int width, height;
};

struct RglWindowApi {
    // Opens a hidden window. videoDriverHint, when not null, is handed to SDL as its video
    // driver list. Returns null with *result set to the WindowResult (NoDisplay, Unavailable)
    // and the reason in errorText.
    void* (*open)(const char* videoDriverHint, int* result, char* errorText, std::size_t errorSize);
    // Gives the window this inner size and shows it.
    void (*show)(void* window, int width, int height, int resizable);
    void (*setTitle)(void* window, const char* title);
    // Draws width * height opaque RGBA pixels (rows top to bottom) stretched over the whole
    // window. Returns 0, or -1 when SDL fails.
    int (*present)(void* window, const unsigned char* rgba, int width, int height);
    // Waits at most timeoutMs for the next event. Returns 1 with *event filled, 0 when none
    // came within the timeout.
    int (*waitEvent)(void* window, int timeoutMs, RglWindowEvent* event);
    // Makes a waitEvent in progress return RGL_WINDOW_WAKE; safe from any thread while the
    // window is open.
    void (*wake)(void* window);
    // Closes the window and quits SDL.
    void (*close)(void* window);
};

typedef const RglWindowApi* (*RglWindowModuleEntry)(void);
}

namespace rgl {

inline constexpr const char* kWindowModuleName = "rgl-window-sdl.so";
inline constexpr const char* kWindowModuleEntry = "rglWindowModule";

}  // namespace rgl

#endif
