#ifndef RGL_UTIL_LARGE_MEMORY_H
#define RGL_UTIL_LARGE_MEMORY_H

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace rgl {

// Memory for one large block, in 2 MB pages where the system offers them: touching fresh
// memory page by page costs far more than filling it (a page fault per 4 KB), and a scene of
// many primitives needs tens of megabytes at once.
void* allocateLarge(std::size_t bytes);
void releaseLarge(void* p, std::size_t bytes);

// Has about this many more bytes of what allocateLarge hands out next made resident, on a thread
// of its own: for a caller that knows a burst of large allocations is coming (a frame's
// preparation, while its scene is read), so that the system's zeroing of fresh pages is done
// meanwhile. Blocks up to that much then come from memory that stays resident for later
// frames. Without the system's support it does nothing.
void warmLarge(std::size_t bytes);

// Below this, the ordinary allocator serves.
inline constexpr std::size_t kLargeBlock = std::size_t(1) << 21;

// Asks for 2 MB pages over the whole pages of a big buffer that is already allocated. Only a
// hint; nothing changes where it is not supported.
void adviseHugePages(void* data, std::size_t bytes);

// Reserves room for n elements, with the large-page hint on the new buffer: for the vectors a
// large scene grows to tens of megabytes.
template <class T, class A>
void reserveLarge(std::vector<T, A>& v, std::size_t n) {
    v.reserve(n);
    adviseHugePages(v.data(), v.capacity() * sizeof(T));
}

// Has the system make the whole pages of these ranges resident, on a thread of its own, so that
// whoever fills them next meets no page faults: for buffers reserved ahead of a long fill on
// one thread. Only a hint, that never changes what the memory holds: a range freed meanwhile
// is skipped, and without the system's support nothing happens.
void populateInBackground(std::vector<std::pair<void*, std::size_t>> ranges);

// Gives the system back the pages of a big buffer that lie wholly past its first usedBytes
// (which stay as they are): a huge page that a buffer's end falls in is resident as a whole
// otherwise, and a reservation may end far past what was used.
void releaseTail(void* data, std::size_t usedBytes, std::size_t bytes);

// The same for a vector's capacity past its size, once it is done growing.
template <class T, class A>
void releaseUnusedLarge(std::vector<T, A>& v) {
    releaseTail(v.data(), v.size() * sizeof(T), v.capacity() * sizeof(T));
}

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
