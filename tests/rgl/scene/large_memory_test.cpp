#include "util/large_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace rgl {
namespace {

// A scene's reservations give back what they did not use: every element in use keeps its value,
// the one whose page the end falls in included, and the vector still grows into what was given
// back.
TEST(LargeMemoryTest, ReleasingAVectorsUnusedTailKeepsWhatItHolds) {
    std::vector<std::uint64_t> v;
    reserveLarge(v, std::size_t(3) << 20);  // 24 MB: huge pages where the system has them
    const std::size_t used = 1234567;       // ends inside a 4 KB page, far from capacity
    for (std::size_t i = 0; i < used; ++i) v.push_back(i * 0x9e3779b97f4a7c15u);
    const std::uint64_t* data = v.data();
    releaseUnusedLarge(v);
    ASSERT_EQ(v.data(), data);
    for (std::size_t i = 0; i < used; ++i)
        ASSERT_EQ(v[i], i * 0x9e3779b97f4a7c15u) << "element " << i;
    for (std::size_t i = used; i < v.capacity(); ++i) v.push_back(~i);
    EXPECT_EQ(v.data(), data);
    EXPECT_EQ(v[used - 1], (used - 1) * 0x9e3779b97f4a7c15u);
    EXPECT_EQ(v[used], ~used);
    EXPECT_EQ(v.back(), ~(v.capacity() - 1));
}

// Populating in the background races the thread that fills the buffer and may outlive the
// buffer itself: neither may change or lose a value, nor fault.
TEST(LargeMemoryTest, PopulatingInTheBackgroundKeepsWhatIsWrittenMeanwhile) {
    for (int round = 0; round < 4; ++round) {
        std::vector<std::uint64_t> v;
        reserveLarge(v, std::size_t(1) << 21);  // 16 MB
        std::vector<std::uint64_t> gone(std::size_t(1) << 19);
        populateInBackground({{v.data(), v.capacity() * sizeof(std::uint64_t)},
                              {gone.data(), gone.size() * sizeof(std::uint64_t)}});
        gone = {};  // freed, and maybe mapped again for something else, while populating
        for (std::size_t i = 0; i < v.capacity(); ++i) v.push_back(i ^ 0x5555u);
        for (std::size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], i ^ 0x5555u) << "element " << i;
    }
}

// Blocks from the warmed memory and blocks from the system mix: each keeps what is written to
// it, each goes back to where it came from (the sanitizers see a wrong free), a block may reach
// past what was warmed, and once all are back the warmed memory serves again from its start.
TEST(LargeMemoryTest, WarmedBlocksHoldTheirValuesAndServeAgainOnceAllAreBack) {
    constexpr std::size_t kMB = std::size_t(1) << 20;
    warmLarge(8 * kMB);
    struct Block {
        std::uint64_t* data;
        std::size_t words;
    };
    auto fill = [](const Block& b, std::uint64_t seed) {
        for (std::size_t i = 0; i < b.words; ++i) b.data[i] = seed * 0x9e3779b97f4a7c15u + i;
    };
    auto holds = [](const Block& b, std::uint64_t seed) {
        for (std::size_t i = 0; i < b.words; ++i)
            if (b.data[i] != seed * 0x9e3779b97f4a7c15u + i) return false;
        return true;
    };
    std::vector<Block> blocks;
    for (std::size_t mb : {3, 6, 3, 5}) {  // the second reaches past the 8 MB, the rest spill
        const std::size_t bytes = mb * kMB + 24;  // not a whole number of pages
        blocks.push_back({static_cast<std::uint64_t*>(allocateLarge(bytes)), bytes / 8});
        fill(blocks.back(), blocks.size());
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_TRUE(holds(blocks[i], i + 1)) << i;
    void* const first = blocks[0].data;
    for (std::size_t i : {1, 3, 0, 2}) releaseLarge(blocks[i].data, blocks[i].words * 8);
    void* again = allocateLarge(kMB);
#if defined(MADV_POPULATE_WRITE)
    EXPECT_EQ(again, first);
#else
    (void)first;
#endif
    releaseLarge(again, kMB);
}

}  // namespace
}  // namespace rgl
