/*
 * Checks hasFrameNumber and withFrameNumber against a table of file-name patterns. The patterns
 * are printf-style %d with an optional zero flag and width, and runs of # whose length sets a
 * zero-padded minimum width. Each case says whether the name counts as numbered and, if it does,
 * what substituting the frame gives. Every pattern in a name is replaced, and %% stays a literal
 * percent sign.
 */
#include "app/frame_names.h"

#include <gtest/gtest.h>

#include <string>

namespace rgl {
namespace {

struct NameCase {
    const char* name;
    int frame;
    const char* expected;  // nullptr: the name holds no frame number
};

// Lets gtest name a failing case by its pattern and frame instead of printing the struct's raw
// bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.name << "\" " << c.frame; }

class FrameNamesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(FrameNamesTest, PutsTheFrameNumberWhereThePatternIs) {
    const NameCase& c = GetParam();
    // A null expected also serves as the verdict for hasFrameNumber, so the two functions must
    // agree on every name.
    EXPECT_EQ(hasFrameNumber(c.name), c.expected != nullptr);
    if (c.expected) {
        EXPECT_EQ(withFrameNumber(c.name, c.frame), c.expected);
    }
}

// The sign of a negative frame counts within the width: %04d of -3 gives -003, four characters,
// and ### of -3 gives -03, three.
INSTANTIATE_TEST_SUITE_P(
    Names, FrameNamesTest,
    ::testing::Values(NameCase{"frame.%04d.png", 7, "frame.0007.png"},
                      NameCase{"frame.%d.png", 7, "frame.7.png"},
                      NameCase{"frame.%3d.png", 7, "frame.  7.png"},
                      NameCase{"frame.####.png", 42, "frame.0042.png"},
                      NameCase{"frame.#.png", 42, "frame.42.png"},  // wider than the run
                      NameCase{"f%02d.%d.tif", 5, "f05.5.tif"},      // every pattern
                      NameCase{"##/#.exr", 3, "03/3.exr"},
                      NameCase{"frame.%04d.png", -3, "frame.-003.png"},
                      NameCase{"frame.###.png", -3, "frame.-03.png"},
                      NameCase{"100%%.%d.png", 2, "100%.2.png"},
                      NameCase{"frame.png", 1, nullptr},
                      NameCase{"100%.png", 1, nullptr},       // a lone % is just a character
                      NameCase{"100%%d.png", 1, nullptr},     // %% is a percent sign
                      NameCase{"frame.%s.png", 1, nullptr},   // only %d
                      NameCase{"frame.%4.png", 1, nullptr},   // unfinished
                      NameCase{"", 1, nullptr}));

}  // namespace
}  // namespace rgl
