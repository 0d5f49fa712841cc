#include "util/large_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace rgl {

void* allocateLarge(std::size_t bytes) {
    const std::size_t rounded = (bytes + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
    void* p = std::aligned_alloc(kLargeBlock, rounded);
    if (!p) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    // A hint: without huge pages it is ordinary memory. Only over the pages the block fills:
    // a huge page half used would be resident all the same.
    if (const std::size_t whole = bytes / kLargeBlock * kLargeBlock; whole > 0)
        madvise(p, whole, MADV_HUGEPAGE);
#endif
    return p;
}

void releaseLarge(void* p, std::size_t) { std::free(p); }

void adviseHugePages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes < kLargeBlock) return;
    const std::uintptr_t begin =
        (reinterpret_cast<std::uintptr_t>(data) + kLargeBlock - 1) & ~(kLargeBlock - 1);
    const std::uintptr_t end =
        (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kLargeBlock - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void populateInBackground(std::vector<std::pair<void*, std::size_t>> ranges) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // A 2 MB step at a time, so that the filling thread, should it catch up, waits on no
    // more than one step.
    std::thread([ranges = std::move(ranges)] {
        constexpr std::uintptr_t kPage = 4096;
        for (const auto& [data, bytes] : ranges) {
            std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
            const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
            for (; at < end; at += kLargeBlock) {
                const std::size_t n = std::min<std::uintptr_t>(kLargeBlock, end - at);
                if (madvise(reinterpret_cast<void*>(at), n, MADV_POPULATE_WRITE) != 0) break;
            }
        }
    }).detach();
#else
    (void)ranges;
#endif
}

void releaseTail(void* data, std::size_t usedBytes, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_DONTNEED)
    if (bytes < kLargeBlock) return;
    constexpr std::uintptr_t kPage = 4096;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + usedBytes + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kPage - 1);
    // Private anonymous memory: a page given back reads as zeros if it is ever touched again.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
    (void)data;
    (void)usedBytes;
    (void)bytes;
#endif
}

}  // namespace rgl
