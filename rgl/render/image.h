#ifndef RGL_RENDER_IMAGE_H
#define RGL_RENDER_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rgl {

// A finished frame: 8-bit straight (not premultiplied) RGBA, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

    Image() = default;
    Image(int w, int h) : width(w), height(h), rgba(std::size_t(w) * std::size_t(h) * 4, 0) {}

    std::uint8_t* pixel(int x, int y) { return &rgba[(std::size_t(y) * width + x) * 4]; }
    const std::uint8_t* pixel(int x, int y) const {
        return &rgba[(std::size_t(y) * width + x) * 4];
    }
};

// A frame before quantization: per pixel the exposed straight colour and the alpha (rgba, four
// floats) and the camera-space z of the nearest surface among the pixel's own samples (depth; +inf
// where none of them hit anything). Colour is not clamped; alpha lies in [0, 1].
struct FloatImage {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;   // width * height * 4
    std::vector<float> depth;  // width * height

    float* pixel(int x, int y) { return &rgba[(std::size_t(y) * width + x) * 4]; }
    const float* pixel(int x, int y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
    float depthAt(int x, int y) const { return depth[std::size_t(y) * width + x]; }
};

}  // namespace rgl

#endif
