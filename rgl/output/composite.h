#ifndef RGL_OUTPUT_COMPOSITE_H
#define RGL_OUTPUT_COMPOSITE_H

#include "render/image.h"

#include <cstdint>

namespace rgl {

// Returns the 8-bit channel value c with straight alpha a laid over black, rounded to nearest.
constexpr std::uint8_t overBlack(std::uint8_t c, std::uint8_t a) {
    return static_cast<std::uint8_t>((unsigned(c) * a + 127) / 255);
}

// Returns a copy of the image laid over black: every pixel opaque (alpha 255). The terminal and
// the window show frames this way, since neither can show transparency.
Image composedOverBlack(const Image& image);

}  // namespace rgl

#endif
