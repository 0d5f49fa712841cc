#include "util/large_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

}  // namespace
}  // namespace rgl
