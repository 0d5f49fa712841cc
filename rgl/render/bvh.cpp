#include "render/bvh.h"

#include <algorithm>
#include <cmath>

namespace rgl {

namespace {

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

void Bvh::build(const std::vector<Bounds3>& boxes, std::vector<std::uint32_t> ids) {
    nodes_.clear();
    items_.clear();
    for (std::uint32_t id : ids)
        if (!boxes[id].empty()) items_.push_back(id);
    if (items_.empty()) return;
    centres_.resize(boxes.size());
    for (std::uint32_t id : items_) {
        const Bounds3& b = boxes[id];
        centres_[id] = {finiteOrZero((b.lo.x + b.hi.x) / 2), finiteOrZero((b.lo.y + b.hi.y) / 2),
                        finiteOrZero((b.lo.z + b.hi.z) / 2)};
    }
    nodes_.reserve(2 * items_.size() / kLeafSize + 1);
    buildRange(boxes, 0, std::uint32_t(items_.size()));
    centres_.clear();
    centres_.shrink_to_fit();
}

std::uint32_t Bvh::buildRange(const std::vector<Bounds3>& boxes, std::uint32_t begin,
                              std::uint32_t end) {
    const std::uint32_t index = std::uint32_t(nodes_.size());
    nodes_.emplace_back();
    Bounds3 bounds, centreBounds;
    for (std::uint32_t i = begin; i < end; ++i) {
        bounds.grow(boxes[items_[i]]);
        centreBounds.grow(centres_[items_[i]]);
    }
    nodes_[index].bounds = bounds;
    if (end - begin <= kLeafSize) {
        nodes_[index].first = begin;
        nodes_[index].count = end - begin;
        return index;
    }
    const Vec3 extent = centreBounds.hi - centreBounds.lo;
    const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0
                     : extent.y >= extent.z                       ? 1
                                                                  : 2;
    const std::uint32_t mid = begin + (end - begin) / 2;
    // Ties on the centre are broken by id, so the tree does not depend on the sort's whims.
    std::nth_element(items_.begin() + begin, items_.begin() + mid, items_.begin() + end,
                     [&](std::uint32_t a, std::uint32_t b) {
                         const double ca = centres_[a][axis], cb = centres_[b][axis];
                         return ca < cb || (ca == cb && a < b);
                     });
    buildRange(boxes, begin, mid);
    const std::uint32_t second = buildRange(boxes, mid, end);
    nodes_[index].first = second;
    nodes_[index].count = 0;
    return index;
}

}  // namespace rgl
