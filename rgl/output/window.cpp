/*
 * Loads the SDL window module at run time with dlopen and forwards every Window call to the
 * function table it returns, along with the opaque handle the module's open gave. Window::open
 * checks the display environment before loading anything, so a machine with no display fails at
 * once as NoDisplay. The table is looked up once per process and kept in one static Module that
 * every Window refers to. Module events are copied into plain WindowEvent values, and showInWindow
 * ties it together: open, title, show, present once, then a blocking event loop that CloseKeys
 * ends.
 */
#include "output/window.h"

#include "output/composite.h"
#include "output/sdl/window_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace rgl {

// Every Window holds a reference to the one static instance in Window::open, so it outlives all
// windows.
struct Window::Module {
    const RglWindowApi* api = nullptr;
};

namespace {

// The window module's table, loaded once; null when this build has no window or the module
// (or SDL2 beneath it) cannot be loaded, with the reason in loadError.
const RglWindowApi* loadWindowModule(std::string& loadError) {
#ifndef RGL_HAVE_SDL2
    loadError = "built without SDL2";
    return nullptr;
#else
    // Function-local statics make the lookup run once: later calls get the same table and the same
    // error, a failure included.
    static std::string error;
    static const RglWindowApi* const api = []() -> const RglWindowApi* {
        // Beside the running program first, then where the build put it.
        std::string candidates[2];
        char exe[PATH_MAX];
        // readlink does not add a terminator, so n gives the length; on failure candidates[0]
        // stays empty and is skipped below.
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            std::string dir(exe, std::size_t(n));
            candidates[0] = dir.substr(0, dir.rfind('/') + 1) + kWindowModuleName;
        }
        candidates[1] = std::string(RGL_WINDOW_MODULE_DIR) + "/" + kWindowModuleName;
        for (const std::string& path : candidates) {
            // A missing file is passed over, but the first file present is the only one tried: if
            // dlopen fails or the entry is missing there, the search ends without trying the build
            // directory.
            if (path.empty() || access(path.c_str(), F_OK) != 0) continue;
            void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (module == nullptr) {
                error = std::string("cannot load the window module: ") + dlerror();
                return nullptr;
            }
            if (void* entry = dlsym(module, kWindowModuleEntry))
                return reinterpret_cast<RglWindowModuleEntry>(entry)();
            error = path + " has no " + kWindowModuleEntry;
            return nullptr;
        }
        error = std::string("the window module ") + kWindowModuleName + " is missing";
        return nullptr;
    }();
    loadError = error;
    return api;
#endif
}

bool nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Copies every field whatever the type, so a maintainer reading x, key or width must check the
// type first.
WindowEvent fromModule(const RglWindowEvent& e) {
    using Type = WindowEvent::Type;
    WindowEvent out;
    switch (e.type) {
        case RGL_WINDOW_CLOSE:
            out.type = Type::Close;
            break;
        case RGL_WINDOW_KEY_DOWN:
            out.type = Type::KeyDown;
            break;
        case RGL_WINDOW_KEY_UP:
            out.type = Type::KeyUp;
            break;
        case RGL_WINDOW_BUTTON_DOWN:
            out.type = Type::ButtonDown;
            break;
        case RGL_WINDOW_BUTTON_UP:
            out.type = Type::ButtonUp;
            break;
        case RGL_WINDOW_MOTION:
            out.type = Type::Motion;
            break;
        case RGL_WINDOW_WHEEL:
            out.type = Type::Wheel;
            break;
        case RGL_WINDOW_RESIZED:
            out.type = Type::Resized;
            break;
        case RGL_WINDOW_EXPOSED:
            out.type = Type::Exposed;
            break;
        // Any module event type without a counterpart here becomes Wake.
        default:
            out.type = Type::Wake;
            break;
    }
    out.x = e.x, out.y = e.y;
    // The module numbers buttons 1, 2 and 3; any other number becomes None.
    out.button = e.button == 1   ? WindowEvent::Button::Left
                 : e.button == 2 ? WindowEvent::Button::Middle
                 : e.button == 3 ? WindowEvent::Button::Right
                                 : WindowEvent::Button::None;
    out.key = e.key;
    out.shift = e.shift != 0;
    out.wheel = e.wheel;
    out.width = e.width, out.height = e.height;
    return out;
}

}  // namespace

bool windowSupported() {
    // Loads the module (once) as a side effect; the reason for a failure is dropped.
    std::string error;
    return loadWindowModule(error) != nullptr;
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

std::unique_ptr<Window> Window::open(WindowResult& result, std::string& error) {
    // Without a hint SDL tries every driver it has, ending with "offscreen", and its Wayland probe
    // prints to stderr when there is no compositor. Only the servers the environment names are
    // tried; SDL_VIDEODRIVER in the environment still overrides this.
    const char* driverHint = nullptr;
    // With DISPLAY set and WAYLAND_DISPLAY unset the hint is "x11"; with both set it is
    // "x11,wayland". When SDL_VIDEODRIVER is set, the hint stays null and no display variable is
    // checked.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
        const bool x11 = nonEmptyEnv("DISPLAY");
        const bool wayland = nonEmptyEnv("WAYLAND_DISPLAY");
        if (!x11 && !wayland) {
            error = "neither DISPLAY nor WAYLAND_DISPLAY is set";
            result = WindowResult::NoDisplay;
            return nullptr;
        }
        driverHint = x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland";
    }
    static Module module;
    // Each open stores the table again; the cached lookup makes it the same value every time.
    module.api = loadWindowModule(error);
    if (module.api == nullptr) {
        result = WindowResult::Unavailable;
        return nullptr;
    }
    char reason[512] = "";
    // A module that fails without setting status reports Unavailable; only a NoDisplay status is
    // passed on, and every other value also becomes Unavailable.
    int status = int(WindowResult::Unavailable);
    void* handle = module.api->open(driverHint, &status, reason, sizeof reason);
    if (handle == nullptr) {
        error = reason;
        result = status == int(WindowResult::NoDisplay) ? WindowResult::NoDisplay
                                                        : WindowResult::Unavailable;
        return nullptr;
    }
    return std::unique_ptr<Window>(new Window(module, handle));
}

Window::~Window() {
    // Closing under wakeMutex_ and nulling handle_ means a wake() on another thread either
    // finishes before close or finds null and does nothing.
    std::lock_guard lock(wakeMutex_);
    module_.api->close(handle_);
    handle_ = nullptr;
}

void Window::show(int width, int height, bool resizable) {
    module_.api->show(handle_, width, height, resizable ? 1 : 0);
}

void Window::setTitle(const std::string& title) { module_.api->setTitle(handle_, title.c_str()); }

bool Window::present(Image opaque) {
    shown_ = std::move(opaque);
    return redraw();
}

bool Window::redraw() {
    // Before anything is presented the frame is empty; that counts as success and the module is
    // not called.
    if (shown_.width <= 0 || shown_.height <= 0) return true;
    return module_.api->present(handle_, shown_.rgba.data(), shown_.width, shown_.height) == 0;
}

std::optional<WindowEvent> Window::waitEvent(std::chrono::milliseconds timeout) {
    RglWindowEvent event{};
    // Only a return of 1 means an event arrived; any other value, a timeout among them, gives
    // nothing.
    if (module_.api->waitEvent(handle_, int(timeout.count()), &event) != 1) return std::nullopt;
    return fromModule(event);
}

void Window::wake() {
    std::lock_guard lock(wakeMutex_);
    if (handle_ != nullptr) module_.api->wake(handle_);
}

bool CloseKeys::closes(const WindowEvent& event) {
    const bool closeKey = event.key == 'q' || event.key == WindowEvent::kEscape;
    switch (event.type) {
        case WindowEvent::Type::Close:
            return true;
        case WindowEvent::Type::KeyDown:
            // Remembers the last close key pressed; a release closes only if it is that key.
            // Pressing q and then releasing Esc does not close.
            if (closeKey) pressed_ = event.key;
            return false;
        case WindowEvent::Type::KeyUp:
            return closeKey && event.key == pressed_;
        default:
            return false;
    }
}

WindowResult showInWindow(const Image& image, const std::string& title, std::string& error) {
    // The pixel data must hold exactly four bytes per pixel: a 3x2 image needs 24.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4) {
        error = "cannot show an empty or malformed image (" + std::to_string(image.width) + "x" +
                std::to_string(image.height) + ")";
        return WindowResult::Unavailable;
    }
    WindowResult result = WindowResult::Unavailable;
    std::unique_ptr<Window> window = Window::open(result, error);
    if (!window) return result;
    window->setTitle(title);
    window->show(image.width, image.height, false);
    // The frame goes over black once; the window then only converts to its pixel format.
    if (!window->present(composedOverBlack(image))) {
        error = "cannot draw in the window";
        return WindowResult::Unavailable;
    }
    CloseKeys closeKeys;
    for (;;) {
        // No event within the hour just waits again, so the loop ends only when closes() returns
        // true.
        const std::optional<WindowEvent> event = window->waitEvent(std::chrono::hours(1));
        if (!event) continue;
        if (closeKeys.closes(*event)) break;
        // A failing redraw is ignored here; the window stays open.
        if (event->type == WindowEvent::Type::Exposed || event->type == WindowEvent::Type::Resized)
            window->redraw();
    }
    return WindowResult::Closed;
}

}  // namespace rgl
