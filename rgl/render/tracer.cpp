#include "render/tracer.h"

#include "render/thread_pool.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

namespace rgl {

namespace {

bool hitLess(const TraceHit& a, const TraceHit& b) {
    if (a.t != b.t) return a.t < b.t;
    if (a.root != b.root) return a.root < b.root;
    return a.surface < b.surface;
}

}  // namespace

// A definition readied for the rays of its instances: its scene (with the sides and orientation
// of the instances that share this entry) as seen from a camera at its own origin, without
// screen rectangles (its rays come from every direction: boxes and hierarchies narrow them),
// and the box of its roots.
struct Tracer::Definition {
    Scene scene;
    Camera camera{CameraOptions{}};
    std::optional<SolidTree> tree;
    std::optional<SolidEvaluator> evaluator;
    Bounds3 bounds;
};

Tracer::Tracer(const SolidTree& tree, const Camera& camera, const MeshScene* meshes,
               unsigned threads)
    : camera_(camera),
      meshes_(meshes),
      evaluator_(tree, meshes),
      accelerate_(tree.accelerated()),
      near_(camera.nearClip()),
      far_(camera.farClip()),
      rootCount_(std::uint32_t(tree.roots().size())),
      scene_(tree.scene()) {
    if (meshes_) {
        const Scene& scene = scene_;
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
    const std::size_t instanceCount = scene_.instances.size();
    std::vector<Bounds3> instanceCameraBounds;
    if (instanceCount > 0) {
        // One readied definition per definition, sides and orientation in use.
        std::unordered_map<std::uint64_t, std::uint32_t> variants;
        placed_.reserve(instanceCount);
        for (std::size_t i = 0; i < instanceCount; ++i) {
            const Instance& inst = scene_.instances[i];
            if (inst.definition >= scene_.definitions.size() ||
                inst.placement >= scene_.placements.size() ||
                inst.attributes >= scene_.attributes.size())
                throw std::invalid_argument("instance " + std::to_string(i) +
                                            " refers to a missing definition, placement or "
                                            "attributes");
            const Matrix4 cameraFrom = cameraFromSpace(
                scene_.placements[inst.placement].worldFromObject, camera.cameraFromWorld());
            const std::optional<Matrix4> instanceFrom = cameraFrom.inverse();
            if (!instanceFrom) continue;
            const int sides = scene_.attributes[inst.attributes].sides;
            const std::uint64_t key = (std::uint64_t(inst.definition) << 8) |
                                      (std::uint64_t(sides & 0x7f) << 1) |
                                      std::uint64_t(inst.flipNormal);
            const auto [at, fresh] = variants.try_emplace(key, std::uint32_t(definitions_.size()));
            if (fresh) {
                auto d = std::make_unique<Definition>();
                d->scene = *scene_.definitions[inst.definition];
                d->scene.instances.clear();
                d->scene.definitions.clear();
                for (Attributes& a : d->scene.attributes) a.sides = sides;
                if (d->scene.attributes.empty()) d->scene.attributes.emplace_back().sides = sides;
                for (Primitive& p : d->scene.primitives)
                    p.flipNormal = p.flipNormal != inst.flipNormal;
                d->tree.emplace(d->scene, d->camera, accelerate_, 1, /*onScreen=*/false);
                d->evaluator.emplace(*d->tree);
                for (std::uint32_t r : d->tree->roots())
                    d->bounds.grow(d->tree->nodes()[r].bounds.wide());
                definitions_.push_back(std::move(d));
            }
            placed_.push_back({at->second, std::uint32_t(i), *instanceFrom, cameraFrom});
            instanceOrder_.push_back(std::uint32_t(i));  // the instance, made a key below
            instanceCameraBounds.push_back(
                transformBounds(cameraFrom, definitions_[at->second]->bounds));
        }
    }
    if (instanceCount > 0) {
        // Each object's place among the roots were every instance copied in, as
        // expandInstances would: the instances in stream order among the scene's roots.
        std::vector<std::uint32_t> instanceKey(instanceCount);
        rootOrder_.resize(rootCount_);
        std::uint32_t key = 0, nextRoot = 0;
        auto rootsOf = [&](std::size_t i) {
            return std::uint32_t(scene_.definitions[scene_.instances[i].definition]->roots.size());
        };
        for (std::size_t i = 0; i < instanceCount; ++i) {
            const std::uint32_t before =
                std::min<std::uint32_t>(scene_.instances[i].rootsBefore, rootCount_);
            for (; nextRoot < before; ++nextRoot) rootOrder_[nextRoot] = key++;
            instanceKey[i] = key;
            key += rootsOf(i);
        }
        for (; nextRoot < rootCount_; ++nextRoot) rootOrder_[nextRoot] = key++;
        for (std::uint32_t& k : instanceOrder_) k = instanceKey[k];
    }
    if (!accelerate_) return;
    // The top-level objects by where they can appear: screen x and y, and camera z (which is
    // the ray parameter of every camera ray). Instances follow the scene's roots.
    const std::uint32_t count = rootCount_ + std::uint32_t(placed_.size());
    rootScreenBounds_.resize(count);
    std::vector<std::uint32_t> ids(count);
    // In runs of roots on the frame's threads: their fresh pages are faulted in on all of them.
    constexpr std::uint32_t kRootsPerTask = 2048;
    parallelFor(threads, (rootCount_ + kRootsPerTask - 1) / kRootsPerTask,
                [&](std::size_t t, unsigned) {
                    const std::uint32_t begin = std::uint32_t(t) * kRootsPerTask;
                    const std::uint32_t end = std::min(rootCount_, begin + kRootsPerTask);
                    for (std::uint32_t r = begin; r < end; ++r) {
                        ids[r] = r;
                        const SolidTree::Node& n = tree.nodes()[tree.roots()[r]];
                        if (n.screen.xMin > n.screen.xMax) continue;
                        rootScreenBounds_[r] = {
                            {n.screen.xMin, n.screen.yMin, std::max<double>(n.bounds.lo.z, near_)},
                            {n.screen.xMax, n.screen.yMax, std::min<double>(n.bounds.hi.z, far_)}};
                    }
                });
    for (std::uint32_t p = 0; p < placed_.size(); ++p) {
        const std::uint32_t r = rootCount_ + p;
        ids[r] = r;
        const Bounds3& b = instanceCameraBounds[p];
        if (b.empty()) continue;
        // Wholly between the clipping planes its projection bounds it; otherwise it may be
        // anywhere on screen.
        FloatRect screen = SolidTree::kEverywhere;
        if (b.lo.z >= near_ && b.hi.z <= far_)
            if (const std::optional<ScreenRect> rect = camera.projectBounds(b))
                screen = FloatRect::outwards(*rect);
        rootScreenBounds_[r] = {{screen.xMin, screen.yMin, std::max<double>(b.lo.z, near_)},
                                {screen.xMax, screen.yMax, std::min<double>(b.hi.z, far_)}};
    }
    rootBvh_.build(rootScreenBounds_, std::move(ids), threads);
}

Tracer::~Tracer() = default;

Tracer::Scratch Tracer::makeScratch() const {
    // Deep enough for the deepest tree, the scene's or a definition's.
    const SolidEvaluator* deepest = &evaluator_;
    unsigned depth = evaluator_.depth();
    for (const auto& d : definitions_)
        if (d->evaluator->depth() > depth) deepest = &*d->evaluator, depth = d->evaluator->depth();
    return deepest->makeScratch();
}

void Tracer::considerInstance(std::uint32_t placed, const Ray& ray, double hi, Scratch& s,
                              bool& found, TraceHit& hit) const {
    const Placed& p = placed_[placed];
    const Definition& d = *definitions_[p.definition];
    // An affine map keeps the ray's parameter: t on the camera ray is t on this one.
    RayQuery q;
    q.ray.origin = p.instanceFromCamera.applyPoint(ray.origin);
    q.ray.direction = p.instanceFromCamera.applyVector(ray.direction);
    q.inverse = reciprocal(q.ray.direction);
    const std::uint32_t roots = std::uint32_t(d.tree->roots().size());
    for (std::uint32_t r = 0; r < roots; ++r) {
        TraceHit h;
        if (!d.evaluator->firstVisible(r, q, near_, found ? hit.t : hi, s, h)) continue;
        h.root = instanceOrder_[placed] + r;
        h.instance = placed;
        if (!found || hitLess(h, hit)) hit = h;
        found = true;
    }
}

Vec3 Tracer::instanceNormal(const TraceHit& hit) const {
    const Placed& p = placed_[hit.instance];
    const Vec3 n = definitions_[p.definition]->evaluator->cameraNormal(hit);
    return Matrix4::applyNormal(p.instanceFromCamera, n);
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
    region.reached = false;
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

void Tracer::reachOf(int x0, int y0, int x1, int y1, Region& region) const {
    static_assert(kMaxListedRoots <= 32);
    region.reached = true;
    region.x0 = x0;
    region.y0 = y0;
    // A sample of pixel column x lies at raster x + ox, ox in [0, 1), and its screen x
    // between those of x and x + 1 (the map is monotonic, rounding included), so a root whose
    // bounds miss that closed range cannot hold it; and so for rows.
    auto mask = [&](double a, double b, auto lo, auto hi) {
        const double low = std::min(a, b), high = std::max(a, b);
        std::uint32_t m = 0;
        for (std::size_t i = 0; i < region.roots.size(); ++i) {
            const Bounds3& r = rootScreenBounds_[region.roots[i]];
            if (lo(r) <= high && hi(r) >= low) m |= std::uint32_t(1) << i;
        }
        return m;
    };
    for (int x = x0; x < x1; ++x)
        region.columns[x - x0] = mask(
            camera_.screenX(x), camera_.screenX(x + 1), [](const Bounds3& r) { return r.lo.x; },
            [](const Bounds3& r) { return r.hi.x; });
    for (int y = y0; y < y1; ++y)
        region.rows[y - y0] = mask(
            camera_.screenY(y), camera_.screenY(y + 1), [](const Bounds3& r) { return r.lo.y; },
            [](const Bounds3& r) { return r.hi.y; });
}

bool Tracer::trace(double xs, double ys, const Region& region, std::uint32_t reach, Scratch& s,
                   TraceHit& hit) const {
    return traceRay([&] { return camera_.rayThroughScreen(xs, ys); }, xs, ys, region, reach, s,
                    hit);
}

bool Tracer::traceLens(double xs, double ys, double lx, double ly, const Region& region, Scratch& s,
                       TraceHit& hit) const {
    return traceRay([&] { return camera_.rayThroughLens(xs, ys, lx, ly); }, xs, ys, region,
                    kAllRoots, s, hit);
}

template <class MakeRay>
bool Tracer::traceRay(MakeRay&& makeRay, double xs, double ys, const Region& region,
                      std::uint32_t reach, Scratch& s, TraceHit& hit) const {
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
        if (root >= rootCount_) {
            considerInstance(root - rootCount_, ray, far_, s, found, hit);
            return;
        }
        if (!meshRoot_.empty() && meshRoot_[root]) {
            meshesReached = true;
            return;
        }
        if (!prepared) {
            q.inverse = reciprocal(ray.direction);  // only for rays that reach an object
            prepared = true;
        }
        if (!found) {
            // firstVisible writes the whole hit, and only when it finds one.
            if (!evaluator_.firstVisible(root, q, near_, far_, s, hit)) return;
            if (!rootOrder_.empty()) hit.root = rootOrder_[root];
            found = true;
            return;
        }
        TraceHit h;
        if (!evaluator_.firstVisible(root, q, near_, hit.t, s, h)) return;
        if (!rootOrder_.empty()) h.root = rootOrder_[root];
        if (hitLess(h, hit)) hit = h;
    };

    auto finish = [&] {
        if (!meshesReached) return found;
        TraceHit h;
        if (!meshes_->nearest(ray, near_, found ? hit.t : far_, h)) return found;
        if (found && !(h.t < hit.t)) return found;
        const std::uint32_t root = rootOfPrimitive_[h.surface];
        h.root = rootOrder_.empty() ? root : rootOrder_[root];
        hit = h;
        return true;
    };

    if (!accelerate_) {
        const std::uint32_t count = rootCount_ + std::uint32_t(placed_.size());
        for (std::uint32_t r = 0; r < count; ++r) consider(r);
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
        // The roots out of reach fail the test below: leaving them out keeps the order of the
        // rest, and one beyond the best hit is followed by none that is not.
        for (std::uint32_t m = reach & ((std::uint64_t(1) << region.roots.size()) - 1); m != 0;
             m &= m - 1) {
            const std::uint32_t r = region.roots[std::countr_zero(m)];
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
