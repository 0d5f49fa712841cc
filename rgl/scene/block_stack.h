#ifndef RGL_SCENE_BLOCK_STACK_H
#define RGL_SCENE_BLOCK_STACK_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "parse/diagnostics.h"
#include "parse/limits.h"
#include "scene/graphics_state.h"
#include "scene/scene.h"

namespace rgl {

// The blocks of the interface that save state at their Begin and restore it at their End.
// A Procedural block is rgl's own: the RIB a procedural yields is read inside one, so that it
// cannot change the attributes after it or close the blocks around it.
enum class BlockKind { Frame, World, Attribute, Transform, Solid, Object, Procedural };

// The request names that open and close a block of the kind.
std::string_view beginName(BlockKind kind);
std::string_view endName(BlockKind kind);

// One open block with what its End restores. Which fields matter depends on the kind.
struct Block {
    Block(BlockKind kind, const SourceLoc& loc, bool refused)
        : kind(kind), loc(loc), refused(refused) {}

    BlockKind kind = BlockKind::Attribute;
    SourceLoc loc;
    bool refused = false;  // opened against the rules: kept only to match its End
    // The transformation at the Begin, once a request inside has changed it.
    std::optional<TransformState> savedTransform;
    // All but transform blocks: the attributes at the Begin, and what SharedAttributeStack::open
    // gave then.
    AttributeState savedAttributes;
    std::uint32_t sharedOuter = 0;
    std::size_t objectMark = 0;  // frames and worlds: the object definitions made before
    std::size_t lightMark = 0;   // frames and worlds: the lights and handles defined before
    std::size_t handleMark = 0;
    // Solids.
    SolidOp op = SolidOp::Union;
    std::size_t childStart = 0;
    int enclosingSolid = -1;      // the solid block this one sits in, as an index of the stack
    bool lostOperand = false;     // an operand was refused (and reported) inside it
    bool emptied = false;         // an intersection's operand or a difference's first was empty
    bool droppedOperand = false;  // an empty operand was dropped (with a warning)
};

// The open blocks, innermost last, and the nesting rules every Begin and End obeys: at most
// kMaxNestingDepth open at once, an End closes only the innermost block and only one of its kind.
class BlockStack {
  public:
    explicit BlockStack(Diagnostics& diagnostics);

    // True when a new block would exceed the depth limit: it is not opened, the first such
    // Begin is reported, and its End will be matched by count.
    bool refuseForDepth(const SourceLoc& loc, std::string_view request) {
        return (overflow_ > 0 || blocks_.size() >= kMaxNestingDepth) && refuse(loc, request);
    }

    Block& push(BlockKind kind, const SourceLoc& loc, bool refused = false) {
        return blocks_.emplace_back(kind, loc, refused);
    }
    // The innermost block if an End of kind may close it; otherwise reports why not (no block of
    // the kind open, or another one inside it) and returns nothing. An End whose Begin was
    // refused for depth is absorbed silently.
    Block* closing(BlockKind kind, const SourceLoc& loc) {
        if (overflow_ == 0 && !blocks_.empty() && blocks_.back().kind == kind)
            return &blocks_.back();
        return refuseEnd(kind, loc);
    }
    void pop() { blocks_.pop_back(); }

    // Forgets the Begins refused for depth; at the end of the input nothing more will close them.
    void dropOverflow() { overflow_ = 0; }

    bool empty() const { return blocks_.empty(); }
    std::size_t size() const { return blocks_.size(); }
    Block& top() { return blocks_.back(); }
    const Block& top() const { return blocks_.back(); }
    Block& operator[](std::size_t i) { return blocks_[i]; }
    const Block& operator[](std::size_t i) const { return blocks_[i]; }
    auto begin() const { return blocks_.begin(); }
    auto end() const { return blocks_.end(); }

  private:
    bool refuse(const SourceLoc& loc, std::string_view request);
    Block* refuseEnd(BlockKind kind, const SourceLoc& loc);

    Diagnostics& diag_;
    std::vector<Block> blocks_;
    std::size_t overflow_ = 0;  // Begins refused for depth, all above blocks_
};

}  // namespace rgl

#endif
