// Display and Quantize as frames receive them, and each frame's number.

#include <gtest/gtest.h>

#include "scene_test_util.h"

namespace rgl {
namespace {

// One parameterized case: the option requests to load, the displays the last frame must hold, and
// a message, if one is expected.
struct DisplayCase {
    const char* label;
    std::string rib;  // options; a world follows
    // Each expected display is its name (without any "+"), its type, its mode and the "a.rib:line"
    // of its request.
    std::vector<DisplaySpec> expected;
    const char* message;  // nullptr: none
};

// Gives the case's label to gtest when a parameter is printed.
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.label; }

class DisplaysTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplaysTest, FrameReceivesTheDisplays) {
    const DisplayCase& c = GetParam();
    // The world after the options; the last one when they hold a frame of their own.
    const Loaded got = load(c.rib + "WorldBegin\nWorldEnd\n");
    ASSERT_FALSE(got.scenes.empty());
    // The last scene is the one built from the world appended after the options. This matters when
    // the options hold a frame of their own.
    EXPECT_EQ(got.scenes.back().camera.displays, c.expected);
    if (!c.message) {
        // A case with no expected message must produce no messages of any kind, warnings included.
        EXPECT_TRUE(got.messages.empty()) << got.dump();
    } else {
        // With a message, only its presence is checked, so a case may also give others.
        EXPECT_NE(got.find(c.message), nullptr) << got.dump();
    }
}

// Each case's label becomes its test name, so it must be a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(
    Requests, DisplaysTest,
    ::testing::Values(
        DisplayCase{"None", "", {}, nullptr},
        DisplayCase{"One", "Display \"a.tif\" \"file\" \"rgbaz\"\n",
                    {{"a.tif", "file", "rgbaz", "a.rib:1"}}, nullptr},
        // Without "+" a display replaces those before; with it, it adds one.
        DisplayCase{"LaterReplaces",
                    "Display \"a.tif\" \"file\" \"rgba\"\nDisplay \"b.png\" \"file\" \"rgb\"\n",
                    {{"b.png", "file", "rgb", "a.rib:2"}}, nullptr},
        DisplayCase{"PlusAdds",
                    "Display \"a.tif\" \"file\" \"rgba\"\nDisplay \"+b.exr\" \"tiff\" \"z\"\n"
                    "Display \"+win\" \"framebuffer\" \"rgb\"\n",
                    {{"a.tif", "file", "rgba", "a.rib:1"},
                     {"b.exr", "tiff", "z", "a.rib:2"},
                     {"win", "framebuffer", "rgb", "a.rib:3"}},
                    nullptr},
        DisplayCase{"EveryMode",
                    "Display \"1\" \"file\" \"rgb\"\nDisplay \"+2\" \"file\" \"a\"\n"
                    "Display \"+3\" \"file\" \"az\"\nDisplay \"+4\" \"file\" \"rgbz\"\n",
                    {{"1", "file", "rgb", "a.rib:1"},
                     {"2", "file", "a", "a.rib:2"},
                     {"3", "file", "az", "a.rib:3"},
                     {"4", "file", "rgbz", "a.rib:4"}},
                    nullptr},
        DisplayCase{"UnknownModeIsIgnored",
                    "Display \"a.tif\" \"file\" \"rgba\"\nDisplay \"b.tif\" \"file\" \"zrgb\"\n",
                    {{"a.tif", "file", "rgba", "a.rib:1"}}, "Display: unknown mode \"zrgb\""},
        DisplayCase{"UnknownTypeIsAFramebuffer", "Display \"x\" \"mpeg\" \"rgb\"\n",
                    {{"x", "framebuffer", "rgb", "a.rib:1"}}, "Display: unknown type \"mpeg\""},
        DisplayCase{"FileNeedsAName", "Display \"\" \"file\" \"rgba\"\n", {},
                    "a file display needs a file name"},
        // Options of a frame end with it.
        DisplayCase{"FrameRestores",
                    "Display \"a.tif\" \"file\" \"rgba\"\nFrameBegin 1\n"
                    "Display \"+b.tif\" \"file\" \"rgba\"\nWorldBegin\nWorldEnd\nFrameEnd\n",
                    {{"a.tif", "file", "rgba", "a.rib:1"}}, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// Display is an option: given inside the world it is an error, and the frame is left with no
// displays.
TEST(Displays, InsideTheWorldIsRefused) {
    const Loaded got = load("WorldBegin\nDisplay \"a.tif\" \"file\" \"rgba\"\nWorldEnd\n");
    ASSERT_EQ(got.scenes.size(), 1u);
    EXPECT_TRUE(got.scenes[0].camera.displays.empty());
    EXPECT_EQ(got.errors, 1u) << got.dump();
}

// A "z" Quantize sets the depth quantization, and an "rgba" one sets the colour one, and neither
// disturbs the other.
TEST(Quantize, DepthAndColourSeparately) {
    const Loaded got =
        load("Quantize \"z\" 100 0 1000 0.25\nQuantize \"rgba\" 65535 0 65535 0.5\n"
             "WorldBegin\nWorldEnd\n");
    ASSERT_EQ(got.scenes.size(), 1u);
    const CameraOptions& o = got.scenes[0].camera;
    // The four values are taken in request order: 100, 0, 1000 and a dither of 0.25.
    EXPECT_EQ(o.depthQuantize, (Quantization{100, 0, 1000, 0.25f}));
    // For colour, only the one and max values (both 65535) are kept on the camera.
    EXPECT_EQ(o.quantizeOne, 65535);
    EXPECT_EQ(o.quantizeMax, 65535);
    EXPECT_TRUE(got.messages.empty()) << got.dump();
    // The default depth is floats.
    EXPECT_EQ(load("WorldBegin\nWorldEnd\n").scenes[0].camera.depthQuantize.one, 0);
}

// The world between the two frames belongs to no frame and has no number. A negative FrameBegin
// number is kept as given.
TEST(FrameNumbers, FromFrameBeginAndNoneOutsideAFrame) {
    const Loaded got = load(
        "FrameBegin 7\nWorldBegin\nWorldEnd\nFrameEnd\nWorldBegin\nWorldEnd\n"
        "FrameBegin -2\nWorldBegin\nWorldEnd\nFrameEnd\n");
    ASSERT_EQ(got.scenes.size(), 3u) << got.dump();
    EXPECT_EQ(got.scenes[0].frameNumber, 7);
    EXPECT_EQ(got.scenes[1].frameNumber, std::nullopt);
    EXPECT_EQ(got.scenes[2].frameNumber, -2);
}

}  // namespace
}  // namespace rgl
