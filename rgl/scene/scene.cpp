#include "scene/scene.h"

#include "util/large_memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

namespace rgl {

Matrix4 unitW(Matrix4 m) {
    auto& c = m.m;
    if (c[0][3] == 0 && c[1][3] == 0 && c[2][3] == 0 && c[3][3] != 0 && c[3][3] != 1) {
        const double w = c[3][3];
        for (auto& row : c)
            for (auto& v : row) v /= w;
    }
    return m;
}

AffineBounds affineBounds(const Matrix4& m) {
    const auto& c = m.m;
    AffineBounds out;
    if (!(c[0][3] == 0 && c[1][3] == 0 && c[2][3] == 0 && c[3][3] == 1)) return out;
    // The largest magnitudes (an infinity fails the bounds below; a NaN, which the comparisons
    // pass over, is looked for apart).
    double linear = 0, translation = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            linear = std::abs(c[i][j]) > linear ? std::abs(c[i][j]) : linear;
    for (int j = 0; j < 3; ++j)
        translation = std::abs(c[3][j]) > translation ? std::abs(c[3][j]) : translation;
    // A NaN anywhere makes the sum one (as an infinity of each sign does, which fails anyway).
    double sum = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) sum += c[i][j];
    const bool number = sum == sum;
    out.linear = linear;
    out.translation = translation;
    // Sizes far from overflow and from underflow, so that every rounding below is relative.
    out.usable = number && linear >= 1e-50 && linear <= 1e50 && translation <= 1e50;
    out.det = c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) -
              c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0]) +
              c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0]);
    return out;
}

// invertible() of p = cameraFromSpace(a, b), affine with finite entries here, fails only when a
// pivot of its elimination of p's linear part is within 1e-14 scale, scale the largest of 1
// and p's entries. The pivots multiply to the determinant and no entry grows past 4 big as it
// eliminates (big the largest of the linear part), so every pivot is at least
// |det p| / (8 big^2). det p is det a * det b but for the rounding of the product, of the
// elimination and of the two determinants, below 2e-13 big^3 in all; and big <= scale. Bounds
// for big and scale from those of a and b then make a determinant past 1e-11 big^2 scale one
// that leaves every pivot well clear of the threshold.
bool surelyInvertible(const AffineBounds& a, const AffineBounds& b) {
    if (!a.usable || !b.usable) return false;
    const double big = 3.001 * a.linear * b.linear;
    const double scale =
        std::max({1.0, big, 3.001 * a.translation * b.linear + 1.001 * b.translation});
    return std::abs(a.det * b.det) > 1e-11 * big * big * scale;
}

std::uint32_t ShapeSet::add(std::vector<Shape>& shapes, Shape&& shape) {
    return std::visit(
        [&](auto& s) -> std::uint32_t {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_trivially_copyable_v<S>) {
                return add(shapes, static_cast<const S&>(s));
            } else {
                const auto index = static_cast<std::uint32_t>(shapes.size());
                if (shapes.size() == shapes.capacity()) growShapes(shapes);
                shapes.emplace_back(std::in_place_type<S>, std::move(s));
                return index;
            }
        },
        shape);
}

void ShapeSet::growShapes(std::vector<Shape>& shapes) {
    reserveLarge(shapes, std::max<std::size_t>(16, 2 * shapes.capacity()));
}

void ShapeSet::grow() {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(
                                                      16, 2 * slots_.size())));
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.shape == kFree) continue;
        std::size_t i = s.hash & mask;
        while (slots_[i].shape != kFree) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

Light lightInCamera(const Light& light, const Matrix4& cameraFromWorld) {
    const Matrix4 m = light.fixedToCamera ? unitW(light.placement)
                                          : cameraFromSpace(light.placement, cameraFromWorld);
    Light out = light;
    out.from = m.applyPoint(light.from);
    out.to = m.applyPoint(light.to);
    out.fixedToCamera = true;
    out.placement = Matrix4::identity();
    return out;
}

}  // namespace rgl
