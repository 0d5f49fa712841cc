/*
 * Reads a curve variable back at parameter v of one engine segment, by the variable's class, and
 * prepares Curves that have data as an empty form bounded by the data's bounds.
 */
#include "geometry/shapes/curves.h"

namespace rgl {

void CurvesData::value(const MeshVariable& var, std::uint32_t seg, float v,
                       std::span<float> out) const {
    const int curve = int(segmentCurve[seg]), s = int(segmentIndex[seg]);
    const std::uint32_t w = var.width;
    // Items are stored width floats apiece, so item n starts at n * width.
    auto at = [&](int item) { return var.values.data() + std::size_t(item) * w; };
    switch (var.cls) {
        case VariableClass::Constant:
            for (std::uint32_t k = 0; k < w; ++k) out[k] = var.values[k];
            return;
        case VariableClass::Uniform:
            for (std::uint32_t k = 0; k < w; ++k) out[k] = at(curve)[k];
            return;
        case VariableClass::Varying:
        case VariableClass::FaceVarying: {
            // Varying values sit at the segment's two ends and blend linearly, so v = 0.25 takes
            // 0.75 of the first and 0.25 of the second.
            const std::array<int, 2> ends = set.varyingIndices(curve, s);
            for (std::uint32_t k = 0; k < w; ++k)
                out[k] = at(ends[0])[k] * (1 - v) + at(ends[1])[k] * v;
            return;
        }
        case VariableClass::Vertex: {
            // Through the curve's own basis, as the points are.
            const std::array<int, 4> idx = set.controlIndices(curve, s);
            // Linear curves blend their first two control points the same way.
            if (!set.cubic()) {
                for (std::uint32_t k = 0; k < w; ++k)
                    out[k] = at(idx[0])[k] * (1 - v) + at(idx[1])[k] * v;
                return;
            }
            // Cubic curves weight four control points by the basis at v and sum in double.
            const BasisWeights b = weights(set.basis(), v);
            for (std::uint32_t k = 0; k < w; ++k) {
                double sum = 0;
                for (int i = 0; i < 4; ++i) sum += b.value[std::size_t(i)] * at(idx[std::size_t(i)])[k];
                out[k] = float(sum);
            }
            return;
        }
    }
}

std::optional<Prepared<CurvesForm>> prepare(const Curves& s) {
    if (!s.data || s.data->segmentCount() == 0 || s.data->bounds.empty()) return std::nullopt;
    return Prepared<CurvesForm>{{}, s.data->bounds};
}

}  // namespace rgl
