#ifndef RGL_RENDER_SOLID_TREE_H
#define RGL_RENDER_SOLID_TREE_H

#include "geometry/intersect.h"
#include "geometry/ray_box.h"
#include "render/bvh.h"
#include "render/camera.h"
#include "scene/scene.h"
#include "util/large_memory.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace rgl {

// Where a projection can appear on screen, widened outwards to floats.
struct FloatRect {
    float xMin, xMax, yMin, yMax;

    bool contains(float x, float y) const {
        return x >= xMin && x <= xMax && y >= yMin && y <= yMax;
    }
    // The rectangle rounded outwards: it holds every position r held.
    static FloatRect outwards(const ScreenRect& r) {
        return {floatBelow(r.xMin), floatAbove(r.xMax), floatBelow(r.yMin), floatAbove(r.yMax)};
    }
};

template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

// The large allocator, but growing to a size leaves new elements of an implicit-lifetime type
// unwritten: for buffers whose every element is written before it is read, written in
// parallel. The kernel then zeroes their fresh pages on the threads that fill them, not all
// on the one that sized them.
template <class T>
struct FilledLaterAllocator : LargeAllocator<T> {
    static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
    template <class U>
    struct rebind {
        using other = FilledLaterAllocator<U>;
    };
    FilledLaterAllocator() = default;
    template <class U>
    FilledLaterAllocator(const FilledLaterAllocator<U>&) {}
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
template <class T>
using FilledLaterVector = std::vector<T, FilledLaterAllocator<T>>;

// What the node types of the flattened tree share; see SolidTree::Node.
struct SolidTreeNode {
    SolidOp op = SolidOp::Primitive;
    std::uint32_t first = 0, count = 0;  // into children(): primitives or nodes
    std::int32_t bvh = -1;               // into bvhs(), over the operands that follow first
    FloatBox bounds;                     // camera space
    FloatRect screen{std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity()};  // where its projection can appear
    // A primitive solid whose surfaces share one placement: that primitive, and the box of
    // the surfaces in its object space (tighter than a camera-space box for tilted shapes).
    std::uint32_t frame = 0xffffffffu;
    FloatBox objectBounds;

    // A difference (which has no object-space box): the camera-space box of all the operands
    // it subtracts, in the same place. A ray that misses it needs none of them.
    const FloatBox& cutBounds() const { return objectBounds; }
    FloatBox& cutBounds() { return objectBounds; }
};

// The part of a scene's solid trees that no camera changes, made once per scene and shared by
// the trees of every camera: the scene checked, the trees flattened (unions in unions and
// intersections in intersections merged, differences of differences chained), which primitive
// solids share one placement, and one prepared shape for all the primitives of the same shape.
class PreparedScene {
  public:
    // Throws std::invalid_argument for a scene whose solid trees refer to nodes or primitives
    // that do not exist or nest deeper than SolidTree::kMaxDepth (a cycle does). The scene must
    // outlive it. The same scene gives the same preparation on any number of threads.
    explicit PreparedScene(const Scene& scene, unsigned threads = 1);
    PreparedScene(const PreparedScene&) = delete;
    PreparedScene& operator=(const PreparedScene&) = delete;

    const Scene& scene() const { return scene_; }

    // The nodes, for a tree that is the only one made from this preparation: it need not copy
    // them (a large scene's nodes are megabytes), and no other tree can be made from it after.
    FilledLaterVector<SolidTreeNode> takeNodes() { return std::move(nodes_); }
    // Whether a primitive of the scene is a mesh (which only Embree draws).
    bool holdsMeshes() const { return meshes_; }

  private:
    friend class SolidTree;

    // The flattened nodes of a run of roots, numbered within the run; flattened apart on
    // several threads, then put end to end.
    struct Run;

    // One prepared shape per distinct shape, and room for what the tasks below fill.
    void prepareShapes();
    void preparePrimitives(std::size_t task, std::string& error, bool& meshes);
    void stretchPlacements(std::size_t task);
    // With the shapes, primitives and placements, as tasks of the same passes; marks in use
    // how primitive solids hold each primitive.
    void flattenRoots(unsigned threads, std::vector<std::uint8_t>& use);
    // The scene node, once checked to exist and to lie no deeper than kMaxDepth.
    const SolidNode& checkedNode(std::uint32_t sceneNode, unsigned depth) const;
    std::uint32_t prepareNode(Run& run, std::uint32_t sceneNode, unsigned depth) const;
    // Pushes the operands of an operation op onto the run's stack.
    void gatherOperands(Run& run, std::uint32_t sceneNode, SolidOp op, unsigned depth) const;
    std::uint32_t addNode(Run& run, SolidOp op, std::span<const std::uint32_t> children) const;
    // The scene node's children, once checked to lie in the scene.
    std::span<const std::uint32_t> childrenOf(const SolidNode& n) const;
    static unsigned nodeDepth(const Run& run, std::uint32_t node);

    const Scene& scene_;
    std::vector<PreparedShape> shapes_;   // one per distinct shape, object space
    // Per scene shape: its prepared shape, and whether it is a mesh.
    std::vector<std::uint32_t> preparedOf_;
    std::vector<std::uint8_t> meshShape_;
    FilledLaterVector<std::uint32_t> shapeOf_;  // per primitive: index into shapes_
    // Nodes without their camera-space bounds and screen rectangles, children before parents;
    // each root's nodes are one run, ending at rootEnds_ of that root.
    FilledLaterVector<SolidTreeNode> nodes_;
    FilledLaterVector<std::uint32_t> children_;
    std::vector<std::uint32_t> roots_;  // per scene root: node in nodes_
    std::vector<std::uint32_t> rootEnds_;
    // Per primitive: its slot among the trees' camera-space boxes and screen rectangles, or 0
    // when only primitive solids with a frame hold it. Rays meet those through the frame's
    // object-space box, and the solid's camera-space box comes from that box too: such a
    // primitive needs no box or screen rectangle of its own, and shares slot 0 (empty, seen
    // everywhere) with the others. A scene of drilled solids then keeps almost none.
    FilledLaterVector<std::uint32_t> boxOf_;
    std::uint32_t boxCount_ = 1;
    // Nodes with a hierarchy over their operands (bvh numbers them in node order).
    std::uint32_t bvhCount_ = 0;
    // Per scene placement: how much its worldFromObject can stretch a length (stretchBound).
    std::vector<double> stretch_;
    unsigned maxDepth_ = 0;
    bool meshes_ = false;
};

// The scene's solid trees readied for rays from one camera: the flattened trees of a
// PreparedScene with every node's camera-space box and the screen rectangle its projection can
// reach, and large unions and large primitive solids with a hierarchy over their operands.
// Everything here that depends on the camera is computed here, in parallel; reproject redoes
// it for another camera in the same memory.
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
    using Node = SolidTreeNode;

    // Throws std::invalid_argument as PreparedScene does. The scene must outlive the tree; the
    // camera is copied. With onScreen false the tree is for rays from anywhere (an instanced
    // definition's, taken into its space): every screen rectangle is everywhere and only boxes
    // and hierarchies narrow the search.
    SolidTree(const Scene& scene, const Camera& camera, bool accelerate, unsigned threads = 1,
              bool onScreen = true);
    SolidTree(std::shared_ptr<const PreparedScene> prepared, const Camera& camera, bool accelerate,
              unsigned threads = 1);

    // The same tree seen from another camera, in the memory it already has.
    void reproject(const Camera& camera, unsigned threads = 1);
    // Whether the tree for the camera would be this one: it is the projection, the placement
    // and the clipping planes that count, not the raster.
    bool projectsAs(const Camera& camera) const;

    const Scene& scene() const { return prepared_->scene(); }
    bool accelerated() const { return accelerate_; }
    bool holdsMeshes() const { return prepared_->holdsMeshes(); }

    std::span<const Node> nodes() const { return nodes_; }
    // The nodes' runs of operands.
    std::span<const std::uint32_t> children() const { return prepared_->children_; }
    // Per node with a hierarchy: over the indices (within the node's run) of its operands.
    std::span<const Bvh> bvhs() const { return bvhs_; }
    // Per scene root: its node.
    std::span<const std::uint32_t> roots() const { return prepared_->roots_; }
    // The number of levels of the deepest root.
    unsigned maxDepth() const { return prepared_->maxDepth_; }

    // Per primitive: its shape in object space, shared with every primitive of the same shape.
    const PreparedShape& prepared(std::uint32_t primitive) const {
        return prepared_->shapes_[prepared_->shapeOf_[primitive]];
    }
    // Per scene placement: the map from its object space to this camera's space.
    std::span<const Matrix4> objectFromCamera() const { return objectFromCamera_; }
    const Matrix4& objectFromCamera(std::uint32_t primitive) const {
        return objectFromCamera_[scene().primitives[primitive].placement];
    }
    // Per primitive, its slot in boxes() and screens().
    std::span<const std::uint32_t> boxOf() const { return prepared_->boxOf_; }
    // Camera-space boxes, by slot.
    std::span<const FloatBox> boxes() const { return shapeBounds_; }
    // Where each slot's projection can appear, by slot; everywhere for a primitive not wholly
    // between the clipping planes, whose crossings elsewhere still count. Empty without
    // acceleration.
    std::span<const FloatRect> screens() const { return shapeScreen_; }
    const FloatBox& primitiveBounds(std::uint32_t primitive) const {
        return shapeBounds_[prepared_->boxOf_[primitive]];
    }
    const FloatRect& primitiveScreen(std::uint32_t primitive) const {
        return shapeScreen_[prepared_->boxOf_[primitive]];
    }
    // The shapes, one per distinct shape, and per primitive the index of its own.
    std::span<const PreparedShape> shapes() const { return prepared_->shapes_; }
    std::span<const std::uint32_t> shapeOf() const { return prepared_->shapeOf_; }

  private:
    // A camera-space ball that holds a node; a negative radius for a node that holds nothing.
    struct Ball {
        Vec3 centre;
        double radius = -1;
    };
    void project(unsigned threads);
    void projectPlacements(std::size_t begin, std::size_t end);
    void invertPlacements(std::size_t begin, std::size_t end);
    void projectPrimitives(std::size_t begin, std::size_t end);
    // balls[i]: the ball of node base + i, for the nodes of a run of roots.
    void projectNode(std::uint32_t node, Ball* balls, std::uint32_t base);
    FloatRect screenBounds(const Bounds3& bounds, const Ball& ball) const;
    void primitiveBall(std::uint32_t primitive, Vec3& centre, double& radius) const;
    // While projecting, objectFromCamera_ holds each placement's map the other way, inverted in
    // place once every box is made: a large scene then keeps one matrix per placement, not two.
    const Matrix4& cameraFromObject(std::uint32_t placement) const {
        return objectFromCamera_[placement];
    }
    // How much cameraFromObject(placement) can stretch a length, from above: the bounds of
    // its two factors multiplied (norms are submultiplicative), computed once per scene and
    // once per camera, or its own bound where a factor has none.
    double stretch(std::uint32_t placement) const {
        const double s = prepared_->stretch_[placement] * cameraStretch_;
        return std::isfinite(s) ? s : stretchBound(cameraFromObject(placement));
    }

    // Its node runs, bounds and screen rectangles for this camera (before prepared_, which a
    // tree of its own fills it from).
    FilledLaterVector<Node> nodes_;
    std::shared_ptr<const PreparedScene> prepared_;
    Camera camera_;
    bool accelerate_;
    bool onScreen_ = true;
    std::optional<Matrix4> worldFromCamera_;  // while projecting
    FilledLaterVector<Matrix4> objectFromCamera_;  // per scene placement
    double cameraStretch_ = 0;                // stretchBound of the camera's cameraFromWorld
    LargeVector<FloatBox> shapeBounds_;       // per slot of boxOf_, camera space
    LargeVector<FloatRect> shapeScreen_;      // per slot of boxOf_, with acceleration
    std::vector<Bvh> bvhs_;
    // Runs of roots projected as one task: per task, its first root.
    std::vector<std::uint32_t> rootTasks_;
};

}  // namespace rgl

#endif
