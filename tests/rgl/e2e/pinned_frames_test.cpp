// Frames pinned to the pixel: rgl's output for a few scenes must equal the pictures kept beside
// them, so that a change meant to move no pixel (a reshaping of the code) provably moved none.
// A change that is meant to alter pictures renews them with
//   build/bin/rgl -o tests/rgl/e2e/data/pinned/NAME.png tests/rgl/e2e/data/pinned/NAME.rib

#include "png_read.h"
#include "process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kRgl = std::string(DB_BIN_DIR) + "/rgl";
const std::string kPinned = std::string(DB_PINNED_DIR);

class PinnedFrameTest : public testing::TestWithParam<const char*> {};

TEST_P(PinnedFrameTest, EqualsTheKeptPicture) {
    const std::string name = GetParam();
    e2e::TempDir dir;
    const std::string out = dir.file(name + ".png");
    const auto run = e2e::runProcess({kRgl, "-o", out, kPinned + "/" + name + ".rib"}, {});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const e2e::Picture kept = e2e::readPng(kPinned + "/" + name + ".png");
    const e2e::Picture made = e2e::readPng(out);
    ASSERT_GT(kept.width, 0) << "no kept picture for " << name;
    ASSERT_EQ(made.width, kept.width);
    ASSERT_EQ(made.height, kept.height);
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < kept.height; ++y)
        for (int x = 0; x < kept.width; ++x) {
            const e2e::Rgba a = kept.at(x, y), b = made.at(x, y);
            if (a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a) {
                if (differing++ == 0) firstX = x, firstY = y;
            }
        }
    EXPECT_EQ(differing, 0) << name << ": " << differing << " pixels differ, the first at ("
                            << firstX << ", " << firstY << ")";
}

// The drilled ball as the program sends it; ten balls, each in its own attribute block and
// turned; every quadric, the polygon and each solid operation under a turned camera with every
// light, the standard surfaces, a wide filter and an exposure curve.
INSTANTIATE_TEST_SUITE_P(Scenes, PinnedFrameTest,
                         testing::Values("drilled_ball", "ball_grid_10", "quadrics"));

}  // namespace
