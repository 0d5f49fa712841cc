#include "util/large_memory.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace rgl {

namespace {

constexpr std::uintptr_t kPage = 4096;

// n rounded up or down to a multiple of step.
constexpr std::uintptr_t roundUp(std::uintptr_t n, std::uintptr_t step) {
    return (n + step - 1) / step * step;
}
constexpr std::uintptr_t roundDown(std::uintptr_t n, std::uintptr_t step) {
    return n / step * step;
}

// Memory made resident ahead of need, by one thread that lives as long as the process, so that
// no frame pays for starting one.
// It populates ranges given by populateInBackground, in turn, and a region for a burst of large
// allocations (warmLarge): allocateLarge hands out the region's blocks one after the other from
// its start, as far as it has been asked to warm, and starts again at the start once every
// block is back; what it has warmed stays resident for later frames. The region's address
// space is set aside once; only what is populated costs memory.
class MemoryAhead {
  public:
    static MemoryAhead& get() {
        static MemoryAhead* ahead = new MemoryAhead;  // never destroyed: its thread runs on
        return *ahead;
    }

    void populate(const std::vector<std::pair<void*, std::size_t>>& ranges) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
        std::lock_guard lock(mutex_);
        for (const auto& [data, bytes] : ranges) {
            const auto start = reinterpret_cast<std::uintptr_t>(data);
            const std::uintptr_t begin = roundUp(start, kPage);
            const std::uintptr_t end = roundDown(start + bytes, kPage);
            // A short range is not worth the thread: it costs a few faults.
            if (end > begin && end - begin >= kLargeBlock / 2) pending_.push_back({begin, end});
        }
        if (pending_.empty()) return;
        startWorker();
        wanted_.notify_one();
#else
        (void)ranges;
#endif
    }

    void warm(std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
        std::lock_guard lock(mutex_);
        if (!base_ && !reserve()) return;
        const std::size_t rounded = roundUp(bytes, kLargeBlock);
        target_ = std::max(target_, std::min(used_ + rounded, kSpace));
        startWorker();
        wanted_.notify_one();
#else
        (void)bytes;
#endif
    }

    // A block that starts in the warmed part, or null. Blocks lie back to back, a page apart
    // at most, since the region is in huge pages throughout; the last may reach past the part
    // warmed, and fault there as any fresh memory does.
    void* take(std::size_t bytes) {
        const std::size_t rounded = roundUp(bytes, kPage);
        std::lock_guard lock(mutex_);
        if (!base_ || used_ >= target_ || kSpace - used_ < rounded) return nullptr;
        void* p = base_ + used_;
        used_ += rounded;
        reached_ = std::max(reached_, used_);
        ++live_;
        return p;
    }

    // Whether p is one of the region's blocks, now back.
    bool give(void* p) {
        std::lock_guard lock(mutex_);
        char* const c = static_cast<char*>(p);
        if (!base_ || c < base_ || c >= base_ + kSpace) return false;
        if (--live_ == 0) {
            used_ = 0;
            // What blocks touched past the warmed part goes back, as freeing them would
            // have given it back: a frame far larger than the rest keeps nothing for them.
            const std::size_t warmed = roundUp(std::max(target_, resident_), kLargeBlock);
#if defined(MADV_DONTNEED)
            if (reached_ > warmed) madvise(base_ + warmed, reached_ - warmed, MADV_DONTNEED);
#endif
            reached_ = 0;
        }
        return true;
    }

  private:
    static constexpr std::size_t kSpace = std::size_t(1) << 30;

    bool reserve() {
#if defined(__linux__)
        if (failed_) return false;
        void* p = mmap(nullptr, kSpace + kLargeBlock, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) {
            failed_ = true;
            return false;
        }
        // 2 MB aligned, so that huge pages cover it all.
        base_ = reinterpret_cast<char*>(roundUp(reinterpret_cast<std::uintptr_t>(p), kLargeBlock));
        madvise(base_, kSpace, MADV_HUGEPAGE);
        return true;
#else
        return false;
#endif
    }

    // Under the lock.
    void startWorker() {
        if (working_) return;
        working_ = true;
        std::thread([this] { run(); }).detach();
    }

    // The populating thread, a 2 MB step at a time, so that a thread filling the same memory,
    // should it catch up, waits on no more than one step: the ranges first (buffers being
    // filled now), then the region.
    void run() {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
        std::unique_lock lock(mutex_);
        for (;;) {
            wanted_.wait(lock, [&] { return !pending_.empty() || resident_ < target_; });
            if (!pending_.empty()) {
                auto& [begin, end] = pending_.front();
                const std::uintptr_t at = begin;
                const std::size_t n = std::min<std::uintptr_t>(kLargeBlock, end - at);
                begin += n;
                if (begin >= end) pending_.pop_front();
                lock.unlock();
                // A range freed meanwhile fails here, harmlessly: populating never changes
                // what memory holds.
                madvise(reinterpret_cast<void*>(at), n, MADV_POPULATE_WRITE);
                lock.lock();
                continue;
            }
            const std::size_t from = resident_;
            lock.unlock();
            const bool ok = madvise(base_ + from, kLargeBlock, MADV_POPULATE_WRITE) == 0;
            lock.lock();
            // Should the system refuse, the rest faults as it is touched, as ever.
            resident_ = ok ? from + kLargeBlock : kSpace;
        }
#endif
    }

    std::mutex mutex_;
    std::condition_variable wanted_;
    bool working_ = false;
    std::deque<std::pair<std::uintptr_t, std::uintptr_t>> pending_;  // page-aligned ranges
    char* base_ = nullptr;
    bool failed_ = false;
    std::size_t used_ = 0;      // handed out, from base_
    std::size_t reached_ = 0;   // the most handed out since the region was last all back
    std::size_t live_ = 0;      // blocks handed out and not back
    std::size_t target_ = 0;    // to be resident, from base_
    std::size_t resident_ = 0;  // populated, from base_
};

}  // namespace

void warmLarge(std::size_t bytes) { MemoryAhead::get().warm(bytes); }

void* allocateLarge(std::size_t bytes) {
    if (void* warm = MemoryAhead::get().take(bytes)) return warm;
    const std::size_t rounded = roundUp(bytes, kLargeBlock);
    void* p = std::aligned_alloc(kLargeBlock, rounded);
    if (!p) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    // A hint: without huge pages it is ordinary memory. Only over the pages the block fills:
    // a huge page half used would be resident all the same.
    if (const std::size_t whole = roundDown(bytes, kLargeBlock); whole > 0)
        madvise(p, whole, MADV_HUGEPAGE);
#endif
    return p;
}

void releaseLarge(void* p, std::size_t) {
    if (!MemoryAhead::get().give(p)) std::free(p);
}

void adviseHugePages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes < kLargeBlock) return;
    const std::uintptr_t begin = roundUp(reinterpret_cast<std::uintptr_t>(data), kLargeBlock);
    const std::uintptr_t end =
        roundDown(reinterpret_cast<std::uintptr_t>(data) + bytes, kLargeBlock);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void populateInBackground(std::vector<std::pair<void*, std::size_t>> ranges) {
    MemoryAhead::get().populate(ranges);
}

void releaseTail(void* data, std::size_t usedBytes, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_DONTNEED)
    if (bytes < kLargeBlock) return;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = roundUp(start + usedBytes, kPage);
    const std::uintptr_t end = roundDown(start + bytes, kPage);
    // Private anonymous memory: a page given back reads as zeros if it is ever touched again.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
    (void)data;
    (void)usedBytes;
    (void)bytes;
#endif
}

}  // namespace rgl
