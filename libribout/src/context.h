// The one current rendering context: its phase, block nesting, handles, dictionary and stream.
#ifndef LIBRIBOUT_SRC_CONTEXT_H
#define LIBRIBOUT_SRC_CONTEXT_H

#include "destination.h"
#include "param_list.h"
#include "ri.h"
#include "rib_writer.h"
#include "value_counts.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace ribout {

enum class BlockKind { Frame, World, Attribute, Transform, Solid, Object };
enum class SolidOperation { Primitive, Union, Intersection, Difference };

// Which mode rule a request obeys.
enum class RequestKind {
    Any,        // transformations, declarations
    Option,     // not inside the world block
    Attribute,  // not inside an object definition
    Primitive,  // only in a world or object block, never directly in a set-operation solid
};

// Everything here takes checked arguments and typed parameter lists: api.cpp checks and converts
// what the caller passed before it gets here.
class Context {
  public:
    // The open context, or nullptr.
    static Context* current() { return active_; }
    static void begin(const char* name);
    static void end();
    // Writes an Option request made before RiBegin into the next context's stream.
    static void queueOption(std::span<const Arg> args, std::span<const Param> params);
    // RiOption("rib", ...): the stream's "format" ("ascii" or "binary") and "compression"
    // ("gzip" or "none"), for the open context while it has written no request, or before
    // RiBegin for the next one. Not written to the stream.
    static void ribOption(std::span<const Param> params);

    explicit Context(std::unique_ptr<Destination> destination);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The tokens declared in this context, which parameter lists are typed against.
    const Dictionary& dictionary() const { return dictionary_; }
    // Checks the mode rule of kind; reports and returns false if the request is not allowed.
    bool allow(RequestKind kind);
    // Writes `name args params`.
    void write(std::string_view name, std::span<const Arg> args,
               std::span<const Param> params = {}) {
        writer_.request(name, args, params);
    }

    void frameBegin(RtInt frame);
    void worldBegin();
    void attributeBegin() { open({BlockKind::Attribute}); }
    void transformBegin() { open({BlockKind::Transform}); }
    void solidBegin(RtToken operation);
    RtObjectHandle objectBegin();
    // Ends the innermost block if it is of kind; otherwise reports the mismatch.
    void endBlock(BlockKind kind);
    void objectInstance(RtObjectHandle handle);
    // The number the next light gets, or 0 (after reporting) if no light may be defined here.
    RtInt nextLight();
    // Writes the LightSource request (args: the shader name and nextLight()) and defines it.
    RtLightHandle lightSource(std::span<const Arg> args, std::span<const Param> params);
    void illuminate(RtLightHandle light, RtBoolean on);
    RtToken declare(RtString name, RtString declaration);
    // The current basis steps, an attribute: attribute, frame and world blocks restore them.
    BasisSteps basisSteps() const { return basisSteps_; }
    void setBasisSteps(BasisSteps steps) { basisSteps_ = steps; }

  private:
    struct Block {
        BlockKind kind;
        SolidOperation operation = SolidOperation::Primitive;
        int operands = 0;
    };
    // A light or object number's life: alive from its definition to the end of its scope.
    struct Handle {
        int scope = 0;  // frame and world blocks open at the definition
        bool alive = true;
        bool complete = true;  // objects: ObjectEnd seen
    };

    bool isOpen(BlockKind kind) const;
    // Writes the block's begin request and pushes it.
    void open(const Block& block, std::span<const Arg> args = {});
    void push(const Block& block);
    // Pops the innermost block.
    void pop();
    // Counts an open block of kind in or out of the mode rules (change is +1 or -1).
    void countModes(BlockKind kind, int change);
    void endScope();
    void closeAll();
    static RtLightHandle handleFor(std::size_t number);
    static std::size_t numberOf(RtPointer handle);

    static Context* active_;

    RibWriter writer_;
    Dictionary dictionary_;
    std::vector<Block> blocks_;
    std::vector<Handle> lights_;
    std::vector<Handle> objects_;
    // Open blocks that refuse options, refuse attributes, and admit geometry.
    int optionsRefused_ = 0;
    int attributesRefused_ = 0;
    int geometryAdmitted_ = 0;
    int scope_ = 0;
    int innermostSolid_ = -1;  // index into blocks_
    BasisSteps basisSteps_;
    // The basis steps at each open block that restores attributes, innermost last.
    std::vector<BasisSteps> savedSteps_;
};

}  // namespace ribout

#endif  // LIBRIBOUT_SRC_CONTEXT_H
