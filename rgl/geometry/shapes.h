#ifndef RGL_GEOMETRY_SHAPES_H
#define RGL_GEOMETRY_SHAPES_H

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

#include "geometry/shapes/blobby.h"
#include "geometry/shapes/cone.h"
#include "geometry/shapes/curves.h"
#include "geometry/shapes/cylinder.h"
#include "geometry/shapes/disk.h"
#include "geometry/shapes/hyperboloid.h"
#include "geometry/shapes/paraboloid.h"
#include "geometry/shapes/points.h"
#include "geometry/shapes/polygon.h"
#include "geometry/shapes/polygon_mesh.h"
#include "geometry/shapes/sphere.h"
#include "geometry/shapes/subdivision_mesh.h"
#include "geometry/shapes/torus.h"

namespace rgl {

// The surfaces of the interface, each with its positional arguments exactly as the stream gave
// them. This list is the only place that names them all: a new kind of surface is its own file
// pair under geometry/shapes/ and one more entry here.
using Shape = std::variant<Sphere, Cylinder, Cone, Disk, Hyperboloid, Paraboloid, Torus, Polygon,
                           PolygonMesh, SubdivisionMesh, Curves, Points, Blobby>;

// True for the meshes (curves and points among them), whose surfaces the render stage's mesh
// scene finds.
inline bool isMesh(const Shape& shape) {
    return std::holds_alternative<PolygonMesh>(shape) ||
           std::holds_alternative<SubdivisionMesh>(shape) ||
           std::holds_alternative<Curves>(shape) || std::holds_alternative<Points>(shape);
}

template <typename Variant>
inline constexpr bool kAllShapeKinds = false;
template <typename... S>
inline constexpr bool kAllShapeKinds<std::variant<S...>> = (ShapeKind<S> && ...);
static_assert(kAllShapeKinds<Shape>, "every alternative of Shape is a ShapeKind");

// The request that makes the shape, as messages name it.
inline std::string_view shapeName(const Shape& shape) {
    return std::visit([](const auto& s) { return std::decay_t<decltype(s)>::kName; }, shape);
}

// True when the shape as given bounds a volume on its own.
inline bool closedAlone(const Shape& shape) {
    return std::visit([](const auto& s) { return closedAlone(s); }, shape);
}

// The bits of a shape's kind and arguments, for finding equal shapes: scenes repeat a few shapes
// many times, and one prepared form can serve them all. Shapes whose arguments are not a few
// plain numbers (polygons) have none.
struct ShapeKey {
    std::array<std::uint64_t, 8> bits{};
    friend bool operator==(const ShapeKey&, const ShapeKey&) = default;
};
struct ShapeKeyHash {
    std::size_t operator()(const ShapeKey& k) const {
        std::uint64_t h = 0x9e3779b97f4a7c15u;
        for (std::uint64_t b : k.bits) h = (h ^ b) * 0x100000001b3u;
        return std::size_t(h ^ (h >> 29));
    }
};

inline std::optional<ShapeKey> shapeKey(const Shape& shape) {
    return std::visit(
        [&](const auto& s) -> std::optional<ShapeKey> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (!std::is_trivially_copyable_v<S>) {
                return std::nullopt;
            } else {
                static_assert(sizeof(S) % sizeof(double) == 0 && sizeof(S) < 8 * sizeof(double));
                ShapeKey k;
                k.bits[0] = shape.index();
                std::memcpy(&k.bits[1], &s, sizeof(S));
                return k;
            }
        },
        shape);
}

}  // namespace rgl

#endif
