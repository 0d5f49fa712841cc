#include "geometry/shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rgl {
namespace {

template <typename Variant>
struct TypesOf;
template <typename... S>
struct TypesOf<std::variant<S...>> {
    using type = testing::Types<S...>;
    static std::vector<std::string_view> names() { return {S::kName...}; }
};

// Every alternative of Shape, so that a new kind of surface is checked without being listed.
template <typename S>
class EveryShape : public testing::Test {};
TYPED_TEST_SUITE(EveryShape, TypesOf<Shape>::type);

TYPED_TEST(EveryShape, IsAShapeKindWithItsOwnName) {
    static_assert(ShapeKind<TypeParam>);
    const std::string_view name = TypeParam::kName;
    EXPECT_FALSE(name.empty());
    const std::vector<std::string_view> names = TypesOf<Shape>::names();
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    EXPECT_EQ(shapeName(Shape{TypeParam{}}), name);
}

// Closing a volume is judged on the arguments as given, before any clamping.
struct ClosedCase {
    std::string name;
    Shape shape;
    bool closed;
};
void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

class ClosedAlone : public testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedAlone, OnlyWholeSpheresAndTori) {
    EXPECT_EQ(closedAlone(GetParam().shape), GetParam().closed);
}

const ClosedCase kClosedCases[] = {
    {"WholeSphere", Sphere{1, -1, 1, 360}, true},
    {"SphereZBeyondPoles", Sphere{1, -2, 2, 360}, true},
    {"SphereNegativeFullSweep", Sphere{1, -1, 1, -360}, true},
    {"SphereSweepBeyond360", Sphere{1, -1, 1, 720}, true},
    {"Hemisphere", Sphere{1, 0, 1, 360}, false},
    {"SpherePartialSweep", Sphere{1, -1, 1, 359}, false},
    {"SphereZReversed", Sphere{1, 1, -1, 360}, false},
    {"WholeTorus", Torus{2, 0.5, 0, 360, 360}, true},
    {"TorusPhiBackwards", Torus{2, 0.5, 270, -90, 360}, true},
    {"TorusNegativeFullSweep", Torus{2, 0.5, 0, 360, -360}, true},
    {"TorusHalfTube", Torus{2, 0.5, 0, 180, 360}, false},
    {"TorusPartialSweep", Torus{2, 0.5, 0, 360, 270}, false},
    {"Cylinder", Cylinder{1, -1, 1, 360}, false},
    {"Cone", Cone{1, 1, 360}, false},
    {"Disk", Disk{0, 1, 360}, false},
    {"Hyperboloid", Hyperboloid{{1, 0, -1}, {1, 0, 1}, 360}, false},
    {"Paraboloid", Paraboloid{1, 0, 1, 360}, false},
    {"Polygon", Polygon{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, false},
};

INSTANTIATE_TEST_SUITE_P(Shapes, ClosedAlone, testing::ValuesIn(kClosedCases),
                         [](const auto& info) { return info.param.name; });

// Primitives that share a key share one prepared form, so the key must tell apart everything
// that makes a different surface.
TEST(ShapeKey, EqualOnlyForTheSameKindAndArguments) {
    const auto key = [](const Shape& s) { return shapeKey(s); };
    ASSERT_TRUE(key(Sphere{1, -1, 1, 360}));
    EXPECT_EQ(key(Sphere{1, -1, 1, 360}), key(Sphere{1, -1, 1, 360}));
    EXPECT_NE(key(Sphere{1, -1, 1, 360}), key(Sphere{1, -1, 1, 359}));
    // The same numbers make another surface in another kind.
    EXPECT_NE(key(Sphere{1, -1, 1, 360}), key(Cylinder{1, -1, 1, 360}));
    EXPECT_NE(key(Cone{1, 1, 360}), key(Disk{1, 1, 360}));
    EXPECT_NE(key(Hyperboloid{{1, 0, 0}, {0, 1, 1}, 360}),
              key(Hyperboloid{{1, 0, 0}, {0, 1, 2}, 360}));
    // Polygons are never shared.
    EXPECT_FALSE(key(Polygon{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}));
}

}  // namespace
}  // namespace rgl
