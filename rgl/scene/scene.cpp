#include "scene/scene.h"

#include "util/large_memory.h"

#include <algorithm>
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
    Slot* free = nullptr;
    std::uint32_t hash = 0;
    if (const std::optional<ShapeKey> key = shapeKey(shape)) {
        if (2 * (used_ + 1) > slots_.size()) grow();
        hash = static_cast<std::uint32_t>(ShapeKeyHash{}(*key));
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask; !free; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.shape == kFree)
                free = &slot;
            else if (slot.hash == hash && shapeKey(shapes[slot.shape]) == key)
                return slot.shape;
        }
    }
    if (shapes.size() == shapes.capacity())
        reserveLarge(shapes, std::max<std::size_t>(16, 2 * shapes.capacity()));
    shapes.push_back(std::move(shape));
    if (free) *free = {hash, index}, ++used_;
    return index;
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
