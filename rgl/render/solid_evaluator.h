#ifndef RGL_RENDER_SOLID_EVALUATOR_H
#define RGL_RENDER_SOLID_EVALUATOR_H

#include "geometry/csg.h"
#include "geometry/intersect.h"
#include "geometry/ray_box.h"
#include "render/solid_tree.h"

#include <cstdint>
#include <span>
#include <vector>

namespace rgl {

class MeshScene;

// The first visible surface along a camera ray.
struct TraceHit {
    static constexpr std::uint32_t kNoInstance = 0xffffffffu;
    double t = 0;
    // Index into Scene::roots; in a scene with instances, the place of the object in the stream
    // (its index among the roots were every instance copied in), which orders ties alike.
    std::uint32_t root = 0;
    std::uint32_t surface = 0;  // index into Scene::primitives
    Vec3 objectNormal;          // natural normal of the surface there, object space
    bool flipped = false;       // the end came from a subtracted operand
    // On a mesh: the triangle or face hit and where on it (Embree's u, v).
    bool mesh = false;
    std::uint32_t element = 0;
    float u = 0, v = 0;
    // A surface of an instance (the tracer's own index of it); surface and objectNormal are
    // then those of its definition.
    std::uint32_t instance = kNoInstance;

    // As *this = {t, root, surface, objectNormal, flipped}, member by member: the whole new
    // hit would be built on the stack and copied.
    void assign(double t_, std::uint32_t root_, std::uint32_t surface_, Vec3 objectNormal_,
                bool flipped_) {
        t = t_, root = root_, surface = surface_, objectNormal = objectNormal_, flipped = flipped_;
        mesh = false, element = 0, u = v = 0, instance = kNoInstance;
    }
};

// A camera ray as the solid tree is tested against it.
struct RayQuery {
    Ray ray;
    Vec3 inverse;  // 1 / direction, per axis (reciprocal)
    // The screen position, rounded to floats for the tests against the float rectangles: a
    // rectangle rounded outwards still holds every position its double rectangle held.
    float xs = 0, ys = 0;

    // Narrows [lo, hi] to the part of the ray inside the box; false when nothing is left.
    template <class Box>
    [[gnu::always_inline]] bool clip(const Box& b, double& lo, double& hi) const {
        return clipRay(ray, inverse, b, lo, hi);
    }
};

// Evaluates the solids of a SolidTree along camera rays: the spans of each node, combined by
// its set operation, and the nearest visible end of a top-level object.
//
// With acceleration on, nodes whose screen rectangle or box the ray misses within the range
// still open are skipped, intersections and differences stop once empty, large unions and
// large primitive solids reach their operands through their own hierarchy, and a difference at
// the top is decided from its first operand where it can be (differenceShortcut). Off, every
// node is evaluated along the whole ray; the ends found are the same.
class SolidEvaluator {
  public:
    // Per-thread working storage, reused from ray to ray.
    class Scratch {
      public:
      private:
        friend class SolidEvaluator;
        struct Level {
            Spans result, temp;
            std::vector<std::uint32_t> items;
        };
        std::vector<Level> levels_;
        std::vector<Crossing> crossings_;
        std::vector<TaggedCrossing> tagged_;
        Span lone_;  // the one span of a difference's first operand (loneSpan)
    };

    // The tree (and the mesh scene, when the frame has meshes) must outlive the evaluator.
    explicit SolidEvaluator(const SolidTree& tree, const MeshScene* meshes = nullptr);

    Scratch makeScratch() const;
    // The levels of the deepest root.
    unsigned depth() const { return maxDepth_; }

    // The nearest end within [lo, hi] of the top-level object root (an index into
    // Scene::roots) that the ray sees: one-sided surfaces hide their backs, ties go to the
    // lower surface. q.inverse must be set. False when there is none, and then hit is left
    // as it was; otherwise every member of hit is written.
    bool firstVisible(std::uint32_t root, const RayQuery& q, double lo, double hi, Scratch& s,
                      TraceHit& hit) const;

    // The spans of a node of the tree along the ray within [lo, hi] (with acceleration; the
    // whole line without), or nothing. They stay in s until its next use.
    const Spans* spans(std::uint32_t node, const RayQuery& q, double lo, double hi,
                       Scratch& s) const;

    // The difference shortcut. first holds the spans of the first operand of the difference
    // along the ray within [lo, hi]; their first end at or after lo, e, is where the ray first
    // meets the difference unless a subtracted operand reaches the piece of ray from lo to e
    // (just the point e where the ray enters the first operand there: outside the first
    // operand nothing is taken away). Returns e when no subtracted operand does, by their
    // screen rectangles and boxes; e can lie beyond hi, and then the ray meets nothing of the
    // difference within [lo, hi]. Null when first has no end from lo on, when another end
    // shares e's t, or when some subtracted operand may reach the piece: then only the
    // subtraction tells. Needs acceleration (the rectangles and hierarchies).
    const SpanEnd* differenceShortcut(const SolidTree::Node& difference, const RayQuery& q,
                                      std::span<const Span> first, double lo, double hi,
                                      Scratch& s) const;

    // The hit's normal in camera space, oriented as the surface and its solid say (not yet
    // faced towards the viewer).
    Vec3 cameraNormal(const TraceHit& hit) const;

  private:
    using Node = SolidTree::Node;

    bool evaluate(std::uint32_t node, const RayQuery& q, double lo, double hi, unsigned depth,
                  Scratch& s) const;
    // Subtracts the operands after the first from the first's spans, already in place at depth.
    bool subtractOperands(const Node& node, const RayQuery& q, double lo, double hi, unsigned depth,
                          Scratch& s) const;
    void collectCrossings(const Node& node, const RayQuery& q, const RayQuery* objectQuery,
                          unsigned depth, Scratch& s) const;
    // Narrows [lo, hi] to the part of the ray in the node's object-space box, when it has one.
    bool clipObject(const Node& node, const RayQuery& q, RayQuery& objectQuery, double& lo,
                    double& hi) const;
    void operandsInRange(const Node& node, std::uint32_t skip, const RayQuery& q, double lo,
                         double hi, std::vector<std::uint32_t>& out) const;
    bool backFacing(std::uint32_t surface, Vec3 objectNormal, bool flipped, const Ray& ray) const;
    // differenceShortcut, forced inline into firstVisible: it runs for every ray that reaches a
    // difference at the top of an object.
    [[gnu::always_inline]] inline const SpanEnd* shortcutEnd(const Node& difference,
                                                             const RayQuery& q,
                                                             std::span<const Span> first,
                                                             double lo, double hi,
                                                             Scratch& s) const;
    // The spans of node within [lo, hi], as evaluate gives them, for a node of one surface
    // whose line meets it twice far apart (most first operands of a difference): the one span
    // is kept on the stack, not in the scratch. None where evaluate finds nothing; General
    // where only evaluate tells.
    enum class Lone { None, One, General };
    // [lo, hi] is narrowed as the node's box narrows it.
    [[gnu::always_inline]] inline Lone loneSpan(std::uint32_t node, const RayQuery& q, double& lo,
                                                double& hi, Scratch& s, Span& out) const;

    // Every crossing of the whole line with the primitive's surface, in ascending t.
    void lineCrossings(std::uint32_t primitive, const Ray& objectRay,
                       std::vector<Crossing>& out) const;

    const PreparedShape& prepared(std::uint32_t primitive) const {
        return shapes_[shapeOf_[primitive]];
    }
    const Matrix4& objectFromCamera(std::uint32_t primitive) const {
        return objectFromCamera_[scene_.primitives[primitive].placement];
    }

    // The tree's arrays, held directly: the per-ray code reaches them without going through
    // the tree.
    const Scene& scene_;
    const MeshScene* meshes_;
    bool accelerate_;
    unsigned maxDepth_;
    std::span<const PreparedShape> shapes_;
    std::span<const std::uint32_t> shapeOf_;
    std::span<const Matrix4> objectFromCamera_;  // per scene placement
    std::span<const std::uint32_t> boxOf_;       // per primitive: its slot in the two below
    std::span<const FloatBox> shapeBounds_;
    std::span<const FloatRect> shapeScreen_;
    std::span<const Node> nodes_;
    std::span<const std::uint32_t> children_;
    std::span<const Bvh> bvhs_;
    std::span<const std::uint32_t> roots_;
    // Per root: 1 for a difference whose first operand is one surface with its rectangle and
    // box inside the difference's. Where a ray passes that operand's tests it passes the
    // root's, and the range they leave is the same (each slab narrows the range monotonically
    // in the box's faces), so a ray entering the operand is decided without the root's tests.
    std::vector<std::uint8_t> firstHolds_;
};

}  // namespace rgl

#endif
