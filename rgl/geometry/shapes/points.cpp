#include "geometry/shapes/points.h"

namespace rgl {

void PointsData::value(const MeshVariable& var, std::uint32_t i, std::span<float> out) const {
    // Constant and uniform take one value for all the points, the other classes one each.
    const bool shared = var.cls == VariableClass::Constant || var.cls == VariableClass::Uniform;
    const float* v = var.values.data() + (shared ? 0 : std::size_t(i) * var.width);
    for (std::uint32_t k = 0; k < var.width; ++k) out[k] = v[k];
}

std::optional<Prepared<PointsForm>> prepare(const Points& s) {
    if (!s.data || s.data->count() == 0 || s.data->bounds.empty()) return std::nullopt;
    return Prepared<PointsForm>{{}, s.data->bounds};
}

}  // namespace rgl
