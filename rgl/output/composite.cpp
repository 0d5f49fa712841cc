/*
 * Copies an image and lays each RGBA pixel over black, leaving it opaque.
 */
#include "output/composite.h"

#include <cstddef>

namespace rgl {

Image composedOverBlack(const Image& image) {
    Image out = image;
    // The i + 3 bound skips any trailing partial pixel.
    for (std::size_t i = 0; i + 3 < out.rgba.size(); i += 4) {
        const std::uint8_t a = out.rgba[i + 3];
        out.rgba[i + 0] = overBlack(out.rgba[i + 0], a);
        out.rgba[i + 1] = overBlack(out.rgba[i + 1], a);
        out.rgba[i + 2] = overBlack(out.rgba[i + 2], a);
        out.rgba[i + 3] = 255;
    }
    return out;
}

}  // namespace rgl
