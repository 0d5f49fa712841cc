#include "render/large_allocator.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace rgl {

void* allocateLarge(std::size_t bytes) {
    const std::size_t rounded = (bytes + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
    void* p = std::aligned_alloc(kLargeBlock, rounded);
    if (!p) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    madvise(p, rounded, MADV_HUGEPAGE);  // a hint: without huge pages it is ordinary memory
#endif
    return p;
}

void releaseLarge(void* p, std::size_t) { std::free(p); }

}  // namespace rgl
