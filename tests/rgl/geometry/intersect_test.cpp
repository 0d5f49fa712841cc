/*
 * Tests line intersection against prepared shapes: each shape value is wrapped in a PreparedShape,
 * whose intersectLine appends Crossing records (parameter t, natural normal, sense) to a vector
 * the caller supplies. Parameterised suites compare crossings with closed-form answers, check that
 * degenerate parameters give an empty shape with empty bounds, and fire random lines at shapes
 * whose implicit function and outward gradient are known. Separate tests cover bad lines, the
 * sphereCrossings path, closedAlone, extreme inputs, torus roots checked by bisection, tangent
 * lines, natural normals and bounds. Each test builds its own shapes and its own fixed-seed random
 * generator, so runs repeat exactly and no state is shared between tests.
 */
#include "geometry/intersect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace rgl {
namespace {

// Half-chord lengths used by the expected t values. A line at distance 1 from the centre of a
// radius-2 circle meets it at x = ±sqrt(4 - 1) = ±sqrt(3). A line at distance 0.5 from a unit
// circle meets it at x = ±sqrt(1 - 0.25) = ±sqrt(0.75).
const double kRoot3 = std::sqrt(3.0), kRoot075 = std::sqrt(0.75), kRoot2 = std::sqrt(2.0);

// Prepares a temporary shape on every call and collects into a fresh vector, so the result holds
// only this line's crossings; the exact-count checks rely on that.
std::vector<Crossing> crossings(const Shape& shape, const Ray& ray) {
    std::vector<Crossing> out;
    PreparedShape(shape).intersectLine(ray, out);
    return out;
}

// One line against one surface, with the crossings a closed form gives: their t and the
// direction of the natural normal there.
struct HitCase {
    // Used as the gtest parameter name, so it must be unique and made only of letters, digits and
    // underscores.
    std::string name;
    Shape shape;
    Ray ray;
    // Expected crossings in the order intersectLine returns them, which the test compares index by
    // index with got.
    std::vector<double> t;
    // One entry per value in t. Only the direction matters, since both sides are normalised before
    // comparing, so unnormalised vectors such as {-kRoot3, 1, 0} are fine.
    std::vector<Vec3> normal;
};

// Lets gtest print a failing parameter by its name instead of dumping the bytes of Shape and Ray.
void PrintTo(const HitCase& c, std::ostream* os) { *os << c.name; }

class QuadricHits : public testing::TestWithParam<HitCase> {};

// The count must match before any indexing. The t tolerance is relative beyond magnitude 1: for t
// = 6 it is 6e-9, and for t = -0.5 it stays at 1e-9.
TEST_P(QuadricHits, CrossingsMatchClosedForm) {
    const HitCase& c = GetParam();
    const std::vector<Crossing> got = crossings(c.shape, c.ray);
    ASSERT_EQ(got.size(), c.t.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("crossing " + std::to_string(i));
        EXPECT_NEAR(got[i].t, c.t[i], 1e-9 * std::max(1.0, std::abs(c.t[i])));
        // Normalising both sides checks direction only, including its sign, so an inward normal
        // where outward is expected fails.
        const Vec3 n = normalize(got[i].normal), want = normalize(c.normal[i]);
        EXPECT_NEAR(n.x, want.x, 1e-9);
        EXPECT_NEAR(n.y, want.y, 1e-9);
        EXPECT_NEAR(n.z, want.z, 1e-9);
        const double s = dot(got[i].normal, c.ray.direction);
        // (s > 0) - (s < 0) turns the dot product into -1, 0 or 1, so sense must record whether
        // the line runs along the normal or against it.
        EXPECT_EQ(got[i].sense, (s > 0) - (s < 0));
    }
}

const Vec3 kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

// Rays mostly start at distance 5 and run along an axis, so t is 5 plus the coordinate.
const HitCase kHitCases[] = {
    // Sphere
    {"SphereThroughCentre", Sphere{1, -1, 1, 360}, {{-5, 0, 0}, kX}, {4, 6}, {-kX, kX}},
    {"SphereOffCentre",
     Sphere{2, -2, 2, 360},
     {{-5, 1, 0}, kX},
     {5 - kRoot3, 5 + kRoot3},
     {{-kRoot3, 1, 0}, {kRoot3, 1, 0}}},
    {"SphereOriginInside", Sphere{1, -1, 1, 360}, {{0, 0, 0}, {0, 0, 2}}, {-0.5, 0.5}, {-kZ, kZ}},
    {"SphereHemisphereLosesBottomPole", Sphere{1, 0, 1, 360}, {{0, 0, -5}, kZ}, {6}, {kZ}},
    {"SphereCutTopLosesTopPole", Sphere{1, -1, 0.5, 360}, {{0, 0, -5}, kZ}, {4}, {-kZ}},
    {"SphereZLimitsClampToRadius", Sphere{1, -7, 7, 360}, {{0, 0, -5}, kZ}, {4, 6}, {-kZ, kZ}},
    {"SphereQuarterSweep",
     Sphere{1, -1, 1, 90},
     {{-5, 0.5, 0}, kX},
     {5 + kRoot075},
     {{kRoot075, 0.5, 0}}},
    {"SphereNegativeSweepIsInsideOut",
     Sphere{1, -1, 1, -90},
     {{-5, -0.5, 0}, kX},
     {5 + kRoot075},
     {{-kRoot075, 0.5, 0}}},
    {"SphereWideSweep",
     Sphere{1, -1, 1, 270},
     {{-5, -0.5, 0}, kX},
     {5 - kRoot075},
     {{-kRoot075, -0.5, 0}}},
    {"SphereSweepBeyond360IsFull",
     Sphere{1, -1, 1, 400},
     {{-5, -0.5, 0}, kX},
     {5 - kRoot075, 5 + kRoot075},
     {{-kRoot075, -0.5, 0}, {kRoot075, -0.5, 0}}},
    {"SphereZMinAboveZMaxFacesInwards",
     Sphere{1, 0.5, -0.5, 360},
     {{-5, 0, 0}, kX},
     {4, 6},
     {kX, -kX}},
    // Cylinder
    {"Cylinder", Cylinder{1, 0, 2, 360}, {{-5, 0, 1}, kX}, {4, 6}, {-kX, kX}},
    {"CylinderObliqueLeavesThroughTop",
     Cylinder{1, 0, 2, 360},
     {{-5, 0, -3.5}, {1, 0, 1}},
     {4},
     {-kX}},
    {"CylinderParallelToAxis", Cylinder{1, 0, 2, 360}, {{0.5, 0, -5}, kZ}, {}, {}},
    {"CylinderNegativeSweep",
     Cylinder{1, 0, 2, -180},
     {{-5, -0.5, 1}, kX},
     {5 - kRoot075, 5 + kRoot075},
     {{kRoot075, 0.5, 0}, {-kRoot075, 0.5, 0}}},
    {"CylinderPositiveHalfSweepMisses", Cylinder{1, 0, 2, 180}, {{-5, -0.5, 1}, kX}, {}, {}},
    {"CylinderZMinAboveZMaxFacesInwards",
     Cylinder{1, 2, 0, 360},
     {{-5, 0, 1}, kX},
     {4, 6},
     {kX, -kX}},
    // Cone: radius 1 - z / h at height z
    {"ConeAcross", Cone{1, 1, 360}, {{-5, 0, 0.5}, kX}, {4.5, 5.5}, {{-1, 0, 1}, {1, 0, 1}}},
    {"ConeAlongAxisUpThroughApex", Cone{1, 1, 360}, {{0, 0, -5}, kZ}, {6}, {kZ}},
    {"ConeAlongAxisDownThroughApex", Cone{1, 1, 360}, {{0, 0, 5}, -kZ}, {4}, {kZ}},
    {"ConeParallelToAxis", Cone{1, 1, 360}, {{0.25, 0, -5}, kZ}, {5.75}, {{1, 0, 1}}},
    {"ConeSteepThroughApex", Cone{1, 1, 360}, {{-0.5, 0, -4}, {0.1, 0, 1}}, {5}, {kZ}},
    {"ConeParallelToSlope", Cone{1, 1, 360}, {{-5, 0, -4.5}, {1, 0, 1}}, {5.25}, {{1, 0, 1}}},
    {"ConeHalfSweep", Cone{2, 1, 180}, {{0, -5, 1}, kY}, {5.5}, {{0, 1, 0.5}}},
    {"ConeNegativeHeightOpensUp",
     Cone{-1, 1, 360},
     {{-5, 0, -0.5}, kX},
     {4.5, 5.5},
     {{1, 0, 1}, {-1, 0, 1}}},
    // Disk
    {"Disk", Disk{1, 1, 360}, {{0.5, 0, -5}, kZ}, {6}, {kZ}},
    {"DiskNegativeSweepFacesDown", Disk{1, 1, -360}, {{0.5, 0, -5}, kZ}, {6}, {-kZ}},
    {"DiskQuarterSweepHit", Disk{1, 1, 90}, {{0.5, 0.5, -5}, kZ}, {6}, {kZ}},
    {"DiskQuarterSweepMiss", Disk{1, 1, 90}, {{-0.5, 0.5, -5}, kZ}, {}, {}},
    {"DiskNegativeQuarterSweep", Disk{1, 1, -90}, {{0.5, -0.5, -5}, kZ}, {6}, {-kZ}},
    {"DiskParallel", Disk{1, 1, 360}, {{-5, 0, 1}, kX}, {}, {}},
    {"DiskOutsideRadius", Disk{1, 1, 360}, {{1.01, 0, -5}, kZ}, {}, {}},
    // Hyperboloid
    {"HyperboloidAsCylinder",
     Hyperboloid{{1, 0, 0}, {1, 0, 2}, 360},
     {{-5, 0, 1}, kX},
     {4, 6},
     {-kX, kX}},
    {"HyperboloidAsCone",
     Hyperboloid{{1, 0, 0}, {0, 0, 1}, 360},
     {{-5, 0, 0.5}, kX},
     {4.5, 5.5},
     {{-1, 0, 1}, {1, 0, 1}}},
    {"HyperboloidConeAlongAxis",
     Hyperboloid{{1, 0, 0}, {0, 0, 1}, 360},
     {{0, 0, -5}, kZ},
     {6},
     {kZ}},
    // x^2 + y^2 = 1 + z^2 for z in [-1, 1]
    {"HyperboloidWaist",
     Hyperboloid{{1, -1, -1}, {1, 1, 1}, 360},
     {{-5, 0, 0}, kX},
     {4, 6},
     {-kX, kX}},
    {"HyperboloidRim",
     Hyperboloid{{1, -1, -1}, {1, 1, 1}, 360},
     {{-5, 0, 0.999}, kX},
     {5 - std::sqrt(1 + 0.999 * 0.999), 5 + std::sqrt(1 + 0.999 * 0.999)},
     {{-std::sqrt(1 + 0.999 * 0.999), 0, -0.999}, {std::sqrt(1 + 0.999 * 0.999), 0, -0.999}}},
    {"HyperboloidQuarterSweepAtWaist",
     Hyperboloid{{1, -1, -1}, {1, 1, 1}, 90},
     {{-5, 0.5, 0}, kX},
     {5 + kRoot075},
     {{kRoot075, 0.5, 0}}},
    // At z = 1 the ruling starts at 45 degrees, so the sweep there is [45, 135].
    {"HyperboloidSweepFollowsRuling",
     Hyperboloid{{1, -1, -1}, {1, 1, 1}, 90},
     {{-5, 1.2, 0.99}, kX},
     {5 - std::sqrt(1 + 0.99 * 0.99 - 1.44), 5 + std::sqrt(1 + 0.99 * 0.99 - 1.44)},
     {{-std::sqrt(1 + 0.99 * 0.99 - 1.44), 1.2, -0.99},
      {std::sqrt(1 + 0.99 * 0.99 - 1.44), 1.2, -0.99}}},
    {"HyperboloidSweepExcludesBeforeRuling",
     Hyperboloid{{1, -1, -1}, {1, 1, 1}, 90},
     {{-5, 0.5, 0.99}, kX},
     {},
     {}},
    {"HyperboloidFlatRing",
     Hyperboloid{{1, 0, 0.5}, {0.5, 0, 0.5}, 360},
     {{0.75, 0, -5}, kZ},
     {5.5},
     {kZ}},
    {"HyperboloidFlatRingHole",
     Hyperboloid{{1, 0, 0.5}, {0.5, 0, 0.5}, 360},
     {{0.25, 0, -5}, kZ},
     {},
     {}},
    // Paraboloid: x^2 + y^2 = rmax^2 z / zmax
    {"Paraboloid",
     Paraboloid{1, 0, 1, 360},
     {{-5, 0, 0.25}, kX},
     {4.5, 5.5},
     {{-0.5, 0, -0.5}, {0.5, 0, -0.5}}},
    {"ParaboloidAlongAxis",
     Paraboloid{1, 0.5, 1, 360},
     {{0.8, 0, -5}, kZ},
     {5.64},
     {{0.8, 0, -0.5}}},
    {"ParaboloidZMinCutsVertex", Paraboloid{1, 0.5, 1, 360}, {{0, 0, -5}, kZ}, {}, {}},
    {"ParaboloidWide",
     Paraboloid{2, 0, 1, 360},
     {{-5, 0, 0.25}, kX},
     {4, 6},
     {{-1, 0, -2}, {1, 0, -2}}},
    // Opening downwards from the vertex needs zmin = 0 above zmax, which reverses the normal.
    {"ParaboloidOpeningDownFacesIn",
     Paraboloid{1, 0, -1, 360},
     {{-5, 0, -0.25}, kX},
     {4.5, 5.5},
     {{0.5, 0, -0.5}, {-0.5, 0, -0.5}}},
    {"ParaboloidOpeningDownFacesOut",
     Paraboloid{1, -1, -0.5, 360},
     {{-5, 0, -0.75}, kX},
     {5 - std::sqrt(1.5), 5 + std::sqrt(1.5)},
     {{-std::sqrt(1.5), 0, 1}, {std::sqrt(1.5), 0, 1}}},
    {"ParaboloidHalfSweep", Paraboloid{1, 0, 1, 180}, {{0, -5, 0.25}, kY}, {5.5}, {{0, 0.5, -0.5}}},
    // Torus: major 2, minor 0.5
    {"TorusThroughHole",
     Torus{2, 0.5, 0, 360, 360},
     {{-5, 0, 0}, kX},
     {2.5, 3.5, 6.5, 7.5},
     {-kX, kX, -kX, kX}},
    {"TorusThroughTube", Torus{2, 0.5, 0, 360, 360}, {{2, 0, -5}, kZ}, {4.5, 5.5}, {-kZ, kZ}},
    {"TorusOffPlane",
     Torus{2, 0.5, 0, 360, 360},
     {{-5, 0, 0.3}, kX},
     {2.6, 3.4, 6.6, 7.4},
     {{-0.4, 0, 0.3}, {0.4, 0, 0.3}, {-0.4, 0, 0.3}, {0.4, 0, 0.3}}},
    {"TorusUpperHalfTube", Torus{2, 0.5, 0, 180, 360}, {{2, 0, -5}, kZ}, {5.5}, {kZ}},
    {"TorusInnerHalfTube", Torus{2, 0.5, 90, 270, 360}, {{-5, 0, 0}, kX}, {3.5, 6.5}, {kX, -kX}},
    {"TorusBackwardsPhiFacesIn", Torus{2, 0.5, 180, 0, 360}, {{2, 0, -5}, kZ}, {5.5}, {-kZ}},
    {"TorusHalfSweep", Torus{2, 0.5, 0, 360, 180}, {{0, -5, 0}, kY}, {6.5, 7.5}, {-kY, kY}},
    // Inside the tube, touching its inner wall at x = 0 on the way.
    {"TorusAlongTubeTouchingHole",
     Torus{2, 0.5, 0, 360, 360},
     {{-5, 1.5, 0}, kX},
     {3, 7},
     {{-0.8, 0.6, 0}, {0.8, 0.6, 0}}},
    // Major below minor: each tube reaches across the axis.
    {"TorusSpindle",
     Torus{0.5, 1, 0, 360, 360},
     {{-5, 0, 0}, kX},
     {3.5, 4.5, 5.5, 6.5},
     {-kX, -kX, kX, kX}},
    {"TorusSpindleHalfSweep", Torus{0.5, 1, 0, 360, 180}, {{0, -5, 0}, kY}, {4.5, 6.5}, {-kY, kY}},
    // Polygon: clockwise as seen from the origin looking along +z, so it faces the origin.
    {"PolygonSquare",
     Polygon{{{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}}},
     {{0.5, 0.5, 0}, kZ},
     {1},
     {-kZ}},
    {"PolygonSquareMiss",
     Polygon{{{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}}},
     {{1.5, 0.5, 0}, kZ},
     {},
     {}},
    {"PolygonTilted",
     Polygon{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
     {{0, 0, 0}, {1, 1, 1}},
     {1.0 / 3},
     {{1, 1, 1}}},
    {"PolygonNotConvexArm",
     Polygon{{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}},
     {{0.5, 1.5, -1}, kZ},
     {1},
     {kZ}},
    {"PolygonNotConvexNotch",
     Polygon{{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}},
     {{1.5, 1.5, -1}, kZ},
     {},
     {}},
};

// Each case is named by its name field, so a failure reports for example
// PreparedShape/QuadricHits.SphereQuarterSweep/... rather than an index.
INSTANTIATE_TEST_SUITE_P(PreparedShape, QuadricHits, testing::ValuesIn(kHitCases),
                         [](const auto& info) { return info.param.name; });

// Degenerate parameters give a shape with no surface, and every line misses it.
struct DegenerateCase {
    std::string name;
    Shape shape;
};
void PrintTo(const DegenerateCase& c, std::ostream* os) { *os << c.name; }
class DegenerateShapes : public testing::TestWithParam<DegenerateCase> {};

// A degenerate shape must report itself empty, have empty bounds, not be closed, and miss 50
// random lines whose origin and direction components lie in [-2, 2].
TEST_P(DegenerateShapes, HaveNoSurface) {
    const PreparedShape shape(GetParam().shape);
    EXPECT_TRUE(shape.empty());
    EXPECT_TRUE(shape.bounds().empty());
    // An empty shape never counts as closed, even for kinds that are closed when whole.
    EXPECT_FALSE(shape.closedAlone());
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int i = 0; i < 50; ++i) {
        std::vector<Crossing> out;
        // Directions are not normalised and may be tiny. Any crossing at all fails, whatever its
        // t.
        shape.intersectLine({{u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}}, out);
        EXPECT_TRUE(out.empty());
    }
}

// Non-finite parameters are fed in as shape inputs; the cases below expect them to produce an
// empty shape rather than NaN crossings.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Cases cover zero or negative size, a zero sweep, an empty or fully clamped z range
// (SphereZRangeAboveBall asks for z in [2, 3] on a unit ball, which leaves nothing), NaN or
// infinite parameters, and polygons too small, collinear or non-finite to span a plane.
const DegenerateCase kDegenerateCases[] = {
    {"SphereZeroRadius", Sphere{0, -1, 1, 360}},
    {"SphereNegativeRadius", Sphere{-1, -1, 1, 360}},
    {"SphereEqualZ", Sphere{1, 0.5, 0.5, 360}},
    {"SphereZRangeAboveBall", Sphere{1, 2, 3, 360}},
    {"SphereZeroSweep", Sphere{1, -1, 1, 0}},
    {"SphereNaNRadius", Sphere{kNaN, -1, 1, 360}},
    {"SphereNaNSweep", Sphere{1, -1, 1, kNaN}},
    {"SphereInfiniteZ", Sphere{1, -kInf, 1, 360}},
    {"CylinderZeroRadius", Cylinder{0, 0, 1, 360}},
    {"CylinderEqualZ", Cylinder{1, 1, 1, 360}},
    {"CylinderZeroSweep", Cylinder{1, 0, 1, 0}},
    {"ConeZeroHeight", Cone{0, 1, 360}},
    {"ConeNegativeRadius", Cone{1, -1, 360}},
    {"DiskZeroRadius", Disk{0, 0, 360}},
    {"DiskNaNHeight", Disk{kNaN, 1, 360}},
    {"HyperboloidPoint", Hyperboloid{{1, 0, 0}, {1, 0, 0}, 360}},
    {"HyperboloidOnAxis", Hyperboloid{{0, 0, 0}, {0, 0, 1}, 360}},
    {"HyperboloidZeroSweep", Hyperboloid{{1, 0, 0}, {1, 0, 1}, 0}},
    {"ParaboloidZeroZMax", Paraboloid{1, 0, 0, 360}},
    {"ParaboloidEqualZ", Paraboloid{1, 0.5, 0.5, 360}},
    {"TorusZeroMinor", Torus{1, 0, 0, 360, 360}},
    {"TorusZeroMajor", Torus{0, 1, 0, 360, 360}},
    {"TorusEmptyPhi", Torus{2, 0.5, 30, 30, 360}},
    {"PolygonTwoPoints", Polygon{{{0, 0, 0}, {1, 0, 0}}}},
    {"PolygonCollinear", Polygon{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}},
    {"PolygonNaN", Polygon{{{0, 0, 0}, {1, kNaN, 0}, {0, 1, 0}}}},
};

INSTANTIATE_TEST_SUITE_P(PreparedShape, DegenerateShapes, testing::ValuesIn(kDegenerateCases),
                         [](const auto& info) { return info.param.name; });

// Each line would otherwise run straight through the unit sphere along z. A zero direction, a NaN
// in the origin or direction, an infinite origin or an infinite direction must each give no
// crossings at all.
TEST(PreparedShape, BadLinesHaveNoCrossings) {
    const PreparedShape sphere(Sphere{1, -1, 1, 360});
    for (const Ray& ray :
         {Ray{{0, 0, -5}, {0, 0, 0}}, Ray{{kNaN, 0, -5}, kZ}, Ray{{0, 0, -5}, {0, kNaN, 1}},
          Ray{{0, 0, -kInf}, kZ}, Ray{{0, 0, -5}, {0, 0, kInf}}}) {
        std::vector<Crossing> out;
        sphere.intersectLine(ray, out);
        EXPECT_TRUE(out.empty());
    }
}

// The inline sphere test gives intersectLine's crossings bit for bit, bad lines and partial
// spheres included, and declines every other shape (a degenerate sphere has none).
TEST(PreparedShape, SphereCrossingsAreTheLineCrossings) {
    // The spheres include a full one, a small one, one cut in z, one with zmin above zmax and a
    // 270 degree sweep, and one with a negative sweep, so both paths see clipping and inversion.
    const Sphere spheres[] = {{1, -1, 1, 360},
                              {0.3, -0.3, 0.3, 360},
                              {1, -0.5, 0.7, 360},
                              {1, 0.7, -0.5, 270},
                              {2, -2, 2, -120}};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> u(-3, 3);
    // The fixed rays cover a zero direction, a NaN origin, an infinite origin, a line tangent to
    // the unit sphere at x = 1, and a line starting at the centre.
    std::vector<Ray> rays = {{{0, 0, -5}, {0, 0, 0}},
                             {{kNaN, 0, -5}, kZ},
                             {{0, 0, -kInf}, kZ},
                             {{1, 0, -5}, kZ},
                             {{0, 0, 0}, {0.1, 0.2, 1}}};
    // Random origins and directions in [-3, 3]^3; some lines miss, some hit, and some directions
    // are short.
    for (int i = 0; i < 200; ++i)
        rays.push_back({{u(random), u(random), u(random)}, {u(random), u(random), u(random)}});
    for (const Sphere& sphere : spheres) {
        const PreparedShape shape(sphere);
        for (const Ray& ray : rays) {
            std::vector<Crossing> line, inline_;
            shape.intersectLine(ray, line);
            // sphereCrossings must accept every non-degenerate sphere and fill its own vector.
            ASSERT_TRUE(shape.sphereCrossings(ray, inline_));
            ASSERT_EQ(inline_.size(), line.size());
            for (std::size_t i = 0; i < line.size(); ++i) {
                // Exact equality, not a tolerance: the inline path must compute the very same
                // doubles as intersectLine, with the same normal and sense.
                EXPECT_EQ(inline_[i].t, line[i].t);
                EXPECT_EQ(inline_[i].normal, line[i].normal);
                EXPECT_EQ(inline_[i].sense, line[i].sense);
            }
        }
    }
    std::vector<Crossing> out;
    // A cylinder, a torus and a zero-radius sphere must be declined with false. All three calls
    // share out, so the check below confirms that none of them appended anything.
    EXPECT_FALSE(PreparedShape(Cylinder{1, -1, 1, 360}).sphereCrossings({{0, 0, -5}, kZ}, out));
    EXPECT_FALSE(PreparedShape(Torus{2, 0.5, 0, 360, 360}).sphereCrossings({{0, 0, -5}, kZ}, out));
    EXPECT_FALSE(PreparedShape(Sphere{0, -1, 1, 360}).sphereCrossings({{0, 0, -5}, kZ}, out));
    EXPECT_TRUE(out.empty());
}

// closedAlone holds for a sphere whose z range covers the whole ball (even when the range is wider
// than the ball or the sweep is -360) and for a torus with a full 360 degree phi range and a full
// or larger sweep. A partial z range, a 359 sweep, half a phi range, a cylinder or a disk all give
// false.
TEST(PreparedShape, ClosedAloneOnlyForWholeSphereAndTorus) {
    EXPECT_TRUE(PreparedShape(Sphere{1, -1, 1, 360}).closedAlone());
    EXPECT_TRUE(PreparedShape(Sphere{1, -2, 2, -360}).closedAlone());
    EXPECT_FALSE(PreparedShape(Sphere{1, -0.5, 1, 360}).closedAlone());
    EXPECT_FALSE(PreparedShape(Sphere{1, -1, 1, 359}).closedAlone());
    EXPECT_TRUE(PreparedShape(Torus{2, 0.5, 0, 360, 360}).closedAlone());
    EXPECT_TRUE(PreparedShape(Torus{2, 0.5, -90, 270, 720}).closedAlone());
    EXPECT_FALSE(PreparedShape(Torus{2, 0.5, 0, 180, 360}).closedAlone());
    EXPECT_FALSE(PreparedShape(Cylinder{1, -1, 1, 360}).closedAlone());
    EXPECT_FALSE(PreparedShape(Disk{0, 1, 360}).closedAlone());
}

// Each case: a shape with the implicit function whose zero set holds it, and the gradient of
// that function pointing the way the natural normal should.
struct Implicit {
    std::string name;
    Shape shape;
    // Zero exactly on the surface. Its size near the surface grows with the gradient, which the
    // test uses to scale its tolerance.
    double (*f)(Vec3);
    // The gradient of f, negated in cases whose natural normal points the other way, so it gives
    // the expected normal direction at a surface point.
    Vec3 (*outward)(Vec3);
};
void PrintTo(const Implicit& c, std::ostream* os) { *os << c.name; }
class RandomLines : public testing::TestWithParam<Implicit> {};

// On random lines aimed at the shape: every crossing lies on the surface and in the bounds,
// crossings come in ascending t, the normal is parallel to the implicit gradient with the
// expected sign, and sense agrees with it. Between crossings the implicit function must not
// change sign where the whole (unclipped) surface is meant.
TEST_P(RandomLines, CrossingsLieOnSurface) {
    const Implicit& c = GetParam();
    const PreparedShape shape(c.shape);
    // Targets are drawn inside these bounds, so most lines pass through or near the shape.
    const Bounds3& b = shape.bounds();
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(0, 1), dir(-1, 1);
    int total = 0;
    for (int i = 0; i < 2000; ++i) {
        const Vec3 target{b.lo.x + u(rng) * (b.hi.x - b.lo.x), b.lo.y + u(rng) * (b.hi.y - b.lo.y),
                          b.lo.z + u(rng) * (b.hi.z - b.lo.z)};
        // Components are uniform in [-1, 1] and the direction is not normalised, which exercises t
        // as a parameter rather than as arc length.
        const Vec3 d{dir(rng), dir(rng), dir(rng)};
        // Backing off 3 to 7 direction lengths puts the target at t in [3, 7], ahead of the
        // origin.
        const Ray ray{target - d * (3 + 4 * u(rng)), d};
        std::vector<Crossing> out;
        shape.intersectLine(ray, out);
        total += static_cast<int>(out.size());
        for (std::size_t k = 0; k < out.size(); ++k) {
            SCOPED_TRACE("line " + std::to_string(i) + " crossing " + std::to_string(k));
            if (k > 0) {
                // Crossings must come back in ascending t; equal t is allowed, as for a pair at a
                // tangent point.
                EXPECT_LE(out[k - 1].t, out[k].t);
            }
            const Vec3 p = ray.at(out[k].t);
            const Vec3 g = c.outward(p);
            // Near the surface f is about |grad f| times the distance to it, so this bounds each
            // point's distance from the surface to roughly 1e-9.
            EXPECT_NEAR(c.f(p), 0, 1e-9 * length(g));
            // Every crossing must lie inside the reported bounds, so the bounds can be used to
            // cull lines before intersecting.
            EXPECT_GE(p.x, b.lo.x);
            EXPECT_LE(p.x, b.hi.x);
            EXPECT_GE(p.y, b.lo.y);
            EXPECT_LE(p.y, b.hi.y);
            EXPECT_GE(p.z, b.lo.z);
            EXPECT_LE(p.z, b.hi.z);
            const Vec3 n = normalize(out[k].normal), gn = normalize(g);
            // A dot product near 1 rules out both a tilted normal and one pointing the opposite
            // way.
            EXPECT_NEAR(dot(n, gn), 1, 1e-9);
            const double s = dot(out[k].normal, ray.direction);
            EXPECT_EQ(out[k].sense, (s > 0) - (s < 0));
        }
    }
    // Needs more than 500 crossings over the 2000 lines, so the checks above are not passing just
    // because every line missed.
    EXPECT_GT(total, 500);  // the lines do meet the shape
}

// Squares its argument; used in the implicit functions below.
double sq(double v) { return v * v; }

// Two cases show how reversals combine: SphereCapInsideOut has only a negative sweep and its
// normal points in, while SphereInsideOutTwicePointsOut also has zmin above zmax, and the two
// reversals cancel so the normal points out again.
const Implicit kImplicits[] = {
    {"Sphere", Sphere{0.7, -0.7, 0.7, 360}, [](Vec3 p) { return dot(p, p) - 0.49; },
     [](Vec3 p) { return p * 2; }},
    {"SphereInsideOutTwicePointsOut", Sphere{0.7, 0.3, -0.2, -200},
     [](Vec3 p) { return dot(p, p) - 0.49; }, [](Vec3 p) { return p * 2; }},
    {"SphereCapInsideOut", Sphere{0.7, -0.2, 0.3, -200}, [](Vec3 p) { return dot(p, p) - 0.49; },
     [](Vec3 p) { return p * -2; }},
    {"Cylinder", Cylinder{0.3, -1, 2, 300}, [](Vec3 p) { return sq(p.x) + sq(p.y) - 0.09; },
     [](Vec3 p) {
         // The cylinder's side has no z component in its gradient, so normals are horizontal.
         return Vec3{2 * p.x, 2 * p.y, 0};
     }},
    {"Cone", Cone{0.8, 0.4, 360}, [](Vec3 p) { return sq(p.x) + sq(p.y) - 0.25 * sq(0.8 - p.z); },
     [](Vec3 p) {
         // Height 0.8 and base radius 0.4 give radius 0.4 (1 - z / 0.8) = 0.5 (0.8 - z), whose
         // square is 0.25 (0.8 - z)^2. Differentiating f gives z component 0.5 (0.8 - z), so the
         // normal leans up the slope.
         return Vec3{2 * p.x, 2 * p.y, 0.5 * (0.8 - p.z)};
     }},
    {"ConeNegativeSweep", Cone{0.8, 0.4, -120},
     [](Vec3 p) { return sq(p.x) + sq(p.y) - 0.25 * sq(0.8 - p.z); },
     [](Vec3 p) {
         // The same cone with a negative sweep expects the exact negation of the gradient, an
         // inward normal.
         return Vec3{-2 * p.x, -2 * p.y, -0.5 * (0.8 - p.z)};
     }},
    {"Disk", Disk{0.25, 0.6, 250}, [](Vec3 p) { return p.z - 0.25; },
     [](Vec3) {
         // The disk lies in z = 0.25 with radius 0.6, and a positive sweep expects +z normals.
         return Vec3{0, 0, 1};
     }},
    // x^2 + y^2 - z^2 = 1
    {"Hyperboloid", Hyperboloid{{1, -1, -1}, {1, 1, 1}, 360},
     [](Vec3 p) { return sq(p.x) + sq(p.y) - sq(p.z) - 1; },
     [](Vec3 p) {
         // At the waist z = 0 this reduces to the unit circle, so the normal there is horizontal.
         return Vec3{2 * p.x, 2 * p.y, -2 * p.z};
     }},
    {"Paraboloid", Paraboloid{0.5, 0.1, 0.9, 360},
     [](Vec3 p) { return sq(p.x) + sq(p.y) - 0.25 / 0.9 * p.z; },
     [](Vec3 p) {
         // With rmax 0.5 and zmax 0.9, x^2 + y^2 = 0.25 z / 0.9. The constant negative z component
         // means the expected normal points away from the axis and down, off the inside of the
         // bowl.
         return Vec3{2 * p.x, 2 * p.y, -0.25 / 0.9};
     }},
    {"Torus", Torus{1, 0.25, 0, 360, 360},
     [](Vec3 p) { return sq(dot(p, p) + 1 - 0.0625) - 4 * (sq(p.x) + sq(p.y)); },
     [](Vec3 p) {
         // The torus quartic (|p|^2 + R^2 - r^2)^2 - 4 R^2 (x^2 + y^2) with R = 1 and r = 0.25, so
         // R^2 - r^2 = 1 - 0.0625.
         const double s = dot(p, p) + 1 - 0.0625;
         // The gradient of that quartic: 4 s p from the first term, minus 8 R^2 (x, y, 0) from the
         // second, with R = 1.
         return Vec3{4 * s * p.x - 8 * p.x, 4 * s * p.y - 8 * p.y, 4 * s * p.z};
     }},
    {"TorusThinPartial", Torus{1, 0.05, -45, 200, 300},
     [](Vec3 p) { return sq(dot(p, p) + 1 - 0.0025) - 4 * (sq(p.x) + sq(p.y)); },
     [](Vec3 p) {
         // The same quartic for tube radius 0.05, so r^2 = 0.0025. This case also clips phi to
         // [-45, 200] and the sweep to 300.
         const double s = dot(p, p) + 1 - 0.0025;
         return Vec3{4 * s * p.x - 8 * p.x, 4 * s * p.y - 8 * p.y, 4 * s * p.z};
     }},
};

INSTANTIATE_TEST_SUITE_P(PreparedShape, RandomLines, testing::ValuesIn(kImplicits),
                         [](const auto& info) { return info.param.name; });

// Shapes and lines built from extreme values (zero, tiny, huge, infinite, NaN, angles past a
// turn) never give a crossing that is not finite, never a zero normal, never out of order.
TEST(PreparedShape, ExtremeValuesGiveFiniteCrossings) {
    // Ordinary values, subnormal-range and huge magnitudes, values near the float limit, whole and
    // part turns of angle, NaN and both infinities.
    const double values[] = {0,     1,    -1,    0.5,   -0.5,   2,     1e-300, -1e-300,
                             1e-30, 1e30, -1e30, 1e300, -1e300, 360,   -360,   720,
                             90,    -90,  kNaN,  kInf,  -kInf,  1e-12, 3.4e38, -3.4e38};
    std::mt19937 rng(31337);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(values) - 1);
    std::uniform_real_distribution<double> u(-2, 2);
    // About one draw in three takes an extreme value; the rest are uniform in [-2, 2], so extreme
    // values meet ordinary ones in every mix.
    const auto v = [&] { return rng() % 3 == 0 ? values[pick(rng)] : u(rng); };
    const auto p = [&] { return Vec3{v(), v(), v()}; };
    for (int i = 0; i < 20000; ++i) {
        // Fresh parameters every iteration for one shape of each kind, all crossed with the same
        // ray.
        const Shape shapes[] = {
            Sphere{v(), v(), v(), v()},
            Cylinder{v(), v(), v(), v()},
            Cone{v(), v(), v()},
            Disk{v(), v(), v()},
            Hyperboloid{p(), p(), v()},
            Paraboloid{v(), v(), v(), v()},
            Torus{v(), v(), v(), v(), v()},
            Polygon{{p(), p(), p(), p()}},
        };
        const Ray ray{p(), p()};
        for (const Shape& shape : shapes) {
            std::vector<Crossing> out;
            PreparedShape(shape).intersectLine(ray, out);
            for (std::size_t k = 0; k < out.size(); ++k) {
                // Assertions stop at the first bad crossing and report the iteration number, so a
                // failure can be traced back to its draw.
                ASSERT_TRUE(std::isfinite(out[k].t)) << i;
                ASSERT_TRUE(std::isfinite(out[k].normal.x) && std::isfinite(out[k].normal.y) &&
                            std::isfinite(out[k].normal.z))
                    << i;
                // A zero normal would make sense 0 and give no direction to normalise.
                ASSERT_FALSE(out[k].normal == Vec3{}) << i;
                if (k > 0) {
                    ASSERT_LE(out[k - 1].t, out[k].t) << i;
                }
            }
        }
    }
}

// The torus quartic against roots found independently: sign changes of the implicit function
// sampled finely along the line, each refined by bisection.
TEST(PreparedShape, TorusRootsMatchBisection) {
    // Major radius 1.5 and tube radius 0.4, used by both the prepared torus and the independent
    // quartic below.
    const double big = 1.5, small = 0.4;
    const PreparedShape torus(Torus{big, small, 0, 360, 360});
    // The torus quartic evaluated in double; its sign changes wherever a line passes through the
    // surface.
    const auto f = [&](Vec3 p) {
        return sq(dot(p, p) + big * big - small * small) - 4 * big * big * (sq(p.x) + sq(p.y));
    };
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> u(-1, 1);
    int compared = 0;
    for (int i = 0; i < 300; ++i) {
        // Targets lie in x, y in [-2, 2] and z in [-0.5, 0.5], a box around the torus.
        const Vec3 target{u(rng) * 2, u(rng) * 2, u(rng) * 0.5};
        const Vec3 d = normalize(Vec3{u(rng), u(rng), u(rng)});
        // The unit direction is scaled by 0.7, so a distance of 10 back to the origin corresponds
        // to t = 10 / 0.7 at the target.
        const Ray ray{target - d * 10, d * 0.7};  // t is not arc length
        std::vector<double> want;
        const int steps = 20000;
        // t from 0 to 20 / 0.7 spans 20 units of distance, from 10 before the target to 10 past
        // it. Each of the 20000 steps covers 0.001 units of distance.
        const double t0 = 0, t1 = 20 / 0.7;
        double prevT = t0, prevF = f(ray.at(t0));
        for (int s = 1; s <= steps; ++s) {
            const double t = t0 + (t1 - t0) * s / steps;
            const double ft = f(ray.at(t));
            // A sign change between two neighbouring samples brackets one root; two roots closer
            // together than one step cancel out and are not seen.
            if ((ft < 0) != (prevF < 0)) {
                double lo = prevT, hi = t;
                // 100 halvings shrink the bracket well below double resolution, so its midpoint is
                // the reference root.
                for (int k = 0; k < 100; ++k) {
                    const double mid = (lo + hi) / 2;
                    ((f(ray.at(mid)) < 0) == (prevF < 0) ? lo : hi) = mid;
                }
                want.push_back((lo + hi) / 2);
            }
            prevT = t;
            prevF = ft;
        }
        std::vector<Crossing> got;
        torus.intersectLine(ray, got);
        // Near-tangent lines may lose a close pair that sampling also cannot see.
        if (got.size() != want.size()) {
            // On a count mismatch the line is recorded as a failure and skipped, so the
            // index-by-index comparison below never reads past either vector.
            ADD_FAILURE() << "line " << i << ": " << got.size() << " roots, bisection found "
                          << want.size();
            continue;
        }
        for (std::size_t k = 0; k < got.size(); ++k) {
            // Relative tolerance; the reference roots are positive, since sampling starts at t =
            // 0.
            EXPECT_NEAR(got[k].t, want[k], 1e-9 * std::abs(want[k])) << "line " << i;
            ++compared;
        }
    }
    // Requires that more than 300 roots were actually compared across the 300 lines.
    EXPECT_GT(compared, 300);
}

// A line that only touches a surface gives no crossing, or crossings in pairs at the same
// place, so it never changes inside-ness.
TEST(PreparedShape, TangentLinesGiveNoOddCrossing) {
    struct Row {
        const char* name;
        Shape shape;
        Ray ray;
    };
    // Each line only touches its surface. The sphere and cylinder lines graze at (0, 1, 0). The
    // torus lines touch the top circle at (0, ±2, 0.5) and the outer equator at (0, 2.5, 0). The
    // cone line passes through the apex (0, 0, 1) at t = 2.5. On the paraboloid line z = x - 0.25,
    // so x^2 = x - 0.25 has the double root x = 0.5.
    const Row rows[] = {
        {"sphere", Sphere{1, -1, 1, 360}, {{-5, 1, 0}, kX}},
        {"cylinder", Cylinder{1, -1, 1, 360}, {{-5, 1, 0}, kX}},
        {"torus top", Torus{2, 0.5, 0, 360, 360}, {{0, -5, 0.5}, kY}},
        {"torus outer", Torus{2, 0.5, 0, 360, 360}, {{-5, 2.5, 0}, kX}},
        {"cone apex", Cone{1, 1, 360}, {{-5, 0, -1.5}, {2, 0, 1}}},
        {"paraboloid", Paraboloid{1, 0, 1, 360}, {{-5, 0, -5.25}, {1, 0, 1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<Crossing> got = crossings(r.shape, r.ray);
        // An even count with each pair within 1e-6 in t means the line enters and leaves at once,
        // so inside-ness never flips.
        ASSERT_EQ(got.size() % 2, 0u);
        for (std::size_t i = 0; i < got.size(); i += 2) EXPECT_NEAR(got[i].t, got[i + 1].t, 1e-6);
    }
}

// Thin tubes seen from far away: lines aimed at points of the surface cross it an even number
// of times (at least twice), and each root, refined by bisection in long double, agrees.
TEST(PreparedShape, TorusRootsStayAccurateForThinTubesFarAway) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    for (const double minor : {0.05, 0.01}) {
        for (const double distance : {3.0, 300.0}) {
            const PreparedShape torus(Torus{1, minor, 0, 360, 360});
            for (int i = 0; i < 200; ++i) {
                // Angles uniform in [-pi, pi]: theta around the axis and phi around the tube.
                const double theta = u(rng) * std::numbers::pi, phi = u(rng) * std::numbers::pi;
                // A point on the torus surface: distance 1 + minor cos(phi) from the axis and
                // height minor sin(phi).
                const double rho = 1 + minor * std::cos(phi);
                const Vec3 target{rho * std::cos(theta), rho * std::sin(theta),
                                  minor * std::sin(phi)};
                const Vec3 d = normalize(Vec3{u(rng), u(rng), u(rng)});
                // The direction is unit length, so the line reaches the target at t = distance,
                // either 3 or 300.
                const Ray ray{target - d * distance, d};
                // The quartic in long double, so the reference roots come from arithmetic
                // independent of the double code under test.
                const auto f = [&](long double t) {
                    const long double x = ray.origin.x + t * ray.direction.x;
                    const long double y = ray.origin.y + t * ray.direction.y;
                    const long double z = ray.origin.z + t * ray.direction.z;
                    const long double s = x * x + y * y + z * z + 1 - minor * minor;
                    return s * s - 4 * (x * x + y * y);
                };
                std::vector<Crossing> got;
                torus.intersectLine(ray, got);
                // The line passes through a surface point, so it must cross at least twice and in
                // pairs.
                ASSERT_GE(got.size(), 2u) << minor << " " << distance << " line " << i;
                ASSERT_EQ(got.size() % 2, 0u) << minor << " " << distance << " line " << i;
                for (std::size_t k = 0; k < got.size(); ++k) {
                    const Crossing& c = got[k];
                    // The bracket stays clear of the neighbouring roots.
                    double half = 1e-7 * distance;
                    // The bracket half-width is 1e-7 * distance (3e-5 at distance 300), cut to 49%
                    // of the gap to each neighbouring root, so it holds this root alone.
                    if (k > 0) half = std::min(half, 0.49 * (c.t - got[k - 1].t));
                    if (k + 1 < got.size()) half = std::min(half, 0.49 * (got[k + 1].t - c.t));
                    long double lo = c.t - half, hi = c.t + half;
                    const bool loNegative = f(lo) < 0;
                    // A missing sign change means c.t is not within the bracket of a real root at
                    // all.
                    ASSERT_NE(loNegative, f(hi) < 0) << "no sign change around t = " << c.t;
                    // 100 halvings in long double refine the bracketed root far past double
                    // precision.
                    for (int step = 0; step < 100; ++step) {
                        const long double mid = (lo + hi) / 2;
                        ((f(mid) < 0) == loNegative ? lo : hi) = mid;
                    }
                    // Relative tolerance against the refined root; c.t is near distance, so it is
                    // positive.
                    EXPECT_NEAR(c.t, static_cast<double>(lo), 1e-9 * c.t);
                }
            }
        }
    }
}

// The natural normals the interface defines, at named points.
TEST(PreparedShape, NaturalNormals) {
    struct Row {
        const char* name;
        Shape shape;
        // Lines start outside or at the centre, so t > 0 skips crossings behind the origin.
        Ray ray;  // its first crossing ahead (t > 0) is the point
        Vec3 normal;
    };
    // Normals point outward on a whole shape, and point inward when the sweep is negative or zmin
    // is above zmax. A cone's normal leans up its slope and is +z at the apex, a paraboloid's is
    // -z at its vertex, and a torus's points away from the tube's centre circle, so toward the
    // axis at the inner equator.
    const Row rows[] = {
        {"sphere at +x points +x", Sphere{1, -1, 1, 360}, {{5, 0, 0}, -kX}, kX},
        {"sphere -360 points in", Sphere{1, -1, 1, -360}, {{5, 0, 0}, -kX}, -kX},
        {"disk 360 points +z", Disk{0, 1, 360}, {{0.1, 0.2, 5}, -kZ}, kZ},
        {"disk -360 points -z", Disk{0, 1, -360}, {{0.1, 0.2, 5}, -kZ}, -kZ},
        {"cylinder points away from the axis", Cylinder{1, -1, 1, 360}, {{0, 5, 0}, -kY}, kY},
        {"cylinder -360 points in", Cylinder{1, -1, 1, -360}, {{0, 5, 0}, -kY}, -kY},
        {"cylinder zmin > zmax points in", Cylinder{1, 1, -1, 360}, {{0, 5, 0}, -kY}, -kY},
        {"sphere zmin > zmax points in", Sphere{1, 1, -1, 360}, {{0, 5, 0}, -kY}, -kY},
        {"cone outward and up the slope", Cone{1, 1, 360}, {{5, 0, 0.5}, -kX}, {1, 0, 1}},
        {"cone apex points up", Cone{1, 1, 360}, {{0, 0, 5}, -kZ}, kZ},
        {"paraboloid vertex points down", Paraboloid{1, 0, 1, 360}, {{0, 0, -5}, kZ}, -kZ},
        {"torus outer equator", Torus{2, 0.5, 0, 360, 360}, {{5, 0, 0}, -kX}, kX},
        {"torus inner equator", Torus{2, 0.5, 0, 360, 360}, {{0, 0, 0}, kX}, -kX},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<Crossing> got = crossings(r.shape, r.ray);
        // The first crossing ahead. For the torus line from the origin along +x, that is the inner
        // equator at x = 1.5.
        const auto ahead =
            std::find_if(got.begin(), got.end(), [](const Crossing& c) { return c.t > 0; });
        ASSERT_NE(ahead, got.end());
        const Vec3 n = normalize(ahead->normal), want = normalize(r.normal);
        // A tighter tolerance than elsewhere, since each named point lies exactly on an axis or a
        // symmetric slope.
        EXPECT_NEAR(n.x, want.x, 1e-12);
        EXPECT_NEAR(n.y, want.y, 1e-12);
        EXPECT_NEAR(n.z, want.z, 1e-12);
    }
}

TEST(PreparedShape, BoundsHoldSweptShapes) {
    struct Row {
        Shape shape;
        Vec3 lo, hi;
    };
    // Limits are clamped and reordered before bounding: Sphere{2, -1, 3} keeps z in [-1, 2],
    // Cylinder z 2..-1 spans [-1, 2], a negative cone height spans z in [-2, 0], and the
    // hyperboloid's wider end sets x and y to ±2. A partial sweep still gives the box of the full
    // circle.
    const Row rows[] = {
        {Sphere{2, -1, 3, 360}, {-2, -2, -1}, {2, 2, 2}},
        {Cylinder{0.5, 2, -1, 90}, {-0.5, -0.5, -1}, {0.5, 0.5, 2}},
        {Cone{-2, 1, 360}, {-1, -1, -2}, {1, 1, 0}},
        {Disk{3, 1, 360}, {-1, -1, 3}, {1, 1, 3}},
        {Hyperboloid{{1, 0, -1}, {0, 2, 1}, 360}, {-2, -2, -1}, {2, 2, 1}},
        {Paraboloid{1, 0, 4, 360}, {-1, -1, 0}, {1, 1, 4}},
        {Torus{2, 0.5, 0, 360, 360}, {-2.5, -2.5, -0.5}, {2.5, 2.5, 0.5}},
        {Polygon{{{0, 0, 1}, {0, 1, 2}, {3, 1, 1}}}, {0, 0, 1}, {3, 1, 2}},
        // Not in one plane: rays hit the mean plane z = 1 - x/2 + y/2, which over the outline
        // reaches below the lowest point.
        {Polygon{{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 2}}}, {0, 0, -0.5}, {2, 2, 1.5}},
    };
    for (const Row& r : rows) {
        const Bounds3 b = PreparedShape(r.shape).bounds();
        for (int i = 0; i < 3; ++i) {
            // Each side must be within 1e-9 of the expected box.
            EXPECT_NEAR(b.lo[i], r.lo[i], 1e-9);
            EXPECT_NEAR(b.hi[i], r.hi[i], 1e-9);
            // Any rounding must widen the box, never shrink it, so it always contains the surface.
            EXPECT_LE(b.lo[i], r.lo[i]);
            EXPECT_GE(b.hi[i], r.hi[i]);
        }
    }
}

}  // namespace
}  // namespace rgl
