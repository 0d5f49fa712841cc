/*
 * Looks up a named parameter with findParam and turns its floats into a float, colour or point,
 * returning the caller's fallback when the name is absent or the value count doesn't fit.
 */
#include "scene/param_values.h"

namespace rgl {

float paramFloat(ParamList params, std::string_view name, float fallback) {
    const Param* p = findParam(params, name);
    return p && p->floats.size() == 1 ? p->floats[0] : fallback;
}

Color paramColor(ParamList params, std::string_view name, Color fallback) {
    const Param* p = findParam(params, name);
    if (!p || p->floats.size() < 3) return fallback;
    // Trailing floats past a multiple of three are ignored: seven floats give two items, averaged
    // from the first six.
    const std::size_t items = p->floats.size() / 3;
    Color c{0, 0, 0};
    for (std::size_t i = 0; i < items; ++i) {
        c.r += p->floats[3 * i];
        c.g += p->floats[3 * i + 1];
        c.b += p->floats[3 * i + 2];
    }
    const float n = static_cast<float>(items);
    return {c.r / n, c.g / n, c.b / n};
}

Vec3 paramPoint(ParamList params, std::string_view name, Vec3 fallback) {
    const Param* p = findParam(params, name);
    // Exactly three floats are needed; a varying point list falls back rather than being averaged.
    if (!p || p->floats.size() != 3) return fallback;
    return {p->floats[0], p->floats[1], p->floats[2]};
}

}  // namespace rgl
