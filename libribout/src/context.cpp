#include "context.h"

#include "errors.h"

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
    const char* word;
    const char* beginRequest;
    const char* endRequest;
    bool refusesOptions;     // options must come before it
    bool refusesAttributes;  // attributes are not allowed inside it
    bool admitsGeometry;     // geometry and solid blocks are allowed inside it
    bool scopesHandles;      // lights and objects defined inside it end with it
    bool flushesAtEnd;       // its end completes a frame: the previewer gets it at once
};

constexpr BlockTraits kBlocks[] = {
    // word, begin, end, options, attributes, geometry, handles, flush
    {"frame", "FrameBegin", "FrameEnd", false, false, false, true, true},
    {"world", "WorldBegin", "WorldEnd", true, false, true, true, true},
    {"attribute", "AttributeBegin", "AttributeEnd", false, false, false, false, false},
    {"transform", "TransformBegin", "TransformEnd", false, false, false, false, false},
    {"solid", "SolidBegin", "SolidEnd", false, false, false, false, false},
    {"object", "ObjectBegin", "ObjectEnd", false, true, true, false, false},
};
static_assert(std::size(kBlocks) == static_cast<std::size_t>(BlockKind::Object) + 1);

const BlockTraits& traitsOf(BlockKind kind) { return kBlocks[static_cast<std::size_t>(kind)]; }

// Blocks whose end restores the attributes current at their begin.
bool restoresAttributes(BlockKind kind) {
    return kind == BlockKind::Attribute || kind == BlockKind::Frame || kind == BlockKind::World;
}

// "an attribute block", "a solid block".
std::string aBlock(BlockKind kind) {
    const char* name = traitsOf(kind).word;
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
    return "";
}

// Collects the text of requests made before any context exists.
class MemoryDestination final : public Destination {
  public:
    explicit MemoryDestination(std::string& text) : text_(text) {}
    void write(const char* data, std::size_t size) override { text_.append(data, size); }
    void close() override {}

  private:
    std::string& text_;
};

std::string& pendingOptions() {
    static std::string text;
    return text;
}

// How the next context writes its stream, as RiOption("rib", ...) before RiBegin chose.
struct StreamChoice {
    RibFormat format = RibFormat::Ascii;
    bool gzip = false;
};

StreamChoice& pendingStream() {
    static StreamChoice choice;
    return choice;
}

}  // namespace

Context* Context::active_ = nullptr;

void Context::begin(const char* name) {
    if (active_ != nullptr) {
        report(RIE_NESTING, RIE_ERROR, "a context is already open; RiEnd must come first");
        return;
    }
    auto context = std::make_unique<Context>(openDestination(name));
    const StreamChoice choice = std::exchange(pendingStream(), StreamChoice{});
    context->writer_.setFormat(choice.format);
    if (choice.gzip || namesGzipFile(name)) context->writer_.compress();
    active_ = context.release();
    active_->writer_.header();
    std::string& pending = pendingOptions();
    if (!pending.empty()) {
        active_->writer_.raw(pending);
        pending.clear();
    }
}

void Context::end() {
    // Detached first, so that whatever happens while closing, no dangling context remains.
    std::unique_ptr<Context> context(std::exchange(active_, nullptr));
    context->closeAll();
    context->writer_.close();
}

void Context::queueOption(std::span<const Arg> args, std::span<const Param> params) {
    RibWriter writer(std::make_unique<MemoryDestination>(pendingOptions()));
    writer.request("Option", args, params);
    writer.flush();
}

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

bool Context::allow(RequestKind kind) {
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

void Context::push(const Block& block) {
    blocks_.push_back(block);
    if (restoresAttributes(block.kind)) savedSteps_.push_back(basisSteps_);
    if (block.kind == BlockKind::Solid) innermostSolid_ = static_cast<int>(blocks_.size()) - 1;
    countModes(block.kind, +1);
    if (traitsOf(block.kind).scopesHandles) ++scope_;
}

void Context::pop() {
    const BlockKind kind = blocks_.back().kind;
    if (restoresAttributes(kind)) {
        basisSteps_ = savedSteps_.back();
        savedSteps_.pop_back();
    }
    blocks_.pop_back();
    if (kind == BlockKind::Solid) {
        innermostSolid_ = -1;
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

void Context::countModes(BlockKind kind, int change) {
    const BlockTraits& traits = traitsOf(kind);
    if (traits.refusesOptions) optionsRefused_ += change;
    if (traits.refusesAttributes) attributesRefused_ += change;
    if (traits.admitsGeometry) geometryAdmitted_ += change;
}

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
    if (block.operation == SolidOperation::Difference && block.operands < 2) {
        report(RIE_BADSOLID, RIE_WARNING,
               "a \"difference\" solid block with " + std::to_string(block.operands) +
                   " operand(s); it needs at least two");
    }
    writer_.request(traitsOf(kind).endRequest, {});
    if (traitsOf(kind).flushesAtEnd) writer_.flush();
    if (kind == BlockKind::Object) objects_.back().complete = true;
    pop();
}

void Context::endScope() {
    --scope_;
    // Lights and objects defined inside the frame or world block that ended are gone.
    for (Handle& light : lights_) light.alive = light.alive && light.scope <= scope_;
    for (Handle& object : objects_) object.alive = object.alive && object.scope <= scope_;
}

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

void Context::worldBegin() {
    if (isOpen(BlockKind::World)) {
        report(RIE_NESTING, RIE_ERROR, "a world block is already open; the request is not written");
        return;
    }
    if (!blocks_.empty() && !(blocks_.size() == 1 && blocks_[0].kind == BlockKind::Frame)) {
        report(RIE_NESTING, RIE_ERROR,
               "the world block cannot be opened inside " + aBlock(blocks_.back().kind) +
                   "; the request is not written");
        return;
    }
    open({BlockKind::World});
}

void Context::solidBegin(RtToken operation) {
    if (geometryAdmitted_ == 0) {
        report(RIE_NOTPRIMS, RIE_ERROR,
               "solid blocks are allowed only inside a world or object block; the request is "
               "not written");
        return;
    }
    SolidOperation parsed;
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
        ++parent.operands;
    }
    const Arg args[] = {Arg::string("operation", operationName(parsed))};
    open({BlockKind::Solid, parsed, 0}, args);
}

RtObjectHandle Context::objectBegin() {
    if (isOpen(BlockKind::Object)) {
        report(RIE_NESTING, RIE_ERROR,
               "an object definition cannot be nested in another; the request is not written");
        return nullptr;
    }
    if (objects_.size() >= kMaxHandle) {
        report(RIE_LIMIT, RIE_ERROR,
               "more than " + std::to_string(kMaxHandle) + " objects; the request is not written");
        return nullptr;
    }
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
    writer_.request("ObjectInstance", args);
}

RtInt Context::nextLight() {
    if (!allow(RequestKind::Attribute)) return 0;
    if (lights_.size() >= kMaxHandle) {
        report(RIE_LIMIT, RIE_ERROR,
               "more than " + std::to_string(kMaxHandle) + " lights; the request is not written");
        return 0;
    }
    return static_cast<RtInt>(lights_.size() + 1);
}

RtLightHandle Context::lightSource(std::span<const Arg> args, std::span<const Param> params) {
    writer_.request("LightSource", args, params);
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
    writer_.request("Illuminate", args);
}

RtToken Context::declare(RtString name, RtString declaration) {
    std::string_view text = name != nullptr ? name : "";
    if (text.empty() || text.find_first_of(" \t\n\r\"[]#") != std::string_view::npos) {
        report(RIE_BADTOKEN, RIE_ERROR,
               (name != nullptr ? "bad parameter name " + quoted(text)
                                : std::string("null parameter name")) +
                   "; the request is not written");
        return RI_NULL;
    }
    if (declaration == nullptr) return internToken(text);
    auto parsed = parseDeclaration(declaration);
    if (!parsed) {
        report(RIE_SYNTAX, RIE_ERROR,
               "bad declaration " + quoted(declaration) + " for " + quoted(text) +
                   "; expected \"[class] type [n]\"; the request is not written");
        return RI_NULL;
    }
    dictionary_.declare(text, *parsed);
    const Arg args[] = {Arg::string("name", name), Arg::string("declaration", declaration)};
    writer_.request("Declare", args);
    return internToken(text);
}

RtLightHandle Context::handleFor(std::size_t number) {
    return reinterpret_cast<RtPointer>(static_cast<std::uintptr_t>(number));
}

std::size_t Context::numberOf(RtPointer handle) {
    return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(handle));
}

}  // namespace ribout
