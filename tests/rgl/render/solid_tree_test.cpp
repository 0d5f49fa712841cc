/*
 * Checks how SolidTree turns a scene's solid nodes into its own flat node array. Children sit in a
 * shared index list, and nested set operations of one kind merge into one node. Identical
 * primitives share one prepared shape. Each node gets camera-space boxes, screen rectangles,
 * object frames and, when accelerated, per-union bounding hierarchies. Scenes come from
 * SceneMaker, where each primitive takes the worldFromObject set before it is added. A tree is
 * built from a Scene, or from a shared PreparedScene and a thread count, for a given camera.
 * Results are checked through the structure string from write() or by comparing two trees field by
 * field.
 */
#include "render/solid_tree.h"

#include "render/camera.h"
#include "test_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace rgl {
namespace {

using test::SceneMaker;

// A small perspective frame for tests that only need some camera and do not inspect pixels.
CameraOptions frameOptions() {
    CameraOptions c;
    c.xResolution = 64;
    c.yResolution = 48;
    c.projection = ProjectionKind::Perspective;
    return c;
}

// The flattened tree below a node, written out: P<n> for a primitive solid of n surfaces,
// S<n> for a plain surface, U/I/D(...) for the set operations.
void write(const SolidTree& tree, std::uint32_t node, std::string& out) {
    // Leaves print their kind and surface count. Set nodes print each child found at
    // children()[first + i] for i below count, recursively, so three merged balls give
    // "U(P1,P1,P1)".
    const SolidTree::Node& n = tree.nodes()[node];
    if (n.op == SolidOp::Surface || n.op == SolidOp::Primitive) {
        out += n.op == SolidOp::Surface ? 'S' : 'P';
        out += std::to_string(n.count);
        return;
    }
    // Any op that is neither Union nor Intersection prints as D.
    out += n.op == SolidOp::Union ? 'U' : n.op == SolidOp::Intersection ? 'I' : 'D';
    out += '(';
    for (std::uint32_t i = 0; i < n.count; ++i) {
        if (i > 0) out += ',';
        write(tree, tree.children()[n.first + i], out);
    }
    out += ')';
}

std::string written(const SolidTree& tree, std::uint32_t node) {
    std::string out;
    write(tree, node, out);
    return out;
}

// Each case builds one root, and the tree is built both with and without acceleration. Both must
// print the same string, so the flattening does not depend on that flag.
TEST(SolidTreeTest, FlatteningMergesWhatIsOneOperation) {
    struct Case {
        std::string name;
        // Builds one top-level object from ball(), which adds a one-surface solid.
        std::function<std::uint32_t(SceneMaker&, const std::function<std::uint32_t()>&)> build;
        std::string want;
    };
    using Ball = std::function<std::uint32_t()>;
    const Case cases[] = {
        {"union in a union",
         [](SceneMaker& m, const Ball& ball) {
             // The inner union's operands join the outer union's list directly.
             return m.node(SolidOp::Union, {m.node(SolidOp::Union, {ball(), ball()}), ball()});
         },
         "U(P1,P1,P1)"},
        {"intersection in an intersection",
         [](SceneMaker& m, const Ball& ball) {
             return m.node(SolidOp::Intersection,
                           {ball(), m.node(SolidOp::Intersection, {ball(), ball()})});
         },
         "I(P1,P1,P1)"},
        {"union in an intersection stays",
         [](SceneMaker& m, const Ball& ball) {
             // Operators differ, so the inner union stays a node of its own.
             return m.node(SolidOp::Intersection,
                           {m.node(SolidOp::Union, {ball(), ball()}), ball()});
         },
         "I(U(P1,P1),P1)"},
        {"(A - B) - C is A - B - C",
         [](SceneMaker& m, const Ball& ball) {
             // A difference as the first operand of a difference just lengthens the list of things
             // subtracted.
             return m.node(SolidOp::Difference,
                           {m.node(SolidOp::Difference, {ball(), ball()}), ball()});
         },
         "D(P1,P1,P1)"},
        {"A - (B u C) is A - B - C",
         [](SceneMaker& m, const Ball& ball) {
             // Subtracting a union subtracts each of its operands, so B and C become further
             // operands of the difference.
             return m.node(SolidOp::Difference, {ball(), m.node(SolidOp::Union, {ball(), ball()})});
         },
         "D(P1,P1,P1)"},
        {"A - (B n C) stays",
         [](SceneMaker& m, const Ball& ball) {
             // Subtracting an intersection cannot be written as a flat list of operands, so it
             // stays nested.
             return m.node(SolidOp::Difference,
                           {ball(), m.node(SolidOp::Intersection, {ball(), ball()})});
         },
         "D(P1,I(P1,P1))"},
        {"a set operation of one operand is that operand",
         [](SceneMaker& m, const Ball& ball) {
             // The one-operand difference collapses to the ball, and the one-operand union then
             // collapses to that ball too, leaving "P1".
             return m.node(SolidOp::Union, {m.node(SolidOp::Difference, {ball()})});
         },
         "P1"},
        {"an empty difference holds nothing",
         [](SceneMaker& m, const Ball&) { return m.node(SolidOp::Difference, {}); }, "U()"},
        {"a plain surface inside a solid bounds nothing",
         [](SceneMaker& m, const Ball& ball) {
             // The disk is a Surface node, yet inside the union it prints as P0: a solid leaf
             // holding no surfaces.
             const std::uint32_t disk = m.node(SolidOp::Surface, {m.primitive(Disk{0, 1, 360}, 0)});
             return m.node(SolidOp::Union, {disk, ball()});
         },
         "U(P0,P1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneMaker m;
        m.scene.camera = frameOptions();
        const std::uint32_t a = m.attributes({1, 1, 1});
        m.worldFromObject = Matrix4::translate({0, 0, 5});
        // worldFromObject is set once, so every ball is the same unit sphere at z = 5. Each call
        // still adds a new primitive and a new node.
        const Ball ball = [&] {
            return m.node(SolidOp::Primitive, {m.primitive(Sphere{1, -1, 1, 360}, a)});
        };
        m.scene.roots.push_back(c.build(m, ball));
        const Camera camera(m.scene.camera);
        for (const bool accelerate : {true, false}) {
            const SolidTree tree(m.scene, camera, accelerate);
            ASSERT_EQ(tree.roots().size(), 1u);
            EXPECT_EQ(written(tree, tree.roots()[0]), c.want);
        }
    }
}

// Six primitives: three equal spheres at x = 0, 1, 2, one sphere with zmin -0.5, and two equal
// polygons. The expected four shapes are one shared sphere, the cut sphere and one per polygon.
TEST(SolidTreeTest, IdenticalShapesShareOnePreparedShape) {
    SceneMaker m;
    m.scene.camera = frameOptions();
    const std::uint32_t a = m.attributes({1, 1, 1});
    for (int i = 0; i < 3; ++i) {
        m.worldFromObject = Matrix4::translate({double(i), 0, 5});
        m.surface(Sphere{1, -1, 1, 360}, a);
    }
    m.surface(Sphere{1, -0.5, 1, 360}, a);
    m.surface(Polygon{{{0, 0, 4}, {1, 0, 4}, {0, 1, 4}}}, a);
    m.surface(Polygon{{{0, 0, 4}, {1, 0, 4}, {0, 1, 4}}}, a);  // polygons are never shared
    const Camera camera(m.scene.camera);
    const SolidTree tree(m.scene, camera, true);
    // shapeOf has one entry per primitive, while shapes holds only the distinct prepared ones.
    ASSERT_EQ(tree.shapeOf().size(), 6u);
    EXPECT_EQ(tree.shapes().size(), 4u);
    // Primitives 0 and 2 differ only in placement, so they point at the same prepared shape.
    EXPECT_EQ(&tree.prepared(0), &tree.prepared(2));
    EXPECT_NE(&tree.prepared(0), &tree.prepared(3));
    EXPECT_NE(&tree.prepared(4), &tree.prepared(5));
    // Shared shapes, own placements: the camera-space boxes differ.
    EXPECT_LT(tree.primitiveBounds(0).hi.x, tree.primitiveBounds(2).hi.x);
}

// Nine balls of radius 0.2 at z = 8 form a union root. A ball of radius 3 at z = 20, minus that
// same union, forms a second root.
TEST(SolidTreeTest, BoundsAndHierarchiesOfNodes) {
    SceneMaker m;
    m.scene.camera = frameOptions();
    const std::uint32_t a = m.attributes({1, 1, 1});
    std::vector<std::uint32_t> balls;
    for (int i = 0; i < 9; ++i) {
        // 0.5 × i - 2 for i = 0..8 puts the centres at -2, -1.5, ..., 2.
        m.worldFromObject = Matrix4::translate({0.5 * i - 2, 0, 8});
        balls.push_back(m.node(SolidOp::Primitive, {m.primitive(Sphere{0.2, -0.2, 0.2, 360}, a)}));
    }
    m.scene.roots.push_back(m.node(SolidOp::Union, balls));
    m.worldFromObject = Matrix4::translate({0, 0, 20});
    const std::uint32_t big = m.node(SolidOp::Primitive, {m.primitive(Sphere{3, -3, 3, 360}, a)});
    // roots[0] is reused as an operand, so one scene node is both a root and part of the
    // difference.
    m.scene.roots.push_back(m.node(SolidOp::Difference, {big, m.scene.roots[0]}));
    const Camera camera(m.scene.camera);

    const SolidTree fast(m.scene, camera, true);
    const SolidTree::Node& onion = fast.nodes()[fast.roots()[0]];
    const SolidTree::Node& difference = fast.nodes()[fast.roots()[1]];
    ASSERT_EQ(onion.op, SolidOp::Union);
    ASSERT_EQ(difference.op, SolidOp::Difference);
    // A minus a union of nine flattens into ten operands.
    EXPECT_EQ(difference.count, 10u);  // the big ball minus each of the nine
    // Nine operands reach a hierarchy; the difference's covers the nine it subtracts.
    EXPECT_GE(onion.bvh, 0);
    EXPECT_GE(difference.bvh, 0);
    // A union's box holds its operands; a difference's is its first operand's.
    EXPECT_LE(onion.bounds.lo.x, -2.2f);
    EXPECT_GE(onion.bounds.hi.x, 2.2f);
    EXPECT_EQ(difference.bounds.lo.z, fast.nodes()[fast.children()[difference.first]].bounds.lo.z);
    // The big ball spans 20 - 3 to 20 + 3 in z, and the difference takes that box unchanged.
    EXPECT_LE(difference.bounds.lo.z, 17.0f);
    EXPECT_GE(difference.bounds.hi.z, 23.0f);
    // On screen the row of balls lies across the centre, within the frame's height.
    EXPECT_TRUE(onion.screen.contains(0, 0));
    EXPECT_FALSE(onion.screen.contains(0, 0.5f));
    // Each one-surface solid has its frame, so rays can be clipped in object space.
    EXPECT_NE(fast.nodes()[fast.children()[onion.first]].frame, SolidTree::kNoFrame);
    EXPECT_EQ(fast.maxDepth(), 2u);  // the union merged into the difference: set, then balls

    // Without acceleration no hierarchy or screen rectangle is made, and every node's bvh is
    // negative.
    const SolidTree plain(m.scene, camera, false);
    EXPECT_LT(plain.nodes()[plain.roots()[0]].bvh, 0);
    EXPECT_TRUE(plain.bvhs().empty());
    EXPECT_TRUE(plain.screens().empty());
}

}  // namespace
}  // namespace rgl

namespace rgl {
namespace {

// Exact float comparison: a reprojected or multithreaded build must match a fresh one bit for bit,
// not just closely.
bool sameRect(const FloatRect& a, const FloatRect& b) {
    return a.xMin == b.xMin && a.xMax == b.xMax && a.yMin == b.yMin && a.yMax == b.yMax;
}
bool sameBox(const FloatBox& a, const FloatBox& b) {
    return a.lo.x == b.lo.x && a.lo.y == b.lo.y && a.lo.z == b.lo.z && a.hi.x == b.hi.x &&
           a.hi.y == b.hi.y && a.hi.z == b.hi.z;
}

// A tree moved from camera to camera holds, number for number, what a tree built afresh for
// the last one holds, whatever the number of threads; one prepared scene serves both.
TEST(SolidTreeTest, ReprojectedTreeIsTheTreeBuiltForThatCamera) {
    // Enough balls for several tasks of nodes and a union with a hierarchy.
    Scene scene = test::ballGridScene(700);
    // The grid's balls give enough nodes to split the work, and more primitives are added on top
    // of the grid.
    SceneMaker m;
    m.scene = std::move(scene);
    const std::uint32_t a = m.attributes({1, 1, 1});
    std::vector<std::uint32_t> balls;
    // Twelve small balls at x = -1 to 1.2 under one union, enough for it to get the single
    // hierarchy checked below.
    for (int i = 0; i < 12; ++i) {
        m.worldFromObject = Matrix4::translate({0.2 * i - 1, 0.5, 1.5});
        balls.push_back(m.node(SolidOp::Primitive, {m.primitive(Sphere{0.1, -0.1, 0.1, 360}, a)}));
    }
    m.scene.roots.push_back(m.node(SolidOp::Union, balls));
    const Scene& s = m.scene;
    // One PreparedScene serves the tree built for the first camera on 3 threads, reprojected on 2.
    auto prepared = std::make_shared<const PreparedScene>(s);

    CameraOptions moved = s.camera;
    moved.cameraFromWorld = Matrix4::rotate(25, {0, 1, 0}) * Matrix4::translate({0.3, 0, 0.5});
    moved.fov = 60;
    // The tree is built for the original camera and then moved to the new one. `fresh` is built
    // directly for the new camera as the reference.
    SolidTree tree(prepared, Camera(s.camera), true, 3);
    tree.reproject(Camera(moved), 2);
    const SolidTree fresh(s, Camera(moved), true);

    // After reproject the tree matches only the new camera.
    EXPECT_TRUE(tree.projectsAs(Camera(moved)));
    EXPECT_FALSE(tree.projectsAs(Camera(s.camera)));
    ASSERT_EQ(tree.nodes().size(), fresh.nodes().size());
    for (std::size_t i = 0; i < tree.nodes().size(); ++i) {
        const SolidTree::Node &x = tree.nodes()[i], &y = fresh.nodes()[i];
        ASSERT_TRUE(sameBox(x.bounds, y.bounds) && sameRect(x.screen, y.screen) &&
                    x.frame == y.frame && x.bvh == y.bvh)
            << "node " << i;
    }
    for (std::size_t i = 0; i < s.primitives.size(); ++i)
        ASSERT_TRUE(sameBox(tree.primitiveBounds(i), fresh.primitiveBounds(i)) &&
                    sameRect(tree.primitiveScreen(i), fresh.primitiveScreen(i)))
            << "primitive " << i;
    // objectFromCamera has one matrix per placement and must also follow the new camera.
    for (std::size_t i = 0; i < s.placements.size(); ++i)
        ASSERT_EQ(tree.objectFromCamera()[i], fresh.objectFromCamera()[i]) << "placement " << i;
    ASSERT_EQ(tree.bvhs().size(), 1u);
    ASSERT_EQ(tree.bvhs()[0].nodes().size(), fresh.bvhs()[0].nodes().size());
    for (std::size_t i = 0; i < tree.bvhs()[0].nodes().size(); ++i) {
        const Bvh::Node &x = tree.bvhs()[0].nodes()[i], &y = fresh.bvhs()[0].nodes()[i];
        EXPECT_TRUE(x.bounds.lo == y.bounds.lo && x.bounds.hi == y.bounds.hi &&
                    x.first == y.first && x.count == y.count);
    }
}

// Shapes, roots and slots are prepared in tasks on several threads: the trees are the ones
// one thread makes, number for number, and a broken scene names the fault one thread meets
// first.
TEST(SolidTreeTest, PreparationIsTheSameOnAnyNumberOfThreads) {
    // Enough balls for several tasks of primitives and of roots; one primitive in two roots.
    SceneMaker m;
    // 1100 grid balls push the primitive and root counts past the sizes asserted below.
    m.scene = test::ballGridScene(1100);
    const std::uint32_t a = m.attributes({1, 1, 1});
    m.worldFromObject = Matrix4::translate({0, 0, 2});
    // One primitive is used both by a Primitive node (`cut`) and by a Surface root.
    const std::uint32_t shared = m.primitive(Sphere{0.2, -0.2, 0.2, 360}, a);
    const std::uint32_t cut = m.node(SolidOp::Primitive, {shared});
    m.scene.roots.push_back(m.node(SolidOp::Surface, {shared}));
    const std::uint32_t ball =
        m.node(SolidOp::Primitive, {m.primitive(Sphere{0.3, -0.3, 0.3, 360}, a)});
    // D(D(ball, cut), U(cut, cut)) should flatten to the four operands checked as
    // "D(P1,P1,P1,P1)".
    m.scene.roots.push_back(m.node(SolidOp::Difference,
                                   {m.node(SolidOp::Difference, {ball, cut}),
                                    m.node(SolidOp::Union, {cut, cut})}));
    const std::size_t differenceRoot = m.scene.roots.size() - 1;
    // Unions with hierarchies in two runs of roots: the second's is numbered after the first's.
    auto unionOfBalls = [&] {
        std::vector<std::uint32_t> balls;
        for (int i = 0; i < 9; ++i)
            balls.push_back(
                m.node(SolidOp::Primitive, {m.primitive(Sphere{0.1, -0.1, 0.1, 360}, a)}));
        m.scene.roots.push_back(m.node(SolidOp::Union, balls));
    };
    unionOfBalls();
    // 200 copies of `cut` between the two unions place them in different runs of roots. The second
    // union's hierarchy must still be numbered 1.
    for (int i = 0; i < 200; ++i) m.scene.roots.push_back(cut);
    unionOfBalls();
    const Scene& s = m.scene;
    // These guards make sure the scene is large enough for the multi-task splitting the test
    // relies on.
    ASSERT_GT(s.roots.size(), 1024u);
    ASSERT_GT(s.primitives.size(), 8192u);

    const Camera camera(s.camera);
    // The same scene is prepared and built on 1 thread and on 5; every field of every node must
    // agree.
    const SolidTree one(std::make_shared<const PreparedScene>(s, 1), camera, true, 1);
    const SolidTree many(std::make_shared<const PreparedScene>(s, 5), camera, true, 5);
    ASSERT_EQ(one.nodes().size(), many.nodes().size());
    for (std::size_t i = 0; i < one.nodes().size(); ++i) {
        const SolidTree::Node &x = one.nodes()[i], &y = many.nodes()[i];
        ASSERT_TRUE(x.op == y.op && x.first == y.first && x.count == y.count &&
                    x.frame == y.frame && sameBox(x.objectBounds, y.objectBounds) &&
                    sameBox(x.bounds, y.bounds) && sameRect(x.screen, y.screen) &&
                    x.bvh == y.bvh)
            << "node " << i;
    }
    ASSERT_EQ(many.bvhs().size(), 2u);
    EXPECT_EQ(one.bvhs().size(), 2u);
    // The last root is the second union, so it owns hierarchy 1, holding its nine balls.
    EXPECT_EQ(many.nodes()[many.roots().back()].bvh, 1);
    EXPECT_EQ(many.bvhs()[1].items().size(), 9u);
    // Without acceleration the same preparation numbers no hierarchy.
    const SolidTree plain(std::make_shared<const PreparedScene>(s, 5), camera, false, 5);
    EXPECT_TRUE(plain.bvhs().empty());
    EXPECT_TRUE(std::all_of(plain.nodes().begin(), plain.nodes().end(),
                            [](const SolidTree::Node& n) { return n.bvh < 0; }));
    // Compares two sequences element by element, lengths included.
    auto same = [](auto x, auto y) { return std::equal(x.begin(), x.end(), y.begin(), y.end()); };
    EXPECT_TRUE(same(one.children(), many.children()));
    EXPECT_TRUE(same(one.roots(), many.roots()));
    EXPECT_TRUE(same(one.shapeOf(), many.shapeOf()));
    EXPECT_TRUE(same(one.boxOf(), many.boxOf()));
    EXPECT_EQ(one.shapes().size(), many.shapes().size());
    EXPECT_EQ(one.maxDepth(), many.maxDepth());
    // The shared sphere is a plain surface too: it keeps a box of its own.
    EXPECT_NE(one.boxOf()[shared], 0u);
    EXPECT_EQ(written(one, one.roots()[differenceRoot]), "D(P1,P1,P1,P1)");

    // Returns the message of the invalid_argument thrown while preparing, or "no failure" if none
    // is thrown.
    auto failure = [](const Scene& broken, unsigned threads) {
        try {
            PreparedScene prepared(broken, threads);
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    struct Case {
        const char* name;
        std::function<void(Scene&)> breakIt;
        std::string message;
    };
    const Case cases[] = {
        {"primitives in two tasks",
         [](Scene& b) {
             // Two faults in different primitives. The expected message names primitive 100 (1u <<
             // 30 = 1073741824), the one found first in order, on 1 thread and on 5.
             b.primitives[9000].placement = 1u << 30;
             b.primitives[100].attributes = 1u << 30;
         },
         "primitive 100 refers to missing attributes 1073741824"},
        {"roots in two tasks",
         [](Scene& b) {
             // Root 10 holds (1u << 30) + 1 and comes before root 1000, so its node is the one
             // named.
             b.roots[1000] = 1u << 30;
             b.roots[10] = (1u << 30) + 1;
         },
         "solid tree refers to missing node 1073741825"},
    };
    for (const Case& c : cases) {
        Scene broken = s;
        c.breakIt(broken);
        EXPECT_EQ(failure(broken, 1), c.message) << c.name;
        EXPECT_EQ(failure(broken, 5), c.message) << c.name;
    }
}

// The passes of one view draw it at other sizes and sample rates: the same tree serves them.
TEST(SolidTreeTest, OnlyPlacementProjectionLensAndClippingAskForAnotherTree) {
    // Each case changes one group of options and checks whether the changed camera still projects
    // as the original.
    const CameraOptions view = test::drilledBallScene().camera;
    struct Case {
        const char* name;
        void (*change)(CameraOptions&);
        bool same;
    };
    const Case cases[] = {
        {"another size", [](CameraOptions& c) { c.xResolution = 320, c.yResolution = 240; }, true},
        {"another screen window and aspect",
         [](CameraOptions& c) {
             c.screenWindow = std::array<float, 4>{-1, 1, -1, 1};
             c.frameAspect = 1, c.pixelAspect = 2;
         },
         true},
        {"other samples and filter", [](CameraOptions& c) { c.xSamples = 4, c.filterXWidth = 3; },
         true},
        {"moved",
         [](CameraOptions& c) {
             c.cameraFromWorld = Matrix4::translate({0, 0, 0.1}) * c.cameraFromWorld;
         },
         false},
        {"another field of view", [](CameraOptions& c) { c.fov = 45; }, false},
        {"orthographic", [](CameraOptions& c) { c.projection = ProjectionKind::Orthographic; },
         false},
        {"another near plane", [](CameraOptions& c) { c.nearClip = 0.5f; }, false},
        {"another far plane", [](CameraOptions& c) { c.farClip = 10; }, false},
        {"a lens", [](CameraOptions& c) { c.fStop = 2, c.focalLength = 0.1f, c.focalDistance = 1; },
         false},
    };
    // projectsAs must be true exactly for changes of size, window, aspect, samples and filter.
    for (const Case& c : cases) {
        CameraOptions other = view;
        c.change(other);
        EXPECT_EQ(Camera(view).projectsAs(Camera(other)), c.same) << c.name;
    }
}

}  // namespace
}  // namespace rgl
