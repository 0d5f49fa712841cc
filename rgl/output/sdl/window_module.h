#ifndef RGL_OUTPUT_SDL_WINDOW_MODULE_H
#define RGL_OUTPUT_SDL_WINDOW_MODULE_H

#include <cstddef>

// The contract between rgl and its window module, a shared object loaded with dlopen when a
// window is to be shown. The module's entry point:
//
//   int rglWindowShow(const unsigned char* rgba, int width, int height, const char* title,
//                     const char* videoDriverHint, char* errorText, std::size_t errorSize);
//
// rgba holds width * height opaque RGBA pixels, rows top to bottom. videoDriverHint, when not
// null, is handed to SDL as its video driver list. It blocks until the user closes the window
// and returns a WindowResult as int; for NoDisplay and Unavailable it writes the reason into
// errorText.

#define RGL_WINDOW_MODULE_EXPORT __attribute__((visibility("default")))

namespace rgl {

inline constexpr const char* kWindowModuleName = "rgl-window-sdl.so";
inline constexpr const char* kWindowModuleEntry = "rglWindowShow";

}  // namespace rgl

#endif
