#ifndef RGL_GEOMETRY_SHAPES_POINTS_H
#define RGL_GEOMETRY_SHAPES_POINTS_H

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "geometry/mesh.h"

namespace rgl {

// Its surface comes from the mesh scene of the render stage: no crossings here.
struct PointsForm {};
[[maybe_unused]] static void intersect(const PointsForm&, const Line&, Vec3, std::vector<Crossing>&) {}

// Particles drawn as discs facing the eye, each with its position and radius (half its width).
struct PointsData {
    std::vector<float> vertices;  // x y z radius, object space
    MeshVariables variables;      // every numeric variable but "P" and the widths
    Bounds3 bounds;

    std::uint32_t count() const { return std::uint32_t(vertices.size() / 4); }
    // Writes the variable's value at point i into out.
    void value(const MeshVariable& var, std::uint32_t i, std::span<float> out) const;
};

struct Points {
    std::shared_ptr<const PointsData> data;

    using Form = PointsForm;
    static constexpr std::string_view kName = "Points";
};

std::optional<Prepared<PointsForm>> prepare(const Points& s);
inline bool closedAlone(const Points&) { return false; }

static_assert(ShapeKind<Points>);

}  // namespace rgl

#endif
