#include "render/tracer.h"

#include <algorithm>
#include <utility>

namespace rgl {

namespace {

bool hitLess(const TraceHit& a, const TraceHit& b) {
    if (a.t != b.t) return a.t < b.t;
    if (a.root != b.root) return a.root < b.root;
    return a.surface < b.surface;
}

}  // namespace

Tracer::Tracer(const SolidTree& tree, const Camera& camera, const MeshScene* meshes)
    : camera_(camera),
      meshes_(meshes),
      evaluator_(tree, meshes),
      accelerate_(tree.accelerated()),
      near_(camera.nearClip()),
      far_(camera.farClip()),
      rootCount_(std::uint32_t(tree.roots().size())) {
    if (meshes_) {
        const Scene& scene = tree.scene();
        meshRoot_.assign(rootCount_, 0);
        rootOfPrimitive_.assign(scene.primitives.size(), 0);
        for (std::uint32_t r = 0; r < rootCount_; ++r) {
            const SolidNode& n = scene.nodes[scene.roots[r]];
            if (n.op != SolidOp::Surface) continue;
            for (std::uint32_t p : scene.childrenOf(n))
                if (meshes_->surface(p)) {
                    meshRoot_[r] = 1;
                    rootOfPrimitive_[p] = r;
                }
        }
    }
    if (!accelerate_) return;
    // The top-level objects by where they can appear: screen x and y, and camera z (which is
    // the ray parameter of every camera ray).
    rootScreenBounds_.resize(rootCount_);
    std::vector<std::uint32_t> ids(rootCount_);
    for (std::uint32_t r = 0; r < rootCount_; ++r) {
        ids[r] = r;
        const SolidTree::Node& n = tree.nodes()[tree.roots()[r]];
        if (n.screen.xMin > n.screen.xMax) continue;
        rootScreenBounds_[r] = {
            {n.screen.xMin, n.screen.yMin, std::max<double>(n.bounds.lo.z, near_)},
            {n.screen.xMax, n.screen.yMax, std::min<double>(n.bounds.hi.z, far_)}};
    }
    rootBvh_.build(rootScreenBounds_, std::move(ids));
}

std::optional<std::uint32_t> Tracer::regionStart(const ScreenRect& region) const {
    if (!accelerate_) return 0;
    if (rootBvh_.empty()) return std::nullopt;
    const auto& nodes = rootBvh_.nodes();
    auto overlaps = [&](std::uint32_t n) {
        const Bounds3& b = nodes[n].bounds;
        return b.lo.x <= region.xMax && b.hi.x >= region.xMin && b.lo.y <= region.yMax &&
               b.hi.y >= region.yMin;
    };
    if (!overlaps(0)) return std::nullopt;
    std::uint32_t n = 0;
    while (!nodes[n].leaf()) {
        const bool a = overlaps(n + 1), b = overlaps(nodes[n].first);
        if (a && b) break;
        if (!a && !b) return std::nullopt;
        n = a ? n + 1 : nodes[n].first;
    }
    return n;
}

bool Tracer::findRegion(const ScreenRect& rect, Region& region) const {
    region.listed = false;
    region.roots.clear();
    const std::optional<std::uint32_t> start = regionStart(rect);
    if (!start) return false;
    region.start = *start;
    if (!accelerate_) return true;
    const auto& nodes = rootBvh_.nodes();
    auto overlaps = [&](const Bounds3& b) {
        return b.lo.x <= rect.xMax && b.hi.x >= rect.xMin && b.lo.y <= rect.yMax &&
               b.hi.y >= rect.yMin;
    };
    std::uint32_t stack[2 * Bvh::kMaxDepth + 2];
    int top = 0;
    stack[top++] = region.start;
    while (top > 0) {
        const Bvh::Node& n = nodes[stack[--top]];
        if (!overlaps(n.bounds)) continue;
        if (!n.leaf()) {
            stack[top++] = n.first;
            stack[top++] = std::uint32_t(&n - nodes.data()) + 1;
            continue;
        }
        for (std::uint32_t i = 0; i < n.count; ++i) {
            const std::uint32_t r = rootBvh_.items()[n.first + i];
            if (!overlaps(rootScreenBounds_[r])) continue;
            if (region.roots.size() == kMaxListedRoots) {
                region.roots.clear();
                return true;  // too many: rays walk the hierarchy
            }
            region.roots.push_back(r);
        }
    }
    std::sort(region.roots.begin(), region.roots.end(), [&](std::uint32_t a, std::uint32_t b) {
        const double za = rootScreenBounds_[a].lo.z, zb = rootScreenBounds_[b].lo.z;
        return za != zb ? za < zb : a < b;
    });
    region.listed = true;
    return !region.roots.empty();
}

bool Tracer::trace(double xs, double ys, const Region& region, Scratch& s, TraceHit& hit) const {
    return traceRay([&] { return camera_.rayThroughScreen(xs, ys); }, xs, ys, region, s, hit);
}

bool Tracer::traceLens(double xs, double ys, double lx, double ly, const Region& region, Scratch& s,
                       TraceHit& hit) const {
    return traceRay([&] { return camera_.rayThroughLens(xs, ys, lx, ly); }, xs, ys, region, s, hit);
}

template <class MakeRay>
bool Tracer::traceRay(MakeRay&& makeRay, double xs, double ys, const Region& region, Scratch& s,
                      TraceHit& hit) const {
    RayQuery q;
    q.ray = makeRay();
    const Ray& ray = q.ray;
    q.xs = float(xs);
    q.ys = float(ys);
    bool found = false;
    bool prepared = false;
    // Meshes drawn as plain surfaces are searched once, after the other objects, for a hit
    // nearer than theirs: they are reached through their roots like the others, so rays that
    // no mesh's bounds hold never ask Embree.
    bool meshesReached = false;
    auto consider = [&](std::uint32_t root) {
        if (!meshRoot_.empty() && meshRoot_[root]) {
            meshesReached = true;
            return;
        }
        if (!prepared) {
            q.inverse = reciprocal(ray.direction);  // only for rays that reach an object
            prepared = true;
        }
        TraceHit h;
        if (!evaluator_.firstVisible(root, q, near_, found ? hit.t : far_, s, h)) return;
        if (!found || hitLess(h, hit)) hit = h;
        found = true;
    };

    auto finish = [&] {
        if (!meshesReached) return found;
        TraceHit h;
        if (!meshes_->nearest(ray, near_, found ? hit.t : far_, h)) return found;
        if (found && !(h.t < hit.t)) return found;
        h.root = rootOfPrimitive_[h.surface];
        hit = h;
        return true;
    };

    if (!accelerate_) {
        for (std::uint32_t r = 0; r < rootCount_; ++r) consider(r);
        return finish();
    }
    if (rootBvh_.empty()) return false;

    // Nearest first by the depth at which each box begins; a box that begins beyond the best
    // hit so far cannot hold a nearer one (ties still count, for the order among roots).
    auto entry = [&](const Bounds3& b, double& key) {
        if (xs < b.lo.x || xs > b.hi.x || ys < b.lo.y || ys > b.hi.y) return false;
        key = b.lo.z;
        return key <= (found ? hit.t : far_);
    };
    if (region.listed) {
        for (std::uint32_t r : region.roots) {
            const Bounds3& b = rootScreenBounds_[r];
            if (b.lo.z > (found ? hit.t : far_)) break;  // and so do all that follow
            if (xs >= b.lo.x && xs <= b.hi.x && ys >= b.lo.y && ys <= b.hi.y) consider(r);
        }
        return finish();
    }
    const auto& nodes = rootBvh_.nodes();
    const std::uint32_t start = region.start;
    // Two arrays, not one of pairs: a pair popped whole right after it was pushed as two
    // stores stalls the load.
    std::uint32_t stackNode[2 * Bvh::kMaxDepth + 2];
    double stackKey[2 * Bvh::kMaxDepth + 2];
    int top = 0;
    double key = 0;
    if (entry(nodes[start].bounds, key)) stackNode[top] = start, stackKey[top++] = key;
    while (top > 0) {
        --top;
        const std::uint32_t index = stackNode[top];
        if (found && stackKey[top] > hit.t) continue;
        const Bvh::Node& n = nodes[index];
        if (n.leaf()) {
            for (std::uint32_t i = 0; i < n.count; ++i) {
                const std::uint32_t r = rootBvh_.items()[n.first + i];
                if (entry(rootScreenBounds_[r], key)) consider(r);
            }
            continue;
        }
        double ka = 0, kb = 0;
        const std::uint32_t a = index + 1, b = n.first;
        const bool ha = entry(nodes[a].bounds, ka), hb = entry(nodes[b].bounds, kb);
        if (ha && hb) {
            const bool aFirst = ka <= kb;
            stackNode[top] = aFirst ? b : a, stackKey[top++] = aFirst ? kb : ka;
            stackNode[top] = aFirst ? a : b, stackKey[top++] = aFirst ? ka : kb;
        } else if (ha) {
            stackNode[top] = a, stackKey[top++] = ka;
        } else if (hb) {
            stackNode[top] = b, stackKey[top++] = kb;
        }
    }
    return finish();
}

}  // namespace rgl
