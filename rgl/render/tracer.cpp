#include "render/tracer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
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

// Drops the spans that lie wholly outside [lo, hi]; what remains is unchanged. Spans are sorted
// and disjoint, so those are a run at each end.
void trim(Spans& spans, double lo, double hi) {
    if (spans.empty() || (spans.front().exit.t >= lo && spans.back().enter.t <= hi)) return;
    std::size_t begin = 0, end = spans.size();
    while (begin < end && spans[begin].exit.t < lo) ++begin;
    while (end > begin && spans[end - 1].enter.t > hi) --end;
    if (end < spans.size()) spans.resize(end);
    if (begin > 0) spans.erase(spans.begin(), spans.begin() + std::ptrdiff_t(begin));
}

// Narrows [lo, hi] to the extent of spans that bound the final result.
void narrow(const Spans& spans, double& lo, double& hi) {
    lo = std::max(lo, spans.front().enter.t);
    hi = std::min(hi, spans.back().exit.t);
}

// How much the linear part of m can stretch a length, from above: exact for a rotation with a
// uniform scale, the Frobenius norm otherwise; infinite for a projective or broken matrix.
double stretchBound(const Matrix4& m) {
    if (m.m[0][3] != 0 || m.m[1][3] != 0 || m.m[2][3] != 0 || m.m[3][3] != 1) return kInfinity;
    double gram[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            gram[i][j] = m.m[i][0] * m.m[j][0] + m.m[i][1] * m.m[j][1] + m.m[i][2] * m.m[j][2];
    const double trace = gram[0][0] + gram[1][1] + gram[2][2];
    if (!std::isfinite(trace)) return kInfinity;
    const double tolerance = 1e-9 * trace;
    const double mean = trace / 3;
    bool similarity = true;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            similarity = similarity && std::abs(gram[i][j] - (i == j ? mean : 0)) <= tolerance;
    return similarity ? std::sqrt(mean) * (1 + 1e-8) : std::sqrt(trace);
}

// The smallest ball that holds two balls.
void mergeBalls(Vec3& c, double& r, Vec3 c2, double r2) {
    if (r2 < 0) return;
    if (r < 0) {
        c = c2, r = r2;
        return;
    }
    if (!std::isfinite(r) || !std::isfinite(r2)) {
        r = kInfinity;
        return;
    }
    const double d = length(c2 - c);
    if (d + r2 <= r) return;
    if (d + r <= r2) {
        c = c2, r = r2;
        return;
    }
    const double merged = (d + r + r2) / 2;
    c = c + (c2 - c) * ((merged - r) / d);
    r = merged;
}

// The ray from origin + t direction, in the space that m maps to; m is affine in every matrix
// a scene builder makes, and then the ray parameter is unchanged.
Ray transformRay(const Matrix4& m, const Ray& r) {
    if (m.m[0][3] != 0 || m.m[1][3] != 0 || m.m[2][3] != 0 || m.m[3][3] != 1)
        return {m.applyPoint(r.origin), m.applyVector(r.direction)};
    const Vec3 o = r.origin, d = r.direction;
    const auto& a = m.m;
    if (o.x == 0 && o.y == 0 && o.z == 0)  // every perspective ray
        return {{a[3][0], a[3][1], a[3][2]},
                {d.x * a[0][0] + d.y * a[1][0] + d.z * a[2][0],
                 d.x * a[0][1] + d.y * a[1][1] + d.z * a[2][1],
                 d.x * a[0][2] + d.y * a[1][2] + d.z * a[2][2]}};
    return {{o.x * a[0][0] + o.y * a[1][0] + o.z * a[2][0] + a[3][0],
             o.x * a[0][1] + o.y * a[1][1] + o.z * a[2][1] + a[3][1],
             o.x * a[0][2] + o.y * a[1][2] + o.z * a[2][2] + a[3][2]},
            {d.x * a[0][0] + d.y * a[1][0] + d.z * a[2][0],
             d.x * a[0][1] + d.y * a[1][1] + d.z * a[2][1],
             d.x * a[0][2] + d.y * a[1][2] + d.z * a[2][2]}};
}

// 1 / d per component with one division where the product of the components is a normal
// number (divisions cost more than the multiplications that replace them). Components of 1, as
// in every camera ray, need none.
Vec3 reciprocal(Vec3 d) {
    if (d.z == 1) {
        const double p = d.x * d.y;
        if (std::isnormal(p)) {
            const double r = 1 / p;
            return {d.y * r, d.x * r, 1};
        }
        return {1 / d.x, 1 / d.y, 1};
    }
    const double p = d.x * d.y * d.z;
    if (std::isnormal(p)) {
        const double r = 1 / p;
        return {d.y * d.z * r, d.x * d.z * r, d.x * d.y * r};
    }
    return {1 / d.x, 1 / d.y, 1 / d.z};
}

template <class Box>
bool contains(const Box& b, Vec3 p) {
    return p.x >= b.lo.x && p.x <= b.hi.x && p.y >= b.lo.y && p.y <= b.hi.y && p.z >= b.lo.z &&
           p.z <= b.hi.z;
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
    // The screen position, rounded to floats for the tests against the float rectangles: a
    // rectangle rounded outwards still holds every position its double rectangle held.
    float xs = 0, ys = 0;

    // Narrows [lo, hi] to the part of the ray inside the box; false when nothing is left.
    template <class Box>
    bool clip(const Box& b, double& lo, double& hi) const {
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

namespace {

float down(double v) {
    const float f = float(v);
    return double(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float up(double v) {
    const float f = float(v);
    return double(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

}  // namespace

Tracer::FloatBox::FloatBox(const Bounds3& b)
    : lo{down(b.lo.x), down(b.lo.y), down(b.lo.z)}, hi{up(b.hi.x), up(b.hi.y), up(b.hi.z)} {}

Tracer::FloatRect Tracer::outwards(const ScreenRect& r) {
    return {down(r.xMin), up(r.xMax), down(r.yMin), up(r.yMax)};
}

Tracer::Tracer(const Scene& scene, const Camera& camera, bool accelerate)
    : scene_(scene),
      camera_(camera),
      accelerate_(accelerate),
      near_(camera.nearClip()),
      far_(camera.farClip()) {
    shapeOf_.reserve(scene.primitives.size());
    shapeBounds_.reserve(scene.primitives.size());
    std::unordered_map<ShapeKey, std::uint32_t, ShapeKeyHash> known;
    for (std::size_t i = 0; i < scene.primitives.size(); ++i) {
        const Primitive& p = scene.primitives[i];
        if (p.attributes >= scene.attributes.size())
            throw std::invalid_argument("primitive " + std::to_string(i) +
                                        " refers to missing attributes " +
                                        std::to_string(p.attributes));
        if (p.placement >= scene.placements.size())
            throw std::invalid_argument("primitive " + std::to_string(i) +
                                        " refers to missing placement " +
                                        std::to_string(p.placement));
        const std::optional<ShapeKey> key = shapeKey(p.shape);
        const auto [at, fresh] = key ? known.try_emplace(*key, std::uint32_t(shapes_.size()))
                                     : std::pair{known.end(), true};
        if (fresh) shapes_.emplace_back(p.shape);
        shapeOf_.push_back(key ? at->second : std::uint32_t(shapes_.size() - 1));
        shapeBounds_.push_back(FloatBox(cameraBounds(
            shapes_[shapeOf_.back()].bounds(), scene.placements[p.placement].cameraFromObject)));
    }
    if (accelerate_) {
        shapeScreen_.reserve(shapeBounds_.size());
        for (const FloatBox& box : shapeBounds_) {
            const Bounds3 b = box.wide();
            FloatRect r = kEverywhere;
            if (!b.empty() && b.lo.z >= near_ && b.hi.z <= far_) {
                if (const std::optional<ScreenRect> rect = camera.projectBounds(b))
                    r = outwards(*rect);
            }
            shapeScreen_.push_back(r);
        }
    }
    // Flattening only merges nodes, so the scene's counts bound ours.
    nodes_.reserve(scene.nodes.size());
    balls_.reserve(scene.nodes.size());
    children_.reserve(scene.children.size());
    roots_.reserve(scene.roots.size());
    for (std::uint32_t root : scene.roots) {
        roots_.push_back(prepareNode(root, 0));
        maxDepth_ = std::max(maxDepth_, nodeDepth(roots_.back()));
    }

    balls_.clear();
    balls_.shrink_to_fit();
    if (!accelerate_) return;
    // The top-level objects by where they can appear: screen x and y, and camera z (which is
    // the ray parameter of every camera ray).
    rootScreenBounds_.resize(roots_.size());
    std::vector<std::uint32_t> ids(roots_.size());
    for (std::uint32_t r = 0; r < roots_.size(); ++r) {
        ids[r] = r;
        const Node& n = nodes_[roots_[r]];
        if (n.screen.xMin > n.screen.xMax) continue;
        rootScreenBounds_[r] = {
            {n.screen.xMin, n.screen.yMin, std::max<double>(n.bounds.lo.z, near_)},
            {n.screen.xMax, n.screen.yMax, std::min<double>(n.bounds.hi.z, far_)}};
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
    const std::span<const std::uint32_t> children = childrenOf(n);
    // Unions inside a union and intersections inside an intersection are one operation.
    if (n.op == op && (op == SolidOp::Union || op == SolidOp::Intersection) && !children.empty()) {
        for (std::uint32_t child : children) gatherOperands(child, op, depth + 1, operands);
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
    const std::span<const std::uint32_t> children = childrenOf(n);
    std::vector<std::uint32_t> operands;
    switch (n.op) {
        case SolidOp::Surface:
            // Only a top-level object is a plain surface; nested in a solid it bounds nothing.
            if (depth > 0) return addNode(SolidOp::Primitive, {});
            [[fallthrough]];
        case SolidOp::Primitive:
            for (std::uint32_t p : children)
                if (p >= scene_.primitives.size())
                    throw std::invalid_argument("solid tree refers to missing primitive " +
                                                std::to_string(p));
            return addNode(n.op, children);
        case SolidOp::Union:
        case SolidOp::Intersection:
            for (std::uint32_t child : children) gatherOperands(child, n.op, depth + 1, operands);
            if (operands.size() == 1) return operands[0];
            return addNode(n.op, operands);
        case SolidOp::Difference:
            if (children.empty()) return addNode(SolidOp::Union, {});
            // (A - B) - C is A - B - C, and A - (B u C) is A - B - C.
            if (scene_.nodes.size() > children[0] &&
                scene_.nodes[children[0]].op == SolidOp::Difference &&
                scene_.nodes[children[0]].count > 0) {
                const std::uint32_t inner = prepareNode(children[0], depth + 1);
                const Node& innerNode = nodes_[inner];
                if (innerNode.op == SolidOp::Difference) {
                    operands.assign(children_.begin() + innerNode.first,
                                    children_.begin() + innerNode.first + innerNode.count);
                } else {
                    operands.push_back(inner);
                }
            } else {
                operands.push_back(prepareNode(children[0], depth + 1));
            }
            for (std::size_t i = 1; i < children.size(); ++i)
                gatherOperands(children[i], SolidOp::Union, depth + 1, operands);
            if (operands.size() == 1) return operands[0];
            return addNode(SolidOp::Difference, operands);
    }
    return addNode(SolidOp::Union, {});
}

std::span<const std::uint32_t> Tracer::childrenOf(const SolidNode& n) const {
    if (n.first > scene_.children.size() || n.count > scene_.children.size() - n.first)
        throw std::invalid_argument("solid node refers to children " + std::to_string(n.first) +
                                    "+" + std::to_string(n.count) + " of " +
                                    std::to_string(scene_.children.size()));
    return scene_.childrenOf(n);
}

std::uint32_t Tracer::addNode(SolidOp op, std::span<const std::uint32_t> children) {
    Node node;
    node.op = op;
    node.first = std::uint32_t(children_.size());
    node.count = std::uint32_t(children.size());
    children_.insert(children_.end(), children.begin(), children.end());

    const bool ofPrimitives = op == SolidOp::Surface || op == SolidOp::Primitive;
    auto childBounds = [&](std::uint32_t c) {
        return ofPrimitives ? shapeBounds_[c].wide() : nodes_[c].bounds.wide();
    };
    Bounds3 bounds;
    switch (op) {
        case SolidOp::Surface:
        case SolidOp::Primitive:
        case SolidOp::Union:
            for (std::uint32_t c : children) bounds.grow(childBounds(c));
            break;
        case SolidOp::Intersection:
            if (!children.empty()) bounds = childBounds(children[0]);
            for (std::uint32_t c : children) bounds = overlap(bounds, childBounds(c));
            if (bounds.empty()) bounds = {};
            break;
        case SolidOp::Difference:
            bounds = childBounds(children[0]);
            break;
    }
    node.bounds = FloatBox(bounds);

    // A ball around the node, which rejects a ray more cheaply than the box: from the operands'
    // balls by the same rules as the box, or around the box where that is smaller.
    auto childBall = [&](std::uint32_t c, Vec3& centre, double& radius) {
        if (ofPrimitives) {
            primitiveBall(c, centre, radius);
        } else {
            centre = balls_[c].centre;
            radius = balls_[c].radius;
        }
    };
    Ball ball;
    if (!bounds.empty()) {
        Vec3 centre;
        double radius = -1;
        for (std::uint32_t i = 0; i < children.size(); ++i) {
            Vec3 c;
            double r;
            childBall(children[i], c, r);
            if (op == SolidOp::Intersection) {
                if (r >= 0 && (radius < 0 || r < radius)) centre = c, radius = r;
            } else if (op == SolidOp::Difference) {
                centre = c, radius = r;
                break;
            } else {
                mergeBalls(centre, radius, c, r);
            }
        }
        const Vec3 boxCentre = (bounds.lo + bounds.hi) / 2;
        const double boxRadius = length(bounds.hi - bounds.lo) / 2;
        if (radius < 0 || (std::isfinite(boxRadius) && boxRadius < radius))
            centre = boxCentre, radius = boxRadius;
        if (std::isfinite(radius)) {
            const double size =
                std::max({std::abs(centre.x), std::abs(centre.y), std::abs(centre.z), radius});
            ball.centre = centre;
            ball.radius = radius + 1e-7 * size + 1e-200;
        } else {
            ball.radius = kInfinity;
        }
    }

    node.screen = screenBounds(bounds, ball);
    if (ofPrimitives && !children.empty()) {
        const Matrix4& m = placementOf(children[0]).objectFromCamera;
        bool shared = true;
        Bounds3 box;
        for (std::uint32_t c : children) {
            shared = shared && placementOf(c).objectFromCamera == m;
            box.grow(prepared(c).bounds());
        }
        if (shared && !box.empty() && finite(box)) {
            node.frame = children[0];
            node.objectBounds = FloatBox(padded(box));
        }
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
    balls_.push_back(ball);
    return std::uint32_t(nodes_.size() - 1);
}

void Tracer::primitiveBall(std::uint32_t primitive, Vec3& centre, double& radius) const {
    const Bounds3& box = prepared(primitive).bounds();
    radius = -1;
    if (box.empty()) return;
    const Primitive& p = scene_.primitives[primitive];
    Vec3 c = (box.lo + box.hi) / 2;
    double r = length(box.hi - box.lo) / 2;
    if (const Sphere* sphere = std::get_if<Sphere>(&p.shape)) {
        c = {0, 0, 0};
        r = std::min(r, std::abs(sphere->radius));
    }
    const Matrix4& cameraFromObject = scene_.placements[p.placement].cameraFromObject;
    centre = cameraFromObject.applyPoint(c);
    radius = r * stretchBound(cameraFromObject);
    if (!std::isfinite(radius) || !std::isfinite(centre.x) || !std::isfinite(centre.y) ||
        !std::isfinite(centre.z))
        radius = kInfinity;
}

Tracer::FloatRect Tracer::screenBounds(const Bounds3& bounds, const Ball& b) const {
    if (bounds.empty() || b.radius < 0) return kNowhere;
    std::optional<ScreenRect> rect = camera_.projectBounds(bounds);
    if (!rect) return kNowhere;
    if (std::isfinite(b.radius)) {
        // The box's corners stick out of the ball's outline: keep what both allow.
        const ScreenRect ball = camera_.projectBall(b.centre, b.radius);
        rect->xMin = std::max(rect->xMin, ball.xMin), rect->xMax = std::min(rect->xMax, ball.xMax);
        rect->yMin = std::max(rect->yMin, ball.yMin), rect->yMax = std::min(rect->yMax, ball.yMax);
        if (rect->xMin > rect->xMax || rect->yMin > rect->yMax) return kNowhere;
    }
    return outwards(*rect);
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

void Tracer::collectCrossings(const Node& node, const RayQuery& q, const RayQuery* objectQuery,
                              unsigned depth, Scratch& s) const {
    s.tagged_.clear();
    // With one primitive the node's own box, already passed, is the primitive's.
    const bool cull = accelerate_ && node.count > 1;
    auto add = [&](std::uint32_t p) {
        double lo = -kInfinity, hi = kInfinity;
        if (cull) {
            if (!shapeScreen_[p].contains(q.xs, q.ys)) return;
            if (objectQuery ? !objectQuery->clip(prepared(p).bounds(), lo, hi)
                            : !q.clip(shapeBounds_[p], lo, hi))
                return;
        }
        s.crossings_.clear();
        prepared(p).intersectLine(
            objectQuery ? objectQuery->ray : transformRay(placementOf(p).objectFromCamera, q.ray),
            s.crossings_);
        for (const Crossing& c : s.crossings_) s.tagged_.push_back({c, p});
    };
    // A primitive solid needs every crossing of the whole line: inside-ness counts them all.
    if (accelerate_ && node.bvh >= 0) {
        std::vector<std::uint32_t>& items = s.levels_[depth].items;
        operandsInRange(node, 0, q, -kInfinity, kInfinity, items);
        for (std::uint32_t i : items) add(children_[node.first + i]);
    } else {
        for (std::uint32_t i = 0; i < node.count; ++i) add(children_[node.first + i]);
    }
}

namespace {

// Two crossings far apart bound one span, the commonest case by far; anything closer to a
// coincidence than this is left to the general rules.
bool apart(double t0, double t1) {
    return t1 - t0 > 1e-6 * std::max(std::abs(t0), std::abs(t1)) + 1e-9;
}

bool simplePair(const std::vector<TaggedCrossing>& c) {
    return c.size() == 2 && apart(c[0].crossing.t, c[1].crossing.t);
}

SpanEnd endOf(const TaggedCrossing& c) {
    return {c.crossing.t, c.surface, c.crossing.normal, false};
}

}  // namespace

bool Tracer::clipObject(const Node& node, const RayQuery& q, RayQuery& objectQuery, double& lo,
                        double& hi) const {
    objectQuery.ray = transformRay(placementOf(node.frame).objectFromCamera, q.ray);
    objectQuery.inverse = reciprocal(objectQuery.ray.direction);
    return !accelerate_ || objectQuery.clip(node.objectBounds, lo, hi);
}

bool Tracer::subtractOperands(const Node& n, const RayQuery& q, double lo, double hi,
                              unsigned depth, Scratch& s) const {
    Spans& result = s.levels_[depth].result;
    Spans& temp = s.levels_[depth].temp;
    Spans& operand = s.levels_[depth + 1].result;
    if (accelerate_) narrow(result, lo, hi);
    // False once nothing is left.
    auto subtract = [&](std::uint32_t i) {
        const std::uint32_t c = children_[n.first + i];
        if (accelerate_ && !nodes_[c].screen.contains(q.xs, q.ys)) return true;
        if (!evaluate(c, q, lo, hi, depth + 1, s)) return true;
        subtractSpans(result, operand, temp);
        std::swap(result, temp);
        if (!accelerate_) return true;
        trim(result, lo, hi);
        if (result.empty()) return false;
        narrow(result, lo, hi);
        return true;
    };
    if (accelerate_ && n.bvh >= 0) {
        std::vector<std::uint32_t>& items = s.levels_[depth].items;
        operandsInRange(n, 1, q, lo, hi, items);
        for (std::uint32_t i : items)
            if (!subtract(i)) return false;
    } else {
        for (std::uint32_t i = 1; i < n.count; ++i)
            if (!subtract(i)) return false;
    }
    return true;
}

bool Tracer::evaluate(std::uint32_t node, const RayQuery& q, double lo, double hi, unsigned depth,
                      Scratch& s) const {
    Spans& result = s.levels_[depth].result;
    result.clear();
    const Node& n = nodes_[node];
    if (accelerate_ && (!n.screen.contains(q.xs, q.ys) || !q.clip(n.bounds, lo, hi))) return false;
    Spans& temp = s.levels_[depth].temp;
    Spans& operand = s.levels_[depth + 1].result;
    std::vector<std::uint32_t>& items = s.levels_[depth].items;

    switch (n.op) {
        case SolidOp::Surface:
            return false;
        case SolidOp::Primitive: {
            RayQuery objectQuery;
            const bool framed = n.frame != kNoFrame;
            if (framed && n.count == 1) {
                // Its camera-space box, already passed, is as good as any for one surface.
                objectQuery.ray = transformRay(placementOf(n.frame).objectFromCamera, q.ray);
            } else if (framed && !clipObject(n, q, objectQuery, lo, hi)) {
                return false;
            }
            if (n.count == 1) {
                // One surface: its crossings arrive in order, with no need to tag them.
                const std::uint32_t p = children_[n.first];
                std::vector<Crossing>& c = s.crossings_;
                c.clear();
                prepared(p).intersectLine(
                    framed ? objectQuery.ray : transformRay(placementOf(p).objectFromCamera, q.ray),
                    c);
                if (c.empty()) return false;
                if (c.size() == 2 && apart(c[0].t, c[1].t)) {
                    result.push_back(
                        {{c[0].t, p, c[0].normal, false}, {c[1].t, p, c[1].normal, false}});
                    break;
                }
                s.tagged_.clear();
                for (const Crossing& x : c) s.tagged_.push_back({x, p});
                spansFromCrossings(s.tagged_, result);
                break;
            }
            collectCrossings(n, q, framed ? &objectQuery : nullptr, depth, s);
            if (s.tagged_.empty()) return false;
            if (simplePair(s.tagged_))
                result.push_back({endOf(s.tagged_[0]), endOf(s.tagged_[1])});
            else
                spansFromCrossings(s.tagged_, result);
            break;
        }
        case SolidOp::Union: {
            auto unite = [&](std::uint32_t i) {
                const std::uint32_t c = children_[n.first + i];
                if (accelerate_ && !nodes_[c].screen.contains(q.xs, q.ys)) return;
                if (!evaluate(c, q, lo, hi, depth + 1, s)) return;
                if (result.empty()) {
                    std::swap(result, operand);
                } else {
                    uniteSpans(result, operand, temp);
                    std::swap(result, temp);
                }
            };
            if (accelerate_ && n.bvh >= 0) {
                // items of this level stay untouched while the operands below are evaluated.
                operandsInRange(n, 0, q, lo, hi, items);
                for (std::uint32_t i : items) unite(i);
            } else {
                for (std::uint32_t i = 0; i < n.count; ++i) unite(i);
            }
            break;
        }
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
        case SolidOp::Difference:
            if (!evaluate(children_[n.first], q, lo, hi, depth + 1, s) && accelerate_) return false;
            std::swap(result, operand);
            if (!subtractOperands(n, q, lo, hi, depth, s)) return false;
            break;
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
        if (accelerate_ && (!n.screen.contains(q.xs, q.ys) || !q.clip(n.bounds, l, h)))
            return false;
        for (std::uint32_t i = 0; i < n.count; ++i) {
            const std::uint32_t p = children_[n.first + i];
            double pl = lo, ph = hi;
            if (accelerate_ && !q.clip(shapeBounds_[p], pl, ph)) continue;
            s.crossings_.clear();
            prepared(p).intersectLine(transformRay(placementOf(p).objectFromCamera, q.ray),
                                      s.crossings_);
            for (const Crossing& c : s.crossings_) consider(c.t, p, c.normal, false);
        }
        return found;
    }

    if (accelerate_ && n.op == SolidOp::Difference) {
        // Decided early: the first operand's first end e at or after lo is what the ray sees,
        // unless a subtracted operand reaches the piece of ray from lo to e, which then leaves
        // the first operand unchanged (and e is where it enters or leaves). The subtracted
        // operands are evaluated only when one does.
        double l = lo, h = hi;
        if (!n.screen.contains(q.xs, q.ys) || !q.clip(n.bounds, l, h)) return false;
        if (!evaluate(children_[n.first], q, l, h, 1, s)) return false;
        const Spans& first = s.levels_[1].result;
        const SpanEnd* e = nullptr;
        const SpanEnd* next = nullptr;
        bool entering = false;
        for (const Span& span : first) {
            for (const SpanEnd* end : {&span.enter, &span.exit}) {
                if (end->t < l) continue;
                if (!e) {
                    e = end;
                    entering = end == &span.enter;
                } else if (!next) {
                    next = end;
                }
            }
            if (next) break;
        }
        if (e && (!next || next->t > e->t)) {
            // Outside the first operand nothing is taken away: where the ray enters it, only the
            // point of entry counts.
            const double segmentStart = entering ? e->t : l;
            const double segmentEnd = std::min(e->t, h);
            const bool point = segmentStart == segmentEnd;
            const Vec3 at = q.ray.at(segmentEnd);
            auto reaches = [&](std::uint32_t i) {
                const Node& b = nodes_[children_[n.first + i]];
                double bl = segmentStart, bh = segmentEnd;
                if (!b.screen.contains(q.xs, q.ys) || !q.clip(b.bounds, bl, bh)) return false;
                if (b.frame == kNoFrame) return true;
                if (point)
                    return contains(b.objectBounds,
                                    placementOf(b.frame).objectFromCamera.applyPoint(at));
                RayQuery objectQuery;
                return clipObject(b, q, objectQuery, bl, bh);
            };
            bool reached = false;
            if (n.bvh >= 0) {
                std::vector<std::uint32_t>& items = s.levels_[0].items;
                operandsInRange(n, 1, q, segmentStart, segmentEnd, items);
                for (std::uint32_t i : items)
                    if ((reached = reaches(i))) break;
            } else {
                for (std::uint32_t i = 1; i < n.count && !reached; ++i) reached = reaches(i);
            }
            if (!reached) {
                if (e->t > h) return false;
                if (!backFacing(e->surface, e->normal, e->flipped, q.ray)) {
                    hit = {e->t, root, e->surface, e->normal, e->flipped};
                    return true;
                }
            }
        }
        // Not decided: subtract from the first operand's spans, as evaluate would.
        std::swap(s.levels_[0].result, s.levels_[1].result);
        if (!subtractOperands(n, q, l, h, 0, s)) return false;
        trim(s.levels_[0].result, l, h);
    } else if (!evaluate(roots_[root], q, lo, hi, 0, s)) {
        return false;
    }
    for (const Span& span : s.levels_[0].result) {
        for (const SpanEnd* end : {&span.enter, &span.exit}) {
            if (found && end->t > hit.t) return true;  // ends come in order of t
            if (end->t > hi) return found;
            consider(end->t, end->surface, end->normal, end->flipped);
        }
    }
    return found;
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
    RayQuery q;
    q.ray = camera_.rayThroughScreen(xs, ys);
    const Ray& ray = q.ray;
    q.xs = float(xs);
    q.ys = float(ys);
    bool found = false;
    bool prepared = false;
    auto consider = [&](std::uint32_t root) {
        if (!prepared) {
            q.inverse = reciprocal(ray.direction);  // only for rays that reach an object
            prepared = true;
        }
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
        return found;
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
    return found;
}

Vec3 Tracer::cameraNormal(const TraceHit& hit) const {
    const Primitive& prim = scene_.primitives[hit.surface];
    Vec3 n =
        Matrix4::applyNormal(scene_.placements[prim.placement].objectFromCamera, hit.objectNormal);
    if (prim.flipNormal) n = -n;
    if (hit.flipped) n = -n;
    return n;
}

}  // namespace rgl
