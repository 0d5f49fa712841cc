// Display files read back with their own libraries: each format, mode and quantization gives the
// channels, sample type and values it should, and what a format cannot hold is refused.

#include "output/display_file.h"

#include "image_read.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace rgl {
namespace {

namespace fs = std::filesystem;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Two pixels: an orange surface at depth 5, fully covering its pixel, and a half-covered one at
// depth 2.5 (the 8-bit image holds what the renderer would have made of both); then nothing.
struct Fixture {
    Image image{3, 1};
    FloatImage floats;
    CameraOptions options;

    Fixture() {
        const std::uint8_t bytes[] = {255, 128, 64, 255, 255, 255, 255, 128, 0, 0, 0, 0};
        image.rgba.assign(std::begin(bytes), std::end(bytes));
        floats.width = 3;
        floats.height = 1;
        floats.rgba = {1, 0.5f, 0.25f, 1, 1, 1, 1, 0.5f, 0, 0, 0, 0};
        floats.depth = {5, 2.5f, kInf};
        options.ditherAmplitude = 0;  // exact values to compare
    }
    RenderedFrame frame(bool withFloats = true) const {
        return {image, withFloats ? &floats : nullptr, options};
    }
};

struct Case {
    const char* label;
    const char* file;
    const char* mode;
    std::optional<Quantization> rgba;  // none: the default, 255 0 255
    Quantization z;
    int channels;
    int bits;
    bool floats;
    // Expected samples of the three pixels, channel by channel in file order.
    std::vector<float> expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

const Quantization k8{255, 0, 255, 0};
const Quantization k16{65535, 0, 65535, 0};
const Quantization kFloat{0, 0, 0, 0};

class DisplayFileTest : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "display_file_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

testimg::Read readBack(const std::string& path) {
    const std::string ext = fs::path(path).extension().string();
    if (ext == ".png") return testimg::readPngFile(path);
    if (ext == ".exr") return testimg::readExr(path);
    return testimg::readTiff(path);
}

TEST_P(DisplayFileTest, WritesTheChannelsAndValues) {
    const Case& c = GetParam();
    Fixture f;
    if (c.rgba) {
        f.options.quantizeOne = c.rgba->one;
        f.options.quantizeMin = c.rgba->min;
        f.options.quantizeMax = c.rgba->max;
    }
    f.options.depthQuantize = c.z;
    const std::string path = (dir_ / c.file).string();
    std::string error;
    ASSERT_TRUE(writeDisplayFile(f.frame(), path, c.mode, error)) << error;
    const testimg::Read r = readBack(path);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 1);
    EXPECT_EQ(r.channels, c.channels);
    EXPECT_EQ(r.bits, c.bits);
    EXPECT_EQ(r.floats, c.floats);
    ASSERT_EQ(r.samples.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i)
        EXPECT_EQ(r.samples[i], c.expected[i]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DisplayFileTest,
    ::testing::Values(
        // The renderer's own 8 bits, straight alpha, as PNG has always had them.
        Case{"PngRgba", "f.png", "rgba", {}, kFloat, 4, 8, false,
             {255, 128, 64, 255, 255, 255, 255, 128, 0, 0, 0, 0}},
        // Without alpha the colour is laid over black.
        Case{"PngRgbOverBlack", "f.png", "rgb", {}, kFloat, 3, 8, false,
             {255, 128, 64, 128, 128, 128, 0, 0, 0}},
        Case{"PngAlphaIsGrey", "f.png", "a", {}, kFloat, 1, 8, false, {255, 128, 0}},
        Case{"Png16Bits", "f.png", "rgba", k16, kFloat, 4, 16, false,
             {65535, 32768, 16384, 65535, 65535, 65535, 65535, 32768, 0, 0, 0, 0}},
        Case{"Tiff8Bits", "f.tif", "rgba", {}, kFloat, 4, 8, false,
             {255, 128, 64, 255, 255, 255, 255, 128, 0, 0, 0, 0}},
        Case{"Tiff16Bits", "f.tiff", "rgb", k16, kFloat, 3, 16, false,
             {65535, 32768, 16384, 32768, 32768, 32768, 0, 0, 0}},
        // Quantize "rgba" 0: floats, straight and unclamped as exposed.
        Case{"TiffFloats", "f.tif", "rgba", kFloat, kFloat, 4, 32, true,
             {1, 0.5f, 0.25f, 1, 1, 1, 1, 0.5f, 0, 0, 0, 0}},
        // Depth alone is a float channel; nothing hit is +inf.
        Case{"TiffDepth", "f.tif", "z", {}, kFloat, 1, 32, true, {5, 2.5f, kInf}},
        // Colour in 8 bits and depth in floats share one sample type: floats.
        Case{"TiffRgbaz", "f.tif", "rgbaz", {}, kFloat, 5, 32, true,
             {1, 0.5f, 0.25f, 1, 5, 1, 1, 1, 0.5f, 2.5f, 0, 0, 0, 0, kInf}},
        Case{"TiffAz", "f.tif", "az", {}, kFloat, 2, 32, true, {1, 5, 0.5f, 2.5f, 0, kInf}},
        // Quantized depth: round(10 z) held to [0, 40]; nothing hit is the top.
        Case{"TiffDepthQuantized", "f.tif", "z", {}, Quantization{10, 0, 40, 0}, 1, 8, false,
             {40, 25, 40}},
        Case{"TiffBothIn8Bits", "f.tif", "rgbz", k8, Quantization{10, 0, 255, 0}, 4, 8, false,
             {255, 128, 64, 50, 128, 128, 128, 25, 0, 0, 0, 255}},
        // A name of no known format is a TIFF.
        Case{"UnknownExtensionIsTiff", "f.frame", "rgba", {}, kFloat, 4, 8, false,
             {255, 128, 64, 255, 255, 255, 255, 128, 0, 0, 0, 0}},
        // OpenEXR: floats whatever Quantize says, colour premultiplied, channels in name order.
        Case{"ExrRgbaz", "f.exr", "rgbaz", {}, kFloat, 5, 32, true,
             {1, 0.25f, 0.5f, 1, 5, 0.5f, 0.5f, 0.5f, 0.5f, 2.5f, 0, 0, 0, 0, kInf}},
        Case{"ExrDepth", "f.exr", "z", {}, kFloat, 1, 32, true, {5, 2.5f, kInf}}),
    [](const auto& info) { return std::string(info.param.label); });

struct RefusedCase {
    const char* label;
    const char* file;
    const char* mode;
    bool floatColour;
    const char* fragment;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

class RefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTest, NamesThePathAndWhatTheFormatLacks) {
    const RefusedCase& c = GetParam();
    Fixture f;
    if (c.floatColour) f.options.quantizeOne = 0;
    const std::string path = (fs::temp_directory_path() / "rgl-display-refused" / c.file).string();
    std::string error;
    EXPECT_FALSE(writeDisplayFile(f.frame(), path, c.mode, error));
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(path));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedTest,
    ::testing::Values(
        RefusedCase{"PngDepth", "f.png", "rgbaz", false,
                    "PNG holds no depth (display mode \"rgbaz\"); name a .tif or .exr file"},
        RefusedCase{"PngDepthOnly", "f.png", "z", false, "PNG holds no depth"},
        RefusedCase{"PngFloats", "f.png", "rgba", true, "PNG holds no floating-point samples"},
        RefusedCase{"UnwritableTiff", "missing/f.tif", "rgba", false, "cannot"},
        RefusedCase{"UnwritableExr", "missing/f.exr", "rgba", false, "cannot"}),
    [](const auto& info) { return std::string(info.param.label); });

// The 8-bit image is enough for the renderer's own quantization; floats are asked for only
// where a file needs more.
TEST(NeedsFloats, OnlyWhereTheEightBitImageIsNotEnough) {
    CameraOptions o;
    EXPECT_FALSE(needsFloats(o, "f.png", "rgba"));
    EXPECT_FALSE(needsFloats(o, "f.png", "rgb"));
    EXPECT_FALSE(needsFloats(o, "f.tif", "a"));
    EXPECT_TRUE(needsFloats(o, "f.tif", "rgbaz"));
    EXPECT_TRUE(needsFloats(o, "f.exr", "rgba"));
    o.quantizeOne = o.quantizeMax = 65535;
    EXPECT_TRUE(needsFloats(o, "f.png", "rgba"));
    o.quantizeOne = 100;
    o.quantizeMax = 255;
    EXPECT_TRUE(needsFloats(o, "f.png", "rgba"));
}

// Without the float pixels an 8-bit file is made from the image alone, the same bytes.
TEST(WriteDisplayFile, EightBitsNeedNoFloats) {
    Fixture f;
    const std::string path =
        (fs::temp_directory_path() / ("rgl-display-8bit-" + std::to_string(::getpid()) + ".png"))
            .string();
    std::string error;
    ASSERT_TRUE(writeDisplayFile(f.frame(false), path, "rgba", error)) << error;
    const testimg::Read r = testimg::readPngFile(path);
    fs::remove(path);
    EXPECT_EQ(r.samples, (std::vector<float>{255, 128, 64, 255, 255, 255, 255, 128, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace rgl
