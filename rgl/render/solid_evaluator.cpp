/*
 * Evaluates CSG solid trees along camera rays. evaluate recurses through a node and leaves in the
 * scratch the sorted, disjoint spans where the ray is inside the solid, and firstVisible picks the
 * nearest front-facing span end of a root within [lo, hi]. Per-ray state lives in the Scratch
 * passed in: level d holds a node's result and temporaries, and level d+1 holds the operand just
 * evaluated. The evaluator itself is only read after construction. With acceleration on, screen
 * rectangles, boxes and per-node hierarchies cull operands, and [lo, hi] narrows as results
 * shrink. Difference roots can also be decided from their first operand alone when no subtracted
 * operand's bounds reach its first visible end.
 */
#include "render/solid_evaluator.h"

#include "render/mesh_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace rgl {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Drops the spans that lie wholly outside [lo, hi]; what remains is unchanged. Spans are sorted
// and disjoint, so those are a run at each end.
void trim(Spans& spans, double lo, double hi) {
    // The spans are sorted, so this test shows that none lies wholly outside [lo, hi]. For
    // example, with spans [0,1], [2,3] and [4,5], lo 1.5 and hi 3.5, begin becomes 1 and end
    // becomes 2, which leaves [2,3].
    if (spans.empty() || (spans.front().exit.t >= lo && spans.back().enter.t <= hi)) return;
    std::size_t begin = 0, end = spans.size();
    while (begin < end && spans[begin].exit.t < lo) ++begin;
    while (end > begin && spans[end - 1].enter.t > hi) --end;
    // The tail is cut first, so end is still a valid index when the head is erased.
    if (end < spans.size()) spans.resize(end);
    if (begin > 0) spans.erase(spans.begin(), spans.begin() + std::ptrdiff_t(begin));
}

// Narrows [lo, hi] to the extent of spans that bound the final result.
void narrow(const Spans& spans, double& lo, double& hi) {
    // This reads the first and last span, so the spans must not be empty. Every caller passes
    // spans that have just been found non-empty.
    lo = std::max(lo, spans.front().enter.t);
    hi = std::min(hi, spans.back().exit.t);
}

// Two crossings far apart bound one span, the commonest case by far; anything closer to a
// coincidence than this is left to the general rules.
bool apart(double t0, double t1) {
    // The tolerance is relative to the larger magnitude, plus a tiny absolute term. For example,
    // t0 = 100 and t1 = 100.00005 differ by 5e-5, which is below the 1e-4 allowed, so they are not
    // apart. A NaN t always fails the test.
    return t1 - t0 > 1e-6 * std::max(std::abs(t0), std::abs(t1)) + 1e-9;
}

bool simplePair(const std::vector<TaggedCrossing>& c) {
    return c.size() == 2 && apart(c[0].crossing.t, c[1].crossing.t);
}

SpanEnd endOf(const TaggedCrossing& c) {
    // The fourth field is the flipped flag. In a simple pair, the first crossing enters the span
    // and the second exits it.
    return {c.crossing.t, c.surface, c.crossing.normal, false};
}

}  // namespace

SolidEvaluator::SolidEvaluator(const SolidTree& tree, const MeshScene* meshes)
    : scene_(tree.scene()),
      meshes_(meshes),
      accelerate_(tree.accelerated()),
      maxDepth_(tree.maxDepth()),
      shapes_(tree.shapes()),
      shapeOf_(tree.shapeOf()),
      objectFromCamera_(tree.objectFromCamera()),
      boxOf_(tree.boxOf()),
      shapeBounds_(tree.boxes()),
      shapeScreen_(tree.screens()),
      nodes_(tree.nodes()),
      children_(tree.children()),
      bvhs_(tree.bvhs()),
      roots_(tree.roots()) {
    // firstHolds_ exists only with acceleration. firstVisible reads it only on that path.
    if (!accelerate_) return;
    // A root's flag is set when the root is a difference whose first operand is a node with one
    // primitive, and that operand's screen rectangle and camera-space box both lie inside the
    // root's. firstVisible may then try the shortcut before clipping to the root's own box.
    firstHolds_.assign(roots_.size(), 0);
    for (std::size_t r = 0; r < roots_.size(); ++r) {
        const Node& n = nodes_[roots_[r]];
        // A count of 0 is skipped because children_[n.first] would otherwise be read.
        if (n.op != SolidOp::Difference || n.count == 0) continue;
        const Node& c = nodes_[children_[n.first]];
        if (c.op != SolidOp::Primitive || c.count != 1) continue;
        const FloatRect& a = c.screen;
        const FloatRect& b = n.screen;
        const FloatBox& x = c.bounds;
        const FloatBox& y = n.bounds;
        firstHolds_[r] = a.xMin >= b.xMin && a.xMax <= b.xMax && a.yMin >= b.yMin &&
                         a.yMax <= b.yMax && x.lo.x >= y.lo.x && x.lo.y >= y.lo.y &&
                         x.lo.z >= y.lo.z && x.hi.x <= y.hi.x && x.hi.y <= y.hi.y &&
                         x.hi.z <= y.hi.z;
    }
}

void SolidEvaluator::lineCrossings(std::uint32_t primitive, const Ray& objectRay,
                                   std::vector<Crossing>& out) const {
    // Mesh-backed solid operands take their crossings from the mesh scene. All other primitives
    // take them from their prepared shape.
    if (meshes_ && meshes_->solidOperand(primitive)) {
        meshes_->crossings(primitive, objectRay, out);
        return;
    }
    prepared(primitive).intersectLine(objectRay, out);
}

SolidEvaluator::Scratch SolidEvaluator::makeScratch() const {
    Scratch s;
    // evaluate at depth d also writes level d+1, so there is one level beyond the deepest node.
    // The reserves avoid reallocating in the common cases.
    s.levels_.resize(maxDepth_ + 2);
    s.crossings_.reserve(64);
    s.tagged_.reserve(64);
    return s;
}

void SolidEvaluator::operandsInRange(const Node& node, std::uint32_t skip, const RayQuery& q,
                                     double lo, double hi, std::vector<std::uint32_t>& out) const {
    out.clear();
    // Without a hierarchy, this yields every index from skip up to count - 1, all relative to
    // node.first.
    if (node.bvh < 0) {
        for (std::uint32_t i = skip; i < node.count; ++i) out.push_back(i);
        return;
    }
    const Bvh& bvh = bvhs_[node.bvh];
    if (bvh.empty()) return;
    // Each popped inner node pushes two entries. The stack holds enough as long as the hierarchy
    // is no deeper than Bvh::kMaxDepth.
    std::uint32_t stack[2 * Bvh::kMaxDepth];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Bvh::Node& n = bvh.nodes()[stack[--top]];
        // Each hierarchy node is clipped from the full range, so a sibling's narrowing does not
        // carry over.
        double l = lo, h = hi;
        if (!q.clip(n.bounds, l, h)) continue;
        if (n.leaf()) {
            for (std::uint32_t i = 0; i < n.count; ++i) out.push_back(bvh.items()[n.first + i]);
        } else {
            // One child is at n.first and the other directly follows this node in the array. The
            // latter is pushed last, so it is visited first.
            stack[top++] = n.first;
            stack[top++] = std::uint32_t(&n - bvh.nodes().data()) + 1;
        }
    }
    // Operands are combined in their own order, as without the hierarchy.
    std::sort(out.begin(), out.end());
}

void SolidEvaluator::collectCrossings(const Node& node, const RayQuery& q,
                                      const RayQuery* objectQuery, unsigned depth,
                                      Scratch& s) const {
    // This fills s.tagged_ with every crossing of the node's primitives, each tagged with its
    // primitive, for spansFromCrossings.
    s.tagged_.clear();
    // With one primitive the node's own box, already passed, is the primitive's.
    const bool cull = accelerate_ && node.count > 1;
    auto add = [&](std::uint32_t p) {
        double lo = -kInfinity, hi = kInfinity;
        // Culling applies the primitive's screen rectangle first, then its box. The box is the
        // object-space box in the node's shared frame when there is one, and otherwise the
        // camera-space box. lo and hi serve only as a hit test and never shorten the crossings.
        if (cull) {
            const std::uint32_t slot = boxOf_[p];
            if (!shapeScreen_[slot].contains(q.xs, q.ys)) return;
            if (objectQuery ? !objectQuery->clip(prepared(p).bounds(), lo, hi)
                            : !q.clip(shapeBounds_[slot], lo, hi))
                return;
        }
        s.crossings_.clear();
        // An unframed node carries each primitive in its own object space.
        lineCrossings(p, objectQuery ? objectQuery->ray : transformRay(objectFromCamera(p), q.ray),
                      s.crossings_);
        for (const Crossing& c : s.crossings_) s.tagged_.push_back({c, p});
    };
    // A primitive solid needs every crossing of the whole line: inside-ness counts them all.
    if (accelerate_ && node.bvh >= 0) {
        std::vector<std::uint32_t>& items = s.levels_[depth].items;
        // The hierarchy is queried over the whole line for the same reason: a primitive is dropped
        // only if the line misses its box entirely.
        operandsInRange(node, 0, q, -kInfinity, kInfinity, items);
        for (std::uint32_t i : items) add(children_[node.first + i]);
    } else {
        for (std::uint32_t i = 0; i < node.count; ++i) add(children_[node.first + i]);
    }
}

bool SolidEvaluator::clipObject(const Node& node, const RayQuery& q, RayQuery& objectQuery,
                                double& lo, double& hi) const {
    // The ray is set even without acceleration, because callers then intersect in that frame. The
    // reciprocal direction is for the box clip.
    objectQuery.ray = transformRay(objectFromCamera(node.frame), q.ray);
    objectQuery.inverse = reciprocal(objectQuery.ray.direction);
    return !accelerate_ || objectQuery.clip(node.objectBounds, lo, hi);
}

bool SolidEvaluator::subtractOperands(const Node& n, const RayQuery& q, double lo, double hi,
                                      unsigned depth, Scratch& s) const {
    // On entry, result must hold the first operand's spans. These spans are non-empty when
    // accelerating, because narrow reads them. Each operand is evaluated into level depth+1,
    // subtracted into temp, and swapped back, so operands are removed in their own order.
    Spans& result = s.levels_[depth].result;
    Spans& temp = s.levels_[depth].temp;
    Spans& operand = s.levels_[depth + 1].result;
    if (accelerate_) narrow(result, lo, hi);
    // False once nothing is left.
    auto subtract = [&](std::uint32_t i) {
        const std::uint32_t c = children_[n.first + i];
        if (accelerate_ && !nodes_[c].screen.contains(q.xs, q.ys)) return true;
        // An operand with no spans removes nothing, so result stays as it is.
        if (!evaluate(c, q, lo, hi, depth + 1, s)) return true;
        subtractSpans(result, operand, temp);
        std::swap(result, temp);
        if (!accelerate_) return true;
        // With acceleration, the range shrinks to what is left. Later operands are then evaluated
        // over less of the ray, and evaluation stops once nothing remains.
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

bool SolidEvaluator::evaluate(std::uint32_t node, const RayQuery& q, double lo, double hi,
                              unsigned depth, Scratch& s) const {
    // result is cleared before any early return, so a false return always leaves it empty.
    // Intersection and difference rely on this when they read an operand that returned false.
    // depth + 1 must be a valid level.
    Spans& result = s.levels_[depth].result;
    result.clear();
    const Node& n = nodes_[node];
    if (accelerate_ && (!n.screen.contains(q.xs, q.ys) || !q.clip(n.bounds, lo, hi))) return false;
    Spans& temp = s.levels_[depth].temp;
    Spans& operand = s.levels_[depth + 1].result;
    std::vector<std::uint32_t>& items = s.levels_[depth].items;

    switch (n.op) {
        case SolidOp::Surface:
            // Surface nodes bound no solid. Their primitives are handled only by firstVisible.
            return false;
        case SolidOp::Primitive: {
            RayQuery objectQuery;
            const bool framed = n.frame != SolidTree::kNoFrame;
            if (framed && n.count == 1) {
                // Its camera-space box, already passed, is as good as any for one surface.
                objectQuery.ray = transformRay(objectFromCamera(n.frame), q.ray);
            } else if (framed && !clipObject(n, q, objectQuery, lo, hi)) {
                return false;
            }
            if (n.count == 1) {
                // One surface: its crossings arrive in order, with no need to tag them.
                const std::uint32_t p = children_[n.first];
                std::vector<Crossing>& c = s.crossings_;
                c.clear();
                lineCrossings(p, framed ? objectQuery.ray : transformRay(objectFromCamera(p), q.ray),
                              c);
                if (c.empty()) return false;
                // Two well-separated crossings form one span directly. Other counts, such as a
                // tangent touch or coincident crossings, go through spansFromCrossings.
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
            // objectQuery has been filled by clipObject only when the node is framed. Otherwise
            // each primitive is transformed on its own.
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
                // The first operand with spans is moved in by a swap rather than merged with
                // nothing.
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
            // Unlike union, operands are evaluated without a screen test. An operand that returns
            // false yields an empty result, and with acceleration evaluation stops at once.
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
            // Without acceleration, an empty first operand still goes on, so every subtracted
            // operand is evaluated as well.
            if (!evaluate(children_[n.first], q, lo, hi, depth + 1, s) && accelerate_) return false;
            std::swap(result, operand);
            if (!subtractOperands(n, q, lo, hi, depth, s)) return false;
            break;
    }
    // This final trim drops spans that narrowing left wholly outside the range.
    if (accelerate_) trim(result, lo, hi);
    return !result.empty();
}

bool SolidEvaluator::backFacing(std::uint32_t surface, Vec3 objectNormal, bool flipped,
                                const Ray& ray) const {
    const Primitive& prim = scene_.primitives[surface];
    // Only one-sided attributes cull back faces. A hit whose camera-space normal points along the
    // ray, away from the eye, is back-facing.
    if (scene_.attributes[prim.attributes].sides != 1) return false;
    TraceHit h;
    h.surface = surface;
    h.objectNormal = objectNormal;
    h.flipped = flipped;
    return dot(cameraNormal(h), ray.direction) > 0;
}

const Spans* SolidEvaluator::spans(std::uint32_t node, const RayQuery& q, double lo, double hi,
                                   Scratch& s) const {
    // The returned pointer is into the scratch. It stays valid until the scratch is used again.
    if (!evaluate(node, q, lo, hi, 0, s)) return nullptr;
    return &s.levels_[0].result;
}

inline const SpanEnd* SolidEvaluator::shortcutEnd(const Node& n, const RayQuery& q,
                                                  std::span<const Span> first, double lo,
                                                  double hi, Scratch& s) const {
    // e is the first span end at or after lo, and next is the end after it.
    const SpanEnd* e = nullptr;
    const SpanEnd* next = nullptr;
    bool entering = false;
    for (const Span& span : first) {
        for (const SpanEnd* end : {&span.enter, &span.exit}) {
            if (end->t < lo) continue;
            if (!e) {
                e = end;
                entering = end == &span.enter;
            } else if (!next) {
                next = end;
            }
        }
        if (next) break;
    }
    // If e and next coincide, the order of events there is ambiguous, so the case is left
    // undecided and the full evaluation takes over.
    if (!e || (next && !(next->t > e->t))) return nullptr;
    // Outside the first operand nothing is taken away: where the ray enters it, only the point
    // of entry counts.
    const double segmentStart = entering ? e->t : lo;
    // For example, with first-operand spans [2,5] and lo 0, e is the entry at 2, and the segment
    // is the single point 2. With lo 3, e is the exit at 5, and the whole of [3,5] must be clear
    // of every subtracted operand.
    const double segmentEnd = std::min(e->t, hi);
    // Clipped as each operand's box would be below, and it holds them all: a miss here is a
    // miss of each.
    double cl = segmentStart, ch = segmentEnd;
    if (!q.clip(n.cutBounds(), cl, ch)) return e;
    // A single-point segment is tested by containment of that point in the operand's object-space
    // box, since a clip of zero length is used nowhere else here.
    const bool point = segmentStart == segmentEnd;
    const Vec3 at = q.ray.at(segmentEnd);
    auto reaches = [&](std::uint32_t i) {
        const Node& b = nodes_[children_[n.first + i]];
        double bl = segmentStart, bh = segmentEnd;
        if (!b.screen.contains(q.xs, q.ys) || !q.clip(b.bounds, bl, bh)) return false;
        if (b.frame == SolidTree::kNoFrame) return true;
        if (point) return contains(b.objectBounds, objectFromCamera(b.frame).applyPoint(at));
        RayQuery objectQuery;
        return clipObject(b, q, objectQuery, bl, bh);
    };
    if (n.bvh >= 0) {
        // This borrows level 0's items. subtractOperands at depth 0, which also uses them, runs
        // only after the shortcut has failed.
        std::vector<std::uint32_t>& items = s.levels_[0].items;
        operandsInRange(n, 1, q, segmentStart, segmentEnd, items);
        for (std::uint32_t i : items)
            if (reaches(i)) return nullptr;
    } else {
        for (std::uint32_t i = 1; i < n.count; ++i)
            if (reaches(i)) return nullptr;
    }
    // No subtracted operand can reach the segment, so nothing is removed up to and including e.
    return e;
}

const SpanEnd* SolidEvaluator::differenceShortcut(const Node& difference, const RayQuery& q,
                                                  std::span<const Span> first, double lo,
                                                  double hi, Scratch& s) const {
    return shortcutEnd(difference, q, first, lo, hi, s);
}

inline SolidEvaluator::Lone SolidEvaluator::loneSpan(std::uint32_t node, const RayQuery& q,
                                                     double& lo, double& hi, Scratch& s,
                                                     Span& out) const {
    const Node& n = nodes_[node];
    // Only a node with one primitive that is not a mesh is handled here. Everything else returns
    // General, for evaluate to do.
    if (n.op != SolidOp::Primitive || n.count != 1) return Lone::General;
    const std::uint32_t p = children_[n.first];
    if (meshes_ && meshes_->solidOperand(p)) return Lone::General;
    // evaluate's steps for this node, in its order.
    if (!n.screen.contains(q.xs, q.ys) || !q.clip(n.bounds, lo, hi)) return Lone::None;
    const Ray objectRay =
        transformRay(objectFromCamera(n.frame != SolidTree::kNoFrame ? n.frame : p), q.ray);
    std::vector<Crossing>& c = s.crossings_;
    c.clear();
    // The sphere path is tried first. When it does not apply, the general line intersection runs.
    if (!prepared(p).sphereCrossings(objectRay, c)) prepared(p).intersectLine(objectRay, c);
    if (c.empty()) return Lone::None;
    // None means nothing of the operand lies within range. One means a single span, which is
    // written to out. General means the crossings need spansFromCrossings.
    if (c.size() != 2 || !apart(c[0].t, c[1].t)) return Lone::General;
    out = {{c[0].t, p, c[0].normal, false}, {c[1].t, p, c[1].normal, false}};
    // trim's test.
    return out.exit.t >= lo && out.enter.t <= hi ? Lone::One : Lone::None;
}

bool SolidEvaluator::firstVisible(std::uint32_t root, const RayQuery& q, double lo, double hi,
                                  Scratch& s, TraceHit& hit) const {
    const Node& n = nodes_[roots_[root]];
    bool found = false;
    // A candidate must be within [lo, hi], and either nearer than the current hit or at the same t
    // on a lower surface index. Ties therefore resolve the same way in any order. Back-facing ends
    // on one-sided surfaces are skipped.
    auto consider = [&](double t, std::uint32_t surface, Vec3 normal, bool flipped) {
        if (!(t >= lo && t <= hi)) return;
        if (found && (t > hit.t || (t == hit.t && surface >= hit.surface))) return;
        if (backFacing(surface, normal, flipped, q.ray)) return;
        hit.assign(t, root, surface, normal, flipped);
        found = true;
    };

    // Open surfaces have no inside. Every crossing of every primitive is a candidate, each clipped
    // against its own box from the full range.
    if (n.op == SolidOp::Surface) {
        double l = lo, h = hi;
        if (accelerate_ && (!n.screen.contains(q.xs, q.ys) || !q.clip(n.bounds, l, h)))
            return false;
        for (std::uint32_t i = 0; i < n.count; ++i) {
            const std::uint32_t p = children_[n.first + i];
            double pl = lo, ph = hi;
            if (accelerate_ && !q.clip(shapeBounds_[boxOf_[p]], pl, ph)) continue;
            s.crossings_.clear();
            prepared(p).intersectLine(transformRay(objectFromCamera(p), q.ray), s.crossings_);
            for (const Crossing& c : s.crossings_) consider(c.t, p, c.normal, false);
        }
        return found;
    }

    if (accelerate_ && n.op == SolidOp::Difference) {
        double l = lo, h = hi;
        // Decided early where it can be: then the subtracted operands are never evaluated.
        auto decided = [&](const SpanEnd* e, bool& seen) {
            if (!e) return false;
            // An end beyond the range decides that nothing in range is visible.
            if (e->t > h) return seen = false, true;
            // A back-facing end leaves the case undecided, so the full evaluation can look at the
            // ends behind it.
            if (backFacing(e->surface, e->normal, e->flipped, q.ray)) return false;
            hit.assign(e->t, root, e->surface, e->normal, e->flipped);
            return seen = true, true;
        };
        bool seen = false;
        Span& lone = s.lone_;  // kept in the scratch: made here, it is zeroed for every ray
        Lone first = Lone::General;
        // The operand's range lies within the root's, so a hit on its box implies a hit on the
        // root's. The shortcut is then taken only when the entry lies within range, where the
        // segment is a single point and does not depend on lo or hi. Afterwards, l and h are reset
        // for the general path.
        if (firstHolds_[root]) {
            // The ray enters the operand within its range, which lies within the root's: the
            // shortcut then reads neither end of the root's range.
            first = loneSpan(children_[n.first], q, l, h, s, lone);
            if (first == Lone::None) return false;
            if (first == Lone::One && lone.enter.t >= l &&
                decided(shortcutEnd(n, q, {&lone, 1}, l, h, s), seen))
                return seen;
            l = lo, h = hi;
        }
        if (!n.screen.contains(q.xs, q.ys) || !q.clip(n.bounds, l, h)) return false;
        if (!firstHolds_[root]) {
            // The copies keep the operand's narrowing from shrinking the root's range l and h.
            double fl = l, fh = h;
            first = loneSpan(children_[n.first], q, fl, fh, s, lone);
        }
        if (first == Lone::None) return false;
        if (first == Lone::One) {
            if (decided(shortcutEnd(n, q, {&lone, 1}, l, h, s), seen)) return seen;
            // Level 1 now holds the lone span as if evaluate had made it, ready for
            // subtractOperands.
            s.levels_[1].result.assign(1, lone);
        } else {
            if (!evaluate(children_[n.first], q, l, h, 1, s)) return false;
            if (decided(shortcutEnd(n, q, s.levels_[1].result, l, h, s), seen)) return seen;
        }
        // Not decided: subtract from the first operand's spans, as evaluate would.
        std::swap(s.levels_[0].result, s.levels_[1].result);
        if (!subtractOperands(n, q, l, h, 0, s)) return false;
        // subtractOperands trims only after each subtraction. This matches evaluate's final trim.
        trim(s.levels_[0].result, l, h);
    } else if (!evaluate(roots_[root], q, lo, hi, 0, s)) {
        return false;
    }
    // Span ends are scanned in order of t, stopping past hi or past a hit already found.
    for (const Span& span : s.levels_[0].result) {
        for (const SpanEnd* end : {&span.enter, &span.exit}) {
            if (found && end->t > hit.t) return true;  // ends come in order of t
            if (end->t > hi) return found;
            consider(end->t, end->surface, end->normal, end->flipped);
        }
    }
    return found;
}

// The normal is transformed but not normalised. The primitive's own flip and the hit's flip each
// negate it, so together they cancel.
Vec3 SolidEvaluator::cameraNormal(const TraceHit& hit) const {
    const Primitive& prim = scene_.primitives[hit.surface];
    Vec3 n = Matrix4::applyNormal(objectFromCamera_[prim.placement], hit.objectNormal);
    if (prim.flipNormal) n = -n;
    if (hit.flipped) n = -n;
    return n;
}

}  // namespace rgl
