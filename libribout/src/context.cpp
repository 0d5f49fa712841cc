#include "context.h"

#include "errors.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace ribout {
namespace {

// Highest light or object number RIB allows.
constexpr std::size_t kMaxHandle = 65535;

const char* blockName(BlockKind kind) {
    switch (kind) {
        case BlockKind::Frame:
            return "frame";
        case BlockKind::World:
            return "world";
        case BlockKind::Attribute:
            return "attribute";
        case BlockKind::Transform:
            return "transform";
        case BlockKind::Solid:
            return "solid";
        case BlockKind::Object:
            return "object";
    }
    return "unknown";
}

// "an attribute block", "a solid block".
std::string aBlock(BlockKind kind) {
    const char* name = blockName(kind);
    return std::string(name[0] == 'a' || name[0] == 'o' ? "an " : "a ") + name + " block";
}

const char* endRequest(BlockKind kind) {
    switch (kind) {
        case BlockKind::Frame:
            return "FrameEnd";
        case BlockKind::World:
            return "WorldEnd";
        case BlockKind::Attribute:
            return "AttributeEnd";
        case BlockKind::Transform:
            return "TransformEnd";
        case BlockKind::Solid:
            return "SolidEnd";
        case BlockKind::Object:
            return "ObjectEnd";
    }
    return "";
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

bool checkArgs(std::span<const Arg> args) {
    for (const Arg& arg : args) {
        switch (arg.kind) {
            case Arg::Kind::Float:
                if (!std::isfinite(arg.f)) {
                    report(RIE_RANGE, RIE_ERROR,
                           std::string(arg.label) + " is not a finite number (" +
                               describeNumber(arg.f) + "); the request is not written");
                    return false;
                }
                break;
            case Arg::Kind::Floats:
                if (arg.p == nullptr) {
                    report(RIE_MISSINGDATA, RIE_ERROR,
                           std::string(arg.label) + " is null; the request is not written");
                    return false;
                }
                for (std::size_t k = 0; k < arg.n; ++k) {
                    if (!std::isfinite(arg.p[k])) {
                        report(RIE_RANGE, RIE_ERROR,
                               "element " + std::to_string(k) + " of " + arg.label +
                                   " is not a finite number (" + describeNumber(arg.p[k]) +
                                   "); the request is not written");
                        return false;
                    }
                }
                break;
            case Arg::Kind::String:
                if (arg.s == nullptr) {
                    report(RIE_MISSINGDATA, RIE_ERROR,
                           std::string(arg.label) + " is null; the request is not written");
                    return false;
                }
                break;
            case Arg::Kind::Int:
                break;
        }
    }
    return true;
}

}  // namespace

Context* Context::active_ = nullptr;

void Context::begin(const char* name) {
    if (active_ != nullptr) {
        report(RIE_NESTING, RIE_ERROR, "a context is already open; RiEnd must come first");
        return;
    }
    auto context = std::make_unique<Context>(openDestination(name));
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

void Context::queueOption(const char* name, const ParamInput& params) {
    const Arg args[] = {Arg::string("the option name", name)};
    if (!checkArgs(args)) return;
    static const Dictionary standardTokens;
    std::vector<Param> list;
    if (!buildParams(standardTokens, params.n, params.tokens, params.parms, params.counts, list)) {
        return;
    }
    RibWriter writer(std::make_unique<MemoryDestination>(pendingOptions()));
    writer.request("Option", args, list);
    writer.flush();
}

Context::Context(std::unique_ptr<Destination> destination) : writer_(std::move(destination)) {}

bool Context::allow(RequestKind kind) {
    switch (kind) {
        case RequestKind::Any:
            return true;
        case RequestKind::Option:
            if (worldDepth_ > 0) {
                report(RIE_NOTOPTIONS, RIE_ERROR,
                       "options must come before RiWorldBegin; the request is not written");
                return false;
            }
            return true;
        case RequestKind::Attribute:
            if (objectDepth_ > 0) {
                report(RIE_NOTATTRIBS, RIE_ERROR,
                       "attributes are not allowed inside an object definition; the request is "
                       "not written");
                return false;
            }
            return true;
        case RequestKind::Primitive:
            if (worldDepth_ == 0 && objectDepth_ == 0) {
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

bool Context::write(std::string_view name, std::span<const Arg> args, const ParamInput& params) {
    if (!checkArgs(args)) return false;
    // Reused between calls: no allocation per request. Handlers cannot re-enter this.
    std::vector<Param>& list = scratch_;
    list.clear();
    if (params.n != 0 &&
        !buildParams(dictionary_, params.n, params.tokens, params.parms, params.counts, list)) {
        return false;
    }
    if (params.required != nullptr) {
        bool found = false;
        for (const Param& param : list) found = found || param.name == params.required;
        if (!found) {
            report(RIE_MISSINGDATA, RIE_ERROR,
                   std::string("the parameter \"") + params.required +
                       "\" is required; the request is not written");
            return false;
        }
    }
    writer_.request(name, args, list);
    return true;
}

void Context::push(const Block& block) {
    blocks_.push_back(block);
    if (block.kind == BlockKind::Solid) innermostSolid_ = static_cast<int>(blocks_.size()) - 1;
    if (block.kind == BlockKind::World) ++worldDepth_;
    if (block.kind == BlockKind::Object) ++objectDepth_;
    if (block.kind == BlockKind::World || block.kind == BlockKind::Frame) ++scope_;
}

bool Context::pop(BlockKind kind) {
    if (blocks_.empty() || blocks_.back().kind != kind) {
        std::string problem = std::string("no ") + blockName(kind) + " block is open";
        if (!blocks_.empty()) {
            problem = "the innermost open block is " + aBlock(blocks_.back().kind) + ", not " +
                      aBlock(kind);
        }
        report(RIE_NESTING, RIE_ERROR, problem + "; the request is not written");
        return false;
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
    if (kind == BlockKind::World) --worldDepth_;
    if (kind == BlockKind::Object) --objectDepth_;
    if (kind == BlockKind::World || kind == BlockKind::Frame) endScope();
    return true;
}

void Context::endScope() {
    --scope_;
    // Lights and objects defined inside the frame or world block that ended are gone.
    for (Handle& light : lights_) light.alive = light.alive && light.scope <= scope_;
    for (Handle& object : objects_) object.alive = object.alive && object.scope <= scope_;
}

void Context::closeAll() {
    if (blocks_.empty()) return;
    std::string open;
    for (std::size_t i = blocks_.size(); i-- > 0;) {
        open += open.empty() ? "" : ", ";
        open += blockName(blocks_[i].kind);
    }
    report(RIE_NESTING, RIE_ERROR,
           std::to_string(blocks_.size()) + " block(s) still open (" + open +
               "); they are closed here");
    while (!blocks_.empty()) {
        BlockKind kind = blocks_.back().kind;
        writer_.request(endRequest(kind), {});
        pop(kind);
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
    if (write("FrameBegin", args)) push({BlockKind::Frame});
}

void Context::frameEnd() {
    if (!blocks_.empty() && blocks_.back().kind == BlockKind::Frame) {
        writer_.request("FrameEnd", {});
        writer_.flush();
    }
    pop(BlockKind::Frame);
}

void Context::worldBegin() {
    if (worldDepth_ > 0) {
        report(RIE_NESTING, RIE_ERROR, "a world block is already open; the request is not written");
        return;
    }
    if (!blocks_.empty() && !(blocks_.size() == 1 && blocks_[0].kind == BlockKind::Frame)) {
        report(RIE_NESTING, RIE_ERROR,
               "the world block cannot be opened inside " + aBlock(blocks_.back().kind) +
                   "; the request is not written");
        return;
    }
    writer_.request("WorldBegin", {});
    push({BlockKind::World});
}

void Context::worldEnd() {
    if (!blocks_.empty() && blocks_.back().kind == BlockKind::World) {
        writer_.request("WorldEnd", {});
        // The frame is complete: let the previewer have it now.
        writer_.flush();
    }
    pop(BlockKind::World);
}

void Context::attributeBegin() {
    writer_.request("AttributeBegin", {});
    push({BlockKind::Attribute});
}

void Context::attributeEnd() {
    if (!blocks_.empty() && blocks_.back().kind == BlockKind::Attribute) {
        writer_.request("AttributeEnd", {});
    }
    pop(BlockKind::Attribute);
}

void Context::transformBegin() {
    writer_.request("TransformBegin", {});
    push({BlockKind::Transform});
}

void Context::transformEnd() {
    if (!blocks_.empty() && blocks_.back().kind == BlockKind::Transform) {
        writer_.request("TransformEnd", {});
    }
    pop(BlockKind::Transform);
}

void Context::solidBegin(RtToken operation) {
    if (worldDepth_ == 0 && objectDepth_ == 0) {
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
    writer_.request("SolidBegin", args);
    push({BlockKind::Solid, parsed, 0});
}

void Context::solidEnd() {
    if (!blocks_.empty() && blocks_.back().kind == BlockKind::Solid) {
        if (blocks_.back().operation == SolidOperation::Difference && blocks_.back().operands < 2) {
            report(RIE_BADSOLID, RIE_WARNING,
                   "a \"difference\" solid block with " + std::to_string(blocks_.back().operands) +
                       " operand(s); it needs at least two");
        }
        writer_.request("SolidEnd", {});
    }
    pop(BlockKind::Solid);
}

RtObjectHandle Context::objectBegin() {
    if (objectDepth_ > 0) {
        report(RIE_NESTING, RIE_ERROR,
               "an object definition cannot be nested in another; the request is not written");
        return nullptr;
    }
    if (objects_.size() >= kMaxHandle) {
        report(RIE_LIMIT, RIE_ERROR, "more than 65535 objects; the request is not written");
        return nullptr;
    }
    objects_.push_back({scope_, true, false});
    const Arg args[] = {Arg::integer("object", static_cast<RtInt>(objects_.size()))};
    writer_.request("ObjectBegin", args);
    push({BlockKind::Object});
    return handleFor(objects_.size());
}

void Context::objectEnd() {
    if (!blocks_.empty() && blocks_.back().kind == BlockKind::Object) {
        writer_.request("ObjectEnd", {});
        objects_.back().complete = true;
    }
    pop(BlockKind::Object);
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

RtLightHandle Context::lightSource(RtToken shaderName, const ParamInput& params) {
    if (!allow(RequestKind::Attribute)) return nullptr;
    if (lights_.size() >= kMaxHandle) {
        report(RIE_LIMIT, RIE_ERROR, "more than 65535 lights; the request is not written");
        return nullptr;
    }
    const std::size_t number = lights_.size() + 1;
    const Arg args[] = {Arg::string("the shader name", shaderName),
                        Arg::integer("light", static_cast<RtInt>(number))};
    if (!write("LightSource", args, params)) return nullptr;
    lights_.push_back({scope_, true, true});
    return handleFor(number);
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
