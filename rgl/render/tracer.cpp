#include "render/tracer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace rgl {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Operand counts from which a node reaches its operands through a hierarchy of their bounds.
constexpr std::uint32_t kBvhMinOperands = 8;

bool finite(const Bounds3& b) {
    return std::isfinite(b.lo.x) && std::isfinite(b.lo.y) && std::isfinite(b.lo.z) &&
           std::isfinite(b.hi.x) && std::isfinite(b.hi.y) && std::isfinite(b.hi.z);
}

Bounds3 infiniteBounds() {
    return {{-kInfinity, -kInfinity, -kInfinity}, {kInfinity, kInfinity, kInfinity}};
}

// Grows a box by far more than the rounding of the transforms and of the intersection code, so
// that every crossing the geometry reports lies inside it.
Bounds3 padded(Bounds3 b) {
    const double size = std::max({std::abs(b.lo.x), std::abs(b.lo.y), std::abs(b.lo.z),
                                  std::abs(b.hi.x), std::abs(b.hi.y), std::abs(b.hi.z)});
    const double margin = 1e-7 * size + 1e-200;
    b.lo = b.lo - Vec3{margin, margin, margin};
    b.hi = b.hi + Vec3{margin, margin, margin};
    return b;
}

Bounds3 cameraBounds(const Bounds3& object, const Matrix4& cameraFromObject) {
    if (object.empty()) return {};
    Bounds3 out;
    for (int i = 0; i < 8; ++i) {
        const Vec3 corner{(i & 1) ? object.hi.x : object.lo.x, (i & 2) ? object.hi.y : object.lo.y,
                          (i & 4) ? object.hi.z : object.lo.z};
        out.grow(cameraFromObject.applyPoint(corner));
    }
    // A transform with non-finite entries gives a box that cannot be trusted: never cull by it.
    if (!finite(out)) return infiniteBounds();
    return padded(out);
}

// Drops the spans that lie wholly outside [lo, hi]; what remains is unchanged.
void trim(Spans& spans, double lo, double hi) {
    std::erase_if(spans, [&](const Span& s) { return s.exit.t < lo || s.enter.t > hi; });
}

// Narrows [lo, hi] to the extent of spans that bound the final result.
void narrow(const Spans& spans, double& lo, double& hi) {
    lo = std::max(lo, spans.front().enter.t);
    hi = std::min(hi, spans.back().exit.t);
}

bool hitLess(const TraceHit& a, const TraceHit& b) {
    if (a.t != b.t) return a.t < b.t;
    if (a.root != b.root) return a.root < b.root;
    return a.surface < b.surface;
}

}  // namespace

struct Tracer::RayQuery {
    Ray ray;
    Vec3 inverse;  // 1 / direction, per axis
    double xs = 0, ys = 0;

    // Narrows [lo, hi] to the part of the ray inside the box; false when nothing is left.
    bool clip(const Bounds3& b, double& lo, double& hi) const {
        return clipAxis(ray.origin.x, ray.direction.x, inverse.x, b.lo.x, b.hi.x, lo, hi) &&
               clipAxis(ray.origin.y, ray.direction.y, inverse.y, b.lo.y, b.hi.y, lo, hi) &&
               clipAxis(ray.origin.z, ray.direction.z, inverse.z, b.lo.z, b.hi.z, lo, hi);
    }

  private:
    static bool clipAxis(double o, double d, double inv, double bLo, double bHi, double& lo,
                         double& hi) {
        if (d == 0) return o >= bLo && o <= bHi;
        double t0 = (bLo - o) * inv, t1 = (bHi - o) * inv;
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
        return lo <= hi;
    }
};

Tracer::Tracer(const Scene& scene, const Camera& camera, bool accelerate)
    : scene_(scene), accelerate_(accelerate), near_(camera.nearClip()), far_(camera.farClip()) {
    shapes_.reserve(scene.primitives.size());
    shapeBounds_.reserve(scene.primitives.size());
    for (std::size_t i = 0; i < scene.primitives.size(); ++i) {
        const Primitive& p = scene.primitives[i];
        if (p.attributes >= scene.attributes.size())
            throw std::invalid_argument("primitive " + std::to_string(i) +
                                        " refers to missing attributes " +
                                        std::to_string(p.attributes));
        shapes_.emplace_back(p.shape);
        shapeBounds_.push_back(cameraBounds(shapes_.back().bounds(), p.cameraFromObject));
    }
    roots_.reserve(scene.roots.size());
    for (std::uint32_t root : scene.roots) {
        roots_.push_back(prepareNode(root, 0));
        maxDepth_ = std::max(maxDepth_, nodeDepth(roots_.back()));
    }

    if (!accelerate_) return;
    // The top-level objects by where they can appear: screen x and y, and camera z (which is
    // the ray parameter of every camera ray).
    rootScreenBounds_.resize(roots_.size());
    std::vector<std::uint32_t> ids(roots_.size());
    for (std::uint32_t r = 0; r < roots_.size(); ++r) {
        ids[r] = r;
        const Bounds3& b = nodes_[roots_[r]].bounds;
        if (b.empty()) continue;
        const std::optional<ScreenRect> rect = camera.projectBounds(b);
        if (!rect) continue;
        rootScreenBounds_[r] = {{rect->xMin, rect->yMin, std::max(b.lo.z, near_)},
                                {rect->xMax, rect->yMax, std::min(b.hi.z, far_)}};
    }
    rootBvh_.build(rootScreenBounds_, std::move(ids));
}

void Tracer::gatherOperands(std::uint32_t sceneNode, SolidOp op, unsigned depth,
                            std::vector<std::uint32_t>& operands) {
    if (sceneNode >= scene_.nodes.size())
        throw std::invalid_argument("solid tree refers to missing node " +
                                    std::to_string(sceneNode));
    if (depth > kMaxDepth)
        throw std::invalid_argument("solid tree nests deeper than " + std::to_string(kMaxDepth) +
                                    " levels");
    const SolidNode& n = scene_.nodes[sceneNode];
    // Unions inside a union and intersections inside an intersection are one operation.
    if (n.op == op && (op == SolidOp::Union || op == SolidOp::Intersection) &&
        !n.children.empty()) {
        for (std::uint32_t child : n.children) gatherOperands(child, op, depth + 1, operands);
        return;
    }
    operands.push_back(prepareNode(sceneNode, depth));
}

std::uint32_t Tracer::prepareNode(std::uint32_t sceneNode, unsigned depth) {
    if (sceneNode >= scene_.nodes.size())
        throw std::invalid_argument("solid tree refers to missing node " +
                                    std::to_string(sceneNode));
    if (depth > kMaxDepth)
        throw std::invalid_argument("solid tree nests deeper than " + std::to_string(kMaxDepth) +
                                    " levels");
    const SolidNode& n = scene_.nodes[sceneNode];
    std::vector<std::uint32_t> operands;
    switch (n.op) {
        case SolidOp::Surface:
            // Only a top-level object is a plain surface; nested in a solid it bounds nothing.
            if (depth > 0) return addNode(SolidOp::Primitive, {});
            [[fallthrough]];
        case SolidOp::Primitive:
            for (std::uint32_t p : n.children)
                if (p >= scene_.primitives.size())
                    throw std::invalid_argument("solid tree refers to missing primitive " +
                                                std::to_string(p));
            return addNode(n.op, n.children);
        case SolidOp::Union:
        case SolidOp::Intersection:
            for (std::uint32_t child : n.children) gatherOperands(child, n.op, depth + 1, operands);
            if (operands.size() == 1) return operands[0];
            return addNode(n.op, operands);
        case SolidOp::Difference:
            if (n.children.empty()) return addNode(SolidOp::Union, {});
            // (A - B) - C is A - B - C, and A - (B u C) is A - B - C.
            if (scene_.nodes.size() > n.children[0] &&
                scene_.nodes[n.children[0]].op == SolidOp::Difference &&
                !scene_.nodes[n.children[0]].children.empty()) {
                const std::uint32_t inner = prepareNode(n.children[0], depth + 1);
                const Node& innerNode = nodes_[inner];
                if (innerNode.op == SolidOp::Difference) {
                    operands.assign(children_.begin() + innerNode.first,
                                    children_.begin() + innerNode.first + innerNode.count);
                } else {
                    operands.push_back(inner);
                }
            } else {
                operands.push_back(prepareNode(n.children[0], depth + 1));
            }
            for (std::size_t i = 1; i < n.children.size(); ++i)
                gatherOperands(n.children[i], SolidOp::Union, depth + 1, operands);
            if (operands.size() == 1) return operands[0];
            return addNode(SolidOp::Difference, operands);
    }
    return addNode(SolidOp::Union, {});
}

std::uint32_t Tracer::addNode(SolidOp op, const std::vector<std::uint32_t>& children) {
    Node node;
    node.op = op;
    node.first = std::uint32_t(children_.size());
    node.count = std::uint32_t(children.size());
    children_.insert(children_.end(), children.begin(), children.end());

    const bool ofPrimitives = op == SolidOp::Surface || op == SolidOp::Primitive;
    auto childBounds = [&](std::uint32_t c) -> const Bounds3& {
        return ofPrimitives ? shapeBounds_[c] : nodes_[c].bounds;
    };
    switch (op) {
        case SolidOp::Surface:
        case SolidOp::Primitive:
        case SolidOp::Union:
            for (std::uint32_t c : children) node.bounds.grow(childBounds(c));
            break;
        case SolidOp::Intersection:
            if (!children.empty()) node.bounds = childBounds(children[0]);
            for (std::uint32_t c : children) node.bounds = overlap(node.bounds, childBounds(c));
            if (node.bounds.empty()) node.bounds = {};
            break;
        case SolidOp::Difference:
            node.bounds = childBounds(children[0]);
            break;
    }

    // A node with many operands reaches them through a hierarchy of their bounds; for a
    // difference it covers the subtracted operands.
    const std::uint32_t skip = op == SolidOp::Difference ? 1 : 0;
    if (accelerate_ && op != SolidOp::Intersection && node.count >= kBvhMinOperands + skip) {
        std::vector<Bounds3> boxes(node.count);
        std::vector<std::uint32_t> ids;
        for (std::uint32_t i = skip; i < node.count; ++i) {
            boxes[i] = childBounds(children[i]);
            ids.push_back(i);
        }
        node.bvh = std::int32_t(bvhs_.size());
        bvhs_.emplace_back().build(boxes, std::move(ids));
    }
    nodes_.push_back(node);
    return std::uint32_t(nodes_.size() - 1);
}

unsigned Tracer::nodeDepth(std::uint32_t node) const {
    const Node& n = nodes_[node];
    if (n.op == SolidOp::Surface || n.op == SolidOp::Primitive) return 1;
    unsigned depth = 0;
    for (std::uint32_t i = 0; i < n.count; ++i)
        depth = std::max(depth, nodeDepth(children_[n.first + i]));
    return depth + 1;
}

Tracer::Scratch Tracer::makeScratch() const {
    Scratch s;
    s.levels_.resize(maxDepth_ + 2);
    s.crossings_.reserve(64);
    s.tagged_.reserve(64);
    return s;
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

void Tracer::operandsInRange(const Node& node, std::uint32_t skip, const RayQuery& q, double lo,
                             double hi, std::vector<std::uint32_t>& out) const {
    out.clear();
    if (node.bvh < 0) {
        for (std::uint32_t i = skip; i < node.count; ++i) out.push_back(i);
        return;
    }
    const Bvh& bvh = bvhs_[node.bvh];
    if (bvh.empty()) return;
    std::uint32_t stack[2 * Bvh::kMaxDepth];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Bvh::Node& n = bvh.nodes()[stack[--top]];
        double l = lo, h = hi;
        if (!q.clip(n.bounds, l, h)) continue;
        if (n.leaf()) {
            for (std::uint32_t i = 0; i < n.count; ++i) out.push_back(bvh.items()[n.first + i]);
        } else {
            stack[top++] = n.first;
            stack[top++] = std::uint32_t(&n - bvh.nodes().data()) + 1;
        }
    }
    // Operands are combined in their own order, as without the hierarchy.
    std::sort(out.begin(), out.end());
}

void Tracer::collectCrossings(const Node& node, const RayQuery& q, unsigned depth,
                              Scratch& s) const {
    s.tagged_.clear();
    std::vector<std::uint32_t>& items = s.levels_[depth].items;
    // A primitive solid needs every crossing of the whole line: inside-ness counts them all.
    operandsInRange(node, 0, q, -kInfinity, kInfinity, items);
    for (std::uint32_t i : items) {
        const std::uint32_t p = children_[node.first + i];
        double lo = -kInfinity, hi = kInfinity;
        if (accelerate_ && !q.clip(shapeBounds_[p], lo, hi)) continue;
        const Primitive& prim = scene_.primitives[p];
        const Ray objectRay{prim.objectFromCamera.applyPoint(q.ray.origin),
                            prim.objectFromCamera.applyVector(q.ray.direction)};
        s.crossings_.clear();
        shapes_[p].intersectLine(objectRay, s.crossings_);
        for (const Crossing& c : s.crossings_) s.tagged_.push_back({c, p});
    }
}

bool Tracer::evaluate(std::uint32_t node, const RayQuery& q, double lo, double hi, unsigned depth,
                      Scratch& s) const {
    Spans& result = s.levels_[depth].result;
    result.clear();
    const Node& n = nodes_[node];
    if (accelerate_ && !q.clip(n.bounds, lo, hi)) return false;
    Spans& temp = s.levels_[depth].temp;
    Spans& operand = s.levels_[depth + 1].result;
    std::vector<std::uint32_t>& items = s.levels_[depth].items;

    switch (n.op) {
        case SolidOp::Surface:
            return false;
        case SolidOp::Primitive:
            collectCrossings(n, q, depth, s);
            if (s.tagged_.empty()) return false;
            spansFromCrossings(s.tagged_, result);
            break;
        case SolidOp::Union:
            if (accelerate_) {
                operandsInRange(n, 0, q, lo, hi, items);
            } else {
                items.resize(n.count);
                for (std::uint32_t i = 0; i < n.count; ++i) items[i] = i;
            }
            // items of this level stay untouched while the operands below are evaluated.
            for (std::uint32_t i : items) {
                if (!evaluate(children_[n.first + i], q, lo, hi, depth + 1, s)) continue;
                if (result.empty()) {
                    std::swap(result, operand);
                } else {
                    uniteSpans(result, operand, temp);
                    std::swap(result, temp);
                }
            }
            break;
        case SolidOp::Intersection:
            for (std::uint32_t i = 0; i < n.count; ++i) {
                const bool any = evaluate(children_[n.first + i], q, lo, hi, depth + 1, s);
                if (i == 0) {
                    std::swap(result, operand);
                } else {
                    intersectSpans(result, operand, temp);
                    std::swap(result, temp);
                }
                if (accelerate_) {
                    if (!any) return false;
                    trim(result, lo, hi);
                    if (result.empty()) return false;
                    narrow(result, lo, hi);
                }
            }
            break;
        case SolidOp::Difference: {
            evaluate(children_[n.first], q, lo, hi, depth + 1, s);
            std::swap(result, operand);
            if (accelerate_) {
                trim(result, lo, hi);
                if (result.empty()) return false;
                narrow(result, lo, hi);
                operandsInRange(n, 1, q, lo, hi, items);
            } else {
                items.resize(n.count - 1);
                for (std::uint32_t i = 1; i < n.count; ++i) items[i - 1] = i;
            }
            for (std::uint32_t i : items) {
                if (!evaluate(children_[n.first + i], q, lo, hi, depth + 1, s)) continue;
                subtractSpans(result, operand, temp);
                std::swap(result, temp);
                if (accelerate_) {
                    trim(result, lo, hi);
                    if (result.empty()) return false;
                    narrow(result, lo, hi);
                }
            }
            break;
        }
    }
    if (accelerate_) trim(result, lo, hi);
    return !result.empty();
}

bool Tracer::backFacing(std::uint32_t surface, Vec3 objectNormal, bool flipped,
                        const Ray& ray) const {
    const Primitive& prim = scene_.primitives[surface];
    if (scene_.attributes[prim.attributes].sides != 1) return false;
    TraceHit h;
    h.surface = surface;
    h.objectNormal = objectNormal;
    h.flipped = flipped;
    return dot(cameraNormal(h), ray.direction) > 0;
}

bool Tracer::firstVisible(std::uint32_t root, const RayQuery& q, double lo, double hi, Scratch& s,
                          TraceHit& hit) const {
    const Node& n = nodes_[roots_[root]];
    bool found = false;
    auto consider = [&](double t, std::uint32_t surface, Vec3 normal, bool flipped) {
        if (!(t >= lo && t <= hi)) return;
        if (found && (t > hit.t || (t == hit.t && surface >= hit.surface))) return;
        if (backFacing(surface, normal, flipped, q.ray)) return;
        hit = {t, root, surface, normal, flipped};
        found = true;
    };

    if (n.op == SolidOp::Surface) {
        double l = lo, h = hi;
        if (accelerate_ && !q.clip(n.bounds, l, h)) return false;
        for (std::uint32_t i = 0; i < n.count; ++i) {
            const std::uint32_t p = children_[n.first + i];
            double pl = lo, ph = hi;
            if (accelerate_ && !q.clip(shapeBounds_[p], pl, ph)) continue;
            const Primitive& prim = scene_.primitives[p];
            const Ray objectRay{prim.objectFromCamera.applyPoint(q.ray.origin),
                                prim.objectFromCamera.applyVector(q.ray.direction)};
            s.crossings_.clear();
            shapes_[p].intersectLine(objectRay, s.crossings_);
            for (const Crossing& c : s.crossings_) consider(c.t, p, c.normal, false);
        }
        return found;
    }

    if (!evaluate(roots_[root], q, lo, hi, 0, s)) return false;
    for (const Span& span : s.levels_[0].result) {
        for (const SpanEnd* end : {&span.enter, &span.exit}) {
            if (found && end->t > hit.t) return true;  // ends come in order of t
            if (end->t > hi) return found;
            consider(end->t, end->surface, end->normal, end->flipped);
        }
    }
    return found;
}

bool Tracer::trace(const Ray& ray, double xs, double ys, std::uint32_t start, Scratch& s,
                   TraceHit& hit) const {
    RayQuery q;
    q.ray = ray;
    q.inverse = {1 / ray.direction.x, 1 / ray.direction.y, 1 / ray.direction.z};
    q.xs = xs;
    q.ys = ys;
    bool found = false;
    auto consider = [&](std::uint32_t root) {
        TraceHit h;
        if (!firstVisible(root, q, near_, found ? hit.t : far_, s, h)) return;
        if (!found || hitLess(h, hit)) hit = h;
        found = true;
    };

    if (!accelerate_) {
        for (std::uint32_t r = 0; r < roots_.size(); ++r) consider(r);
        return found;
    }
    if (rootBvh_.empty()) return false;

    // Nearest first by the depth at which each box begins; a box that begins beyond the best
    // hit so far cannot hold a nearer one (ties still count, for the order among roots).
    const auto& nodes = rootBvh_.nodes();
    auto entry = [&](const Bounds3& b, double& key) {
        if (xs < b.lo.x || xs > b.hi.x || ys < b.lo.y || ys > b.hi.y) return false;
        key = b.lo.z;
        return key <= (found ? hit.t : far_);
    };
    struct Pending {
        std::uint32_t node;
        double key;
    };
    Pending stack[2 * Bvh::kMaxDepth + 2];
    int top = 0;
    double key = 0;
    if (entry(nodes[start].bounds, key)) stack[top++] = {start, key};
    while (top > 0) {
        const Pending p = stack[--top];
        if (found && p.key > hit.t) continue;
        const Bvh::Node& n = nodes[p.node];
        if (n.leaf()) {
            for (std::uint32_t i = 0; i < n.count; ++i) {
                const std::uint32_t r = rootBvh_.items()[n.first + i];
                if (entry(rootScreenBounds_[r], key)) consider(r);
            }
            continue;
        }
        double ka = 0, kb = 0;
        const std::uint32_t a = p.node + 1, b = n.first;
        const bool ha = entry(nodes[a].bounds, ka), hb = entry(nodes[b].bounds, kb);
        if (ha && hb) {
            if (ka <= kb) {
                stack[top++] = {b, kb};
                stack[top++] = {a, ka};
            } else {
                stack[top++] = {a, ka};
                stack[top++] = {b, kb};
            }
        } else if (ha) {
            stack[top++] = {a, ka};
        } else if (hb) {
            stack[top++] = {b, kb};
        }
    }
    return found;
}

Vec3 Tracer::cameraNormal(const TraceHit& hit) const {
    const Primitive& prim = scene_.primitives[hit.surface];
    Vec3 n = Matrix4::applyNormal(prim.objectFromCamera, hit.objectNormal);
    if (prim.flipNormal) n = -n;
    if (hit.flipped) n = -n;
    return n;
}

}  // namespace rgl
