/*
 * Tests of the block stack that matches each Begin to its End, and of the request names for each
 * block kind. Blocks are pushed with their source locations. closing() is asked on each End: it
 * returns the innermost open block of that kind, or nullptr with one diagnostic, and the caller
 * pops that block itself. refuseForDepth() turns away Begins past the depth limit and reports this
 * only once. The Ends of refused blocks are absorbed silently until dropOverflow() forgets the
 * refused blocks at the end of the input.
 */
#include "scene/block_stack.h"

#include <gtest/gtest.h>

#include "../parse/recording_diagnostics.h"
#include "parse/limits.h"

namespace rgl {
namespace {

// Every location is in "s.rib" at column 0, so the diagnostics are checked only by line and text.
SourceLoc at(int line) { return {"s.rib", line, 0}; }

TEST(BlockKindNames, EveryKindHasItsBeginAndEnd) {
    const struct {
        BlockKind kind;
        const char *begin, *end;
    } rows[] = {{BlockKind::Frame, "FrameBegin", "FrameEnd"},
                {BlockKind::World, "WorldBegin", "WorldEnd"},
                {BlockKind::Attribute, "AttributeBegin", "AttributeEnd"},
                {BlockKind::Transform, "TransformBegin", "TransformEnd"},
                {BlockKind::Solid, "SolidBegin", "SolidEnd"},
                {BlockKind::Object, "ObjectBegin", "ObjectEnd"}};
    for (const auto& r : rows) {
        EXPECT_EQ(beginName(r.kind), r.begin);
        EXPECT_EQ(endName(r.kind), r.end);
    }
}

TEST(BlockStack, AnEndClosesOnlyTheInnermostBlockOfItsKind) {
    RecordingDiagnostics diag;
    BlockStack stack(diag);
    stack.push(BlockKind::World, at(1));
    stack.push(BlockKind::Attribute, at(2));

    // No Frame is open, so this End is reported as having no match.
    EXPECT_EQ(stack.closing(BlockKind::Frame, at(3)), nullptr);
    EXPECT_EQ(stack.closing(BlockKind::World, at(4)), nullptr);
    ASSERT_EQ(diag.messages.size(), 2u);
    EXPECT_EQ(diag.messages[0].text, "FrameEnd without a matching FrameBegin");
    EXPECT_EQ(diag.messages[0].line, 3);
    EXPECT_EQ(diag.messages[1].text,
              "WorldEnd: the AttributeBegin at s.rib:2 must be closed first; this WorldEnd is "
              "ignored");

    // closing() only finds the block, and pop() removes it, so a World End now reaches the World.
    Block* inner = stack.closing(BlockKind::Attribute, at(5));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->loc.line, 2);
    stack.pop();
    ASSERT_NE(stack.closing(BlockKind::World, at(6)), nullptr);
    // A successful close adds no diagnostic.
    EXPECT_EQ(diag.messages.size(), 2u);
}

// The stack is filled to exactly kMaxNestingDepth, and every Begin up to that depth is accepted.
TEST(BlockStack, BeginsBeyondTheDepthLimitAreRefusedOnceAndTheirEndsAbsorbed) {
    RecordingDiagnostics diag;
    BlockStack stack(diag);
    for (std::size_t i = 0; i < kMaxNestingDepth; ++i) {
        ASSERT_FALSE(stack.refuseForDepth(at(1), "AttributeBegin"));
        stack.push(BlockKind::Attribute, at(1));
    }
    EXPECT_TRUE(stack.refuseForDepth(at(2), "AttributeBegin"));
    EXPECT_TRUE(stack.refuseForDepth(at(3), "TransformBegin"));  // inside the refused one
    ASSERT_EQ(diag.messages.size(), 1u);
    EXPECT_EQ(diag.messages[0].line, 2);
    EXPECT_NE(diag.messages[0].text.find("more than 512 blocks"), std::string::npos);

    // The two refused blocks' Ends close nothing and say nothing, whatever their kind.
    EXPECT_EQ(stack.closing(BlockKind::Transform, at(4)), nullptr);
    // Two Ends match the two refused Begins, so they leave the real blocks untouched and the stack
    // stays at full depth.
    EXPECT_EQ(stack.closing(BlockKind::Attribute, at(5)), nullptr);
    EXPECT_EQ(diag.messages.size(), 1u);
    EXPECT_EQ(stack.size(), kMaxNestingDepth);
    // A third End reaches the innermost real Attribute.
    EXPECT_NE(stack.closing(BlockKind::Attribute, at(6)), nullptr);

    // At the end of the input the refused ones are forgotten.
    EXPECT_TRUE(stack.refuseForDepth(at(7), "AttributeBegin"));
    // One refused block is pending here; once it is dropped, the next End closes a real block
    // instead of being absorbed.
    stack.dropOverflow();
    EXPECT_NE(stack.closing(BlockKind::Attribute, at(8)), nullptr);
}

}  // namespace
}  // namespace rgl
