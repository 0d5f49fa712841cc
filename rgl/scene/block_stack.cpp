/*
 * Gives each block kind its request names and holds BlockStack's two refusal paths. refuse counts
 * the Begins turned away for depth and reports only the first of a run. refuseEnd takes each End
 * that the inline closing could not accept at once. It first absorbs one refused Begin per End,
 * then tells an End with no open block of its kind apart from one with a different block inside
 * it.
 */
#include "scene/block_stack.h"

#include <array>
#include <string>

#include "parse/limits.h"

namespace rgl {

namespace {

struct KindNames {
    std::string_view begin, end;
};

// Indexed by the BlockKind value, so the rows must stay in the enum's order, from Frame to
// Procedural.
constexpr std::array<KindNames, 7> kKindNames = {{
    {"FrameBegin", "FrameEnd"},
    {"WorldBegin", "WorldEnd"},
    {"AttributeBegin", "AttributeEnd"},
    {"TransformBegin", "TransformEnd"},
    {"SolidBegin", "SolidEnd"},
    {"ObjectBegin", "ObjectEnd"},
    {"Procedural", "the end of the procedural's RIB"},
}};

const KindNames& namesOf(BlockKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string_view beginName(BlockKind kind) { return namesOf(kind).begin; }
std::string_view endName(BlockKind kind) { return namesOf(kind).end; }

BlockStack::BlockStack(Diagnostics& diagnostics) : diag_(diagnostics) { blocks_.reserve(64); }

bool BlockStack::refuse(const SourceLoc& loc, std::string_view request) {
    // Only the first refused Begin of a run is reported; overflow_ falls back to zero only as Ends
    // absorb them or dropOverflow clears it.
    if (overflow_++ == 0)
        diag_.report(Severity::Error, loc,
                     std::string(request) + ": more than " + std::to_string(kMaxNestingDepth) +
                         " blocks are open at once (the limit); this block and those inside it "
                         "are not opened");
    // Always true, so refuseForDepth's condition passes this result straight through.
    return true;
}

// The End that closing cannot take at once: one whose Begin was refused, or a mismatch.
Block* BlockStack::refuseEnd(BlockKind kind, const SourceLoc& loc) {
    // While any Begin is refused, every End belongs to one of them, innermost first, before any
    // block in blocks_.
    if (overflow_ > 0) {  // the matching Begin was refused for depth
        --overflow_;
        return nullptr;
    }
    const std::string request(endName(kind));
    bool open = false;
    // An open block of the kind at any depth picks the error: none means an unmatched End, one
    // means another block must close first.
    for (const Block& b : blocks_) open = open || b.kind == kind;
    if (!open) {
        diag_.report(Severity::Error, loc,
                     request + " without a matching " + std::string(beginName(kind)));
        return nullptr;
    }
    Block& innermost = blocks_.back();
    if (innermost.kind != kind) {
        diag_.report(Severity::Error, loc,
                     request + ": the " + std::string(beginName(innermost.kind)) + " at " +
                         innermost.loc.str() + " must be closed first; this " + request +
                         " is ignored");
        return nullptr;
    }
    return &innermost;
}

}  // namespace rgl
