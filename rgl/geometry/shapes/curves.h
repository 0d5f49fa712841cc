#ifndef RGL_GEOMETRY_SHAPES_CURVES_H
#define RGL_GEOMETRY_SHAPES_CURVES_H

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "geometry/mesh.h"
#include "geometry/surfaces/curves.h"

namespace rgl {

// Its surface comes from the mesh scene of the render stage: no crossings here.
struct CurvesForm {};
[[maybe_unused]] static void intersect(const CurvesForm&, const Line&, Vec3, std::vector<Crossing>&) {}

// Curves as the ray tracer takes them: control points with a radius each (half the width), in
// one of the engine's bases, and what shading reads back per segment.
struct CurvesData {
    CurveSet set;  // the curves as given: their basis, segments and varying items
    // The basis of the control points below: the curves' own where the engine has it and the
    // width is the same all along, else each segment converted to Bezier on points of its own
    // (exact for any basis, and it carries widths that vary linearly along a segment).
    CurveBasis basis = CurveBasis::Bezier;
    bool oriented = false;        // ribbons turned to face "N" rather than the eye
    std::vector<float> vertices;  // x y z radius, object space
    std::vector<float> normals;   // x y z per vertex when oriented, one float of padding
    std::vector<std::uint32_t> segmentStart;  // per engine segment: its first control point
    // Per engine segment: which curve of the set and which of its segments it is.
    std::vector<std::uint32_t> segmentCurve, segmentIndex;
    MeshVariables variables;  // every numeric variable but "P", "N" and the widths
    Bounds3 bounds;

    std::size_t segmentCount() const { return segmentStart.size(); }
    // Writes the variable's value at parameter v of engine segment seg into out.
    void value(const MeshVariable& var, std::uint32_t seg, float v, std::span<float> out) const;
};

// The curves are owned by the scene and shared: a primitive refers to them.
struct Curves {
    std::shared_ptr<const CurvesData> data;

    using Form = CurvesForm;
    static constexpr std::string_view kName = "Curves";
};

std::optional<Prepared<CurvesForm>> prepare(const Curves& s);
inline bool closedAlone(const Curves&) { return false; }

static_assert(ShapeKind<Curves>);

}  // namespace rgl

#endif
