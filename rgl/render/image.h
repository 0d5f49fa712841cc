#ifndef RGL_RENDER_IMAGE_H
#define RGL_RENDER_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace rgl {

// Storage that comes zeroed from calloc. A frame's buffer is a large block, which calloc takes
// as fresh pages from the system, zero already: nothing makes a pass over it before rendering,
// and its pages are faulted in by the threads that draw into them, not all by one thread first.
// Elements made without a value are left as they are, zero; so a vector that shrinks and then
// grows again keeps its old bytes in the regrown part (no frame is resized that way).
template <class T>
struct ZeroedAllocator {
    using value_type = T;

    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (void* p = std::calloc(n, sizeof(T))) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t) { std::free(p); }

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator<U>&) {
        return true;
    }
};

// A finished frame: 8-bit straight (not premultiplied) RGBA, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t, ZeroedAllocator<std::uint8_t>> rgba;  // width * height * 4 bytes

    Image() = default;
    // Every pixel transparent black.
    Image(int w, int h) : width(w), height(h), rgba(std::size_t(w) * std::size_t(h) * 4) {}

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
