#include "render/bvh.h"

#include <algorithm>
#include <cmath>

#include "render/thread_pool.h"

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

// Fewer items than this are built on one thread: splitting them up would cost more.
constexpr std::uint32_t kParallelItems = 4096;

// Nodes of the tree over n items: median splits make it depend on n alone.
std::uint32_t nodesFor(std::uint32_t n) {
    if (n <= Bvh::kLeafSize) return 1;
    // Halves differ by one at most, so each level has two sizes: carry f(m) and f(m + 1).
    struct Pair {
        std::uint32_t f0, f1;
    };
    auto pairFor = [](auto& self, std::uint32_t m) -> Pair {
        if (m <= 4 * Bvh::kLeafSize) {
            auto direct = [](auto& again, std::uint32_t k) -> std::uint32_t {
                return k <= Bvh::kLeafSize ? 1 : 1 + again(again, k / 2) + again(again, k - k / 2);
            };
            return {direct(direct, m), direct(direct, m + 1)};
        }
        const Pair h = self(self, m / 2);  // f(m / 2), f(m / 2 + 1)
        if (m % 2 == 0) return {1 + 2 * h.f0, 1 + h.f0 + h.f1};
        return {1 + h.f0 + h.f1, 1 + 2 * h.f1};
    };
    return pairFor(pairFor, n).f0;
}

}  // namespace

void Bvh::build(const std::vector<Bounds3>& boxes, std::vector<std::uint32_t> ids,
                unsigned threads) {
    nodes_.clear();
    items_.clear();
    for (std::uint32_t id : ids)
        if (!boxes[id].empty()) items_.push_back(id);
    if (items_.empty()) return;
    // A node's box from its children's boxes is then the box of its items, number for number.
    for (std::size_t a = 0; a < 3; ++a) centres_[a].resize(boxes.size());
    const auto count = std::uint32_t(items_.size());
    // The centres in runs of items, on the threads given when there are many.
    constexpr std::uint32_t kCentresPerTask = 2048;
    const std::size_t centreTasks =
        threads <= 1 || count < kParallelItems ? 1 : (count + kCentresPerTask - 1) / kCentresPerTask;
    const std::uint32_t perTask = centreTasks == 1 ? count : kCentresPerTask;
    std::vector<std::uint8_t> freely(centreTasks, 1);
    parallelFor(centreTasks == 1 ? 1 : threads, centreTasks, [&](std::size_t t, unsigned) {
        const std::uint32_t begin = std::uint32_t(t) * perTask;
        const std::uint32_t end = std::min(count, begin + perTask);
        bool all = true;
        for (std::uint32_t i = begin; i < end; ++i) {
            const std::uint32_t id = items_[i];
            const Bounds3& b = boxes[id];
            centres_[0][id] = finiteOrZero((b.lo.x + b.hi.x) / 2);
            centres_[1][id] = finiteOrZero((b.lo.y + b.hi.y) / 2);
            centres_[2][id] = finiteOrZero((b.lo.z + b.hi.z) / 2);
            all = all && ordersFreely(b);
        }
        freely[t] = all;
    });
    mergeChildren_ = std::all_of(freely.begin(), freely.end(), [](std::uint8_t f) { return f; });
    nodes_.resize(nodesFor(count));
    if (threads <= 1 || count < kParallelItems) {
        buildRange(boxes, 0, 0, count);
    } else {
        // The top levels split here, until there are a few subtrees a thread; the subtrees
        // are built at once, then the top nodes' boxes made from theirs, deepest first.
        struct Part {
            std::uint32_t index, begin, end;
        };
        std::vector<Part> parts{{0, 0, count}}, inner;
        std::vector<std::uint32_t> seconds;
        while (parts.size() < 4 * std::size_t(threads)) {
            // A level's splits touch disjoint items and nodes: they are made at once.
            std::vector<std::uint32_t> mids(parts.size(), 0);
            parallelFor(threads, parts.size(), [&](std::size_t i, unsigned) {
                const Part& part = parts[i];
                if (part.end - part.begin >= kParallelItems / 2)
                    mids[i] = split(boxes, part.index, part.begin, part.end);
            });
            std::vector<Part> next;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                const Part& part = parts[i];
                if (part.end - part.begin < kParallelItems / 2) {
                    next.push_back(part);
                    continue;
                }
                const std::uint32_t mid = mids[i];
                const std::uint32_t second = part.index + 1 + nodesFor(mid - part.begin);
                inner.push_back(part);
                seconds.push_back(second);
                next.push_back({part.index + 1, part.begin, mid});
                next.push_back({second, mid, part.end});
            }
            if (next.size() == parts.size()) break;
            parts = std::move(next);
        }
        parallelFor(threads, parts.size(), [&](std::size_t i, unsigned) {
            buildRange(boxes, parts[i].index, parts[i].begin, parts[i].end);
        });
        for (std::size_t i = inner.size(); i-- > 0;) finishInner(inner[i].index, seconds[i]);
    }
    for (std::vector<double>& c : centres_) {
        c.clear();
        c.shrink_to_fit();
    }
}

std::uint32_t Bvh::split(const std::vector<Bounds3>& boxes, std::uint32_t index,
                         std::uint32_t begin, std::uint32_t end) {
    const double *cx = centres_[0].data(), *cy = centres_[1].data(), *cz = centres_[2].data();
    Bounds3 bounds, centreBounds;
    const bool leaf = end - begin <= kLeafSize;
    if (leaf || !mergeChildren_)
        for (std::uint32_t i = begin; i < end; ++i) bounds.grow(boxes[items_[i]]);
    nodes_[index].bounds = bounds;
    if (leaf) {
        nodes_[index].first = begin;
        nodes_[index].count = end - begin;
        return end;
    }
    for (std::uint32_t i = begin; i < end; ++i) {
        const std::uint32_t id = items_[i];
        centreBounds.grow(Vec3{cx[id], cy[id], cz[id]});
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
    return mid;
}

void Bvh::finishInner(std::uint32_t index, std::uint32_t second) {
    if (mergeChildren_) {
        Bounds3 bounds = nodes_[index + 1].bounds;
        bounds.grow(nodes_[second].bounds);
        nodes_[index].bounds = bounds;
    }
    nodes_[index].first = second;
    nodes_[index].count = 0;
}

void Bvh::buildRange(const std::vector<Bounds3>& boxes, std::uint32_t index, std::uint32_t begin,
                     std::uint32_t end) {
    const std::uint32_t mid = split(boxes, index, begin, end);
    if (mid == end) return;  // a leaf
    const std::uint32_t second = index + 1 + nodesFor(mid - begin);
    buildRange(boxes, index + 1, begin, mid);
    buildRange(boxes, second, mid, end);
    finishInner(index, second);
}

}  // namespace rgl
