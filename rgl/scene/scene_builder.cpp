#include "scene/scene_builder.h"

#include <array>
#include <memory>
#include <cmath>
#include <numbers>
#include <span>
#include <string>

#include "geometry/surfaces/surface_error.h"
#include "parse/limits.h"
#include "scene/options.h"
#include "scene/param_values.h"
#include "scene/shaders.h"
#include "util/large_memory.h"

namespace rgl {

namespace {

constexpr std::uint32_t kNoLight = 0xffffffffu;  // a handle whose light shader was unknown

std::string str(std::string_view s) { return std::string(s); }

const char* opName(SolidOp op) {
    switch (op) {
        case SolidOp::Primitive:
            return "\"primitive\"";
        case SolidOp::Union:
            return "\"union\"";
        case SolidOp::Intersection:
            return "\"intersection\"";
        case SolidOp::Difference:
            return "\"difference\"";
        case SolidOp::Surface:
            break;
    }
    return "surface";
}

}  // namespace

SceneBuilder::SceneBuilder(Diagnostics& diagnostics) : diag_(diagnostics), blocks_(diagnostics) {}

void SceneBuilder::error(const SourceLoc& loc, std::string_view message) {
    diag_.report(Severity::Error, loc, message);
}

void SceneBuilder::warning(const SourceLoc& loc, std::string_view message) {
    diag_.report(Severity::Warning, loc, message);
}

std::vector<Scene> SceneBuilder::takeScenes() { return std::move(done_); }

// ---- Blocks -------------------------------------------------------------------------------

Block& SceneBuilder::pushBlock(BlockKind kind, const SourceLoc& loc, bool refused) {
    Block& b = blocks_.push(kind, loc, refused);
    b.saved = state_;
    if (kind == BlockKind::Frame) b.savedOptions = options_;
    b.lightMark = lights_.size();
    b.handleMark = handleLog_.size();
    return b;
}

void SceneBuilder::popBlock(const SourceLoc&) {
    Block& b = blocks_.top();
    if (b.kind == BlockKind::Transform) {
        state_.transform = b.saved.transform;
        state_.transformSerial = b.saved.transformSerial;
    } else {
        // When nothing inside changed the attributes, the entry made for them inside serves
        // the rest of the enclosing block too.
        const std::int32_t index = state_.attributesIndex;
        const bool same = state_.attributesSerial == b.saved.attributesSerial;
        state_ = b.saved;
        if (same && state_.attributesIndex < 0) state_.attributesIndex = index;
    }
    if (b.kind == BlockKind::Solid) innermostSolid_ = b.enclosingSolid;
    if (b.kind == BlockKind::Object) objects_.endDefinition();
    if (!b.refused && (b.kind == BlockKind::Frame || b.kind == BlockKind::World)) {
        // Lights and handles defined inside are forgotten.
        for (std::size_t i = handleLog_.size(); i > b.handleMark; --i) {
            const auto& [handle, previous] = handleLog_[i - 1];
            if (previous) {
                handles_[handle] = *previous;
            } else {
                handles_.erase(handle);
            }
        }
        handleLog_.resize(b.handleMark);
        lights_.resize(b.lightMark);
        if (b.kind == BlockKind::Frame) options_ = b.savedOptions;
        if (b.kind == BlockKind::World) {
            inWorld_ = false;
            state_.attributesIndex = -1;
        }
    }
    blocks_.pop();
}

void SceneBuilder::frameBegin(const SourceLoc& loc, int) {
    if (blocks_.refuseForDepth(loc, "FrameBegin")) return;
    if (!blocks_.empty()) {
        const Block& top = blocks_.top();
        error(loc, std::string("FrameBegin: frames cannot be opened inside the ") +
                       std::string(beginName(top.kind)) + " at " + top.loc.str());
        pushBlock(BlockKind::Frame, loc, true);
        return;
    }
    pushBlock(BlockKind::Frame, loc);
}

void SceneBuilder::frameEnd(const SourceLoc& loc) {
    if (blocks_.closing(BlockKind::Frame, loc)) popBlock(loc);
}

void SceneBuilder::worldBegin(const SourceLoc& loc) {
    if (blocks_.refuseForDepth(loc, "WorldBegin")) return;
    for (const Block& b : blocks_) {
        if (b.kind != BlockKind::Frame) {
            error(loc, std::string("WorldBegin: a world cannot be opened inside the ") +
                           std::string(beginName(b.kind)) + " at " + b.loc.str());
            pushBlock(BlockKind::World, loc, true);
            return;
        }
    }
    pushBlock(BlockKind::World, loc);
    inWorld_ = true;
    ++worldSerial_;
    scene_ = Scene{};
    scene_.camera = options_;
    scene_.camera.cameraFromWorld = state_.transform;
    if (expectedBytes_ > 0) {
        // A quadric request takes some 30 bytes; reserving for that many leaves pages that
        // are never used untouched, and spares copying a large vector as it grows.
        constexpr std::uint64_t kBytesPerPrimitive = 32;
        reserveLarge(scene_.primitives, static_cast<std::size_t>(std::min<std::uint64_t>(
                                            expectedBytes_ / kBytesPerPrimitive, kMaxPrimitives)));
        expectedBytes_ = 0;
        // Solids usually change the transformation every two or three primitives.
        reserveLarge(scene_.placements, scene_.primitives.capacity() / 2);
    }
    placement_ = kNoPlacement;
    solidChildren_.clear();
    // The transformation so far places the world relative to the camera.
    cameraFromWorld_ = state_.transform;
    setTransform(Matrix4::identity());
    state_.attributesIndex = -1;
}

void SceneBuilder::endWorld() {
    scene_.lights = lights_;
    if (frameSink_)
        frameSink_(std::move(scene_));
    else
        done_.push_back(std::move(scene_));
    scene_ = Scene{};
    placement_ = kNoPlacement;
}

void SceneBuilder::worldEnd(const SourceLoc& loc) {
    Block* b = blocks_.closing(BlockKind::World, loc);
    if (!b) return;
    if (!b->refused) endWorld();
    popBlock(loc);
}

void SceneBuilder::attributeBegin(const SourceLoc& loc) {
    if (blocks_.refuseForDepth(loc, "AttributeBegin")) return;
    pushBlock(BlockKind::Attribute, loc);
}

void SceneBuilder::attributeEnd(const SourceLoc& loc) {
    if (blocks_.closing(BlockKind::Attribute, loc)) popBlock(loc);
}

void SceneBuilder::transformBegin(const SourceLoc& loc) {
    if (blocks_.refuseForDepth(loc, "TransformBegin")) return;
    pushBlock(BlockKind::Transform, loc);
}

void SceneBuilder::transformEnd(const SourceLoc& loc) {
    if (blocks_.closing(BlockKind::Transform, loc)) popBlock(loc);
}

void SceneBuilder::solidBegin(const SourceLoc& loc, std::string_view operation) {
    if (blocks_.refuseForDepth(loc, "SolidBegin")) return;
    bool refused = false;
    SolidOp op = SolidOp::Union;
    const Block* outer = innermostSolid_ >= 0 ? &blocks_[innermostSolid_] : nullptr;
    if (operation == "primitive") {
        op = SolidOp::Primitive;
    } else if (operation == "union") {
        op = SolidOp::Union;
    } else if (operation == "intersection") {
        op = SolidOp::Intersection;
    } else if (operation == "difference") {
        op = SolidOp::Difference;
    } else {
        error(loc, "SolidBegin: unknown operation " + quoted(operation) +
                       " (expected \"primitive\", \"union\", \"intersection\" or \"difference\")");
        refused = true;
    }
    if (refused) {
        // already reported
    } else if (objects_.defining()) {
        refused = true;  // inside a skipped object definition
    } else if (!inWorld_) {
        error(loc, "SolidBegin: solids are only allowed inside a world block");
        refused = true;
    } else if (outer && outer->refused) {
        refused = true;  // inside a solid that was already refused
    } else if (outer && outer->op == SolidOp::Primitive) {
        error(loc, "SolidBegin: the \"primitive\" solid at " + outer->loc.str() +
                       " cannot contain other solids");
        refused = true;
    }
    if (refused && innermostSolid_ >= 0) blocks_[innermostSolid_].lostOperand = true;
    pushBlock(BlockKind::Solid, loc, refused);
    Block& b = blocks_.top();
    b.op = op;
    b.childStart = solidChildren_.size();
    b.enclosingSolid = innermostSolid_;
    innermostSolid_ = static_cast<int>(blocks_.size() - 1);
}

void SceneBuilder::endSolid(const Block& block, const SourceLoc& loc) {
    const std::span<const std::uint32_t> children =
        std::span(solidChildren_).subspan(block.childStart);
    // Only messages need the name; most solids end without one.
    auto what = [&] {
        return std::string("the ") + opName(block.op) + " solid at " + block.loc.str();
    };
    if (children.empty() || block.emptied) {
        if (block.emptied) {
            warning(loc, "SolidEnd: " + what() + " is empty because " +
                             (block.op == SolidOp::Intersection ? "one of its operands"
                                                                : "its first operand") +
                             " is empty; it is dropped");
        } else if (!block.lostOperand) {
            warning(loc, "SolidEnd: " + what() + " is empty; it is dropped");
        }
        solidChildren_.resize(block.childStart);
        // Nothing intersected with anything, or anything taken from nothing, is nothing.
        if (block.enclosingSolid >= 0) {
            Block& outer = blocks_[block.enclosingSolid];
            if (outer.op == SolidOp::Intersection ||
                (outer.op == SolidOp::Difference && block.childStart == outer.childStart))
                outer.emptied = true;
            outer.droppedOperand = true;
        }
        return;
    }
    // A ball minus nothing is the ball: only a difference given one operand is in error.
    if (block.op == SolidOp::Difference && children.size() < 2 && !block.droppedOperand)
        error(loc, "SolidEnd: " + what() +
                       " has one operand; a difference needs at least two (it is kept as that "
                       "operand)");
    if (block.op == SolidOp::Primitive) {
        const Shape& first = scene_.primitives[children[0]].shape;
        bool allDisks = true;
        for (std::uint32_t c : children)
            allDisks = allDisks && std::holds_alternative<Disk>(scene_.primitives[c].shape);
        if (children.size() == 1 && !closedAlone(first)) {
            warning(block.loc, std::string("SolidBegin \"primitive\": a lone ") +
                                   str(shapeName(first)) + " does not close a volume");
        } else if (allDisks && children.size() > 1) {
            warning(block.loc, "SolidBegin \"primitive\": disks alone do not close a volume");
        }
    }
    const std::uint32_t node = static_cast<std::uint32_t>(scene_.nodes.size());
    scene_.nodes.push_back(SolidNode{block.op, static_cast<std::uint32_t>(scene_.children.size()),
                                     static_cast<std::uint32_t>(children.size())});
    scene_.children.insert(scene_.children.end(), children.begin(), children.end());
    solidChildren_.resize(block.childStart);
    if (block.enclosingSolid >= 0) {
        if (!blocks_[block.enclosingSolid].refused) solidChildren_.push_back(node);
    } else {
        scene_.roots.push_back(node);
    }
}

void SceneBuilder::solidEnd(const SourceLoc& loc) {
    Block* b = blocks_.closing(BlockKind::Solid, loc);
    if (!b) return;
    if (!b->refused) endSolid(*b, loc);
    popBlock(loc);
}

void SceneBuilder::objectBegin(const SourceLoc& loc, int handle) {
    if (blocks_.refuseForDepth(loc, "ObjectBegin")) return;
    objects_.beginDefinition({diag_, loc}, handle);
    pushBlock(BlockKind::Object, loc);
}

void SceneBuilder::objectEnd(const SourceLoc& loc) {
    if (blocks_.closing(BlockKind::Object, loc)) popBlock(loc);
}

void SceneBuilder::objectInstance(const SourceLoc& loc, int handle) {
    objects_.instance({diag_, loc}, handle);
}

void SceneBuilder::finish() {
    blocks_.dropOverflow();
    while (!blocks_.empty()) {
        Block& b = blocks_.top();
        if (!b.refused) {
            const std::string name(beginName(b.kind));
            if (b.kind == BlockKind::World) {
                error(b.loc, name +
                                 " is not closed by the end of the input; the frame is "
                                 "completed as if it were");
                endWorld();
            } else {
                error(b.loc, name + " is not closed by the end of the input");
                if (b.kind == BlockKind::Solid) endSolid(b, b.loc);
            }
        }
        popBlock(b.loc);
    }
}

// ---- Structure ----------------------------------------------------------------------------

void SceneBuilder::version(const SourceLoc& loc, float version) {
    if (version > 3.03f + 1e-4f)
        warning(loc, "version: the stream is version " + std::to_string(version) +
                         ", newer than 3.03; requests this reader does not know are reported");
}

void SceneBuilder::errorHandler(const SourceLoc& loc, std::string_view name) {
    if (name == "print") {
        errorPolicy_ = ErrorPolicy::Print;
    } else if (name == "ignore") {
        errorPolicy_ = ErrorPolicy::Ignore;
    } else if (name == "abort") {
        errorPolicy_ = ErrorPolicy::Abort;
    } else {
        error(loc, "ErrorHandler: unknown handler " + quoted(name) +
                       " (expected \"ignore\", \"print\" or \"abort\")");
    }
}

// ---- Options ------------------------------------------------------------------------------

bool SceneBuilder::optionsAllowed(const SourceLoc& loc, std::string_view request) {
    if (!inWorld_) return true;
    for (const Block& b : blocks_)
        if (b.kind == BlockKind::World) {
            error(loc, str(request) +
                           ": options must be given before WorldBegin (the world "
                           "opened at " +
                           b.loc.str() + " is still open)");
            break;
        }
    return false;
}

void SceneBuilder::format(const SourceLoc& loc, int xResolution, int yResolution,
                          float pixelAspect) {
    if (optionsAllowed(loc, "Format"))
        options::format(options_, {diag_, loc}, xResolution, yResolution, pixelAspect);
}

void SceneBuilder::frameAspectRatio(const SourceLoc& loc, float aspect) {
    if (optionsAllowed(loc, "FrameAspectRatio"))
        options::frameAspectRatio(options_, {diag_, loc}, aspect);
}

void SceneBuilder::screenWindow(const SourceLoc& loc, float left, float right, float bottom,
                                float top) {
    if (optionsAllowed(loc, "ScreenWindow"))
        options::screenWindow(options_, {diag_, loc}, left, right, bottom, top);
}

void SceneBuilder::clipping(const SourceLoc& loc, float nearClip, float farClip) {
    if (optionsAllowed(loc, "Clipping"))
        options::clipping(options_, {diag_, loc}, nearClip, farClip);
}

void SceneBuilder::projection(const SourceLoc& loc, std::string_view name, ParamList params) {
    if (!optionsAllowed(loc, "Projection")) return;
    options::projection(options_, {diag_, loc}, name, params);
    if (!(state_.transform == Matrix4::identity()))
        warning(loc,
                "Projection: the transformations given before it would become part of the "
                "projection, which is not supported; they are dropped");
    // Camera space is marked here: what follows places the world relative to the camera.
    setTransform(Matrix4::identity());
}

void SceneBuilder::pixelSamples(const SourceLoc& loc, float xSamples, float ySamples) {
    if (optionsAllowed(loc, "PixelSamples"))
        options::pixelSamples(options_, {diag_, loc}, xSamples, ySamples);
}

void SceneBuilder::pixelFilter(const SourceLoc& loc, std::string_view name, float xWidth,
                               float yWidth) {
    if (optionsAllowed(loc, "PixelFilter"))
        options::pixelFilter(options_, {diag_, loc}, name, xWidth, yWidth);
}

void SceneBuilder::exposure(const SourceLoc& loc, float gain, float gamma) {
    if (optionsAllowed(loc, "Exposure")) options::exposure(options_, {diag_, loc}, gain, gamma);
}

void SceneBuilder::quantize(const SourceLoc& loc, std::string_view type, int one, int min, int max,
                            float ditherAmplitude) {
    if (optionsAllowed(loc, "Quantize"))
        options::quantize(options_, {diag_, loc}, type, one, min, max, ditherAmplitude);
}

void SceneBuilder::display(const SourceLoc& loc, std::string_view, std::string_view,
                           std::string_view, ParamList) {
    // Where the frame goes is the command line's choice.
    optionsAllowed(loc, "Display");
}

void SceneBuilder::option(const SourceLoc& loc, std::string_view, ParamList) {
    optionsAllowed(loc, "Option");
}

// ---- Transformations ----------------------------------------------------------------------

void SceneBuilder::setTransform(const Matrix4& m) {
    state_.transform = m;
    state_.transformSerial = nextSerial_++;
}

// A new transformation acts on points before the current one.
void SceneBuilder::concat(const SourceLoc&, const Matrix4& m) {
    setTransform(m * state_.transform);
}

// The stream's camera decides what can be drawn: a placement it cannot invert, or one it sees
// through a perspective matrix, is refused here, once, rather than at every render.
const Matrix4* SceneBuilder::cameraFromCurrent() {
    if (!cacheValid_ || cachedSerial_ != state_.transformSerial || cachedWorld_ != worldSerial_) {
        cacheValid_ = true;
        cachedSerial_ = state_.transformSerial;
        cachedWorld_ = worldSerial_;
        const Matrix4 cameraFrom = inWorld_ ? cameraFromSpace(state_.transform, cameraFromWorld_)
                                            : unitW(state_.transform);
        placement_ = kNoPlacement;
        if (cameraFrom.invertible()) {
            cached_ = cameraFrom;
        } else {
            cached_.reset();
        }
    }
    return cached_ ? &*cached_ : nullptr;
}

// Camera space is left-handed, so the current space is too when the map to camera space keeps
// the orientation.
bool SceneBuilder::leftHanded() {
    const double det = inWorld_ ? state_.transform.determinant() * cameraFromWorld_.determinant()
                                : state_.transform.determinant();
    return det >= 0;
}

void SceneBuilder::identity(const SourceLoc&) { setTransform(Matrix4::identity()); }

void SceneBuilder::transform(const SourceLoc&, std::span<const float, 16> matrix) {
    setTransform(Matrix4::fromRowMajor(matrix.data()));
}

void SceneBuilder::concatTransform(const SourceLoc& loc, std::span<const float, 16> matrix) {
    concat(loc, Matrix4::fromRowMajor(matrix.data()));
}

void SceneBuilder::translate(const SourceLoc& loc, float dx, float dy, float dz) {
    concat(loc, Matrix4::translate({dx, dy, dz}));
}

void SceneBuilder::rotate(const SourceLoc& loc, float angle, float dx, float dy, float dz) {
    concat(loc, Matrix4::rotate(angle, {dx, dy, dz}));
}

void SceneBuilder::scale(const SourceLoc& loc, float sx, float sy, float sz) {
    concat(loc, Matrix4::scale({sx, sy, sz}));
}

void SceneBuilder::skew(const SourceLoc& loc, float angle, float dx1, float dy1, float dz1,
                        float dx2, float dy2, float dz2) {
    concat(loc, Matrix4::skew(angle, {dx1, dy1, dz1}, {dx2, dy2, dz2}));
}

void SceneBuilder::perspective(const SourceLoc& loc, float fov) {
    if (!(fov > 0 && fov < 180)) {
        error(loc, "Perspective: the field of view must lie between 0 and 180 degrees");
        return;
    }
    // Divides x and y by z*tan(fov/2); z maps to 1 - 1/z, so the plane z = 1 goes to 0.
    const double t = std::tan(fov * std::numbers::pi / 360.0);
    Matrix4 m;
    m.m[0][0] = 1 / t;
    m.m[1][1] = 1 / t;
    m.m[2][2] = 1;
    m.m[2][3] = 1;
    m.m[3][2] = -1;
    concat(loc, m);
}

// ---- Attributes ---------------------------------------------------------------------------

void SceneBuilder::color(const SourceLoc&, std::span<const float, 3> rgb) {
    state_.color = {rgb[0], rgb[1], rgb[2]};
    attributesChanged();
}

void SceneBuilder::opacity(const SourceLoc& loc, std::span<const float, 3> rgb) {
    for (float c : rgb)
        if (!(c >= 0 && c <= 1)) {
            error(loc,
                  "Opacity: each component must lie between 0 and 1; the request is "
                  "ignored");
            return;
        }
    state_.opacity = {rgb[0], rgb[1], rgb[2]};
    attributesChanged();
}

void SceneBuilder::surface(const SourceLoc& loc, std::string_view name, ParamList params) {
    state_.surface = decodeSurface({diag_, loc}, name, params);
    attributesChanged();
}

void SceneBuilder::lightSource(const SourceLoc& loc, std::string_view name, int handle,
                               ParamList params) {
    if (objects_.defining()) return;
    if (handle < 0 || handle > kMaxLightHandle) {
        error(loc, "LightSource: the handle " + std::to_string(handle) + " is outside 0 to " +
                       std::to_string(kMaxLightHandle));
        return;
    }
    const std::optional<LightKind> kind = lightKind(name);
    if (!kind) {
        warning(loc, "LightSource: unknown light shader " + quoted(name) + "; it is ignored");
        const auto it = handles_.find(handle);
        handleLog_.emplace_back(
            handle, it == handles_.end() ? std::nullopt : std::optional<std::uint32_t>(it->second));
        handles_[handle] = kNoLight;
        return;
    }
    if (lights_.size() >= kMaxLights) {
        error(loc, "LightSource: more than " + std::to_string(kMaxLights) +
                       " light sources in one frame (the limit); this one is ignored");
        return;
    }
    const auto* m = cameraFromCurrent();
    if (!m) {
        warning(loc,
                "LightSource: the current transformation is singular or not finite; the "
                "light is ignored");
        return;
    }
    // "from" and "to" are in the space current at the request.
    Light light = decodeLight(*kind, params);
    light.fixedToCamera = !inWorld_;
    light.placement = state_.transform;

    const std::uint32_t index = static_cast<std::uint32_t>(lights_.size());
    lights_.push_back(light);
    const auto it = handles_.find(handle);
    handleLog_.emplace_back(
        handle, it == handles_.end() ? std::nullopt : std::optional<std::uint32_t>(it->second));
    handles_[handle] = index;
    state_.lights.set(index);  // a new light is switched on
    attributesChanged();
}

void SceneBuilder::areaLightSource(const SourceLoc& loc, std::string_view name, int handle,
                                   ParamList params) {
    // Without area lights it acts as a plain light source.
    lightSource(loc, name, handle, params);
}

void SceneBuilder::illuminate(const SourceLoc& loc, int handle, bool on) {
    const auto it = handles_.find(handle);
    if (it == handles_.end()) {
        error(loc, "Illuminate: no light source has the handle " + std::to_string(handle));
        return;
    }
    if (it->second == kNoLight) return;
    state_.lights.set(it->second, on);
    attributesChanged();
}

void SceneBuilder::sides(const SourceLoc& loc, int sides) {
    if (sides != 1 && sides != 2) {
        error(loc, "Sides: expected 1 or 2, found " + std::to_string(sides));
        return;
    }
    state_.sides = sides;
    attributesChanged();
}

void SceneBuilder::orientation(const SourceLoc& loc, std::string_view orientation) {
    if (orientation == "outside") {
        state_.orientationReversed = false;
    } else if (orientation == "inside") {
        state_.orientationReversed = true;
    } else if (orientation == "lh") {
        state_.orientationReversed = !leftHanded();
    } else if (orientation == "rh") {
        state_.orientationReversed = leftHanded();
    } else {
        error(loc, "Orientation: unknown orientation " + quoted(orientation) +
                       " (expected \"outside\", \"inside\", \"lh\" or \"rh\")");
    }
}

void SceneBuilder::reverseOrientation(const SourceLoc&) {
    state_.orientationReversed = !state_.orientationReversed;
}

void SceneBuilder::attribute(const SourceLoc&, std::string_view, ParamList) {}

// ---- Geometry -----------------------------------------------------------------------------

std::uint32_t SceneBuilder::currentAttributes(ParamList params) {
    const Param* cs = findParam(params, "Cs");
    const Param* os = findParam(params, "Os");
    if (!cs && !os && state_.attributesIndex >= 0)
        return static_cast<std::uint32_t>(state_.attributesIndex);
    Attributes a;
    a.color = paramColor(params, "Cs", state_.color);
    a.opacity = paramColor(params, "Os", state_.opacity);
    a.surface = state_.surface;
    a.sides = state_.sides;
    for (std::size_t i = 0; i < lights_.size(); ++i)
        if (state_.lights.test(i)) a.lights.push_back(static_cast<std::uint32_t>(i));
    // Sibling blocks (a grid of the same object) alternate between a few attribute sets: the
    // recent ones are shared rather than copied, each copy with its own list of lights.
    constexpr std::size_t kRecentAttributes = 8;
    std::uint32_t index = static_cast<std::uint32_t>(scene_.attributes.size());
    for (std::size_t back = 1; back <= std::min(kRecentAttributes, scene_.attributes.size());
         ++back) {
        if (scene_.attributes[scene_.attributes.size() - back] == a) {
            index = static_cast<std::uint32_t>(scene_.attributes.size() - back);
            break;
        }
    }
    if (index == scene_.attributes.size()) scene_.attributes.push_back(std::move(a));
    if (!cs && !os) state_.attributesIndex = static_cast<std::int32_t>(index);
    return index;
}

void SceneBuilder::addPrimitive(const SourceLoc& loc, std::string_view request, Shape&& shape,
                                ParamList params) {
    if (objects_.defining()) return;  // object definitions are skipped
    if (!inWorld_) {
        error(loc, str(request) + ": geometry is only allowed inside a world block");
        return;
    }
    const Block* solid = innermostSolid_ >= 0 ? &blocks_[innermostSolid_] : nullptr;
    if (solid && solid->refused) return;  // its SolidBegin was already reported
    if (solid && solid->op != SolidOp::Primitive) {
        blocks_[innermostSolid_].lostOperand = true;
        error(loc, str(request) + ": a primitive cannot stand directly in the " +
                       opName(solid->op) + " solid at " + solid->loc.str() +
                       "; put it in a SolidBegin \"primitive\" block");
        return;
    }
    if (scene_.primitives.size() >= kMaxPrimitives) {
        if (!warnedPrimitiveLimit_) {
            warnedPrimitiveLimit_ = true;
            error(loc, str(request) + ": more than " + std::to_string(kMaxPrimitives) +
                           " primitives in one frame (the limit); the rest are dropped");
        }
        return;
    }
    const auto* m = cameraFromCurrent();
    if (!m) {
        warning(loc, str(request) +
                         ": the current transformation is singular or not finite; "
                         "the primitive is not drawn");
        return;
    }
    if (const auto& c = m->m; c[0][3] != 0 || c[1][3] != 0 || c[2][3] != 0) {
        warning(loc, str(request) +
                         ": the current transformation is a perspective one (from Perspective, "
                         "or a matrix whose last column is not 0 0 0 1), which cannot be drawn; "
                         "the primitive is not drawn");
        return;
    }
    const std::uint32_t index = static_cast<std::uint32_t>(scene_.primitives.size());
    if (scene_.primitives.size() == scene_.primitives.capacity()) {
        // Grow as the vector would, but with the large-page hint on the new buffer.
        reserveLarge(scene_.primitives,
                     std::max<std::size_t>(1024, 2 * scene_.primitives.capacity()));
    }
    if (placement_ == kNoPlacement) {
        if (scene_.placements.size() == scene_.placements.capacity()) {
            reserveLarge(scene_.placements,
                         std::max<std::size_t>(256, 2 * scene_.placements.capacity()));
        }
        placement_ = static_cast<std::uint32_t>(scene_.placements.size());
        scene_.placements.push_back(Placement{state_.transform});
    }
    Primitive& p = scene_.primitives.emplace_back();
    p.shape = std::move(shape);
    p.placement = placement_;
    p.flipNormal = state_.orientationReversed;
    p.attributes = currentAttributes(params);
    if (solid) {
        solidChildren_.push_back(index);
    } else {
        scene_.roots.push_back(static_cast<std::uint32_t>(scene_.nodes.size()));
        scene_.nodes.push_back(
            SolidNode{SolidOp::Surface, static_cast<std::uint32_t>(scene_.children.size()), 1});
        scene_.children.push_back(index);
    }
}

void SceneBuilder::sphere(const SourceLoc& loc, float radius, float zMin, float zMax,
                          float thetaMax, ParamList params) {
    addPrimitive(loc, "Sphere", Sphere{radius, zMin, zMax, thetaMax}, params);
}

void SceneBuilder::cylinder(const SourceLoc& loc, float radius, float zMin, float zMax,
                            float thetaMax, ParamList params) {
    addPrimitive(loc, "Cylinder", Cylinder{radius, zMin, zMax, thetaMax}, params);
}

void SceneBuilder::cone(const SourceLoc& loc, float height, float radius, float thetaMax,
                        ParamList params) {
    addPrimitive(loc, "Cone", Cone{height, radius, thetaMax}, params);
}

void SceneBuilder::disk(const SourceLoc& loc, float height, float radius, float thetaMax,
                        ParamList params) {
    addPrimitive(loc, "Disk", Disk{height, radius, thetaMax}, params);
}

void SceneBuilder::hyperboloid(const SourceLoc& loc, std::span<const float, 3> point1,
                               std::span<const float, 3> point2, float thetaMax, ParamList params) {
    addPrimitive(
        loc, "Hyperboloid",
        Hyperboloid{{point1[0], point1[1], point1[2]}, {point2[0], point2[1], point2[2]}, thetaMax},
        params);
}

void SceneBuilder::paraboloid(const SourceLoc& loc, float rMax, float zMin, float zMax,
                              float thetaMax, ParamList params) {
    addPrimitive(loc, "Paraboloid", Paraboloid{rMax, zMin, zMax, thetaMax}, params);
}

void SceneBuilder::torus(const SourceLoc& loc, float majorRadius, float minorRadius, float phiMin,
                         float phiMax, float thetaMax, ParamList params) {
    addPrimitive(loc, "Torus", Torus{majorRadius, minorRadius, phiMin, phiMax, thetaMax}, params);
}

void SceneBuilder::polygon(const SourceLoc& loc, ParamList params) {
    Polygon poly;
    if (const Param* p = findParam(params, "P"); p && p->decl.type == ParamType::Point) {
        for (std::size_t i = 0; i + 2 < p->floats.size(); i += 3)
            poly.points.push_back({p->floats[i], p->floats[i + 1], p->floats[i + 2]});
    } else if (const Param* pw = findParam(params, "Pw");
               pw && pw->decl.type == ParamType::HPoint) {
        for (std::size_t i = 0; i + 3 < pw->floats.size(); i += 4) {
            const double w = pw->floats[i + 3];
            if (w == 0) continue;
            poly.points.push_back(
                {pw->floats[i] / w, pw->floats[i + 1] / w, pw->floats[i + 2] / w});
        }
    } else {
        if (!objects_.defining()) error(loc, "Polygon: the vertices \"P\" are missing");
        return;
    }
    if (poly.points.size() < 3) {
        if (!objects_.defining())
            warning(loc, "Polygon: fewer than 3 vertices bound no area; it is not drawn");
        return;
    }
    addPrimitive(loc, "Polygon", std::move(poly), params);
}

void SceneBuilder::blobby(const SourceLoc& loc, int nleaf, std::span<const int> code,
                          std::span<const float> floats, std::span<const std::string_view> strings,
                          ParamList params) {
    if (objects_.defining()) return;
    std::shared_ptr<const BlobbyField> field;
    try {
        field =
            std::make_shared<const BlobbyField>(BlobbyField::make(nleaf, code, floats, strings));
    } catch (const SurfaceError& e) {
        error(loc, std::string("Blobby: ") + e.what());
        return;
    }
    if (field->bounds().empty()) {
        warning(loc, "Blobby: no ellipsoid or segment reaches anywhere; it is not drawn");
        return;
    }
    addPrimitive(loc, "Blobby", Blobby{std::move(field)}, params);
}

}  // namespace rgl
