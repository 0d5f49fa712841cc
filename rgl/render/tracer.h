#ifndef RGL_RENDER_TRACER_H
#define RGL_RENDER_TRACER_H

#include "geometry/csg.h"
#include "geometry/intersect.h"
#include "render/bvh.h"
#include "render/camera.h"
#include "render/large_allocator.h"
#include "scene/scene.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace rgl {

// The first visible surface along a camera ray.
struct TraceHit {
    double t = 0;
    std::uint32_t root = 0;     // index into Scene::roots
    std::uint32_t surface = 0;  // index into Scene::primitives
    Vec3 objectNormal;          // natural normal of the surface there, object space
    bool flipped = false;       // the end came from a subtracted operand
};

// Finds what each camera ray sees: evaluates the solid tree of every top-level object along the
// ray and keeps the nearest visible end. Ties are ordered by t, then root, then surface, so the
// answer never depends on the order in which objects are visited.
//
// With acceleration on, a ray only reaches the objects whose projected bounds hold it (a
// hierarchy over the top-level objects in screen and depth), nodes whose bounds the ray misses
// within the range still open are skipped, intersections and differences stop once empty, and
// large unions and large primitive solids reach their operands through their own hierarchy.
// Off, every node of every object is evaluated along the whole ray; the image is the same.
class Tracer {
  public:
    // Per-thread working storage, reused from ray to ray.
    class Scratch {
      public:
      private:
        friend class Tracer;
        struct Level {
            Spans result, temp;
            std::vector<std::uint32_t> items;
        };
        std::vector<Level> levels_;
        std::vector<Crossing> crossings_;
        std::vector<TaggedCrossing> tagged_;
    };

    // Throws std::invalid_argument for a scene whose solid trees refer to nodes or primitives
    // that do not exist or nest deeper than kMaxDepth (a cycle does).
    Tracer(const Scene& scene, const Camera& camera, bool accelerate);

    Scratch makeScratch() const;

    // Where rays through the given screen rectangle start their search: nothing when no object
    // can be seen there.
    std::optional<std::uint32_t> regionStart(const ScreenRect& region) const;

    // What rays through one screen rectangle can reach: the node of the hierarchy over the
    // top-level objects where their search starts and, when only a few objects can be seen
    // there, those objects by the depth at which they begin, so each ray scans a short list
    // instead of walking the hierarchy.
    struct Region {
        std::uint32_t start = 0;
        bool listed = false;
        std::vector<std::uint32_t> roots;
    };
    static constexpr std::size_t kMaxListedRoots = 24;
    // False when no object can be seen in the rectangle.
    bool findRegion(const ScreenRect& rect, Region& region) const;

    // False when no ray through screen position (xs, ys) can find anything in the region: a
    // test cheap enough to make before building the ray.
    bool mayHit(const Region& region, double xs, double ys) const {
        if (!accelerate_) return true;
        const Bounds3& b = rootBvh_.nodes()[region.start].bounds;
        return xs >= b.lo.x && xs <= b.hi.x && ys >= b.lo.y && ys <= b.hi.y;
    }

    // Follows the camera ray through screen position (xs, ys) (Camera::rayThroughScreen); region
    // is what findRegion gave for a rectangle holding that position (ignored without
    // acceleration). The ray is built here rather than passed in: copying one just stored by
    // the caller stalls.
    bool trace(double xs, double ys, const Region& region, Scratch& scratch, TraceHit& hit) const;

    // The hit's normal in camera space, oriented as the surface and its solid say (not yet
    // faced towards the viewer).
    Vec3 cameraNormal(const TraceHit& hit) const;

    static constexpr unsigned kMaxDepth = 1000;

  private:
    // A box kept in floats, rounded outwards, so it holds all its double box held: half the
    // memory for the boxes kept per node and per primitive of a large scene.
    struct FloatBox {
        struct Corner {
            float x, y, z;
        };
        Corner lo{kFloatInfinity, kFloatInfinity, kFloatInfinity};
        Corner hi{-kFloatInfinity, -kFloatInfinity, -kFloatInfinity};

        FloatBox() = default;
        explicit FloatBox(const Bounds3& b);
        Bounds3 wide() const { return {{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}}; }
    };
    // Where a projection can appear, widened outwards to floats.
    struct FloatRect {
        float xMin, xMax, yMin, yMax;
        bool contains(float x, float y) const {
            return x >= xMin && x <= xMax && y >= yMin && y <= yMax;
        }
    };
    static constexpr float kFloatInfinity = std::numeric_limits<float>::infinity();
    static constexpr FloatRect kEverywhere{-kFloatInfinity, kFloatInfinity, -kFloatInfinity,
                                           kFloatInfinity};
    static constexpr FloatRect kNowhere{kFloatInfinity, -kFloatInfinity, kFloatInfinity,
                                        -kFloatInfinity};
    static FloatRect outwards(const ScreenRect& r);

    struct Node {
        SolidOp op = SolidOp::Primitive;
        std::uint32_t first = 0, count = 0;  // into children_: primitives or nodes
        std::int32_t bvh = -1;               // into bvhs_, over the operands that follow first
        FloatBox bounds;                     // camera space
        FloatRect screen = kNowhere;         // where its projection can appear
        // A primitive solid whose surfaces share one placement: that primitive, and the box of
        // the surfaces in its object space (tighter than a camera-space box for tilted shapes).
        std::uint32_t frame = kNoFrame;
        FloatBox objectBounds;
    };
    static constexpr std::uint32_t kNoFrame = 0xffffffffu;
    // A camera-space ball that holds a node; a negative radius for a node that holds nothing.
    struct Ball {
        Vec3 centre;
        double radius = -1;
    };
    struct RayQuery;

    std::uint32_t prepareNode(std::uint32_t sceneNode, unsigned depth);
    void gatherOperands(std::uint32_t sceneNode, SolidOp op, unsigned depth,
                        std::vector<std::uint32_t>& operands);
    std::uint32_t addNode(SolidOp op, std::span<const std::uint32_t> children);
    // The scene node's children, once checked to lie in the scene.
    std::span<const std::uint32_t> childrenOf(const SolidNode& n) const;
    FloatRect screenBounds(const Bounds3& bounds, const Ball& ball) const;
    unsigned nodeDepth(std::uint32_t node) const;
    void primitiveBall(std::uint32_t primitive, Vec3& centre, double& radius) const;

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
    bool firstVisible(std::uint32_t root, const RayQuery& q, double lo, double hi, Scratch& s,
                      TraceHit& hit) const;
    bool backFacing(std::uint32_t surface, Vec3 objectNormal, bool flipped, const Ray& ray) const;

    const PreparedShape& prepared(std::uint32_t primitive) const {
        return shapes_[shapeOf_[primitive]];
    }
    // The map from a primitive's object space to camera space and back.
    const Matrix4& objectFromCamera(std::uint32_t primitive) const {
        return objectFromCamera_[scene_.primitives[primitive].placement];
    }

    const Scene& scene_;
    const Camera& camera_;
    bool accelerate_;
    double near_, far_;
    template <class T>
    using LargeVector = std::vector<T, LargeAllocator<T>>;
    std::vector<PreparedShape> shapes_;      // one per distinct shape, object space
    LargeVector<std::uint32_t> shapeOf_;     // per primitive: index into shapes_
    LargeVector<Matrix4> objectFromCamera_;  // per scene placement
    std::vector<Matrix4> cameraFromObject_;  // while building: per scene placement
    LargeVector<FloatBox> shapeBounds_;      // per primitive, camera space
    // Per primitive, where its projection can appear; everywhere for a primitive not wholly
    // between the clipping planes, whose crossings elsewhere still count.
    LargeVector<FloatRect> shapeScreen_;
    LargeVector<Node> nodes_;
    LargeVector<std::uint32_t> children_;
    std::vector<Ball> balls_;  // while building: per node
    std::vector<Bvh> bvhs_;
    std::vector<std::uint32_t> roots_;       // per scene root: node in nodes_
    std::vector<Bounds3> rootScreenBounds_;  // per scene root: screen x, y and camera z
    Bvh rootBvh_;
    unsigned maxDepth_ = 0;
};

}  // namespace rgl

#endif
