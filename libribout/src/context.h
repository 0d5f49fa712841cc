// The one current rendering context: its phase, block nesting, handles, dictionary and stream.
#ifndef LIBRIBOUT_SRC_CONTEXT_H
#define LIBRIBOUT_SRC_CONTEXT_H

#include "destination.h"
#include "param_list.h"
#include "ri.h"
#include "rib_writer.h"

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

// A parameter list as passed to a V call, with the value counts of its request.
struct ParamInput {
    RtInt n = 0;
    const RtToken* tokens = nullptr;
    const RtPointer* parms = nullptr;
    ValueCounts counts;
    const char* required = nullptr;  // a token the request cannot go without ("P")
};

class Context {
  public:
    // The open context, or nullptr.
    static Context* current() { return active_; }
    static void begin(const char* name);
    static void end();
    // Writes an Option request made before RiBegin into the next context's stream.
    static void queueOption(const char* name, const ParamInput& params);

    explicit Context(std::unique_ptr<Destination> destination);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Checks the mode rule of kind; reports and returns false if the request is not allowed.
    bool allow(RequestKind kind);
    // Writes name args params after checking the arguments and the parameter list; returns
    // false (after reporting) if it was not written.
    bool write(std::string_view name, std::span<const Arg> args, const ParamInput& params = {});

    void frameBegin(RtInt frame);
    void frameEnd();
    void worldBegin();
    void worldEnd();
    void attributeBegin();
    void attributeEnd();
    void transformBegin();
    void transformEnd();
    void solidBegin(RtToken operation);
    void solidEnd();
    RtObjectHandle objectBegin();
    void objectEnd();
    void objectInstance(RtObjectHandle handle);
    RtLightHandle lightSource(RtToken shaderName, const ParamInput& params);
    void illuminate(RtLightHandle light, RtBoolean on);
    RtToken declare(RtString name, RtString declaration);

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

    void push(const Block& block);
    // Pops the innermost block if it is of kind; otherwise reports and returns false.
    bool pop(BlockKind kind);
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
    std::vector<Param> scratch_;
    int worldDepth_ = 0;
    int objectDepth_ = 0;
    int scope_ = 0;
    int innermostSolid_ = -1;  // index into blocks_
};

}  // namespace ribout

#endif  // LIBRIBOUT_SRC_CONTEXT_H
