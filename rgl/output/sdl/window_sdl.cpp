// The SDL2 window, built as a module that rgl loads only when it opens a window, so that a run
// that writes a PNG or draws on the terminal never pays for loading SDL2 and its libraries.

#include "output/sdl/window_module.h"
#include "output/window.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace rgl {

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

// Shows opaque RGBA pixels until the window is closed; see window_module.h.
extern "C" RGL_WINDOW_MODULE_EXPORT int rglWindowShow(const unsigned char* rgba, int width,
                                                      int height, const char* title,
                                                      const char* videoDriverHint, char* errorText,
                                                      std::size_t errorSize) {
    std::string error;
    auto fail = [&](WindowResult result) {
        std::snprintf(errorText, errorSize, "%s", error.c_str());
        return int(result);
    };
    if (videoDriverHint != nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, videoDriverHint);

    SdlVideo video;
    if (!video.ok()) {
        error = SDL_GetError();
        if (error.empty()) error = "no video device";
        return fail(WindowResult::NoDisplay);
    }
    // The dummy and offscreen drivers open "windows" nobody can see or close: that is no display.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "dummy") == 0 ||
        std::strcmp(driver, "offscreen") == 0) {
        error = std::string("no visible video driver (") + (driver ? driver : "none") + ")";
        return fail(WindowResult::NoDisplay);
    }

    // On X11 blit to the native framebuffer (XShm): no OpenGL driver to load for one copy.
    // Wayland has no native one in SDL2 and keeps the default.
    if (std::strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    std::unique_ptr<SDL_Surface, SurfaceDeleter> frame(SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<unsigned char*>(rgba), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32));
    if (!frame) {
        error = std::string("cannot create the frame surface: ") + SDL_GetError();
        return fail(WindowResult::Unavailable);
    }
    SDL_SetSurfaceBlendMode(frame.get(), SDL_BLENDMODE_NONE);

    std::unique_ptr<SDL_Window, WindowDeleter> window(SDL_CreateWindow(
        title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_SHOWN));
    if (!window) {
        error = std::string("cannot create a window: ") + SDL_GetError();
        return fail(WindowResult::Unavailable);
    }
    const Uint32 windowId = SDL_GetWindowID(window.get());
    if (!present(window.get(), frame.get())) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return fail(WindowResult::Unavailable);
    }

    CloseKeys closeKeys;
    SDL_Event event;
    for (;;) {
        if (SDL_WaitEvent(&event) == 0) {
            error = std::string("lost the event queue: ") + SDL_GetError();
            return fail(WindowResult::Unavailable);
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
    return int(WindowResult::Closed);
}

}  // namespace rgl
