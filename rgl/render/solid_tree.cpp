#include "render/solid_tree.h"

#include "render/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

namespace rgl {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Operand counts from which a node reaches its operands through a hierarchy of their bounds.
constexpr std::uint32_t kBvhMinOperands = 8;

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

}  // namespace

// The flattened nodes of a run of roots, numbered within the run: each set operation's
// operands are nodes of the run, each node's first is into the run's children.
struct PreparedScene::Run {
    std::vector<SolidTreeNode> nodes;
    std::vector<std::uint32_t> children;
    // The operands being gathered, of every node being flattened, innermost last.
    std::vector<std::uint32_t> operands;
    std::vector<std::uint32_t> roots, rootEnds;
    unsigned maxDepth = 0;
    // Counting only: the nodes' shapes, not the frames of their primitives (which need the
    // prepared shapes, and are made again when the run is copied into place).
    bool counting = false;
    std::uint32_t bvhs = 0;  // nodes that want a hierarchy
};

namespace {

// Work of about this many primitives, placements or roots is one task of a parallelFor.
constexpr std::size_t kPrimitivesPerTask = 8192;
constexpr std::size_t kPlacementsPerTask = 2048;
constexpr std::size_t kRootsPerTask = 128;

std::size_t tasksFor(std::size_t n, std::size_t perTask) { return (n + perTask - 1) / perTask; }

// The tasks that fill a fresh buffer in turn, each about bytesPerTask of it, in an order that
// starts the threads in different 2 MB stretches: the first thread to touch a fresh huge page
// zeroes all of it while the others that touch it wait. What each task writes is the same in
// any order.
std::vector<std::uint32_t> spreadOrder(std::size_t tasks, std::size_t bytesPerTask) {
    // Never more slots than tasks: a small frame's few tasks would otherwise walk a block's
    // worth of empty slots (two million for a task of a byte).
    const std::size_t perPage = std::clamp<std::size_t>(
        kLargeBlock / std::max<std::size_t>(1, bytesPerTask), 1, std::max<std::size_t>(1, tasks));
    const std::size_t pages = tasksFor(tasks, perPage);
    std::vector<std::uint32_t> order;
    order.reserve(tasks);
    for (std::size_t slot = 0; slot < perPage; ++slot)
        for (std::size_t page = 0; page < pages; ++page)
            if (const std::size_t t = page * perPage + slot; t < tasks)
                order.push_back(std::uint32_t(t));
    return order;
}

// A node with this many operands reaches them through a hierarchy of their bounds; for a
// difference it covers the subtracted operands.
bool wantsBvh(SolidOp op, std::uint32_t count) {
    const std::uint32_t skip = op == SolidOp::Difference ? 1 : 0;
    return op != SolidOp::Intersection && count >= kBvhMinOperands + skip;
}

}  // namespace

PreparedScene::PreparedScene(const Scene& scene, unsigned threads) : scene_(scene) {
    // Per primitive: 1 when a framed primitive solid holds it, 2 when another node does; set as
    // the nodes are put in place.
    std::vector<std::uint8_t> use(scene.primitives.size(), 0);
    flattenRoots(threads, use);
    // Slots in primitive order, the first the one of every framed-only primitive: each task
    // counts its own, then numbers them from where the tasks before it end.
    const std::size_t count = use.size();
    const std::size_t tasks = tasksFor(count, kPrimitivesPerTask);
    std::vector<std::uint32_t> slotsBefore(tasks + 1, 0);
    parallelFor(threads, tasks, [&](std::size_t t, unsigned) {
        const std::size_t end = std::min(count, (t + 1) * kPrimitivesPerTask);
        std::uint32_t own = 0;
        for (std::size_t i = t * kPrimitivesPerTask; i < end; ++i) own += use[i] != 1;
        slotsBefore[t + 1] = own;
    });
    slotsBefore[0] = 1;
    for (std::size_t t = 0; t < tasks; ++t) slotsBefore[t + 1] += slotsBefore[t];
    boxOf_.resize(count);
    parallelFor(threads, tasks, [&](std::size_t t, unsigned) {
        const std::size_t end = std::min(count, (t + 1) * kPrimitivesPerTask);
        std::uint32_t slot = slotsBefore[t];
        for (std::size_t i = t * kPrimitivesPerTask; i < end; ++i)
            boxOf_[i] = use[i] == 1 ? 0 : slot++;
    });
    boxCount_ = slotsBefore[tasks];
}

void PreparedScene::prepareShapes() {
    const Scene& scene = scene_;
    // One prepared shape for equal shapes: a scene from the builder holds each once, but one
    // made otherwise (instances copied out, a shutter's views) may repeat them.
    preparedOf_.resize(scene.shapes.size());
    meshShape_.resize(scene.shapes.size());
    std::unordered_map<ShapeKey, std::uint32_t, ShapeKeyHash> known;
    for (std::size_t i = 0; i < scene.shapes.size(); ++i) {
        const Shape& shape = scene.shapes[i];
        const std::optional<ShapeKey> key = shapeKey(shape);
        const auto [at, fresh] = key ? known.try_emplace(*key, std::uint32_t(shapes_.size()))
                                     : std::pair{known.end(), true};
        if (fresh) shapes_.emplace_back(shape);
        preparedOf_[i] = key ? at->second : std::uint32_t(shapes_.size() - 1);
        meshShape_[i] = isMesh(shape);
    }
    shapeOf_.resize(scene.primitives.size());
    stretch_.resize(scene.placements.size());
}

// The primitives of task t checked and pointed at their prepared shapes; the first broken one
// is named in error. Whether any is a mesh goes to meshes.
void PreparedScene::preparePrimitives(std::size_t t, std::string& error, bool& meshes) {
    const Scene& scene = scene_;
    const std::size_t end = std::min(scene.primitives.size(), (t + 1) * kPrimitivesPerTask);
    for (std::size_t i = t * kPrimitivesPerTask; i < end; ++i) {
        const Primitive& p = scene.primitives[i];
        if (p.attributes >= scene.attributes.size()) {
            error = "primitive " + std::to_string(i) + " refers to missing attributes " +
                    std::to_string(p.attributes);
            return;
        }
        if (p.placement >= scene.placements.size()) {
            error = "primitive " + std::to_string(i) + " refers to missing placement " +
                    std::to_string(p.placement);
            return;
        }
        if (p.shape >= scene.shapes.size()) {
            error = "primitive " + std::to_string(i) + " refers to missing shape " +
                    std::to_string(p.shape);
            return;
        }
        meshes = meshes || meshShape_[p.shape];
        shapeOf_[i] = preparedOf_[p.shape];
    }
}

void PreparedScene::stretchPlacements(std::size_t t) {
    const std::size_t end = std::min(stretch_.size(), (t + 1) * kPlacementsPerTask);
    for (std::size_t i = t * kPlacementsPerTask; i < end; ++i)
        stretch_[i] = stretchBound(scene_.placements[i].worldFromObject);
}

void PreparedScene::flattenRoots(unsigned threads, std::vector<std::uint8_t>& use) {
    prepareShapes();
    const std::vector<std::uint32_t>& sceneRoots = scene_.roots;
    // Each run of roots is flattened on its own (a root's nodes depend only on one another),
    // in its thread's scratch: on several threads once to count its nodes and operands, then
    // again to copy them into place, renumbered. Runs kept until every one is counted would
    // hold as much again as the tree. A broken scene reports as it would were the primitives
    // checked first, then the roots flattened in order.
    const std::size_t tasks = tasksFor(sceneRoots.size(), kRootsPerTask);
    const std::size_t primitiveTasks = tasksFor(scene_.primitives.size(), kPrimitivesPerTask);
    const std::size_t placementTasks = tasksFor(stretch_.size(), kPlacementsPerTask);
    struct Checked {
        std::string error;  // about the task's first broken primitive
        bool meshes = false;
    };
    std::vector<Checked> checked(primitiveTasks);
    auto checkPrimitives = [&] {
        for (const Checked& c : checked) {
            if (!c.error.empty()) throw std::invalid_argument(c.error);
            meshes_ = meshes_ || c.meshes;
        }
    };
    std::vector<Run> scratch(std::max(1u, threads));
    auto flatten = [&](std::size_t t, Run& run, bool counting) {
        run.nodes.clear();
        run.children.clear();
        run.operands.clear();
        run.roots.clear();
        run.rootEnds.clear();
        run.maxDepth = 0;
        run.counting = counting;
        run.bvhs = 0;
        const std::size_t end = std::min(sceneRoots.size(), (t + 1) * kRootsPerTask);
        for (std::size_t r = t * kRootsPerTask; r < end; ++r) {
            run.roots.push_back(prepareNode(run, sceneRoots[r], 0));
            run.rootEnds.push_back(std::uint32_t(run.nodes.size()));
            run.maxDepth = std::max(run.maxDepth, nodeDepth(run, run.roots.back()));
        }
    };
    // The run's nodes and operands into place, renumbered from the given offsets, its
    // hierarchies numbered from bvhAt, and the use of its primitives marked.
    auto place = [&](std::size_t t, const Run& run, std::uint32_t nodesAt, std::uint32_t childrenAt,
                     std::uint32_t bvhAt) {
        std::copy(run.children.begin(), run.children.end(), children_.begin() + childrenAt);
        for (std::size_t i = 0; i < run.nodes.size(); ++i) {
            SolidTreeNode n = run.nodes[i];
            // A set operation's operands are nodes; a primitive solid's, primitives.
            if (n.op != SolidOp::Surface && n.op != SolidOp::Primitive) {
                for (std::uint32_t c = 0; c < n.count; ++c)
                    children_[childrenAt + n.first + c] += nodesAt;
            } else {
                // (One with a hierarchy over its primitives needs their boxes for it.) The
                // bits are set in any order, so runs that share a primitive can set them at
                // once.
                const bool framed = n.op == SolidOp::Primitive && n.frame != SolidTree::kNoFrame &&
                                    n.count < kBvhMinOperands;
                const std::uint8_t bit = framed ? 1 : 2;
                for (std::uint32_t c = 0; c < n.count; ++c) {
                    std::atomic_ref<std::uint8_t> u(use[run.children[n.first + c]]);
                    if ((u.load(std::memory_order_relaxed) & bit) == 0)
                        u.fetch_or(bit, std::memory_order_relaxed);
                }
            }
            if (wantsBvh(n.op, n.count)) n.bvh = std::int32_t(bvhAt++);
            n.first += childrenAt;
            nodes_[nodesAt + i] = n;
        }
        for (std::size_t r = 0; r < run.roots.size(); ++r) {
            roots_[t * kRootsPerTask + r] = run.roots[r] + nodesAt;
            rootEnds_[t * kRootsPerTask + r] = run.rootEnds[r] + nodesAt;
        }
    };
    roots_.resize(sceneRoots.size());
    rootEnds_.resize(sceneRoots.size());
    if (threads <= 1) {  // one pass, growing the arrays as it goes
        for (std::size_t t = 0; t < primitiveTasks; ++t)
            preparePrimitives(t, checked[t].error, checked[t].meshes);
        checkPrimitives();
        for (std::size_t t = 0; t < placementTasks; ++t) stretchPlacements(t);
        Run& run = scratch[0];
        for (std::size_t t = 0; t < tasks; ++t) {
            flatten(t, run, false);
            const std::uint32_t nodesAt = std::uint32_t(nodes_.size());
            const std::uint32_t childrenAt = std::uint32_t(children_.size());
            nodes_.resize(nodesAt + run.nodes.size());
            children_.resize(childrenAt + run.children.size());
            place(t, run, nodesAt, childrenAt, bvhCount_);
            bvhCount_ += run.bvhs;
            maxDepth_ = std::max(maxDepth_, run.maxDepth);
        }
        releaseUnusedLarge(nodes_);  // growing leaves room past the end
        releaseUnusedLarge(children_);
        return;
    }
    std::vector<std::exception_ptr> errors(tasks);
    std::vector<std::uint32_t> nodeBase(tasks + 1, 0), childBase(tasks + 1, 0),
        bvhBase(tasks + 1, 0);
    std::vector<unsigned> depths(tasks, 0);
    // The runs counted (the longest tasks, so first), the primitives checked and the
    // placements' stretch bounds in one pass: none needs another.
    parallelFor(threads, tasks + primitiveTasks + placementTasks,
                [&](std::size_t t, unsigned worker) {
                    if (t >= tasks + primitiveTasks)
                        return stretchPlacements(t - tasks - primitiveTasks);
                    if (t >= tasks) {
                        Checked& c = checked[t - tasks];
                        return preparePrimitives(t - tasks, c.error, c.meshes);
                    }
                    Run& run = scratch[worker];
                    try {
                        flatten(t, run, true);
                    } catch (...) {
                        errors[t] = std::current_exception();
                        return;
                    }
                    nodeBase[t + 1] = std::uint32_t(run.nodes.size());
                    childBase[t + 1] = std::uint32_t(run.children.size());
                    bvhBase[t + 1] = run.bvhs;
                    depths[t] = run.maxDepth;
                });
    checkPrimitives();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
    for (std::size_t t = 0; t < tasks; ++t) {
        nodeBase[t + 1] += nodeBase[t];
        childBase[t + 1] += childBase[t];
        bvhBase[t + 1] += bvhBase[t];
        maxDepth_ = std::max(maxDepth_, depths[t]);
    }
    bvhCount_ = bvhBase.back();
    nodes_.resize(nodeBase.back());
    children_.resize(childBase.back());
    const std::vector<std::uint32_t> order =
        spreadOrder(tasks, nodes_.size() * sizeof(SolidTreeNode) / std::max<std::size_t>(1, tasks));
    parallelFor(threads, tasks, [&](std::size_t i, unsigned worker) {
        const std::size_t t = order[i];
        Run& run = scratch[worker];
        flatten(t, run, false);  // as it was counted: it cannot fail now
        place(t, run, nodeBase[t], childBase[t], bvhBase[t]);
    });
}

namespace {

// A prepared scene for one tree alone, whose nodes that tree takes over rather than copies.
std::shared_ptr<PreparedScene> preparedAlone(const Scene& scene, unsigned threads,
                                             FilledLaterVector<SolidTreeNode>& nodes) {
    auto prepared = std::make_shared<PreparedScene>(scene, threads);
    nodes = prepared->takeNodes();
    return prepared;
}

}  // namespace

SolidTree::SolidTree(const Scene& scene, const Camera& camera, bool accelerate, unsigned threads,
                     bool onScreen)
    : prepared_(preparedAlone(scene, threads, nodes_)),
      camera_(camera),
      accelerate_(accelerate),
      onScreen_(onScreen) {
    project(threads);
}

SolidTree::SolidTree(std::shared_ptr<const PreparedScene> prepared, const Camera& camera,
                     bool accelerate, unsigned threads)
    : prepared_(std::move(prepared)), camera_(camera), accelerate_(accelerate) {
    nodes_.assign(prepared_->nodes_.begin(), prepared_->nodes_.end());
    project(threads);
}

void SolidTree::project(unsigned threads) {
    const PreparedScene& p = *prepared_;
    const Scene& scene = p.scene_;
    objectFromCamera_.resize(scene.placements.size());
    shapeBounds_.assign(p.boxCount_, FloatBox());
    if (accelerate_) shapeScreen_.assign(p.boxCount_, kEverywhere);
    // The prepared nodes number the hierarchies of those with many operands (wantsBvh); a
    // tree without acceleration has none, and projectNode drops the numbers.
    if (accelerate_) bvhs_.resize(p.bvhCount_);
    // Tasks of whole roots (a root's nodes depend on one another), of about kNodesPerTask nodes.
    constexpr std::uint32_t kNodesPerTask = 2048;
    std::uint32_t taskStart = 0;
    for (std::uint32_t r = 0; r < p.rootEnds_.size(); ++r) {
        if (r == 0 || p.rootEnds_[r] - taskStart > kNodesPerTask) {
            rootTasks_.push_back(r);
            taskStart = r == 0 ? 0 : p.rootEnds_[r - 1];
        }
    }
    reproject(camera_, threads);
}

void SolidTree::reproject(const Camera& camera, unsigned threads) {
    camera_ = camera;
    const PreparedScene& p = *prepared_;
    // Where the scene's placements are for this camera. The scene's own camera can invert each
    // one (the builder dropped what it could not); another camera may fail where this rounding
    // does not, and then the product of the two inverses serves.
    worldFromCamera_ = camera_.cameraFromWorld().inverse();
    cameraStretch_ = stretchBound(camera_.cameraFromWorld());
    // Tasks of a few tens of microseconds, enough of them to keep every thread busy to the end
    // of each pass.
    auto chunks = [&](std::size_t n, std::size_t perTask, auto&& work) {
        parallelFor(threads, tasksFor(n, perTask), [&](std::size_t t, unsigned) {
            work(t * perTask, std::min(n, (t + 1) * perTask));
        });
    };
    {
        const std::size_t n = objectFromCamera_.size();
        const std::vector<std::uint32_t> order =
            spreadOrder(tasksFor(n, kPlacementsPerTask), kPlacementsPerTask * sizeof(Matrix4));
        parallelFor(threads, order.size(), [&](std::size_t i, unsigned) {
            const std::size_t t = order[i];
            projectPlacements(t * kPlacementsPerTask, std::min(n, (t + 1) * kPlacementsPerTask));
        });
    }
    chunks(p.boxOf_.size(), kPrimitivesPerTask / 2,
           [&](std::size_t begin, std::size_t end) { projectPrimitives(begin, end); });
    parallelFor(threads, rootTasks_.size(), [&](std::size_t t, unsigned) {
        const std::uint32_t begin = rootTasks_[t] == 0 ? 0 : p.rootEnds_[rootTasks_[t] - 1];
        const std::uint32_t end =
            t + 1 < rootTasks_.size() ? p.rootEnds_[rootTasks_[t + 1] - 1] : p.rootEnds_.back();
        // A node's operands lie in its root's run: the task's balls serve them all.
        std::vector<Ball> balls(end - begin);
        for (std::uint32_t n = begin; n < end; ++n) projectNode(n, balls.data(), begin);
    });
    chunks(objectFromCamera_.size(), kPlacementsPerTask / 2,
           [&](std::size_t begin, std::size_t end) { invertPlacements(begin, end); });
}

bool SolidTree::projectsAs(const Camera& camera) const { return camera_.projectsAs(camera); }

void SolidTree::projectPlacements(std::size_t begin, std::size_t end) {
    const Scene& s = scene();
    const Matrix4& cameraFromWorld = camera_.cameraFromWorld();
    for (std::size_t i = begin; i < end; ++i)
        objectFromCamera_[i] = cameraFromSpace(s.placements[i].worldFromObject, cameraFromWorld);
}

void SolidTree::invertPlacements(std::size_t begin, std::size_t end) {
    const Scene& s = scene();
    for (std::size_t i = begin; i < end; ++i) {
        if (std::optional<Matrix4> inverse = objectFromCamera_[i].inverse()) {
            objectFromCamera_[i] = *inverse;
        } else {
            const std::optional<Matrix4> objectFromWorld =
                s.placements[i].worldFromObject.inverse();
            objectFromCamera_[i] = worldFromCamera_ && objectFromWorld
                                       ? *worldFromCamera_ * *objectFromWorld
                                       : Matrix4::identity();
        }
    }
}

void SolidTree::projectPrimitives(std::size_t begin, std::size_t end) {
    const Scene& s = scene();
    const auto& boxOf = prepared_->boxOf_;
    for (std::size_t i = begin; i < end; ++i) {
        const std::uint32_t slot = boxOf[i];
        if (slot == 0) continue;  // framed only: the shared empty box, seen everywhere
        const FloatBox& box = shapeBounds_[slot] = FloatBox(transformBounds(
            cameraFromObject(s.primitives[i].placement), prepared(std::uint32_t(i)).bounds()));
        if (!accelerate_) continue;
        const Bounds3 b = box.wide();
        FloatRect r = kEverywhere;
        if (onScreen_ && !b.empty() && b.lo.z >= camera_.nearClip() &&
            b.hi.z <= camera_.farClip()) {
            if (const std::optional<ScreenRect> rect = camera_.projectBounds(b))
                r = FloatRect::outwards(*rect);
        }
        shapeScreen_[slot] = r;
    }
}

const SolidNode& PreparedScene::checkedNode(std::uint32_t sceneNode, unsigned depth) const {
    if (sceneNode >= scene_.nodes.size())
        throw std::invalid_argument("solid tree refers to missing node " +
                                    std::to_string(sceneNode));
    if (depth > SolidTree::kMaxDepth)
        throw std::invalid_argument("solid tree nests deeper than " +
                                    std::to_string(SolidTree::kMaxDepth) + " levels");
    return scene_.nodes[sceneNode];
}

void PreparedScene::gatherOperands(Run& run, std::uint32_t sceneNode, SolidOp op,
                                   unsigned depth) const {
    const SolidNode& n = checkedNode(sceneNode, depth);
    const std::span<const std::uint32_t> children = childrenOf(n);
    // Unions inside a union and intersections inside an intersection are one operation.
    if (n.op == op && (op == SolidOp::Union || op == SolidOp::Intersection) && !children.empty()) {
        for (std::uint32_t child : children) gatherOperands(run, child, op, depth + 1);
        return;
    }
    const std::uint32_t node = prepareNode(run, sceneNode, depth);
    run.operands.push_back(node);
}

std::uint32_t PreparedScene::prepareNode(Run& run, std::uint32_t sceneNode, unsigned depth) const {
    const SolidNode& n = checkedNode(sceneNode, depth);
    const std::span<const std::uint32_t> children = childrenOf(n);
    // This node's operands are gathered on top of the run's stack, and taken off it after.
    const std::size_t start = run.operands.size();
    auto operation = [&](SolidOp op) {
        const std::span<const std::uint32_t> operands = std::span(run.operands).subspan(start);
        const std::uint32_t node = operands.size() == 1 ? operands[0] : addNode(run, op, operands);
        run.operands.resize(start);
        return node;
    };
    switch (n.op) {
        case SolidOp::Surface:
            // Only a top-level object is a plain surface; nested in a solid it bounds nothing.
            if (depth > 0) return addNode(run, SolidOp::Primitive, {});
            [[fallthrough]];
        case SolidOp::Primitive:
            for (std::uint32_t p : children)
                if (p >= scene_.primitives.size())
                    throw std::invalid_argument("solid tree refers to missing primitive " +
                                                std::to_string(p));
            return addNode(run, n.op, children);
        case SolidOp::Union:
        case SolidOp::Intersection:
            for (std::uint32_t child : children) gatherOperands(run, child, n.op, depth + 1);
            return operation(n.op);
        case SolidOp::Difference: {
            if (children.empty()) return addNode(run, SolidOp::Union, {});
            // (A - B) - C is A - B - C, and A - (B u C) is A - B - C.
            if (scene_.nodes.size() > children[0] &&
                scene_.nodes[children[0]].op == SolidOp::Difference &&
                scene_.nodes[children[0]].count > 0) {
                const std::uint32_t inner = prepareNode(run, children[0], depth + 1);
                const SolidTreeNode& innerNode = run.nodes[inner];
                if (innerNode.op == SolidOp::Difference) {
                    run.operands.insert(run.operands.end(), run.children.begin() + innerNode.first,
                                        run.children.begin() + innerNode.first + innerNode.count);
                } else {
                    run.operands.push_back(inner);
                }
            } else {
                const std::uint32_t first = prepareNode(run, children[0], depth + 1);
                run.operands.push_back(first);
            }
            for (std::size_t i = 1; i < children.size(); ++i)
                gatherOperands(run, children[i], SolidOp::Union, depth + 1);
            return operation(SolidOp::Difference);
        }
    }
    return addNode(run, SolidOp::Union, {});
}

std::span<const std::uint32_t> PreparedScene::childrenOf(const SolidNode& n) const {
    if (n.first > scene_.children.size() || n.count > scene_.children.size() - n.first)
        throw std::invalid_argument("solid node refers to children " + std::to_string(n.first) +
                                    "+" + std::to_string(n.count) + " of " +
                                    std::to_string(scene_.children.size()));
    return scene_.childrenOf(n);
}

std::uint32_t PreparedScene::addNode(Run& run, SolidOp op,
                                     std::span<const std::uint32_t> children) const {
    SolidTreeNode node;
    node.op = op;
    node.first = std::uint32_t(run.children.size());
    node.count = std::uint32_t(children.size());
    run.children.insert(run.children.end(), children.begin(), children.end());
    run.bvhs += wantsBvh(op, node.count);
    // Primitives of one placement share it for every camera.
    if ((op == SolidOp::Surface || op == SolidOp::Primitive) && !children.empty() &&
        !run.counting) {
        const std::uint32_t placement = scene_.primitives[children[0]].placement;
        const Matrix4& m = scene_.placements[placement].worldFromObject;
        bool shared = true;
        Bounds3 box;
        for (std::uint32_t c : children) {
            const std::uint32_t q = scene_.primitives[c].placement;
            shared = shared && (q == placement || scene_.placements[q].worldFromObject == m);
            box.grow(shapes_[shapeOf_[c]].bounds());
        }
        if (shared && !box.empty() && finite(box)) {
            node.frame = children[0];
            node.objectBounds = FloatBox(padded(box));
        }
    }
    run.nodes.push_back(node);
    return std::uint32_t(run.nodes.size() - 1);
}

void SolidTree::projectNode(std::uint32_t index, Ball* balls, std::uint32_t base) {
    Node& node = nodes_[index];
    if (!accelerate_) node.bvh = -1;
    const std::span<const std::uint32_t> children =
        std::span(prepared_->children_).subspan(node.first, node.count);
    const SolidOp op = node.op;

    const bool ofPrimitives = op == SolidOp::Surface || op == SolidOp::Primitive;
    auto childBounds = [&](std::uint32_t c) {
        return ofPrimitives ? primitiveBounds(c).wide() : nodes_[c].bounds.wide();
    };
    Bounds3 bounds;
    switch (op) {
        case SolidOp::Primitive:
            if (node.frame != kNoFrame && node.count < kBvhMinOperands) {
                // Its primitives have no boxes of their own (boxOf_): the box of the
                // frame's object-space box, which holds them all.
                bounds = transformBounds(cameraFromObject(scene().primitives[node.frame].placement),
                                         node.objectBounds.wide());
                break;
            }
            [[fallthrough]];
        case SolidOp::Surface:
        case SolidOp::Union:
            for (std::uint32_t c : children) bounds.grow(childBounds(c));
            break;
        case SolidOp::Intersection:
            if (!children.empty()) bounds = childBounds(children[0]);
            for (std::uint32_t c : children) bounds = overlap(bounds, childBounds(c));
            if (bounds.empty()) bounds = {};
            break;
        case SolidOp::Difference: {
            bounds = childBounds(children[0]);
            Bounds3 cut;
            for (std::size_t i = 1; i < children.size(); ++i) cut.grow(childBounds(children[i]));
            node.cutBounds() = FloatBox(cut);
            break;
        }
    }
    node.bounds = FloatBox(bounds);

    // A ball around the node, which rejects a ray more cheaply than the box: from the operands'
    // balls by the same rules as the box, or around the box where that is smaller.
    auto childBall = [&](std::uint32_t c, Vec3& centre, double& radius) {
        if (ofPrimitives) {
            primitiveBall(c, centre, radius);
        } else {
            centre = balls[c - base].centre;
            radius = balls[c - base].radius;
        }
    };
    // A framed primitive solid of several surfaces: the ball around its object-space box
    // (which the box of each surface would give, merged, but for a few per cent).
    const bool frameBall = op == SolidOp::Primitive && node.frame != kNoFrame && node.count > 1 &&
                           node.count < kBvhMinOperands;
    Ball ball;
    if (!bounds.empty()) {
        Vec3 centre;
        double radius = -1;
        if (frameBall) {
            const std::uint32_t placement = scene().primitives[node.frame].placement;
            const Bounds3 box = node.objectBounds.wide();
            centre = cameraFromObject(placement).applyPoint((box.lo + box.hi) / 2);
            radius = length(box.hi - box.lo) / 2 * stretch(placement);
            if (!std::isfinite(radius) || !std::isfinite(centre.x) || !std::isfinite(centre.y) ||
                !std::isfinite(centre.z))
                radius = kInfinity;
        }
        for (std::uint32_t i = 0; i < children.size() && !frameBall; ++i) {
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
    if (!onScreen_) {
        node.screen = kEverywhere;
    } else if (op == SolidOp::Difference && !children.empty()) {
        // Inside its first operand, projected already from a box no larger.
        node.screen = nodes_[children[0]].screen;
    } else {
        node.screen = screenBounds(bounds, ball);
    }
    balls[index - base] = ball;

    if (node.bvh >= 0) {
        const std::uint32_t skip = op == SolidOp::Difference ? 1 : 0;
        std::vector<Bounds3> boxes(node.count);
        std::vector<std::uint32_t> ids;
        for (std::uint32_t i = skip; i < node.count; ++i) {
            boxes[i] = childBounds(children[i]);
            ids.push_back(i);
        }
        bvhs_[std::size_t(node.bvh)].build(boxes, std::move(ids));
    }
}

void SolidTree::primitiveBall(std::uint32_t primitive, Vec3& centre, double& radius) const {
    const Bounds3& box = prepared(primitive).bounds();
    radius = -1;
    if (box.empty()) return;
    const Primitive& p = scene().primitives[primitive];
    Vec3 c = (box.lo + box.hi) / 2;
    double r = length(box.hi - box.lo) / 2;
    if (const Sphere* sphere = std::get_if<Sphere>(&scene().shapeOf(p))) {
        c = {0, 0, 0};
        r = std::min(r, std::abs(sphere->radius));
    }
    centre = cameraFromObject(p.placement).applyPoint(c);
    radius = r * stretch(p.placement);
    if (!std::isfinite(radius) || !std::isfinite(centre.x) || !std::isfinite(centre.y) ||
        !std::isfinite(centre.z))
        radius = kInfinity;
}

FloatRect SolidTree::screenBounds(const Bounds3& bounds, const Ball& b) const {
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
    return FloatRect::outwards(*rect);
}

unsigned PreparedScene::nodeDepth(const Run& run, std::uint32_t node) {
    const SolidTreeNode& n = run.nodes[node];
    if (n.op == SolidOp::Surface || n.op == SolidOp::Primitive) return 1;
    unsigned depth = 0;
    for (std::uint32_t i = 0; i < n.count; ++i)
        depth = std::max(depth, nodeDepth(run, run.children[n.first + i]));
    return depth + 1;
}

}  // namespace rgl
