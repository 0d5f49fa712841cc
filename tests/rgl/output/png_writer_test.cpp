/*
 * Tests the PNG writer and reader in a fresh temporary directory per test. One test decodes the
 * header bytes by hand and round-trips an 8-bit RGBA image byte for byte. Parameterised tests
 * write rasters of several channel sets and sample sizes, read them back, and join the IDAT chunks
 * into one zlib stream to check its length and checksum. Others cover overwriting a longer or
 * shorter file, error messages that start with the path, a write to /dev/full, removal of a file
 * cut short by a size limit, refused malformed images and read errors.
 */
#include "output/png_writer.h"

#include "image_read.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace rgl {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class PngWriterTest : public ::testing::Test {
  protected:
    // mkdtemp fills in the XXXXXX in place, which is why the string must be writable.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "png_writer_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // The error_code form keeps a failed removal from throwing during teardown.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// Odd sizes and the byte values a careless writer would change: alpha 0 with colour (a
// premultiplying writer zeroes it), alpha 1 and 254, and the extremes.
Image testImage() {
    Image image(7, 5);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            p[0] = std::uint8_t(x * 40);
            p[1] = std::uint8_t(y * 60);
            p[2] = std::uint8_t(255 - x * y);
            // By (x + y) % 4 the alpha is 0, 1, or else 254 or 255 depending on x's parity: at (0,
            // 0) it is 0, at (1, 0) it is 1, at (2, 0) it is 254 and at (3, 0) it is 255. Red and
            // green reach 240, and blue falls from 255 to 231.
            p[3] = std::uint8_t((x + y) % 4 == 0 ? 0 : (x + y) % 4 == 1 ? 1 : 254 + (x % 2));
        }
    }
    return image;
}

std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// PNG stores its integers most significant byte first.
std::uint32_t bigEndian32(const std::vector<unsigned char>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
           std::uint32_t(b[at + 2]) << 8 | std::uint32_t(b[at + 3]);
}

TEST_F(PngWriterTest, RoundTripKeepsSizeAndEveryByte) {
    const Image image = testImage();
    std::string error;
    ASSERT_TRUE(writePng(image, path("frame.png"), error)) << error;

    // The header itself says 8-bit RGBA (colour type 6), whatever a reader would convert.
    const std::vector<unsigned char> bytes = fileBytes(path("frame.png"));
    // 33 bytes covers the 8-byte signature plus the IHDR chunk: 4 bytes of length, 4 of type, 13
    // of data and 4 of CRC.
    ASSERT_GE(bytes.size(), 33u);
    const std::array<unsigned char, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), bytes.begin()));
    // Bytes 8 to 11 are IHDR's length; the type follows, then width, height, bit depth and colour
    // type.
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR");
    EXPECT_EQ(bigEndian32(bytes, 16), 7u);
    EXPECT_EQ(bigEndian32(bytes, 20), 5u);
    EXPECT_EQ(bytes[24], 8) << "bit depth";
    EXPECT_EQ(bytes[25], 6) << "colour type";

    Image back;
    ASSERT_TRUE(readPng(path("frame.png"), back, error)) << error;
    EXPECT_EQ(back.width, 7);
    EXPECT_EQ(back.height, 5);
    ASSERT_EQ(back.rgba.size(), image.rgba.size());
    for (std::size_t i = 0; i < image.rgba.size(); ++i) {
        // With 4 channels and 7 pixels, a row holds 28 bytes, so i / 4 % 7 is x and i / 28 is y.
        ASSERT_EQ(int(back.rgba[i]), int(image.rgba[i]))
            << "pixel " << (i / 4) % 7 << "," << i / 28 << " channel " << i % 4;
    }
}

// Rasters of every kind the writer takes, large enough that the rows are deflated in many
// stripes (a row wider than a stripe included), with flat runs and noise so that matches cross
// the stripes' edges.
struct StripeCase {
    const char* label;
    int width, height;
    const char* channels;
    SampleType type;
};

void PrintTo(const StripeCase& c, std::ostream* os) { *os << c.label; }

class PngStripesTest : public PngWriterTest, public ::testing::WithParamInterface<StripeCase> {};

TEST_P(PngStripesTest, EverySampleComesBackAndTheStreamIsWhole) {
    const StripeCase& c = GetParam();
    Raster raster;
    raster.width = c.width;
    raster.height = c.height;
    raster.channels = c.channels;
    raster.type = c.type;
    // Pixels times channel count gives the sample count, and each sample takes sampleSize bytes.
    const std::size_t samples = std::size_t(c.width) * c.height * raster.channels.size();
    const std::size_t size = sampleSize(c.type);
    raster.storage.resize(samples * size);
    raster.data = raster.storage.data();
    std::uint32_t h = 12345;
    for (std::size_t i = 0; i < samples; ++i) {
        const std::size_t pixel = i / raster.channels.size();
        const int x = int(pixel % std::size_t(c.width)), y = int(pixel / std::size_t(c.width));
        // A linear congruential step from a fixed seed, so every run writes the same noise.
        h = h * 1664525u + 1013904223u;
        // Bands of flat colour, every third band noise.
        const std::uint32_t v = (y / 7) % 3 == 2 ? h >> 8 : std::uint32_t(x / 50 * 977 + y / 7);
        if (size == 1) {
            raster.storage[i] = std::uint8_t(v);
        } else {
            // Multiplying and keeping the top 16 bits spreads the small flat values over the
            // 16-bit range; the sample is stored in host byte order.
            const std::uint16_t s16 = std::uint16_t(v * 2654435761u >> 16);
            std::memcpy(&raster.storage[2 * i], &s16, 2);
        }
    }
    std::string error;
    ASSERT_TRUE(writePngRaster(raster, path("stripes.png"), error)) << error;

    const testimg::Read back = testimg::readPngFile(path("stripes.png"));
    ASSERT_TRUE(back.error.empty()) << back.error;
    ASSERT_EQ(back.width, c.width);
    ASSERT_EQ(back.height, c.height);
    ASSERT_EQ(back.channels, int(raster.channels.size()));
    EXPECT_EQ(back.bits, int(size * 8));
    for (std::size_t i = 0; i < samples; ++i) {
        // For 8-bit samples this byte is the value; for 16-bit samples it is overwritten by the
        // memcpy below.
        std::uint16_t expected = raster.storage[i * size];
        if (size == 2) std::memcpy(&expected, &raster.storage[2 * i], 2);
        ASSERT_EQ(back.samples[i], float(expected)) << "sample " << i;
    }

    // The image data of all IDAT chunks is one zlib stream, its Adler-32 right, with nothing
    // after it: each row its filter byte and samples.
    const std::vector<unsigned char> bytes = fileBytes(path("stripes.png"));
    std::vector<unsigned char> stream;
    // Chunks start after the 8-byte signature, and each takes 12 bytes besides its data: length,
    // type and CRC.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t length = bigEndian32(bytes, at);
        if (std::string(bytes.begin() + long(at) + 4, bytes.begin() + long(at) + 8) == "IDAT")
            stream.insert(stream.end(), bytes.begin() + long(at) + 8,
                          bytes.begin() + long(at + 8 + length));
        at += 12 + length;
    }
    // Each PNG row is one filter byte followed by the row's samples.
    const std::size_t lineBytes = raster.rowBytes() + 1;
    // One spare byte: a stream holding more than the rows would fill it, and the size check below
    // would fail.
    std::vector<unsigned char> rows(lineBytes * std::size_t(c.height) + 1);
    uLongf rowsSize = uLongf(rows.size());
    // uncompress checks the zlib header and the Adler-32 trailer, so a wrong checksum, or chunk
    // data that does not join into one stream, fails here.
    ASSERT_EQ(uncompress(rows.data(), &rowsSize, stream.data(), uLong(stream.size())), Z_OK);
    EXPECT_EQ(rowsSize, lineBytes * std::size_t(c.height));
}

INSTANTIATE_TEST_SUITE_P(
    Rasters, PngStripesTest,
    ::testing::Values(StripeCase{"rgba8_frame", 640, 480, "RGBA", SampleType::U8},
                      StripeCase{"rgb16", 301, 257, "RGB", SampleType::U16},
                      StripeCase{"grey8_tall", 97, 2000, "A", SampleType::U8},
                      StripeCase{"row_wider_than_a_stripe", 20000, 5, "RGBA", SampleType::U8}),
    [](const auto& info) { return std::string(info.param.label); });

// The file is written over in place: what it held beyond the new PNG must be cut off, whether
// it was shorter or longer.
TEST_F(PngWriterTest, OverwritesAnExistingFile) {
    // 9 bytes is shorter than the new PNG and 100000 is longer, so both growing and cutting the
    // file are covered.
    for (const std::size_t oldSize : {std::size_t(9), std::size_t(100000)}) {
        std::ofstream(path("old.png")) << std::string(oldSize, 'x');
        std::string error;
        ASSERT_TRUE(writePng(testImage(), path("old.png"), error)) << error;
        Image back;
        EXPECT_TRUE(readPng(path("old.png"), back, error)) << error;
        const std::vector<unsigned char> bytes = fileBytes(path("old.png"));
        // The IEND chunk is a zero length, its type and its fixed CRC; any old content left after
        // it would fail this check.
        const std::array<unsigned char, 12> iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D',
                                                    0xae, 0x42, 0x60, 0x82};
        ASSERT_GE(bytes.size(), iend.size());
        EXPECT_TRUE(std::equal(iend.begin(), iend.end(), bytes.end() - iend.size()))
            << "the file must end with its IEND chunk; old size " << oldSize;
    }
}

struct WriteErrorCase {
    const char* label;
    std::string path;    // relative to the test directory unless absolute
    const char* reason;  // expected in the message after the path
    bool needsNonRoot;   // permissions do not stop root
};

void PrintTo(const WriteErrorCase& c, std::ostream* os) { *os << c.label; }

class PngWriteErrorTest : public PngWriterTest,
                          public ::testing::WithParamInterface<WriteErrorCase> {};

TEST_P(PngWriteErrorTest, NamesThePathAndTheReason) {
    const WriteErrorCase& c = GetParam();
    // Root passes the directory's permissions, so this case could not fail for it.
    if (c.needsNonRoot && ::geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
    fs::create_directory(path("readonly"));
    // Read and search only, so no entry can be created inside; the directory itself is the target
    // in PathIsADirectory.
    fs::permissions(path("readonly"), fs::perms::owner_read | fs::perms::owner_exec);
    // Absolute paths such as /dev/full are used as given.
    const std::string target = c.path.front() == '/' ? c.path : path(c.path);

    std::string error;
    EXPECT_FALSE(writePng(testImage(), target, error));
    EXPECT_EQ(error.rfind(target + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // Write permission is given back so that TearDown can remove the directory; this runs even
    // when an EXPECT above failed.
    fs::permissions(path("readonly"), fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PngWriteErrorTest,
    ::testing::Values(
        WriteErrorCase{"MissingDirectory", "no/such/dir/a.png", "No such file or directory", false},
        WriteErrorCase{"PathIsADirectory", "readonly", "Is a directory", false},
        WriteErrorCase{"ReadOnlyDirectory", "readonly/a.png", "Permission denied", true},
        // The data only fails once flushed: the error must come from the write or the close.
        WriteErrorCase{"DeviceFull", "/dev/full", "No space left on device", false}),
    [](const ::testing::TestParamInfo<WriteErrorCase>& info) {
        return std::string(info.param.label);
    });

TEST_F(PngWriterTest, FailedWriteLeavesDeviceInPlace) {
    std::string error;
    ASSERT_FALSE(writePng(testImage(), "/dev/full", error));
    struct stat st;
    // After a failed write, the writer's cleanup of partial output must not unlink the device
    // node.
    EXPECT_EQ(::stat("/dev/full", &st), 0) << "the cleanup removed a device";
}

// A file cut short by a size limit must not stay behind looking like a frame.
TEST_F(PngWriterTest, RemovesTruncatedFile) {
    Image noise(128, 128);
    std::uint32_t state = 12345;
    // Random bytes barely compress, so this 65536-byte image makes a PNG well past the 1000-byte
    // limit.
    for (std::uint8_t& b : noise.rgba) {
        state = state * 1664525u + 1013904223u;
        b = std::uint8_t(state >> 24);
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1000;
    // Ignoring SIGXFSZ turns a write beyond the limit into an error ("File too large") instead of
    // killing the test process.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    // The limit and the handler are restored right after the call and before any check, so the
    // rest of the run is not limited.
    const bool written = writePng(noise, path("big.png"), error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(path("big.png")));
}

TEST_F(PngWriterTest, RefusesEmptyOrMalformedImage) {
    std::string error;
    // A default Image is 0x0.
    EXPECT_FALSE(writePng(Image(), path("empty.png"), error));
    EXPECT_NE(error.find(path("empty.png") + ": cannot write an empty image (0x0)"),
              std::string::npos)
        << error;

    Image shortBuffer(4, 4);
    // A 4x4 RGBA image needs 64 bytes, so 10 does not match.
    shortBuffer.rgba.resize(10);
    EXPECT_FALSE(writePng(shortBuffer, path("short.png"), error));
    EXPECT_NE(error.find("does not match its size 4x4"), std::string::npos) << error;
    // Refused images leave no file behind.
    EXPECT_FALSE(fs::exists(path("empty.png")));
    EXPECT_FALSE(fs::exists(path("short.png")));
}

TEST_F(PngWriterTest, ReadErrorsNameThePath) {
    std::ofstream(path("text.png")) << "hello, not a png\n";
    Image image(1, 1);
    std::string error;
    EXPECT_FALSE(readPng(path("missing.png"), image, error));
    EXPECT_EQ(error, path("missing.png") + ": cannot open for reading: No such file or directory");
    EXPECT_FALSE(readPng(path("text.png"), image, error));
    EXPECT_EQ(error.rfind(path("text.png") + ": not a readable PNG: ", 0), 0u) << error;
    // The 1x1 image keeps its size after both failed reads.
    EXPECT_EQ(image.width, 1) << "a failed read changed the image";
}

}  // namespace
}  // namespace rgl
