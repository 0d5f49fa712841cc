#include "render/bvh.h"

#include <algorithm>
#include <cmath>

namespace rgl {

namespace {

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// Whether a box's coordinates have a value min and max agree on in any order: no NaN, which
// compares false with everything, and no negative zero, which equals a positive one.
bool ordersFreely(const Bounds3& b) {
    for (double v : {b.lo.x, b.lo.y, b.lo.z, b.hi.x, b.hi.y, b.hi.z})
        if (std::isnan(v) || (v == 0 && std::signbit(v))) return false;
    return true;
}

}  // namespace

void Bvh::build(const std::vector<Bounds3>& boxes, std::vector<std::uint32_t> ids) {
    nodes_.clear();
    items_.clear();
    for (std::uint32_t id : ids)
        if (!boxes[id].empty()) items_.push_back(id);
    if (items_.empty()) return;
    // A node's box from its children's boxes is then the box of its items, number for number.
    mergeChildren_ = true;
    for (std::size_t a = 0; a < 3; ++a) centres_[a].resize(boxes.size());
    for (std::uint32_t id : items_) {
        const Bounds3& b = boxes[id];
        centres_[0][id] = finiteOrZero((b.lo.x + b.hi.x) / 2);
        centres_[1][id] = finiteOrZero((b.lo.y + b.hi.y) / 2);
        centres_[2][id] = finiteOrZero((b.lo.z + b.hi.z) / 2);
        mergeChildren_ = mergeChildren_ && ordersFreely(b);
    }
    nodes_.reserve(2 * items_.size() / kLeafSize + 1);
    buildRange(boxes, 0, std::uint32_t(items_.size()));
    for (std::vector<double>& c : centres_) {
        c.clear();
        c.shrink_to_fit();
    }
}

std::uint32_t Bvh::buildRange(const std::vector<Bounds3>& boxes, std::uint32_t begin,
                              std::uint32_t end) {
    const std::uint32_t index = std::uint32_t(nodes_.size());
    nodes_.emplace_back();
    const double *cx = centres_[0].data(), *cy = centres_[1].data(), *cz = centres_[2].data();
    Bounds3 bounds, centreBounds;
    const bool leaf = end - begin <= kLeafSize;
    if (leaf || !mergeChildren_)
        for (std::uint32_t i = begin; i < end; ++i) bounds.grow(boxes[items_[i]]);
    for (std::uint32_t i = begin; i < end; ++i) {
        const std::uint32_t id = items_[i];
        centreBounds.grow(Vec3{cx[id], cy[id], cz[id]});
    }
    if (leaf) {
        nodes_[index].bounds = bounds;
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
    const double* centre = centres_[std::size_t(axis)].data();
    std::nth_element(items_.begin() + begin, items_.begin() + mid, items_.begin() + end,
                     [centre](std::uint32_t a, std::uint32_t b) {
                         const double ca = centre[a], cb = centre[b];
                         return ca < cb || (ca == cb && a < b);
                     });
    buildRange(boxes, begin, mid);
    const std::uint32_t second = buildRange(boxes, mid, end);
    if (mergeChildren_) {
        bounds = nodes_[index + 1].bounds;
        bounds.grow(nodes_[second].bounds);
    }
    nodes_[index].bounds = bounds;
    nodes_[index].first = second;
    nodes_[index].count = 0;
    return index;
}

}  // namespace rgl
