#include "scene/scene.h"

#include "util/large_memory.h"

#include <algorithm>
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

std::uint32_t ShapeSet::add(std::vector<Shape>& shapes, Shape&& shape) {
    const auto index = static_cast<std::uint32_t>(shapes.size());
    auto append = [&] {
        if (shapes.size() == shapes.capacity())
            reserveLarge(shapes, std::max<std::size_t>(16, 2 * shapes.capacity()));
        shapes.push_back(std::move(shape));
    };
    // Equal as shapeKey has it: the same alternative with the same bytes. Compared in place
    // rather than through two keys, for every primitive of a large scene.
    return std::visit(
        [&](const auto& s) -> std::uint32_t {
            using S = std::decay_t<decltype(s)>;
            if constexpr (!std::is_trivially_copyable_v<S>) {
                append();
                return index;
            } else {
                static_assert(sizeof(S) % sizeof(std::uint64_t) == 0);
                if (2 * (used_ + 1) > slots_.size()) grow();
                std::uint64_t words[sizeof(S) / sizeof(std::uint64_t)];
                std::memcpy(words, &s, sizeof(S));
                std::uint64_t h = 0x9e3779b97f4a7c15u ^ shape.index();
                for (std::uint64_t w : words) h = (h ^ w) * 0x100000001b3u;
                const auto hash = static_cast<std::uint32_t>(h ^ (h >> 29));
                const std::size_t mask = slots_.size() - 1;
                std::size_t i = hash & mask;
                for (; slots_[i].shape != kFree; i = (i + 1) & mask) {
                    if (slots_[i].hash != hash) continue;
                    const S* known = std::get_if<S>(&shapes[slots_[i].shape]);
                    if (known && std::memcmp(known, words, sizeof(S)) == 0) return slots_[i].shape;
                }
                append();  // s is moved from: only words hold its bytes now
                slots_[i] = {hash, index};
                ++used_;
                return index;
            }
        },
        shape);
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
