// The rendering contexts: each one's phase, block nesting, handles, dictionary, coordinate
// systems and stream, and which of them is active.
#ifndef LIBRIBOUT_SRC_CONTEXT_H
#define LIBRIBOUT_SRC_CONTEXT_H

#include "destination.h"
#include "matrix.h"
#include "param_list.h"
#include "ri.h"
#include "rib_writer.h"
#include "value_counts.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ribout {

enum class BlockKind { Frame, World, Attribute, Transform, Solid, Object, Motion };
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
    // The active context, or nullptr.
    static Context* current() { return active_; }
    // Opens a context and makes it the active one; one that was active stays open.
    static void begin(const char* name);
    // Closes the active context; none is active afterwards.
    static void end();
    // Makes an open context (or none) the active one; reports a handle of no open context.
    static void select(RtContextHandle handle);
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
    bool allow(RequestKind kind) {
        switch (kind) {
            case RequestKind::Any:
                return true;
            case RequestKind::Option:
                if (optionsRefused_ == 0) return true;
                break;
            case RequestKind::Attribute:
                if (attributesRefused_ == 0) return true;
                break;
            case RequestKind::Primitive:
                if (geometryAdmitted_ > 0 &&
                    (innermostSolid_ < 0 ||
                     blocks_[static_cast<std::size_t>(innermostSolid_)].operation ==
                         SolidOperation::Primitive)) {
                    return true;
                }
                break;
        }
        return reportRefusal(kind);
    }
    // Writes `name args params`, unless an open motion block refuses it (reported); true if
    // written.
    bool write(std::string_view name, std::span<const Arg> args,
               std::span<const Param> params = {}) {
        if (inMotion_ && !admitToMotion(name)) return false;
        writer_.request(name, args, params);
        return true;
    }
    // Appends text that is not a request (user records).
    void writeRaw(std::string_view text) { writer_.raw(text); }
    // How many floats a colour has here.
    std::size_t colorSamples() const { return colorSamples_; }
    void setColorSamples(std::size_t n) { colorSamples_ = n; }

    void frameBegin(RtInt frame);
    void worldBegin();
    void attributeBegin();
    void transformBegin();
    void solidBegin(RtToken operation);
    // Opens a motion block of the given times (checked: at least one, increasing).
    void motionBegin(std::span<const RtFloat> times);
    RtObjectHandle objectBegin();
    // Ends the innermost block if it is of kind; otherwise reports the mismatch.
    void endBlock(BlockKind kind);
    void objectInstance(RtObjectHandle handle);
    // The number the next light gets, or 0 (after reporting) if no light may be defined here.
    RtInt nextLight();
    // Writes the LightSource or AreaLightSource request (args: the shader name and nextLight())
    // and defines it; nullptr if a motion block refuses it.
    RtLightHandle lightSource(std::string_view request, std::span<const Arg> args,
                              std::span<const Param> params);
    void illuminate(RtLightHandle light, RtBoolean on);
    RtToken declare(RtString name, RtString declaration);
    // The current basis steps, an attribute: attribute, frame and world blocks restore them.
    BasisSteps basisSteps() const { return basisSteps_; }
    void setBasisSteps(BasisSteps steps) { basisSteps_ = steps; }

    // The current transformation, tracked for RiTransformPoints: requests that change it call
    // these after writing. In a motion block only the first request counts.
    void transformBy(const Matrix& matrix);   // premultiplies
    void setTransform(const Matrix& matrix);  // relative to world inside the world, else camera
    void resetTransform() { current_ = {Matrix::identity(), true}; }  // at Projection
    // Names the current system; makes a named one current (false, reported, if unknown).
    void nameCoordinateSystem(RtToken space);
    // Writes CoordSysTransform (args: the space's name) if the space is known, and moves there.
    void coordSysTransform(std::span<const Arg, 1> args);
    // Transforms points in place between named spaces; false (reported) on failure.
    bool transformPoints(RtToken from, RtToken to, RtInt n, RtPoint points[]);

  private:
    // A transformation to camera space; unknown after a move to a space the library does not
    // model (screen, raster, NDC).
    struct Placement {
        Matrix toCamera;
        bool known = true;
    };
    struct Block {
        BlockKind kind;
        SolidOperation operation = SolidOperation::Primitive;
        int operands = 0;
        Placement saved{};             // the transformation to restore at the end
        std::size_t colorSamples = 3;  // frames restore the options
    };
    struct Motion {
        std::size_t times = 0;
        std::size_t seen = 0;
        std::string request;  // the kind the block holds, from its first request
    };
    // A light or object number's life: alive from its definition to the end of its scope.
    struct Handle {
        int scope = 0;  // frame and world blocks open at the definition
        bool alive = true;
        bool complete = true;  // objects: ObjectEnd seen
    };

    // Reports why a request of kind is not allowed here; false.
    bool reportRefusal(RequestKind kind);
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
    // Admits a request into the open motion block, counting it; false (reported) if refused.
    bool admitToMotion(std::string_view request);
    // The transformation of a named space to camera space, or nullptr (reported).
    const Placement* space(RtToken name);

    static Context* active_;
    static std::vector<Context*> open_;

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
    bool inMotion_ = false;
    Motion motion_;
    std::size_t colorSamples_ = 3;
    Placement current_{Matrix::identity(), true};        // object (current) space to camera space
    Placement world_{Matrix::identity(), true};          // world space to camera space
    std::unordered_map<std::string, Placement> spaces_;  // RiCoordinateSystem names
};

}  // namespace ribout

#endif  // LIBRIBOUT_SRC_CONTEXT_H
