/*
 * Keeps the state of each open RIB output context and writes its block requests through the
 * context's RibWriter. Context::begin makes a new context active, applies the stream format and
 * compression chosen earlier through ribOption, then writes the header and any options queued by
 * queueOption. open and push enter a block and save the transformation, basis steps and colour
 * samples; endBlock checks the nesting, writes the end request, and pop restores that state. The
 * per-trait counters kept by countModes let reportRefusal accept or refuse each request kind, and
 * admitToMotion limits what a motion block may hold. Light and object handles are 1-based numbers
 * carried in pointer values and tied to the handle scope of frame and world blocks.
 */
#include "context.h"

#include "errors.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <utility>

namespace ribout {
namespace {

// Highest light or object number RIB allows.
constexpr std::size_t kMaxHandle = 65535;

// Each kind of block: its word in messages, the requests that open and close it, and what it
// changes while it is open. Indexed by BlockKind.
struct BlockTraits {
    // Used in nesting messages and by aBlock, where its first letter picks "a" or "an".
    const char* word;
    const char* beginRequest;
    const char* endRequest;
    // Only the world row sets this; countModes counts it into optionsRefused_, which makes
    // reportRefusal refuse Option requests while the block is open.
    bool refusesOptions;     // options must come before it
    bool refusesAttributes;  // attributes are not allowed inside it
    bool admitsGeometry;     // geometry and solid blocks are allowed inside it
    // Set for frame and world; push raises scope_ and pop calls endScope, so lights and objects
    // defined inside die when the block ends.
    bool scopesHandles;      // lights and objects defined inside it end with it
    // endBlock flushes the writer right after writing this block's end request.
    bool flushesAtEnd;       // its end completes a frame: the previewer gets it at once
};

// traitsOf indexes this table by the numeric value of BlockKind, so rows must follow the
// enumerator order; the assert below checks only the row count.
constexpr BlockTraits kBlocks[] = {
    // word, begin, end, options, attributes, geometry, handles, flush
    {"frame", "FrameBegin", "FrameEnd", false, false, false, true, true},
    {"world", "WorldBegin", "WorldEnd", true, false, true, true, true},
    {"attribute", "AttributeBegin", "AttributeEnd", false, false, false, false, false},
    {"transform", "TransformBegin", "TransformEnd", false, false, false, false, false},
    {"solid", "SolidBegin", "SolidEnd", false, false, false, false, false},
    {"object", "ObjectBegin", "ObjectEnd", false, true, true, false, false},
    {"motion", "MotionBegin", "MotionEnd", false, false, false, false, false},
};
static_assert(std::size(kBlocks) == static_cast<std::size_t>(BlockKind::Motion) + 1);

// The requests a motion block may hold: those with numbers that can change over the shutter.
constexpr std::array<std::string_view, 34> kMotionRequests = {
    "AreaLightSource",
    "Atmosphere",
    "Blobby",
    "Color",
    "ConcatTransform",
    "Cone",
    "Curves",
    "Cylinder",
    "Disk",
    "Displacement",
    "Exterior",
    "GeneralPolygon",
    "Hyperboloid",
    "Interior",
    "LightSource",
    "NuPatch",
    "Opacity",
    "Paraboloid",
    "Patch",
    "PatchMesh",
    "Perspective",
    "Points",
    "PointsGeneralPolygons",
    "PointsPolygons",
    "Polygon",
    "Rotate",
    "Scale",
    "Skew",
    "Sphere",
    "SubdivisionMesh",
    "Surface",
    "Torus",
    "Transform",
    "Translate",
};
// movesInMotion uses a binary search, so a new name must go in its sorted place or lookups will
// miss it.
static_assert(std::is_sorted(kMotionRequests.begin(), kMotionRequests.end()));

bool movesInMotion(std::string_view request) {
    return std::binary_search(kMotionRequests.begin(), kMotionRequests.end(), request);
}

const BlockTraits& traitsOf(BlockKind kind) { return kBlocks[static_cast<std::size_t>(kind)]; }

// Blocks whose end restores the attributes current at their begin.
bool restoresAttributes(BlockKind kind) {
    // push and pop both test this, so savedSteps_ gets one entry per restoring block and the two
    // stay paired.
    return kind == BlockKind::Attribute || kind == BlockKind::Frame || kind == BlockKind::World;
}

// "an attribute block", "a solid block".
std::string aBlock(BlockKind kind) {
    const char* name = traitsOf(kind).word;
    // Only 'a' and 'o' are tested; in kBlocks these cover "attribute" and "object", the only words
    // that start with a vowel.
    return std::string(name[0] == 'a' || name[0] == 'o' ? "an " : "a ") + name + " block";
}

const char* operationName(SolidOperation operation) {
    switch (operation) {
        case SolidOperation::Primitive:
            return "primitive";
        case SolidOperation::Union:
            return "union";
        case SolidOperation::Intersection:
            return "intersection";
        case SolidOperation::Difference:
            return "difference";
    }
    // Reached only for a value outside the four enumerators handled above.
    return "";
}

// Collects the text of requests made before any context exists.
class MemoryDestination final : public Destination {
  public:
    // Holds a reference, so the string must outlive the writer; queueOption passes the static
    // string from pendingOptions.
    explicit MemoryDestination(std::string& text) : text_(text) {}
    void write(const char* data, std::size_t size) override { text_.append(data, size); }
    void close() override {}

  private:
    std::string& text_;
};

// A function-local static, so text can gather before any context exists; Context::begin writes it
// into the context being begun and then clears it.
std::string& pendingOptions() {
    static std::string text;
    return text;
}

// How the next context writes its stream, as RiOption("rib", ...) before RiBegin chose.
struct StreamChoice {
    RibFormat format = RibFormat::Ascii;
    bool gzip = false;
};

// begin swaps this back to its defaults, so a choice made before one RiBegin applies to that
// context only.
StreamChoice& pendingStream() {
    static StreamChoice choice;
    return choice;
}

}  // namespace

// The context requests go to; null after end or after select(nullptr). open_ lists every context
// begun and not yet ended, and end takes the active one back into a unique_ptr to delete it.
Context* Context::active_ = nullptr;
std::vector<Context*> Context::open_;

void Context::begin(const char* name) {
    auto context = std::make_unique<Context>(openDestination(name));
    const StreamChoice choice = std::exchange(pendingStream(), StreamChoice{});
    context->writer_.setFormat(choice.format);
    // Compression is switched on by a "gzip" choice or by a file name that namesGzipFile accepts;
    // "none" cannot turn off the second case.
    if (choice.gzip || namesGzipFile(name)) context->writer_.compress();
    // Room is reserved while the unique_ptr still owns the context, so the push_back after release
    // cannot throw and leave the context unowned.
    open_.reserve(open_.size() + 1);
    active_ = context.release();
    open_.push_back(active_);
    active_->writer_.header();
    // Options queued before this RiBegin are copied in as ready-made text after the header, then
    // cleared so a later context does not repeat them.
    std::string& pending = pendingOptions();
    if (!pending.empty()) {
        active_->writer_.raw(pending);
        pending.clear();
    }
}

// Dereferences active_ and the found entry without checks, so it must run only while a context is
// active.
void Context::end() {
    // Detached first, so that whatever happens while closing, no dangling context remains.
    std::unique_ptr<Context> context(std::exchange(active_, nullptr));
    open_.erase(std::find(open_.begin(), open_.end(), context.get()));
    // Blocks left open get their end requests, with an error report, before the writer is closed.
    context->closeAll();
    context->writer_.close();
}

// A null handle leaves no context active but keeps every context open. Other handles are only
// compared with the entries of open_, so a handle that is not listed changes nothing.
void Context::select(RtContextHandle handle) {
    if (handle == nullptr) {
        active_ = nullptr;
        return;
    }
    auto found = std::find(open_.begin(), open_.end(), static_cast<Context*>(handle));
    if (found == open_.end()) {
        report(RIE_BADHANDLE, RIE_ERROR,
               "not the handle of an open context; the active context is unchanged");
        return;
    }
    active_ = *found;
}

// Runs while no context is active: a short-lived writer formats the Option request into the
// pending text, and the flush makes that text reach the string now.
void Context::queueOption(std::span<const Arg> args, std::span<const Param> params) {
    RibWriter writer(std::make_unique<MemoryDestination>(pendingOptions()));
    writer.request("Option", args, params);
    writer.flush();
}

// Each pair is handled on its own, so a bad pair is reported and skipped while the rest still
// apply. Any pair not named "format" is treated as the compression setting, with the value "gzip"
// or "none".
void Context::ribOption(std::span<const Param> params) {
    for (const Param& param : params) {
        const bool isFormat = param.name == "format";
        if (param.declaration.type != ValueType::String || param.count != 1) {
            report(RIE_CONSISTENCY, RIE_ERROR,
                   "the \"rib\" option " + quoted(param.name) +
                       " takes one string; the pair is ignored");
            continue;
        }
        const std::string_view value = static_cast<const RtString*>(param.values)[0];
        const bool known =
            isFormat ? value == "ascii" || value == "binary" : value == "gzip" || value == "none";
        if (!known) {
            report(RIE_BADTOKEN, RIE_ERROR,
                   "unknown RIB " + std::string(param.name) + " " + quoted(value) +
                       (isFormat ? "; expected \"ascii\" or \"binary\""
                                 : "; expected \"gzip\" or \"none\"") +
                       "; the pair is ignored");
            continue;
        }
        // With no active context the choice is stored for the next Context::begin.
        if (active_ == nullptr) {
            StreamChoice& choice = pendingStream();
            if (isFormat) {
                choice.format = value == "binary" ? RibFormat::Binary : RibFormat::Ascii;
            } else {
                choice.gzip = value == "gzip";
            }
            continue;
        }
        RibWriter& writer = active_->writer_;
        // "none" only withdraws the request for compression; a ".gz" file stays compressed.
        const bool change =
            isFormat ? writer.format() != (value == "binary" ? RibFormat::Binary : RibFormat::Ascii)
                     : value == "gzip" && !writer.compressed();
        if (!change) continue;
        if (!writer.pristine()) {
            report(RIE_ILLSTATE, RIE_ERROR,
                   "the RIB " + std::string(param.name) +
                       " can only be chosen before the first request of the stream; the pair is "
                       "ignored");
            continue;
        }
        if (isFormat) {
            writer.setFormat(value == "binary" ? RibFormat::Binary : RibFormat::Ascii);
        } else {
            writer.compress();
        }
    }
}

Context::Context(std::unique_ptr<Destination> destination) : writer_(std::move(destination)) {}

// Returns true if the request kind is allowed here. Each counter greater than zero means at least
// one open block has that trait.
bool Context::reportRefusal(RequestKind kind) {
    switch (kind) {
        case RequestKind::Any:
            return true;
        case RequestKind::Option:
            if (optionsRefused_ > 0) {
                report(RIE_NOTOPTIONS, RIE_ERROR,
                       "options must come before RiWorldBegin; the request is not written");
                return false;
            }
            return true;
        case RequestKind::Attribute:
            if (attributesRefused_ > 0) {
                report(RIE_NOTATTRIBS, RIE_ERROR,
                       "attributes are not allowed inside an object definition; the request is "
                       "not written");
                return false;
            }
            return true;
        case RequestKind::Primitive:
            if (geometryAdmitted_ == 0) {
                report(RIE_NOTPRIMS, RIE_ERROR,
                       "geometry is allowed only inside a world or object block; the request is "
                       "not written");
                return false;
            }
            // Geometry may sit directly only in a "primitive" solid block: a Sphere inside
            // SolidBegin "union" is refused, but the same Sphere inside a "primitive" block is
            // accepted.
            if (innermostSolid_ >= 0 &&
                blocks_[static_cast<std::size_t>(innermostSolid_)].operation !=
                    SolidOperation::Primitive) {
                report(RIE_BADSOLID, RIE_ERROR,
                       std::string("geometry directly inside a \"") +
                           operationName(
                               blocks_[static_cast<std::size_t>(innermostSolid_)].operation) +
                           "\" solid block; its operands must be solid blocks; the request is "
                           "not written");
                return false;
            }
            return true;
    }
    return true;
}

// Scans the whole stack, not just the innermost block.
bool Context::isOpen(BlockKind kind) const {
    for (const Block& block : blocks_) {
        if (block.kind == kind) return true;
    }
    return false;
}

void Context::open(const Block& block, std::span<const Arg> args) {
    writer_.request(traitsOf(block.kind).beginRequest, args);
    push(block);
}

// The saved placement and colour samples go into the stored copy, so callers pass only the kind,
// operation and operand count.
void Context::push(const Block& block) {
    blocks_.push_back(block);
    if (restoresAttributes(block.kind)) savedSteps_.push_back(basisSteps_);
    blocks_.back().saved = current_;
    blocks_.back().colorSamples = colorSamples_;
    if (block.kind == BlockKind::Motion) {
        inMotion_ = true;
        // A new motion block starts with no requests counted; times was set by motionBegin before
        // open.
        motion_.seen = 0;
        motion_.request.clear();
    }
    // The index of this block in blocks_, so reportRefusal and solidBegin can find the innermost
    // solid without a search.
    if (block.kind == BlockKind::Solid) innermostSolid_ = static_cast<int>(blocks_.size()) - 1;
    countModes(block.kind, +1);
    if (traitsOf(block.kind).scopesHandles) ++scope_;
}

// Undoes push in reverse: restores what the top block saved, removes it, then updates the solid
// index, the mode counters and the handle scope.
void Context::pop() {
    const BlockKind kind = blocks_.back().kind;
    if (restoresAttributes(kind)) {
        basisSteps_ = savedSteps_.back();
        savedSteps_.pop_back();
    }
    // Motion blocks save nothing; every other block restores the transformation, frames the
    // options too.
    if (kind == BlockKind::Motion) inMotion_ = false;
    if (kind != BlockKind::Motion) current_ = blocks_.back().saved;
    // Only frames restore the colour samples; the value stays changed after the end of any other
    // block.
    if (kind == BlockKind::Frame) colorSamples_ = blocks_.back().colorSamples;
    blocks_.pop_back();
    if (kind == BlockKind::Solid) {
        innermostSolid_ = -1;
        // i-- > 0 walks from the top of the stack down to index 0 without the unsigned index
        // wrapping in the test.
        for (std::size_t i = blocks_.size(); i-- > 0;) {
            if (blocks_[i].kind == BlockKind::Solid) {
                innermostSolid_ = static_cast<int>(i);
                break;
            }
        }
    }
    countModes(kind, -1);
    if (traitsOf(kind).scopesHandles) endScope();
}

// Counters rather than flags: for an object block inside the world block, geometryAdmitted_ is 2,
// and after ObjectEnd it is 1, so geometry is still allowed.
void Context::countModes(BlockKind kind, int change) {
    const BlockTraits& traits = traitsOf(kind);
    if (traits.refusesOptions) optionsRefused_ += change;
    if (traits.refusesAttributes) attributesRefused_ += change;
    if (traits.admitsGeometry) geometryAdmitted_ += change;
}

// Only the innermost block can be ended. A mismatch is reported by name, for example "the
// innermost open block is an attribute block, not a world block", and nothing is written.
void Context::endBlock(BlockKind kind) {
    if (blocks_.empty() || blocks_.back().kind != kind) {
        std::string problem = std::string("no ") + traitsOf(kind).word + " block is open";
        if (!blocks_.empty()) {
            problem = "the innermost open block is " + aBlock(blocks_.back().kind) + ", not " +
                      aBlock(kind);
        }
        report(RIE_NESTING, RIE_ERROR, problem + "; the request is not written");
        return;
    }
    const Block& block = blocks_.back();
    // A difference with fewer than two operands is only a warning; the end request is still
    // written.
    if (block.operation == SolidOperation::Difference && block.operands < 2) {
        report(RIE_BADSOLID, RIE_WARNING,
               "a \"difference\" solid block with " + std::to_string(block.operands) +
                   " operand(s); it needs at least two");
    }
    if (kind == BlockKind::Motion && motion_.seen < motion_.times) {
        report(RIE_BADMOTION, RIE_ERROR,
               "a motion block of " + std::to_string(motion_.times) + " times holds " +
                   std::to_string(motion_.seen) + " request(s); MotionEnd is written all the same");
    }
    writer_.request(traitsOf(kind).endRequest, {});
    if (traitsOf(kind).flushesAtEnd) writer_.flush();
    // objects_.back() is the object of this block: objects cannot nest and objectBegin pushes its
    // entry just before opening. Marking it complete lets objectInstance accept it.
    if (kind == BlockKind::Object) objects_.back().complete = true;
    pop();
}

// A handle records the scope_ value at its definition. Once scope_ drops below that, the handle
// dies, and a dead handle never comes back.
void Context::endScope() {
    --scope_;
    // Lights and objects defined inside the frame or world block that ended are gone.
    for (Handle& light : lights_) light.alive = light.alive && light.scope <= scope_;
    for (Handle& object : objects_) object.alive = object.alive && object.scope <= scope_;
}

// Names are listed innermost first. Each end request is written directly, without endBlock's
// checks, flush or object completion.
void Context::closeAll() {
    if (blocks_.empty()) return;
    std::string names;
    for (std::size_t i = blocks_.size(); i-- > 0;) {
        names += names.empty() ? "" : ", ";
        names += traitsOf(blocks_[i].kind).word;
    }
    report(RIE_NESTING, RIE_ERROR,
           std::to_string(blocks_.size()) + " block(s) still open (" + names +
               "); they are closed here");
    while (!blocks_.empty()) {
        writer_.request(traitsOf(blocks_.back().kind).endRequest, {});
        pop();
    }
}

// A frame may be opened only when no block is open.
void Context::frameBegin(RtInt frame) {
    if (!blocks_.empty()) {
        report(RIE_NESTING, RIE_ERROR,
               "a frame block cannot be opened inside " + aBlock(blocks_.back().kind) +
                   "; the request is not written");
        return;
    }
    const Arg args[] = {Arg::integer("frame", frame)};
    open({BlockKind::Frame}, args);
}

void Context::attributeBegin() {
    // AttributeBegin is not in kMotionRequests, so inside a motion block admitToMotion always
    // reports and refuses it.
    if (inMotion_ && !admitToMotion("AttributeBegin")) return;
    open({BlockKind::Attribute});
}

void Context::transformBegin() {
    if (inMotion_ && !admitToMotion("TransformBegin")) return;
    open({BlockKind::Transform});
}

void Context::motionBegin(std::span<const RtFloat> times) {
    if (inMotion_) {
        report(RIE_NESTING, RIE_ERROR,
               "a motion block cannot be opened inside another; the request is not written");
        return;
    }
    // Stored before open because push resets seen and request but keeps times.
    motion_.times = times.size();
    const Arg args[] = {Arg::floats("the times", times.data(), times.size(), true)};
    open({BlockKind::Motion}, args);
}

void Context::worldBegin() {
    if (isOpen(BlockKind::World)) {
        report(RIE_NESTING, RIE_ERROR, "a world block is already open; the request is not written");
        return;
    }
    // The world block may open at top level or directly inside the only open block, a frame.
    if (!blocks_.empty() && !(blocks_.size() == 1 && blocks_[0].kind == BlockKind::Frame)) {
        report(RIE_NESTING, RIE_ERROR,
               "the world block cannot be opened inside " + aBlock(blocks_.back().kind) +
                   "; the request is not written");
        return;
    }
    open({BlockKind::World});
    // current_ is not changed by push, so world_ keeps the transformation current at WorldBegin;
    // setTransform inside the world block composes with it.
    world_ = current_;
}

void Context::solidBegin(RtToken operation) {
    if (inMotion_ && !admitToMotion("SolidBegin")) return;
    if (geometryAdmitted_ == 0) {
        report(RIE_NOTPRIMS, RIE_ERROR,
               "solid blocks are allowed only inside a world or object block; the request is "
               "not written");
        return;
    }
    SolidOperation parsed;
    // A null operation is treated as an empty name, so it fails the match below, and the report
    // names it as null.
    std::string_view name = operation != nullptr ? operation : "";
    if (name == "primitive") {
        parsed = SolidOperation::Primitive;
    } else if (name == "union") {
        parsed = SolidOperation::Union;
    } else if (name == "intersection") {
        parsed = SolidOperation::Intersection;
    } else if (name == "difference") {
        parsed = SolidOperation::Difference;
    } else {
        report(RIE_BADTOKEN, RIE_ERROR,
               (operation != nullptr ? "unknown solid operation " + quoted(name)
                                     : std::string("null solid operation")) +
                   "; expected \"primitive\", \"union\", \"intersection\" or \"difference\"; "
                   "the request is not written");
        return;
    }
    if (innermostSolid_ >= 0) {
        Block& parent = blocks_[static_cast<std::size_t>(innermostSolid_)];
        if (parent.operation == SolidOperation::Primitive) {
            report(RIE_BADSOLID, RIE_ERROR,
                   "a solid block inside a \"primitive\" solid block; the request is not written");
            return;
        }
        // The parent's operand count grows only after every check has passed.
        ++parent.operands;
    }
    const Arg args[] = {Arg::string("operation", operationName(parsed))};
    open({BlockKind::Solid, parsed, 0}, args);
}

RtObjectHandle Context::objectBegin() {
    if (inMotion_ && !admitToMotion("ObjectBegin")) return nullptr;
    if (isOpen(BlockKind::Object)) {
        report(RIE_NESTING, RIE_ERROR,
               "an object definition cannot be nested in another; the request is not written");
        return nullptr;
    }
    // Entries are never removed, so a number is never reused and 65535 is the highest object
    // number handed out.
    if (objects_.size() >= kMaxHandle) {
        report(RIE_LIMIT, RIE_ERROR,
               "more than " + std::to_string(kMaxHandle) + " objects; the request is not written");
        return nullptr;
    }
    // Alive in the current scope but not complete until its ObjectEnd, so it cannot be instanced
    // from inside its own definition.
    objects_.push_back({scope_, true, false});
    const Arg args[] = {Arg::integer("object", static_cast<RtInt>(objects_.size()))};
    open({BlockKind::Object}, args);
    return handleFor(objects_.size());
}

void Context::objectInstance(RtObjectHandle handle) {
    if (!allow(RequestKind::Primitive)) return;
    std::size_t number = numberOf(handle);
    if (number == 0 || number > objects_.size() || !objects_[number - 1].alive ||
        !objects_[number - 1].complete) {
        report(RIE_BADHANDLE, RIE_ERROR,
               "unknown, unfinished or deleted object handle; the request is not written");
        return;
    }
    const Arg args[] = {Arg::integer("object", static_cast<RtInt>(number))};
    write("ObjectInstance", args);
}

// Returns the number the next light will get, or 0 if refused. lightSource records the light only
// when the write succeeds, so a failed write leaves the number for the next light.
RtInt Context::nextLight() {
    if (!allow(RequestKind::Attribute)) return 0;
    if (lights_.size() >= kMaxHandle) {
        report(RIE_LIMIT, RIE_ERROR,
               "more than " + std::to_string(kMaxHandle) + " lights; the request is not written");
        return 0;
    }
    return static_cast<RtInt>(lights_.size() + 1);
}

RtLightHandle Context::lightSource(std::string_view request, std::span<const Arg> args,
                                   std::span<const Param> params) {
    if (!write(request, args, params)) return nullptr;
    lights_.push_back({scope_, true, true});
    return handleFor(lights_.size());
}

void Context::illuminate(RtLightHandle light, RtBoolean on) {
    if (!allow(RequestKind::Attribute)) return;
    std::size_t number = numberOf(light);
    if (number == 0 || number > lights_.size() || !lights_[number - 1].alive) {
        report(RIE_BADHANDLE, RIE_ERROR,
               "unknown or deleted light handle; the request is not written");
        return;
    }
    const Arg args[] = {Arg::integer("light", static_cast<RtInt>(number)),
                        Arg::integer("onoff", on ? 1 : 0)};
    write("Illuminate", args);
}

RtToken Context::declare(RtString name, RtString declaration) {
    std::string_view text = name != nullptr ? name : "";
    // Names that are empty or contain whitespace, a quote, a bracket or '#' are refused.
    if (text.empty() || text.find_first_of(" \t\n\r\"[]#") != std::string_view::npos) {
        report(RIE_BADTOKEN, RIE_ERROR,
               (name != nullptr ? "bad parameter name " + quoted(text)
                                : std::string("null parameter name")) +
                   "; the request is not written");
        return RI_NULL;
    }
    // With no declaration the name is only interned: nothing is written and the dictionary is
    // unchanged.
    if (declaration == nullptr) return internToken(text);
    auto parsed = parseDeclaration(declaration);
    if (!parsed) {
        report(RIE_SYNTAX, RIE_ERROR,
               "bad declaration " + quoted(declaration) + " for " + quoted(text) +
                   "; expected \"[class] type [n]\"; the request is not written");
        return RI_NULL;
    }
    const Arg args[] = {Arg::string("name", name), Arg::string("declaration", declaration)};
    // The request is written before the dictionary changes, so a refused write leaves the
    // dictionary as it was.
    if (!write("Declare", args)) return RI_NULL;
    dictionary_.declare(text, *parsed);
    return internToken(text);
}

// The first admitted request fixes the block's request name, and at most times requests are
// admitted. For example, with 2 times, Translate then Translate are admitted, a third Translate is
// refused, and a Rotate after the first Translate is refused.
bool Context::admitToMotion(std::string_view request) {
    if (!inMotion_) return true;
    if (!movesInMotion(request)) {
        report(
            RIE_BADMOTION, RIE_ERROR,
            std::string(request) + " cannot be part of a motion block; the request is not written");
        return false;
    }
    if (motion_.seen > 0 && motion_.request != request) {
        report(RIE_BADMOTION, RIE_ERROR,
               "a motion block of " + motion_.request + " requests cannot hold " +
                   std::string(request) + "; the request is not written");
        return false;
    }
    if (motion_.seen == motion_.times) {
        report(RIE_BADMOTION, RIE_ERROR,
               "a motion block of " + std::to_string(motion_.times) +
                   " times already holds as many requests; the request is not written");
        return false;
    }
    if (motion_.seen == 0) motion_.request = request;
    ++motion_.seen;
    return true;
}

void Context::transformBy(const Matrix& matrix) {
    // In a motion block only the first counted request (seen is 1) changes the modelled
    // transformation; later ones leave it as it is.
    if (inMotion_ && motion_.seen > 1) return;
    // Points are row vectors multiplied on the left (see transformPoints), so matrix applies to a
    // point before the existing transformation.
    current_.toCamera = matrix * current_.toCamera;
}

void Context::setTransform(const Matrix& matrix) {
    if (inMotion_ && motion_.seen > 1) return;
    // Inside the world block the new matrix is taken relative to the transformation at WorldBegin.
    // known then follows world_.
    current_.toCamera = isOpen(BlockKind::World) ? matrix * world_.toCamera : matrix;
    current_.known = !isOpen(BlockKind::World) || world_.known;
}

// A repeated name replaces the earlier placement, and each entry is a copy of current_ at the time
// of the call.
void Context::nameCoordinateSystem(RtToken space) { spaces_[space] = current_; }

void Context::coordSysTransform(std::span<const Arg, 1> args) {
    std::string_view name = args[0].s;
    // The library does not model the projection: after a move to one of its spaces the current
    // transformation is unknown.
    const bool screenSpace = name == "screen" || name == "raster" || name == "NDC";
    const Placement* placement = screenSpace ? nullptr : space(args[0].s);
    if (!screenSpace && placement == nullptr) return;
    // After a move to a screen-like space the placement is identity marked unknown, so
    // transformPoints later refuses to use it.
    const Placement target = screenSpace ? Placement{Matrix::identity(), false} : *placement;
    // current_ changes only if the request was written; for an unknown name, space has already
    // reported and nothing is written.
    if (write("CoordSysTransform", args)) current_ = target;
}

const Context::Placement* Context::space(RtToken name) {
    static const Placement camera{Matrix::identity(), true};
    std::string_view text = name;
    // Named systems are looked up first, so a name given to RiCoordinateSystem hides a built-in
    // name such as "world".
    auto named = spaces_.find(std::string(text));
    if (named != spaces_.end()) return &named->second;
    if (text == "object" || text == "current") return &current_;
    if (text == "world") return &world_;
    if (text == "camera") return &camera;
    report(RIE_BADTOKEN, RIE_ERROR,
           "unknown coordinate system " + quoted(text) +
               "; known are \"object\", \"current\", \"world\", \"camera\" and the names given "
               "to RiCoordinateSystem");
    return nullptr;
}

bool Context::transformPoints(RtToken from, RtToken to, RtInt n, RtPoint points[]) {
    const Placement* source = space(from);
    if (source == nullptr) return false;
    const Placement* target = space(to);
    if (target == nullptr) return false;
    if (!source->known || !target->known) {
        report(RIE_INCAPABLE, RIE_ERROR,
               "the transformation follows a screen, raster or NDC space, which is not "
               "modelled here; the points are unchanged");
        return false;
    }
    auto fromCamera = target->toCamera.inverse();
    if (!fromCamera) {
        report(RIE_MATH, RIE_ERROR,
               "the transformation of " + quoted(to) +
                   " cannot be inverted; the points are unchanged");
        return false;
    }
    // A row vector in the from space goes to camera space by source->toCamera, then to the target
    // space by the inverse of target->toCamera.
    const Matrix total = source->toCamera * *fromCamera;
    // Results are kept in doubles and copied back only after every point succeeds, so any failure
    // leaves the caller's array unchanged.
    std::vector<std::array<double, 3>> result(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < result.size(); ++i) {
        const double p[4] = {points[i][0], points[i][1], points[i][2], 1};
        double q[4] = {0, 0, 0, 0};
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 4; ++k) q[j] += p[k] * total.m[k][j];
        }
        // Homogeneous divide: a zero w would divide by zero, so the whole call fails.
        if (q[3] == 0) {
            report(RIE_MATH, RIE_ERROR,
                   "point " + std::to_string(i) + " maps to infinity; the points are unchanged");
            return false;
        }
        result[i] = {q[0] / q[3], q[1] / q[3], q[2] / q[3]};
    }
    for (std::size_t i = 0; i < result.size(); ++i) {
        for (int j = 0; j < 3; ++j) points[i][j] = static_cast<RtFloat>(result[i][j]);
    }
    return true;
}

RtLightHandle Context::handleFor(std::size_t number) {
    // The number is carried in the pointer value; numbering starts at 1, so a null handle maps to
    // 0, which every handle check refuses.
    return reinterpret_cast<RtPointer>(static_cast<std::uintptr_t>(number));
}

std::size_t Context::numberOf(RtPointer handle) {
    return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(handle));
}

}  // namespace ribout
