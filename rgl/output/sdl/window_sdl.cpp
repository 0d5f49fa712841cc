// The SDL2 window, built as a module that rgl loads only when it opens a window, so that a run
// that writes a PNG or draws on the terminal never pays for loading SDL2 and its libraries.

#include "output/sdl/window_module.h"
#include "output/window.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace rgl {

namespace {

// How long a closed window stays (hidden) so that SDL's last wake-up message reaches it.
constexpr Uint32 kWakeupSettleMs = 50;

struct SdlWindow {
    SDL_Window* window = nullptr;
    Uint32 id = 0;
    Uint32 wakeEvent = 0;  // a user event type of our own
    // Shift as of the event being handed on. SDL's own modifier state is that after every event
    // pumped so far, which may already hold the release that ends a shift-drag.
    bool shift = false;
};

void closeVideo() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

void* openWindow(const char* videoDriverHint, int* result, char* errorText, std::size_t errorSize) {
    std::string error;
    auto fail = [&](WindowResult r) -> void* {
        *result = int(r);
        std::snprintf(errorText, errorSize, "%s", error.c_str());
        return nullptr;
    };
    if (videoDriverHint != nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, videoDriverHint);
    // Leave SIGINT and SIGTERM to their default meaning: the caller's process ends as usual.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A picture has no reason to hold off the screen saver.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        if (error.empty()) error = "no video device";
        SDL_Quit();
        return fail(WindowResult::NoDisplay);
    }
    // Only key codes matter here: without text input SDL leaves the input method alone.
    SDL_StopTextInput();
    // The dummy and offscreen drivers open "windows" nobody can see or close: that is no display.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "dummy") == 0 ||
        std::strcmp(driver, "offscreen") == 0) {
        error = std::string("no visible video driver (") + (driver ? driver : "none") + ")";
        closeVideo();
        return fail(WindowResult::NoDisplay);
    }
    // On X11 blit to the native framebuffer (XShm): no OpenGL driver to load for one copy.
    // Wayland has no native one in SDL2 and keeps the default.
    if (std::strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    auto* w = new SdlWindow;
    w->window = SDL_CreateWindow("rgl", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                                 SDL_WINDOW_HIDDEN);
    if (w->window == nullptr) {
        error = std::string("cannot create a window: ") + SDL_GetError();
        delete w;
        closeVideo();
        return fail(WindowResult::Unavailable);
    }
    w->id = SDL_GetWindowID(w->window);
    w->wakeEvent = SDL_RegisterEvents(1);
    w->shift = (SDL_GetModState() & KMOD_SHIFT) != 0;
    return w;
}

void showWindow(void* handle, int width, int height, int resizable) {
    auto* w = static_cast<SdlWindow*>(handle);
    SDL_SetWindowSize(w->window, width, height);
    SDL_SetWindowPosition(w->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    SDL_SetWindowResizable(w->window, resizable ? SDL_TRUE : SDL_FALSE);
    SDL_ShowWindow(w->window);
}

void setTitle(void* handle, const char* title) {
    SDL_SetWindowTitle(static_cast<SdlWindow*>(handle)->window, title);
}

int present(void* handle, const unsigned char* rgba, int width, int height) {
    auto* w = static_cast<SdlWindow*>(handle);
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<unsigned char*>(rgba), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (frame == nullptr) return -1;
    SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
    SDL_Surface* target = SDL_GetWindowSurface(w->window);  // owned by the window
    int status = -1;
    if (target != nullptr) {
        status = target->w == width && target->h == height
                     ? SDL_BlitSurface(frame, nullptr, target, nullptr)
                     : SDL_BlitScaled(frame, nullptr, target, nullptr);
        if (status == 0) status = SDL_UpdateWindowSurface(w->window);
    }
    SDL_FreeSurface(frame);
    return status == 0 ? 0 : -1;
}

int keyCode(SDL_Keycode key) {
    switch (key) {
        case SDLK_ESCAPE:
            return RGL_KEY_ESCAPE;
        case SDLK_LEFT:
            return RGL_KEY_LEFT;
        case SDLK_RIGHT:
            return RGL_KEY_RIGHT;
        case SDLK_UP:
            return RGL_KEY_UP;
        case SDLK_DOWN:
            return RGL_KEY_DOWN;
        default:
            return key >= 32 && key < 127 ? int(key) : RGL_KEY_OTHER;
    }
}

int buttonCode(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        case SDL_BUTTON_RIGHT:
            return 3;
        default:
            return 0;
    }
}

// Turns an SDL event into ours; false for one that does not concern the window.
bool translate(SdlWindow& w, const SDL_Event& e, RglWindowEvent& out) {
    out = RglWindowEvent{};
    if (e.type == w.wakeEvent) {
        out.type = RGL_WINDOW_WAKE;
        return true;
    }
    switch (e.type) {
        case SDL_QUIT:
            out.type = RGL_WINDOW_CLOSE;
            return true;
        case SDL_WINDOWEVENT:
            if (e.window.windowID != w.id) return false;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    out.type = RGL_WINDOW_CLOSE;
                    return true;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    out.type = RGL_WINDOW_RESIZED;
                    out.width = e.window.data1;
                    out.height = e.window.data2;
                    return true;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                    out.type = RGL_WINDOW_EXPOSED;
                    return true;
                default:
                    return false;
            }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            out.type = e.type == SDL_KEYDOWN ? RGL_WINDOW_KEY_DOWN : RGL_WINDOW_KEY_UP;
            out.key = keyCode(e.key.keysym.sym);
            if (e.key.keysym.sym == SDLK_LSHIFT || e.key.keysym.sym == SDLK_RSHIFT)
                w.shift = e.type == SDL_KEYDOWN;
            out.shift = w.shift;
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            out.type =
                e.type == SDL_MOUSEBUTTONDOWN ? RGL_WINDOW_BUTTON_DOWN : RGL_WINDOW_BUTTON_UP;
            out.x = e.button.x;
            out.y = e.button.y;
            out.button = buttonCode(e.button.button);
            out.shift = w.shift;
            return true;
        case SDL_MOUSEMOTION:
            out.type = RGL_WINDOW_MOTION;
            out.x = e.motion.x;
            out.y = e.motion.y;
            out.shift = w.shift;
            return true;
        case SDL_MOUSEWHEEL: {
            out.type = RGL_WINDOW_WHEEL;
            out.wheel = float(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y);
            SDL_GetMouseState(&out.x, &out.y);
            return true;
        }
        default:
            return false;
    }
}

int waitEvent(void* handle, int timeoutMs, RglWindowEvent* event) {
    auto* w = static_cast<SdlWindow*>(handle);
    const Uint32 deadline = SDL_GetTicks() + Uint32(timeoutMs > 0 ? timeoutMs : 0);
    SDL_Event e;
    for (;;) {
        const int left = int(deadline - SDL_GetTicks());
        // SDL2 reports a timeout and a lost queue alike; either way there is nothing to do.
        if (SDL_WaitEventTimeout(&e, left > 0 ? left : 0) == 0) return 0;
        if (translate(*w, e, *event)) return 1;
    }
}

void wake(void* handle) {
    SDL_Event e{};
    e.type = static_cast<SdlWindow*>(handle)->wakeEvent;
    SDL_PushEvent(&e);
}

void closeWindow(void* handle) {
    auto* w = static_cast<SdlWindow*>(handle);
    // While SDL_WaitEvent blocks, SDL's X11 backend answers each new event by sending this
    // window a wake-up message over a second connection. If the window is destroyed before the
    // server has handled the last one, that message fails with BadWindow, and Xlib's default
    // handler ends the process with status 1. So the window is hidden at once and destroyed only
    // after a pause in which the server, with nothing else from us to do, handles the message.
    SDL_HideWindow(w->window);
    SDL_Delay(kWakeupSettleMs);
    SDL_PumpEvents();
    SDL_DestroyWindow(w->window);
    delete w;
    closeVideo();
}

constexpr RglWindowApi kApi = {openWindow, showWindow, setTitle,   present,
                               waitEvent,  wake,       closeWindow};

}  // namespace

}  // namespace rgl

extern "C" RGL_WINDOW_MODULE_EXPORT const RglWindowApi* rglWindowModule(void) { return &rgl::kApi; }
