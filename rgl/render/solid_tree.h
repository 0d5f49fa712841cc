#ifndef RGL_RENDER_SOLID_TREE_H
#define RGL_RENDER_SOLID_TREE_H

#include "geometry/intersect.h"
#include "geometry/ray_box.h"
#include "render/bvh.h"
#include "render/camera.h"
#include "util/large_memory.h"
#include "scene/scene.h"

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace rgl {

// Where a projection can appear on screen, widened outwards to floats.
struct FloatRect {
    float xMin, xMax, yMin, yMax;

    bool contains(float x, float y) const {
        return x >= xMin && x <= xMax && y >= yMin && y <= yMax;
    }
    // The rectangle rounded outwards: it holds every position r held.
    static FloatRect outwards(const ScreenRect& r);
};

// The scene's solid trees readied for rays from one camera: flattened (unions in unions and
// intersections in intersections merged, differences of differences chained), every node with
// a camera-space box and the screen rectangle its projection can reach, large unions and large
// primitive solids with a hierarchy over their operands, and one prepared shape for all the
// primitives of the same shape. Everything here that depends on the camera is computed here.
//
// Without acceleration the tree is the same but holds no screen rectangles and no hierarchies.
class SolidTree {
  public:
    static constexpr float kFloatInfinity = std::numeric_limits<float>::infinity();
    static constexpr FloatRect kEverywhere{-kFloatInfinity, kFloatInfinity, -kFloatInfinity,
                                           kFloatInfinity};
    static constexpr FloatRect kNowhere{kFloatInfinity, -kFloatInfinity, kFloatInfinity,
                                        -kFloatInfinity};
    static constexpr std::uint32_t kNoFrame = 0xffffffffu;
    static constexpr unsigned kMaxDepth = 1000;

    // A node of the flattened tree. Surface and Primitive nodes list primitives, the set
    // operations list nodes; a difference is its first operand minus all the others.
    struct Node {
        SolidOp op = SolidOp::Primitive;
        std::uint32_t first = 0, count = 0;  // into children(): primitives or nodes
        std::int32_t bvh = -1;               // into bvhs(), over the operands that follow first
        FloatBox bounds;                     // camera space
        FloatRect screen = kNowhere;         // where its projection can appear
        // A primitive solid whose surfaces share one placement: that primitive, and the box of
        // the surfaces in its object space (tighter than a camera-space box for tilted shapes).
        std::uint32_t frame = kNoFrame;
        FloatBox objectBounds;
    };

    // Throws std::invalid_argument for a scene whose solid trees refer to nodes or primitives
    // that do not exist or nest deeper than kMaxDepth (a cycle does). The scene must outlive
    // the tree; the camera is needed only while it is built.
    // With onScreen false the tree is for rays from anywhere (an instanced definition's, taken
    // into its space): every screen rectangle is everywhere and only boxes and hierarchies
    // narrow the search.
    SolidTree(const Scene& scene, const Camera& camera, bool accelerate, bool onScreen = true);

    const Scene& scene() const { return scene_; }
    bool accelerated() const { return accelerate_; }

    std::span<const Node> nodes() const { return nodes_; }
    // The nodes' runs of operands.
    std::span<const std::uint32_t> children() const { return children_; }
    // Per node with a hierarchy: over the indices (within the node's run) of its operands.
    std::span<const Bvh> bvhs() const { return bvhs_; }
    // Per scene root: its node.
    std::span<const std::uint32_t> roots() const { return roots_; }
    // The number of levels of the deepest root.
    unsigned maxDepth() const { return maxDepth_; }

    // Per primitive: its shape in object space, shared with every primitive of the same shape.
    const PreparedShape& prepared(std::uint32_t primitive) const {
        return shapes_[shapeOf_[primitive]];
    }
    // Per scene placement: the map from its object space to this camera's space.
    std::span<const Matrix4> objectFromCamera() const { return objectFromCamera_; }
    const Matrix4& objectFromCamera(std::uint32_t primitive) const {
        return objectFromCamera_[scene_.primitives[primitive].placement];
    }
    // Per primitive, its box in camera space.
    std::span<const FloatBox> primitiveBounds() const { return shapeBounds_; }
    // Per primitive, where its projection can appear; everywhere for a primitive not wholly
    // between the clipping planes, whose crossings elsewhere still count. Empty without
    // acceleration.
    std::span<const FloatRect> primitiveScreens() const { return shapeScreen_; }
    // The shapes, one per distinct shape, and per primitive the index of its own.
    std::span<const PreparedShape> shapes() const { return shapes_; }
    std::span<const std::uint32_t> shapeOf() const { return shapeOf_; }

  private:
    // A camera-space ball that holds a node; a negative radius for a node that holds nothing.
    struct Ball {
        Vec3 centre;
        double radius = -1;
    };

    // The scene node, once checked to exist and to lie no deeper than kMaxDepth.
    const SolidNode& checkedNode(std::uint32_t sceneNode, unsigned depth) const;
    std::uint32_t prepareNode(std::uint32_t sceneNode, unsigned depth);
    void gatherOperands(std::uint32_t sceneNode, SolidOp op, unsigned depth,
                        std::vector<std::uint32_t>& operands);
    std::uint32_t addNode(SolidOp op, std::span<const std::uint32_t> children);
    // The scene node's children, once checked to lie in the scene.
    std::span<const std::uint32_t> childrenOf(const SolidNode& n) const;
    FloatRect screenBounds(const Bounds3& bounds, const Ball& ball) const;
    unsigned nodeDepth(std::uint32_t node) const;
    void primitiveBall(std::uint32_t primitive, Vec3& centre, double& radius) const;

    const Scene& scene_;
    const Camera& camera_;  // only while building
    bool accelerate_;
    bool onScreen_;
    template <class T>
    using LargeVector = std::vector<T, LargeAllocator<T>>;
    std::vector<PreparedShape> shapes_;      // one per distinct shape, object space
    LargeVector<std::uint32_t> shapeOf_;     // per primitive: index into shapes_
    LargeVector<Matrix4> objectFromCamera_;  // per scene placement
    std::vector<Matrix4> cameraFromObject_;  // while building: per scene placement
    LargeVector<FloatBox> shapeBounds_;      // per primitive, camera space
    LargeVector<FloatRect> shapeScreen_;     // per primitive, with acceleration
    LargeVector<Node> nodes_;
    LargeVector<std::uint32_t> children_;
    std::vector<Ball> balls_;  // while building: per node
    std::vector<Bvh> bvhs_;
    std::vector<std::uint32_t> roots_;  // per scene root: node in nodes_
    unsigned maxDepth_ = 0;
};

}  // namespace rgl

#endif
