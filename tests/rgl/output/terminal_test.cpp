/*
 * Tests the terminal renderer: drawOnTerminal draws two pixel rows per text line as a half-block
 * whose foreground is the upper pixel and whose background is the lower, using 24-bit colour
 * escapes. fitToCells shrinks an image, keeping its aspect, into columns by twice the rows, never
 * enlarging it, averaging covered area after compositing alpha over black. terminalSize reads a
 * descriptor's window size, defaulting to 80x24. Small helpers set pixels, capture the drawing as
 * a string and split or count it.
 */
#include "output/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace rgl {
namespace {

const std::string kBlock = "\xe2\x96\x80";  // U+2580

void setPixel(Image& image, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b,
              std::uint8_t a = 255) {
    std::uint8_t* p = image.pixel(x, y);
    // The comma operator writes all four RGBA bytes in one statement.
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
}

std::string drawn(const Image& image, TerminalSize cells) {
    std::ostringstream out;
    drawOnTerminal(image, cells, out);
    return out.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Searching again from at + 1 counts overlapping matches too.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(TerminalTest, DrawsUpperAndLowerPixelOfEachCell) {
    Image image(2, 4);
    setPixel(image, 0, 0, 255, 0, 0);
    setPixel(image, 1, 0, 0, 255, 0);
    setPixel(image, 0, 1, 0, 0, 255);
    setPixel(image, 1, 1, 255, 255, 255, 128);  // half over black
    setPixel(image, 0, 2, 10, 20, 30);
    setPixel(image, 1, 2, 10, 20, 30);     // same foreground: not sent again
    setPixel(image, 0, 3, 10, 20, 30, 0);  // transparent: black, whatever its colour
    setPixel(image, 1, 3, 200, 100, 50);

    // A colour escape is sent only when it changes: row two's second cell resends only the
    // background. Alpha 128 over black gives 255 * 128 / 255 = 128.
    const std::string expected = "\x1b[38;2;255;0;0m\x1b[48;2;0;0;255m" + kBlock +
                                 "\x1b[38;2;0;255;0m\x1b[48;2;128;128;128m" + kBlock + "\x1b[0m\n" +
                                 "\x1b[38;2;10;20;30m\x1b[48;2;0;0;0m" + kBlock +
                                 "\x1b[48;2;200;100;50m" + kBlock + "\x1b[0m\n";
    EXPECT_EQ(drawn(image, {80, 24}), expected);
}

TEST(TerminalTest, OddLastRowKeepsTheDefaultBackground) {
    Image image(1, 3);
    setPixel(image, 0, 0, 1, 2, 3);
    setPixel(image, 0, 1, 4, 5, 6);
    setPixel(image, 0, 2, 7, 8, 9);
    // An odd height leaves the last line without a lower pixel, so it resets to the default
    // background instead of painting black.
    EXPECT_EQ(drawn(image, {80, 24}), "\x1b[38;2;1;2;3m\x1b[48;2;4;5;6m" + kBlock +
                                          "\x1b[0m\n\x1b[38;2;7;8;9m\x1b[49m" + kBlock +
                                          "\x1b[0m\n");
}

TEST(TerminalTest, EmptyImageDrawsNothing) { EXPECT_EQ(drawn(Image(), {80, 24}), ""); }

struct FitCase {
    const char* label;
    int width, height;   // image
    TerminalSize cells;  // room
    int fitW, fitH;      // expected pixels after fitting (columns, twice the lines)
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.label; }

class TerminalFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(TerminalFitTest, KeepsAspectWithinTheCells) {
    const FitCase& c = GetParam();
    // Fitting is checked on an image object, and the drawing of the unfitted image must show the
    // same fitted size.
    const Image fitted = fitToCells(Image(c.width, c.height), c.cells);
    EXPECT_EQ(fitted.width, c.fitW);
    EXPECT_EQ(fitted.height, c.fitH);

    // The drawing has one line per two pixel rows and one block per column, every line reset.
    const std::vector<std::string> rows = lines(drawn(Image(c.width, c.height), c.cells));
    // Two pixel rows per line, rounded up: a fitted height of 1 still gives one line.
    EXPECT_EQ(int(rows.size()), (c.fitH + 1) / 2);
    // Even a terminal reporting zero rows gets one line, matching the 1x1 minimum.
    EXPECT_LE(int(rows.size()), std::max(1, c.cells.rows));
    for (const std::string& row : rows) {
        EXPECT_EQ(int(count(row, kBlock)), c.fitW);
        EXPECT_TRUE(row.ends_with("\x1b[0m"));
    }
}

// Tall: 100x400 in 80x48 scales by min(0.8, 0.12) = 0.12, giving 12x48. Wide: 1000x10 scales by
// 0.08, giving 80x0.8, kept at one row. Scale never exceeds 1, and a 0x0 terminal still yields
// 1x1.
INSTANTIATE_TEST_SUITE_P(
    Sizes, TerminalFitTest,
    ::testing::Values(
        // 640x480 in 80x24: the 48 pixel rows bind, 0.1 each way (4:3 kept as 64:48).
        FitCase{"FrameInDefaultTerminal", 640, 480, {80, 24}, 64, 48},
        // Wide terminal: height binds at 100/480, width 640*100/480 = 133.3.
        FitCase{"FrameInWideTerminal", 640, 480, {200, 50}, 133, 100},
        FitCase{"TallImage", 100, 400, {80, 24}, 12, 48},
        FitCase{"WideImageKeepsOneRow", 1000, 10, {80, 24}, 80, 1},
        FitCase{"SmallImageIsNotEnlarged", 10, 10, {80, 24}, 10, 10},
        FitCase{"ExactFit", 80, 48, {80, 24}, 80, 48},
        FitCase{"DegenerateTerminal", 50, 50, {0, 0}, 1, 1}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.label); });

TEST(TerminalTest, AveragesCoveredAreaAfterCompositing) {
    // 3 pixels into 2: each target covers 1.5 sources, so the middle one is split in halves.
    Image row(3, 1);
    setPixel(row, 0, 0, 0, 0, 0);
    setPixel(row, 1, 0, 90, 90, 90);
    setPixel(row, 2, 0, 180, 180, 180);
    // Two columns and one line give 2x2 pixels; height 1 caps the scale at 2/3, giving 2x1.
    const Image thirds = fitToCells(row, {2, 1});
    ASSERT_EQ(thirds.width, 2);
    ASSERT_EQ(thirds.height, 1);
    EXPECT_EQ(int(thirds.pixel(0, 0)[0]), 30);   // (0 + 90/2) / 1.5
    EXPECT_EQ(int(thirds.pixel(1, 0)[0]), 150);  // (90/2 + 180) / 1.5

    // A transparent white pixel is black before it is averaged, not white.
    Image pair(2, 2);
    setPixel(pair, 0, 0, 255, 255, 255, 0);
    setPixel(pair, 1, 0, 255, 255, 255, 0);
    setPixel(pair, 0, 1, 200, 0, 0);
    setPixel(pair, 1, 1, 200, 0, 0);
    // Top pixels count as black, bottom as 200, so red averages to 100 and the result is opaque.
    const Image one = fitToCells(pair, {1, 1});  // 1 column, 2 pixel rows: 0.5 scale
    ASSERT_EQ(one.width, 1);
    ASSERT_EQ(one.height, 1);
    EXPECT_EQ(int(one.pixel(0, 0)[0]), 100);
    EXPECT_EQ(int(one.pixel(0, 0)[1]), 0);
    EXPECT_EQ(int(one.pixel(0, 0)[3]), 255);

    // An 8x8 checkerboard of 2x2 squares averages to mid grey everywhere.
    Image board(8, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t v = ((x / 2 + y / 2) % 2) != 0 ? 255 : 0;
            setPixel(board, x, y, v, v, v);
        }
    }
    // 2 columns by 2 pixel rows scales by 0.25; each target covers two white and two black
    // squares, 127.5, which rounds to 128.
    const Image grey = fitToCells(board, {2, 1});
    ASSERT_EQ(grey.width, 2);
    ASSERT_EQ(grey.height, 2);
    for (std::size_t i = 0; i < grey.rgba.size(); ++i) {
        // Every fourth byte is alpha, which stays opaque after averaging.
        EXPECT_EQ(int(grey.rgba[i]), i % 4 == 3 ? 255 : 128) << "byte " << i;
    }
}

TEST(TerminalTest, SizeComesFromTheTerminalOrDefaults) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A pipe has no window size, so the 80x24 default comes back.
    const TerminalSize fromPipe = terminalSize(fds[0]);
    EXPECT_EQ(fromPipe.columns, 80);
    EXPECT_EQ(fromPipe.rows, 24);
    ::close(fds[0]);
    ::close(fds[1]);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    winsize ws{};
    ws.ws_col = 132;
    ws.ws_row = 43;
    // Setting the size on the pseudo-terminal gives terminalSize a real answer to read.
    ASSERT_EQ(::ioctl(slave, TIOCSWINSZ, &ws), 0);
    const TerminalSize fromPty = terminalSize(slave);
    EXPECT_EQ(fromPty.columns, 132);
    EXPECT_EQ(fromPty.rows, 43);
    ::close(slave);
    ::close(master);
}

}  // namespace
}  // namespace rgl
