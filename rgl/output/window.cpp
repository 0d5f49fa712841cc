#include "output/window.h"

#include "output/composite.h"
#include "output/sdl/window_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace rgl {

namespace {

using ShowFunction = int (*)(const unsigned char*, int, int, const char*, const char*, char*,
                             std::size_t);

// The window module's entry point, loaded once; null when this build has no window or the
// module (or SDL2 beneath it) cannot be loaded, with the reason in loadError.
ShowFunction loadWindowModule(std::string& loadError) {
#ifndef RGL_HAVE_SDL2
    loadError = "built without SDL2";
    return nullptr;
#else
    static std::string error;
    static const ShowFunction show = []() -> ShowFunction {
        // Beside the running program first, then where the build put it.
        std::string candidates[2];
        char exe[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            std::string dir(exe, std::size_t(n));
            candidates[0] = dir.substr(0, dir.rfind('/') + 1) + kWindowModuleName;
        }
        candidates[1] = std::string(RGL_WINDOW_MODULE_DIR) + "/" + kWindowModuleName;
        for (const std::string& path : candidates) {
            if (path.empty() || access(path.c_str(), F_OK) != 0) continue;
            void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (module == nullptr) {
                error = std::string("cannot load the window module: ") + dlerror();
                return nullptr;
            }
            if (void* entry = dlsym(module, kWindowModuleEntry))
                return reinterpret_cast<ShowFunction>(entry);
            error = path + " has no " + kWindowModuleEntry;
            return nullptr;
        }
        error = std::string("the window module ") + kWindowModuleName + " is missing";
        return nullptr;
    }();
    loadError = error;
    return show;
#endif
}

bool nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

bool windowSupported() {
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
    const char* driverHint = nullptr;
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
        const bool x11 = nonEmptyEnv("DISPLAY");
        const bool wayland = nonEmptyEnv("WAYLAND_DISPLAY");
        if (!x11 && !wayland) {
            error = "neither DISPLAY nor WAYLAND_DISPLAY is set";
            return WindowResult::NoDisplay;
        }
        driverHint = x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland";
    }

    const ShowFunction show = loadWindowModule(error);
    if (show == nullptr) return WindowResult::Unavailable;

    // The frame goes over black once; the window then only converts to its pixel format.
    const Image opaque = composedOverBlack(image);
    char reason[512] = "";
    const int result = show(opaque.rgba.data(), image.width, image.height, title.c_str(),
                            driverHint, reason, sizeof reason);
    error = reason;
    switch (result) {
        case int(WindowResult::Closed):
            return WindowResult::Closed;
        case int(WindowResult::NoDisplay):
            return WindowResult::NoDisplay;
        default:
            return WindowResult::Unavailable;
    }
}

}  // namespace rgl
