#include "output/window.h"

#ifdef RGL_HAVE_SDL2
#include "output/composite.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#endif

namespace rgl {

bool windowSupported() {
#ifdef RGL_HAVE_SDL2
    return true;
#else
    return false;
#endif
}

const char* toString(WindowResult result) {
    switch (result) {
        case WindowResult::Closed:
            return "Closed";
        case WindowResult::NoDisplay:
            return "NoDisplay";
        case WindowResult::Unavailable:
            return "Unavailable";
    }
    return "?";
}

#ifndef RGL_HAVE_SDL2

WindowResult showInWindow(const Image&, const std::string&, std::string& error) {
    error = "built without SDL2";
    return WindowResult::Unavailable;
}

#else

namespace {

// How long a closed window stays (hidden) so that SDL's last wake-up message reaches it.
constexpr Uint32 kWakeupSettleMs = 50;

// Owns SDL's video subsystem for the lifetime of one window.
class SdlVideo {
  public:
    SdlVideo() {
        // Leave SIGINT and SIGTERM to their default meaning: the caller's process ends as usual.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // A still picture has no reason to hold off the screen saver.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        ok_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        // Only key codes matter here: without text input SDL leaves the input method alone.
        if (ok_) SDL_StopTextInput();
    }
    ~SdlVideo() {
        if (ok_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
    }
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;

    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};

// Copies the frame onto the window's surface and presents it. Fails only if SDL does.
bool present(SDL_Window* window, SDL_Surface* frame) {
    SDL_Surface* target = SDL_GetWindowSurface(window);  // owned by the window
    if (target == nullptr) return false;
    return SDL_BlitSurface(frame, nullptr, target, nullptr) == 0 &&
           SDL_UpdateWindowSurface(window) == 0;
}

bool nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool isCloseKey(SDL_Keycode key) { return key == SDLK_ESCAPE || key == SDLK_q; }

// Tracks the close keys. A key closes the window when it is released after being pressed here,
// so a key still held from before the window opened does not close it, and a key sent by a
// tool arrives whole (press and release) before the window goes.
class CloseKeys {
  public:
    // Returns true when the event ends the window.
    bool closes(const SDL_Event& event, Uint32 windowId) {
        switch (event.type) {
            case SDL_QUIT:
                return true;
            case SDL_WINDOWEVENT:
                return event.window.windowID == windowId &&
                       event.window.event == SDL_WINDOWEVENT_CLOSE;
            case SDL_KEYDOWN:
                if (isCloseKey(event.key.keysym.sym)) pressed_ = event.key.keysym.sym;
                return false;
            case SDL_KEYUP:
                return isCloseKey(event.key.keysym.sym) && event.key.keysym.sym == pressed_;
            default:
                return false;
        }
    }

  private:
    SDL_Keycode pressed_ = SDLK_UNKNOWN;
};

bool needsRedraw(const SDL_Event& event, Uint32 windowId) {
    if (event.type != SDL_WINDOWEVENT || event.window.windowID != windowId) return false;
    switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            return true;
        default:
            return false;
    }
}

}  // namespace

WindowResult showInWindow(const Image& image, const std::string& title, std::string& error) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4) {
        error = "cannot show an empty or malformed image (" + std::to_string(image.width) + "x" +
                std::to_string(image.height) + ")";
        return WindowResult::Unavailable;
    }

    // Without a hint SDL tries every driver it has, ending with "offscreen", and its Wayland probe
    // prints to stderr when there is no compositor. Only the servers the environment names are
    // tried; SDL_VIDEODRIVER in the environment still overrides this.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
        const bool x11 = nonEmptyEnv("DISPLAY");
        const bool wayland = nonEmptyEnv("WAYLAND_DISPLAY");
        if (!x11 && !wayland) {
            error = "neither DISPLAY nor WAYLAND_DISPLAY is set";
            return WindowResult::NoDisplay;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
    }

    SdlVideo video;
    if (!video.ok()) {
        error = SDL_GetError();
        if (error.empty()) error = "no video device";
        return WindowResult::NoDisplay;
    }
    // The dummy and offscreen drivers open "windows" nobody can see or close: that is no display.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "dummy") == 0 ||
        std::strcmp(driver, "offscreen") == 0) {
        error = std::string("no visible video driver (") + (driver ? driver : "none") + ")";
        return WindowResult::NoDisplay;
    }

    // On X11 blit to the native framebuffer (XShm): no OpenGL driver to load for one copy.
    // Wayland has no native one in SDL2 and keeps the default.
    if (std::strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    // The frame goes over black once; the blit then only converts to the window's pixel format.
    Image opaque = composedOverBlack(image);
    std::unique_ptr<SDL_Surface, SurfaceDeleter> frame(
        SDL_CreateRGBSurfaceWithFormatFrom(opaque.rgba.data(), image.width, image.height, 32,
                                           image.width * 4, SDL_PIXELFORMAT_RGBA32));
    if (!frame) {
        error = std::string("cannot create the frame surface: ") + SDL_GetError();
        return WindowResult::Unavailable;
    }
    SDL_SetSurfaceBlendMode(frame.get(), SDL_BLENDMODE_NONE);

    std::unique_ptr<SDL_Window, WindowDeleter> window(
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, image.width,
                         image.height, SDL_WINDOW_SHOWN));
    if (!window) {
        error = std::string("cannot create a window: ") + SDL_GetError();
        return WindowResult::Unavailable;
    }
    const Uint32 windowId = SDL_GetWindowID(window.get());
    if (!present(window.get(), frame.get())) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return WindowResult::Unavailable;
    }

    CloseKeys closeKeys;
    SDL_Event event;
    for (;;) {
        if (SDL_WaitEvent(&event) == 0) {
            error = std::string("lost the event queue: ") + SDL_GetError();
            return WindowResult::Unavailable;
        }
        if (closeKeys.closes(event, windowId)) break;
        if (needsRedraw(event, windowId)) present(window.get(), frame.get());
    }
    // While SDL_WaitEvent blocks, SDL's X11 backend answers each new event by sending this
    // window a wake-up message over a second connection. If the window is destroyed before the
    // server has handled the last one, that message fails with BadWindow, and Xlib's default
    // handler ends the process with status 1. So the window is hidden at once and destroyed only
    // after a pause in which the server, with nothing else from us to do, handles the message.
    SDL_HideWindow(window.get());
    SDL_Delay(kWakeupSettleMs);
    SDL_PumpEvents();
    return WindowResult::Closed;
}

#endif

}  // namespace rgl
