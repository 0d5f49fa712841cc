/*
 * Tests FrameFeed as a frame queue shared by a producing thread and a consumer. push appends a
 * frame and close marks the end. waitFor(index) blocks until that frame exists, or returns null
 * once the feed is closed without it or a given timeout runs out. Frames stay in the feed after
 * they are taken.
 */
#include "app/frame_feed.h"

#include <gtest/gtest.h>

#include <thread>

namespace rgl {
namespace {

// Only the width differs between frames, so it tells which pushed frame a wait returned.
Scene frameOfWidth(int width) {
    Scene s;
    s.camera.xResolution = width;
    return s;
}

TEST(FrameFeedTest, ATakerWaitsForEachFrameAndSeesTheClose) {
    FrameFeed feed;
    std::thread reader([&] {
        for (int w = 1; w <= 3; ++w) feed.push(frameOfWidth(w));
        feed.close();
    });
    for (int w = 1; w <= 3; ++w) {
        const auto frame = feed.waitFor(static_cast<std::size_t>(w - 1));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->camera.xResolution, w);
    }
    EXPECT_EQ(feed.waitFor(3), nullptr);  // closed: no fourth frame, and no hang
    reader.join();
    EXPECT_TRUE(feed.closed());
    EXPECT_EQ(feed.size(), 3u);
    EXPECT_EQ(feed.waitFor(0)->camera.xResolution, 1);  // earlier frames stay
}

TEST(FrameFeedTest, ATimedWaitReturnsNullWhileTheFrameHasNotArrived) {
    FrameFeed feed;
    EXPECT_EQ(feed.waitFor(0, std::chrono::milliseconds(1)), nullptr);
    EXPECT_FALSE(feed.closed());
    feed.push(frameOfWidth(7));
    EXPECT_EQ(feed.waitFor(0, std::chrono::milliseconds(1))->camera.xResolution, 7);
}

}  // namespace
}  // namespace rgl
