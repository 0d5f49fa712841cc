#ifndef RGL_RENDER_LARGE_ALLOCATOR_H
#define RGL_RENDER_LARGE_ALLOCATOR_H

#include <cstddef>
#include <memory>

namespace rgl {

// Memory for one large block, in 2 MB pages where the system offers them: touching fresh
// memory page by page costs far more than filling it (a page fault per 4 KB), and a scene of
// many primitives needs tens of megabytes at once.
void* allocateLarge(std::size_t bytes);
void releaseLarge(void* p, std::size_t bytes);

// Below this, the ordinary allocator serves.
inline constexpr std::size_t kLargeBlock = std::size_t(1) << 21;

template <class T>
struct LargeAllocator {
    using value_type = T;

    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n * sizeof(T) < kLargeBlock) return std::allocator<T>().allocate(n);
        return static_cast<T*>(allocateLarge(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) {
        if (n * sizeof(T) < kLargeBlock) return std::allocator<T>().deallocate(p, n);
        releaseLarge(p, n * sizeof(T));
    }

    template <class U>
    friend bool operator==(const LargeAllocator&, const LargeAllocator<U>&) {
        return true;
    }
};

}  // namespace rgl

#endif
