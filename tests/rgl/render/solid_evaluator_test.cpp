#include "render/solid_evaluator.h"

#include "render/camera.h"
#include "render/solid_tree.h"
#include "test_scenes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace rgl {
namespace {

using test::SceneMaker;

// A perspective frame whose central ray runs along +z from the eye, so that t is camera z.
CameraOptions frameOptions() {
    CameraOptions c;
    c.xResolution = 65;
    c.yResolution = 49;
    c.projection = ProjectionKind::Perspective;
    return c;
}

RayQuery centralRay(const Camera& camera) {
    RayQuery q;
    q.ray = camera.rayThroughScreen(0, 0);
    q.inverse = reciprocal(q.ray.direction);
    return q;
}

std::uint32_t addBall(SceneMaker& m, std::uint32_t attributes, Vec3 centre, double radius) {
    m.worldFromObject = Matrix4::translate(centre);
    return m.node(SolidOp::Primitive,
                  {m.primitive(Sphere{radius, -radius, radius, 360}, attributes)});
}

// The first end at or after lo of a node's spans, as the plain evaluator finds it: every
// operand evaluated along the whole line.
std::optional<SpanEnd> plainFirstEnd(const Scene& scene, const Camera& camera, std::uint32_t root,
                                     double lo) {
    const SolidTree tree(scene, camera, false);
    const SolidEvaluator evaluator(tree);
    SolidEvaluator::Scratch s = evaluator.makeScratch();
    const Spans* spans =
        evaluator.spans(tree.roots()[root], centralRay(camera), lo, camera.farClip(), s);
    if (spans)
        for (const Span& span : *spans)
            for (const SpanEnd& end : {span.enter, span.exit})
                if (end.t >= lo) return end;
    return std::nullopt;
}

// A ball of radius 2 five units in front of the eye (spans [3, 7] along the central ray)
// minus a second ball: the shortcut decides from the first ball alone exactly when the second
// cannot reach the piece of ray before the first ball's first end.
TEST(SolidEvaluatorTest, DifferenceShortcutDecidesOnlyWhereNothingIsSubtracted) {
    struct Case {
        std::string name;
        Vec3 firstCentre;
        Vec3 subtractedCentre;
        double subtractedRadius;
        float nearClip;
        bool firstHit;  // the ray meets the first operand
        bool decided;
        double t;  // the end the ray sees first on the difference
        bool flipped;
    };
    const Case cases[] = {
        {"subtracted ball in front of the first: outside it nothing is taken away",
         {0, 0, 5},
         {0, 0, 1},
         0.5,
         1e-10f,
         true,
         true,
         3,
         false},
        {"subtracted ball inside the first, beyond where the ray enters it",
         {0, 0, 5},
         {0, 0, 5},
         0.5,
         1e-10f,
         true,
         true,
         3,
         false},
        {"subtracted ball off the ray", {0, 0, 5}, {1.5, 0, 3}, 0.4, 1e-10f, true, true, 3, false},
        {"subtracted ball across the entry: the full subtraction",
         {0, 0, 5},
         {0, 0, 3},
         1,
         1e-10f,
         true,
         false,
         4,
         true},
        {"subtracted ball touching the entry from in front",
         {0, 0, 5},
         {0, 0, 2},
         1,
         1e-10f,
         true,
         false,
         3,
         false},
        {"ray starts inside the first; subtracted ball behind the start",
         {0, 0, 5},
         {0, 0, 4},
         0.5,
         5,
         true,
         true,
         7,
         false},
        {"ray starts inside the first; subtracted ball ahead of it",
         {0, 0, 5},
         {0, 0, 6},
         0.5,
         5,
         true,
         false,
         5.5,
         true},
        {"first operand missed by the ray",
         {0, 3, 5},
         {0, 0, 5},
         0.5,
         1e-10f,
         false,
         false,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneMaker m;
        m.scene.camera = frameOptions();
        m.scene.camera.nearClip = c.nearClip;
        const std::uint32_t a = m.attributes({1, 1, 1});
        const std::uint32_t first = addBall(m, a, c.firstCentre, 2);
        const std::uint32_t subtracted = addBall(m, a, c.subtractedCentre, c.subtractedRadius);
        m.scene.roots.push_back(m.node(SolidOp::Difference, {first, subtracted}));
        const Camera camera(m.scene.camera);
        const double lo = camera.nearClip(), hi = camera.farClip();

        const SolidTree tree(m.scene, camera, true);
        const SolidEvaluator evaluator(tree);
        SolidEvaluator::Scratch s = evaluator.makeScratch();
        const RayQuery q = centralRay(camera);
        const SolidTree::Node& difference = tree.nodes()[tree.roots()[0]];
        ASSERT_EQ(difference.op, SolidOp::Difference);
        const Spans* firstSpans = evaluator.spans(tree.children()[difference.first], q, lo, hi, s);
        ASSERT_EQ(firstSpans != nullptr, c.firstHit);
        const Spans firstCopy = firstSpans ? *firstSpans : Spans{};

        const SpanEnd* e = evaluator.differenceShortcut(difference, q, firstCopy, lo, hi, s);
        EXPECT_EQ(e != nullptr, c.decided);
        const std::optional<SpanEnd> want = plainFirstEnd(m.scene, camera, 0, lo);
        ASSERT_EQ(want.has_value(), c.firstHit);
        if (e) {
            // One of the first operand's own ends, untouched: the subtraction would give it too.
            EXPECT_GE(e, &firstCopy.front().enter);
            EXPECT_LE(e, &firstCopy.back().exit);
            EXPECT_EQ(e->t, want->t);
            EXPECT_EQ(e->surface, want->surface);
            EXPECT_EQ(e->flipped, want->flipped);
        }
        if (want) {
            EXPECT_NEAR(want->t, c.t, 1e-9);
            EXPECT_EQ(want->flipped, c.flipped);
        }

        // Whether decided early or by the full subtraction, the ray sees the same end.
        TraceHit hit;
        const bool found = evaluator.firstVisible(0, q, lo, hi, s, hit);
        ASSERT_EQ(found, c.firstHit);
        if (found) {
            EXPECT_EQ(hit.t, want->t);
            EXPECT_EQ(hit.surface, want->surface);
            EXPECT_EQ(hit.flipped, want->flipped);
        }
    }
}

// The shortcut looks at the first end only when no other end shares its t. An end beyond hi
// is still returned: the ray then sees nothing of the difference within range.
TEST(SolidEvaluatorTest, DifferenceShortcutAtTheEdgesOfTheRange) {
    SceneMaker m;
    m.scene.camera = frameOptions();
    const std::uint32_t a = m.attributes({1, 1, 1});
    const std::uint32_t first = addBall(m, a, {0, 0, 5}, 2);
    const std::uint32_t subtracted = addBall(m, a, {0, 0, 5}, 0.5);
    m.scene.roots.push_back(m.node(SolidOp::Difference, {first, subtracted}));
    const Camera camera(m.scene.camera);
    const SolidTree tree(m.scene, camera, true);
    const SolidEvaluator evaluator(tree);
    SolidEvaluator::Scratch s = evaluator.makeScratch();
    const RayQuery q = centralRay(camera);
    const SolidTree::Node& difference = tree.nodes()[tree.roots()[0]];

    // Inside the first ball, between its entry at 3 and the subtracted ball at 4.5.
    const double lo = 3.2, hi = 3.5;
    const Spans* firstSpans = evaluator.spans(tree.children()[difference.first], q, lo, hi, s);
    ASSERT_NE(firstSpans, nullptr);
    const Spans inside = *firstSpans;
    const SpanEnd* e = evaluator.differenceShortcut(difference, q, inside, lo, hi, s);
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(e->t, 7, 1e-9);
    TraceHit hit;
    EXPECT_FALSE(evaluator.firstVisible(0, q, lo, hi, s, hit));

    const Spans tied{{{3, 0, {0, 0, -1}, false}, {3, 0, {0, 0, 1}, false}}};
    EXPECT_EQ(evaluator.differenceShortcut(difference, q, tied, 1, 10, s), nullptr);
    EXPECT_EQ(evaluator.differenceShortcut(difference, q, Spans{}, 1, 10, s), nullptr);
    // Every end before lo: nothing from lo on.
    EXPECT_EQ(evaluator.differenceShortcut(difference, q, inside, 7.5, 10, s), nullptr);
}

}  // namespace
}  // namespace rgl
