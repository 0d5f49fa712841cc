/*
 * Checks AngleRange and Sweep, which tell whether a direction lies within a range of degrees given
 * as a start and a signed extent. AngleRange takes the direction as a cosine and sine. For rows
 * starting at 0, the same range is checked as a Sweep with a point three times as far out, so
 * distance must not matter.
 */
#include "geometry/surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace rgl {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(AngleRange, ContainsByDirectionAsDoesSweep) {
    struct Row {
        double start, extent, angle;
        bool inside;
    };
    // A negative extent runs clockwise. With start 30 and extent -40 the range covers 30 down to
    // -10, so 10 is inside. With start -45 and extent 245 it reaches 200, so 190 is in and 210 is
    // out.
    const Row rows[] = {
        {0, 90, 45, true},      {0, 90, 95, false},   {0, 90, -5, false},  {0, 90, 180, false},
        {0, 270, 200, true},    {0, 270, 300, false}, {0, -90, -45, true}, {0, -90, 45, false},
        {30, 40, 50, true},     {30, 40, 75, false},  {30, -40, 10, true}, {-45, 245, 190, true},
        {-45, 245, 210, false}, {0, 360, 123, true},  {0, 180, 179, true}, {0, 180, 181, false},
    };
    for (const Row& r : rows) {
        AngleRange range;
        ASSERT_TRUE(range.set(r.start, r.extent));
        const double a = r.angle * std::numbers::pi / 180;
        EXPECT_EQ(range.contains(std::cos(a), std::sin(a)), r.inside)
            << r.start << " + " << r.extent << " at " << r.angle;
        if (r.start != 0) continue;
        // A quadric's sweep is the same range from 0.
        Sweep sweep;
        ASSERT_TRUE(sweep.set(r.extent));
        EXPECT_EQ(sweep.contains(3 * std::cos(a), 3 * std::sin(a)), r.inside)
            << "sweep " << r.extent << " at " << r.angle;
    }
    Sweep sweep;
    // set returns false for a zero or NaN extent. An extent of -720 is accepted and marks the
    // sweep as full.
    EXPECT_FALSE(sweep.set(0));
    EXPECT_FALSE(sweep.set(kNaN));
    ASSERT_TRUE(sweep.set(-720));
    EXPECT_TRUE(sweep.full);
    AngleRange range;
    EXPECT_FALSE(range.set(0, 0));
    EXPECT_FALSE(range.set(0, kNaN));
}

}  // namespace
}  // namespace rgl
