#include "output/image_writers.h"

#include "output/png_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <string>

namespace rgl {
namespace {

namespace fs = std::filesystem;

// Stand-in writers, told apart by their addresses; the bodies differ so none is folded into
// another.
bool writeA(const Raster&, const std::string&, std::string& error) {
    error.assign(1, 'A');
    return true;
}
bool writeB(const Raster&, const std::string&, std::string& error) {
    error.assign(1, 'B');
    return true;
}
bool writeFallback(const Raster&, const std::string&, std::string& error) {
    error = "fallback";
    return true;
}

// The row with an empty extension comes last and catches every name that no other row matches.
constexpr ImageWriter kTable[] = {{".png", writeA}, {".tif", writeB}, {"", writeFallback}};

struct ChooseCase {
    const char* path;
    WriteImageFn expected;  // from kTable
};

// Quotes the path so that the empty-name case is visible in failure output.
void PrintTo(const ChooseCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class ChooseImageWriterTest : public ::testing::TestWithParam<ChooseCase> {};

TEST_P(ChooseImageWriterTest, PicksTheRowOfTheFileNamesExtension) {
    const ChooseCase& c = GetParam();
    // The array converts to a span of all three rows.
    const ImageWriter* writer = chooseImageWriter(kTable, c.path);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->write, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ChooseImageWriterTest,
    ::testing::Values(ChooseCase{"frame.png", writeA}, ChooseCase{"frame.tif", writeB},
                      ChooseCase{"FRAME.PNG", writeA},             // case does not matter
                      ChooseCase{"frame.TiF", writeB},             //
                      ChooseCase{"dir/frame.tif", writeB},         // folders are passed over
                      ChooseCase{"/a.png/b.tif", writeB},          //
                      ChooseCase{"frame", writeFallback},          // no extension
                      ChooseCase{"a.b/frame", writeFallback},      // a dotted folder is not one
                      ChooseCase{"a.png/frame", writeFallback},    //
                      ChooseCase{"frame.", writeFallback},         // a bare dot is not one
                      ChooseCase{".png", writeFallback},           // a hidden file's name
                      ChooseCase{"frame.png.tmp", writeFallback},  // only the last dot counts
                      ChooseCase{"frame.pngx", writeFallback},     // the whole extension
                      ChooseCase{"frame.jpg", writeFallback},      // a format not in the table
                      ChooseCase{"", writeFallback}));

TEST(ChooseImageWriter, TableWithoutFallbackChoosesNothingForOtherNames) {
    const ImageWriter* table = kTable;
    // Only the ".png" and ".tif" rows, without the fallback.
    const std::span<const ImageWriter> noFallback(table, 2);
    EXPECT_EQ(chooseImageWriter(noFallback, "frame"), nullptr);
    EXPECT_EQ(chooseImageWriter(noFallback, "frame.jpg"), nullptr);
    ASSERT_NE(chooseImageWriter(noFallback, "frame.TIF"), nullptr);
    // Case is still ignored when there is no fallback.
    EXPECT_EQ(chooseImageWriter(noFallback, "frame.TIF")->write, writeB);
}

// The real table: its rows are what chooseImageWriter compares against, lower case with the
// dot, and it ends in the fallback, TIFF, which holds every mode.
TEST(ImageWriters, NamesChooseTheirFormatAndOthersGetTiff) {
    const std::span<const ImageWriter> table = imageWriters();
    ASSERT_FALSE(table.empty());
    EXPECT_TRUE(table.back().extension.empty()) << "the last row is the fallback";
    // Every row but the last one, which has an empty extension.
    for (const ImageWriter& row : table.first(table.size() - 1)) {
        ASSERT_TRUE(row.extension.starts_with('.')) << row.extension;
        // The cast keeps isupper defined for bytes above 127.
        for (char c : row.extension) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c)));
    }
    const struct {
        const char* path;
        std::string_view format;
    } cases[] = {{"frame.png", "PNG"},   {"FRAME.PNG", "PNG"},  {"frame.tif", "TIFF"},
                 {"frame.TIFF", "TIFF"}, {"frame.exr", "OpenEXR"}, {"frame", "TIFF"},
                 {"a.b/frame", "TIFF"},  {"frame.jpg", "TIFF"}};
    for (const auto& c : cases) {
        const ImageWriter* writer = chooseImageWriter(table, c.path);
        ASSERT_NE(writer, nullptr) << c.path;
        // Each row carries the name of its format, which is what this compares.
        EXPECT_EQ(writer->format, c.format) << c.path;
    }
}

class WriteImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "image_writers_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The width of this 3x2 image is checked on reading it back.
    Image image_{3, 2};
    fs::path dir_;
};

TEST_F(WriteImageTest, WritesPngWhateverTheCase) {
    for (const char* name : {"frame.png", "FRAME.PNG"}) {
        const std::string path = (dir_ / name).string();
        std::string error;
        ASSERT_TRUE(writeImage(image_, path, error)) << error;
        Image back;
        // Reading it back as PNG shows that the upper-case name chose the PNG writer.
        ASSERT_TRUE(readPng(path, back, error)) << name << ": " << error;
        EXPECT_EQ(back.width, 3) << name;
    }
}

TEST_F(WriteImageTest, UnwritablePathKeepsTheWritersMessage) {
    const std::string path = (dir_ / "missing" / "frame.png").string();
    std::string error;
    EXPECT_FALSE(writeImage(image_, path, error));
    // The full message is expected: the path, the failing step and the system's error text.
    EXPECT_EQ(error, path + ": cannot open for writing: No such file or directory");
}

}  // namespace
}  // namespace rgl
