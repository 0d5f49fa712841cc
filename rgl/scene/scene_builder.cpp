/*
 * Turns the requests of a RIB scene stream, given one call at a time, into Scene values: camera
 * options, lights, attribute entries, placements, primitives and trees of solids. Nested blocks
 * (frame, world, attribute, transform, solid, object, procedural) live on a stack. Opening one
 * saves the attributes, the shared scope and marks into the lights, light handles and objects, and
 * closing it restores them; the transformation is saved by setTransform at its first change inside
 * a block. WorldBegin starts a fresh scene whose camera is taken from the options and the current
 * transformation, and WorldEnd hands it to the frame sink or to the list takeScenes returns.
 * Object definitions swap in a scene of their own, and motion blocks collect copies of one request
 * that MotionEnd settles; a request found in error is reported and refused, and reading goes on.
 */
#include "scene/scene_builder.h"

#include <unistd.h>
#include <algorithm>
#include <array>
#include <memory>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <span>
#include <string>
#include <utility>

#include "geometry/surfaces/surface_error.h"
#include "parse/limits.h"
#include "scene/curve_decoding.h"
#include "scene/instancing.h"
#include "scene/mesh_decoding.h"
#include "scene/options.h"
#include "scene/param_values.h"
#include "scene/shaders.h"
#include "util/large_memory.h"

namespace rgl {

namespace {

constexpr std::uint32_t kNoLight = 0xffffffffu;  // a handle whose light shader was unknown

// How often a growing scene asks for its preparation's memory to be warmed (every 2 MB of
// camera matrices, the least that the large allocations serve), and what that preparation
// takes per scene node besides a matrix per placement (a flattened node of 84 bytes for about
// every other node).
constexpr std::size_t kPlacementsPerWarming = 16384;
constexpr std::size_t kPreparedBytesPerNode = 42;

// An owned copy, so that a view can be joined into a message with +.
std::string str(std::string_view s) { return std::string(s); }

// The operation's name for messages, quoted as the stream writes it. For example, Union gives
// "\"union\"", which reads as the "union" solid at ... . Surface, the kind of node a lone
// primitive gets, leaves the switch and comes out unquoted.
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

NestedInput::~NestedInput() = default;

SceneBuilder::SceneBuilder(Diagnostics& diagnostics) : diag_(diagnostics), blocks_(diagnostics) {}

void SceneBuilder::error(const SourceLoc& loc, std::string_view message) {
    diag_.report(Severity::Error, loc, message);
}

void SceneBuilder::warning(const SourceLoc& loc, std::string_view message) {
    diag_.report(Severity::Warning, loc, message);
}

// Finished scenes collect in done_ only when no frame sink is set; each call hands over what has
// collected since the last one.
std::vector<Scene> SceneBuilder::takeScenes() { return std::move(done_); }

// ---- Blocks -------------------------------------------------------------------------------

// Rare, and kept apart so that opening the common blocks stays small enough to inline.
[[gnu::noinline]] void SceneBuilder::saveFrameOptions(Block&) {
    // Pushed for refused frames too, because popBlock pops frameSaves_ at the end of every Frame
    // block, whether or not it was refused.
    frameSaves_.push_back({options_, searchPaths_});
}

// Transform blocks save nothing here: their transformation is saved by setTransform, and only once
// it changes. Every other kind saves the attributes and opens a shared scope. Frames and worlds
// also mark how many lights, handle changes and objects exist, so that their end can cut these
// back to the marks.
Block& SceneBuilder::pushBlock(BlockKind kind, const SourceLoc& loc, bool refused) {
    Block& b = blocks_.push(kind, loc, refused);
    if (kind != BlockKind::Transform) {
        b.savedAttributes = attrs_;
        b.sharedOuter = shared_.open();
    }
    if (kind == BlockKind::Frame || kind == BlockKind::World) {
        if (kind == BlockKind::Frame) saveFrameOptions(b);
        b.lightMark = lights_.size();
        b.handleMark = handleLog_.size();
        b.objectMark = objects_.mark();
    }
    return b;
}

// Undoes pushBlock in reverse order: the transformation, the attributes and the shared scope, then
// the solid and definition state. For a frame or world that was not refused, it also drops lights,
// light handles and objects made inside, and restores a frame's options. The top block is popped
// last, so every step above still reads it.
void SceneBuilder::popBlock(const SourceLoc&) {
    Block& b = blocks_.top();
    // savedTransform is set only when something inside changed the transformation, so an unchanged
    // block restores nothing.
    if (b.savedTransform) restoreTransform(*b.savedTransform);
    if (b.kind != BlockKind::Transform) {
        // When nothing inside changed the attributes, the entry made for them inside serves
        // the rest of the enclosing block too.
        const std::int32_t index = attrs_.index;
        // (Not after a definition: its entries are in the definition's own scene.)
        const bool same =
            attrs_.serial == b.savedAttributes.serial && b.kind != BlockKind::Object;
        // Only an unrefused definition warns, since a refused one was already reported at its
        // ObjectBegin.
        if (b.kind == BlockKind::Object && !b.refused &&
            attrs_.serial != b.savedAttributes.serial)
            warning(b.loc,
                    "ObjectBegin: attributes set inside an object definition are not "
                    "kept; each instance takes those current at its ObjectInstance");
        // Restoring the attributes also restores their index, so a block that changed them stops
        // reusing the entry made inside it.
        attrs_ = b.savedAttributes;
        shared_.close(b.sharedOuter);
        // Example: a block opens with index -1, a sphere inside makes entry 5 and sets the index
        // to 5, and nothing changed the serial. After the restore the index is -1 again, so it
        // becomes 5, and the next sphere outside reuses entry 5 without a search.
        if (same && attrs_.index < 0) attrs_.index = index;
    }
    // innermostSolid_ is a position on the block stack; it goes back to the enclosing solid, or to
    // -1 when none is open.
    if (b.kind == BlockKind::Solid) innermostSolid_ = b.enclosingSolid;
    // Runs before the frame and world handling below, so a definition ends before any objects are
    // forgotten.
    if (b.kind == BlockKind::Object && !b.refused) endDefinition(b);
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
        objects_.forgetSince(b.objectMark);
        if (b.kind == BlockKind::Frame) {
            // The save taken by the matching FrameBegin; the frame number given there stops
            // applying too.
            options_ = std::move(frameSaves_.back().options);
            frameNumber_.reset();
            searchPaths_ = std::move(frameSaves_.back().searchPaths);
        }
        if (b.kind == BlockKind::World) {
            inWorld_ = false;
            // Attribute entries are indices into the finished scene, so none may be reused after
            // the world closes.
            attrs_.index = -1;
        }
    }
    // Outside the refused test, because saveFrameOptions pushed for refused frames as well.
    if (b.kind == BlockKind::Frame) frameSaves_.pop_back();
    blocks_.pop();
}

// Frames open only at the top of the stack. A misplaced FrameBegin still pushes a refused block,
// so that its FrameEnd has something to close.
void SceneBuilder::frameBegin(const SourceLoc& loc, int frame) {
    if (blocks_.refuseForDepth(loc, "FrameBegin")) return;
    if (!blocks_.empty()) {
        const Block& top = blocks_.top();
        error(loc, std::string("FrameBegin: frames cannot be opened inside the ") +
                       std::string(beginName(top.kind)) + " at " + top.loc.str());
        pushBlock(BlockKind::Frame, loc, true);
        return;
    }
    pushBlock(BlockKind::Frame, loc);
    // Kept until FrameEnd and copied into each scene at its WorldBegin.
    frameNumber_ = frame;
}

void SceneBuilder::frameEnd(const SourceLoc& loc) {
    // Pops only when closing returns a block; otherwise nothing is popped.
    if (blocks_.closing(BlockKind::Frame, loc)) popBlock(loc);
}

// A world opens at the top level or inside frames only: every block already on the stack must be a
// frame.
void SceneBuilder::worldBegin(const SourceLoc& loc) {
    if (blocks_.refuseForDepth(loc, "WorldBegin")) return;
    for (const Block& b : blocks_) {
        if (b.kind != BlockKind::Frame) {
            error(loc, std::string("WorldBegin: a world cannot be opened inside ") +
                           (b.kind == BlockKind::Procedural ? "a procedural's RIB; the " : "the ") +
                           std::string(beginName(b.kind)) + " at " + b.loc.str());
            pushBlock(BlockKind::World, loc, true);
            return;
        }
    }
    pushBlock(BlockKind::World, loc);
    // The new serial invalidates placings cached for the previous scene (cachedWorld_) and the
    // attribute memos, which are both compared with worldSerial_.
    inWorld_ = true;
    ++worldSerial_;
    scene_ = Scene{};
    shapes_.clear();
    // The camera takes the options given before WorldBegin and the transformation current at it.
    scene_.camera = options_;
    scene_.camera.cameraFromWorld = xform_.transform;
    if (std::isfinite(options_.fStop) && options_.projection == ProjectionKind::Orthographic)
        warning(loc,
                "WorldBegin: DepthOfField needs a perspective projection; the orthographic "
                "camera stays sharp");
    scene_.frameNumber = frameNumber_;
    // Sized from the stream's expected bytes. Example: 64 MiB / 32 reserves 2,097,152 primitives
    // (capped at kMaxPrimitives), then half as many placements, as many nodes and roots, and twice
    // as many children.
    if (expectedBytes_ > 0) {
        // A quadric request takes some 30 bytes; reserving for that many leaves pages that
        // are never used untouched, and spares copying a large vector as it grows.
        constexpr std::uint64_t kBytesPerPrimitive = 32;
        reserveLarge(scene_.primitives, static_cast<std::size_t>(std::min<std::uint64_t>(
                                            expectedBytes_ / kBytesPerPrimitive, kMaxPrimitives)));
        // Cleared, so that only the first world after the hint reserves this much.
        expectedBytes_ = 0;
        // Solids usually change the transformation every two or three primitives.
        reserveLarge(scene_.placements, scene_.primitives.capacity() / 2);
        // A node per surface or solid, each a child of one node or a root.
        reserveLarge(scene_.nodes, scene_.primitives.capacity());
        reserveLarge(scene_.children, 2 * scene_.primitives.capacity());
        reserveLarge(scene_.roots, scene_.primitives.capacity());
        // Fresh pages cost a fault each, which in a virtual machine can come to a third of
        // reading a large stream; they are made resident meanwhile on another core. Half of
        // each reservation: what the stream's size says it will most likely use. What stays
        // unused goes back at WorldEnd.
        auto half = [](auto& v) {
            // The start and byte count of the first half of a vector's reserved space.
            return std::pair<void*, std::size_t>(v.data(), v.capacity() * sizeof(v[0]) / 2);
        };
        populateInBackground({half(scene_.placements), half(scene_.primitives),
                              half(scene_.nodes), half(scene_.children)});
    }
    // The first primitive of the new scene then makes its own placement, rather than reusing an
    // index into the last scene.
    placement_ = kNoPlacement;
    solidChildren_.clear();
    // Maps each definition to its index in this scene's definitions; it starts empty for every
    // world.
    frameDefinitions_.clear();
    // The transformation so far places the world relative to the camera.
    cameraFromWorld_ = xform_.transform;
    // Kept for newPlacing's quick test with bounds, which spares most placements the product with
    // the camera matrix.
    cameraBounds_ = affineBounds(cameraFromWorld_);
    // A moving camera: its path is the fixed part concatenated since the motion, followed by the
    // moving path's own factors.
    if (xform_.motion >= 0) {
        // The camera stands at its first time for everything but the camera rays.
        MotionPath& path = scene_.camera.cameraMotion;
        path.factors.push_back({MotionKind::Fixed, xform_.sinceMotion, {}, {}});
        const auto& moving = paths_[std::size_t(xform_.motion)].factors;
        path.factors.insert(path.factors.end(), moving.begin(), moving.end());
    }
    // World space starts at the identity, with no motion; attribute entries are per scene, so none
    // is reused.
    setTransform(Matrix4::identity());
    xform_.motion = -1;
    attrs_.index = -1;
}

// Shared by WorldEnd and by finish, which completes a world left open; the scene is handed over
// before popBlock drops the world's lights.
void SceneBuilder::endWorld() {
    programs_.closeAll();  // the procedural programs serve one frame
    frameDefinitions_.clear();
    // Copied rather than moved, because lights_ still serves the enclosing frame: popBlock only
    // cuts it back to the world's mark.
    scene_.lights = lights_;
    // Reserved from the stream's size: what was not used goes back before the render's peak.
    releaseUnusedLarge(scene_.primitives);
    releaseUnusedLarge(scene_.placements);
    releaseUnusedLarge(scene_.shapes);
    releaseUnusedLarge(scene_.nodes);
    releaseUnusedLarge(scene_.children);
    releaseUnusedLarge(scene_.roots);
    shapes_.clear();
    // A frame sink takes each scene as soon as it is done; without one, scenes wait in done_ for
    // takeScenes.
    if (frameSink_)
        frameSink_(std::move(scene_));
    else
        done_.push_back(std::move(scene_));
    // Leaves a valid empty scene in place of the moved one.
    scene_ = Scene{};
    placement_ = kNoPlacement;
}

void SceneBuilder::worldEnd(const SourceLoc& loc) {
    // A refused world makes no scene, but its block is still popped.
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

// Saves no attributes: pushBlock leaves Transform blocks to setTransform, which saves the
// transformation only if it changes.
void SceneBuilder::transformBegin(const SourceLoc& loc) {
    if (blocks_.refuseForDepth(loc, "TransformBegin")) return;
    pushBlock(BlockKind::Transform, loc);
}

void SceneBuilder::transformEnd(const SourceLoc& loc) {
    if (blocks_.closing(BlockKind::Transform, loc)) popBlock(loc);
}

// Reads the operation, checks where the solid stands, and pushes a Solid block even when refused,
// so that SolidEnd matches it and everything inside is refused with it.
void SceneBuilder::solidBegin(const SourceLoc& loc, std::string_view operation) {
    if (blocks_.refuseForDepth(loc, "SolidBegin")) return;
    bool refused = false;
    SolidOp op = SolidOp::Union;
    // innermostSolid_ is a position on the block stack, or -1 outside any solid.
    const Block* outer = innermostSolid_ >= 0 ? &blocks_[innermostSolid_] : nullptr;
    // Told apart by length first: one comparison of the string instead of up to four.
    auto is = [&](std::string_view name) {
        return operation.size() == name.size() &&
               std::memcmp(operation.data(), name.data(), name.size()) == 0;
    };
    if (is("primitive")) {
        op = SolidOp::Primitive;
    } else if (is("union")) {
        op = SolidOp::Union;
    } else if (is("intersection")) {
        op = SolidOp::Intersection;
    } else if (is("difference")) {
        op = SolidOp::Difference;
    } else {
        error(loc, "SolidBegin: unknown operation " + quoted(operation) +
                       " (expected \"primitive\", \"union\", \"intersection\" or \"difference\")");
        refused = true;
    }
    if (refused) {
        // already reported
    } else if (!inWorld_ && !defining_) {
        error(loc, "SolidBegin: solids are only allowed inside a world block");
        refused = true;
    } else if (outer && outer->refused) {
        refused = true;  // inside a solid that was already refused
    } else if (outer && outer->op == SolidOp::Primitive) {
        error(loc, "SolidBegin: the \"primitive\" solid at " + outer->loc.str() +
                       " cannot contain other solids");
        refused = true;
    }
    // The enclosing solid loses an operand; lostOperand stops endSolid from warning that it is
    // empty as well.
    if (refused && innermostSolid_ >= 0) blocks_[innermostSolid_].lostOperand = true;
    pushBlock(BlockKind::Solid, loc, refused);
    Block& b = blocks_.top();
    b.op = op;
    // solidChildren_ is one stack shared by every open solid; this solid's operands are what lies
    // above childStart when it ends.
    b.childStart = solidChildren_.size();
    b.enclosingSolid = innermostSolid_;
    // A refused solid becomes the innermost too, so that newPrimitive and nested SolidBegins see
    // its refusal.
    innermostSolid_ = static_cast<int>(blocks_.size() - 1);
}

// Turns the operands gathered above childStart into a node, or drops the solid, and passes the
// result to the enclosing solid or to the scene's roots.
void SceneBuilder::endSolid(const Block& block, const SourceLoc& loc) {
    const std::span<const std::uint32_t> children =
        std::span(solidChildren_).subspan(block.childStart);
    // Only messages need the name; most solids end without one.
    auto what = [&] {
        return std::string("the ") + opName(block.op) + " solid at " + block.loc.str();
    };
    // emptied means an operand that empties the whole solid was dropped, even if other operands
    // remain.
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
            // Example: a difference whose first operand comes out empty has no children pushed
            // yet, so the empty solid's childStart equals the difference's, and the difference is
            // emptied; an empty second operand leaves it whole. Inside an intersection, any empty
            // operand empties it.
            if (outer.op == SolidOp::Intersection ||
                (outer.op == SolidOp::Difference && block.childStart == outer.childStart))
                outer.emptied = true;
            // droppedOperand stops a difference left with one operand from being reported below.
            outer.droppedOperand = true;
        }
        return;
    }
    // A ball minus nothing is the ball: only a difference given one operand is in error.
    if (block.op == SolidOp::Difference && children.size() < 2 && !block.droppedOperand)
        error(loc, "SolidEnd: " + what() +
                       " has one operand; a difference needs at least two (it is kept as that "
                       "operand)");
    // Only a warning: the solid is still built.
    if (block.op == SolidOp::Primitive) {
        const Shape& first = scene_.shapeOf(children[0]);
        if (children.size() == 1) {
            if (!closedAlone(first)) {
                const auto* mesh = std::get_if<PolygonMesh>(&first);
                const std::string_view name = mesh ? mesh->data->request : shapeName(first);
                warning(block.loc, std::string("SolidBegin \"primitive\": a lone ") + str(name) +
                                       " does not close a volume");
            }
        } else if (std::all_of(children.begin(), children.end(), [&](std::uint32_t c) {
                       return std::holds_alternative<Disk>(scene_.shapeOf(c));
                   })) {
            warning(block.loc, "SolidBegin \"primitive\": disks alone do not close a volume");
        }
    }
    const std::uint32_t node = static_cast<std::uint32_t>(scene_.nodes.size());
    // The entries copied are primitive indices under a "primitive" solid and node indices under
    // the others: newPrimitive pushes the former, and this method the latter.
    scene_.nodes.push_back(SolidNode{block.op, static_cast<std::uint32_t>(scene_.children.size()),
                                     static_cast<std::uint32_t>(children.size())});
    scene_.children.insert(scene_.children.end(), children.begin(), children.end());
    // Done after the copy, which reads the span over the same elements.
    solidChildren_.resize(block.childStart);
    if (block.enclosingSolid >= 0) {
        // A refused enclosing solid takes no operands, and its contents make no node.
        if (!blocks_[block.enclosingSolid].refused) solidChildren_.push_back(node);
    } else {
        scene_.roots.push_back(node);
    }
}

void SceneBuilder::solidEnd(const SourceLoc& loc) {
    // A refused solid is popped without making a node.
    Block* b = blocks_.closing(BlockKind::Solid, loc);
    if (!b) return;
    if (!b->refused) endSolid(*b, loc);
    popBlock(loc);
}

// Checks the context and the handle; a refused definition still pushes a block and counts in
// skippedDefinitions_, which silences the geometry, lights and instances read inside it.
void SceneBuilder::objectBegin(const SourceLoc& loc, HandleArg handle) {
    if (blocks_.refuseForDepth(loc, "ObjectBegin")) return;
    std::string refusal;
    if (defining_) {
        // Finds the open definition that was accepted, only to name it in the message.
        for (const Block& b : blocks_)
            if (b.kind == BlockKind::Object && !b.refused)
                refusal = "object definitions cannot nest (the one opened at " + b.loc.str() +
                          " is still open)";
    } else if (innermostSolid_ >= 0) {
        refusal =
            "an object cannot be defined inside the solid at " + blocks_[innermostSolid_].loc.str();
    } else if (!handle.named() && (handle.number() < 0 || handle.number() > kMaxObjectHandle)) {
        refusal = "the handle " + handle.describe() + " is outside 0 to " +
                  std::to_string(kMaxObjectHandle);
    } else if (handle.named() && handle.name().empty()) {
        refusal = "an object name cannot be empty";
    }
    if (!refusal.empty()) {
        error(loc, "ObjectBegin: " + refusal + "; the definition is skipped");
        pushBlock(BlockKind::Object, loc, true);
        ++skippedDefinitions_;
        return;
    }
    pushBlock(BlockKind::Object, loc);
    // The definition is built as a scene of its own, in the object's space. Every attribute of
    // an instance (colour, shaders, sides, orientation, lights) is the one current at its
    // ObjectInstance; attributes are not allowed inside a definition, and rgl keeps none set
    // there (with a warning). Its own transforms and orientation changes are kept, in front of
    // the instance's. A definition inside another is refused: the interface does not rule on
    // it, and its handle would live in a scope no block gives it.
    defining_ = true;
    definitionHandle_ = handle.key();
    // The outer scene, its shape set and its placement are parked until endDefinition puts them
    // back.
    outerScene_ = std::move(scene_);
    scene_ = Scene{};
    outerShapes_ = std::exchange(shapes_, ShapeSet());
    outerPlacement_ = placement_;
    placement_ = kNoPlacement;
    ++worldSerial_;  // the cached camera matrix belongs to the space outside
    setTransform(Matrix4::identity());
    // A definition starts facing outward; the instance's orientation is applied at ObjectInstance.
    attrs_.orientationReversed = false;
    attrs_.index = -1;
}

// Called from popBlock. The definition's scene is shared by every instance; its camera is cleared,
// since a definition has none.
void SceneBuilder::endDefinition(const Block&) {
    auto definition = std::make_shared<Scene>(std::move(scene_));
    definition->camera = CameraOptions{};
    scene_ = std::move(outerScene_);
    outerScene_ = Scene{};
    shapes_ = std::exchange(outerShapes_, ShapeSet());
    placement_ = outerPlacement_;
    defining_ = false;
    // Placings cached inside the definition used its space, not the outer one.
    ++worldSerial_;
    // Registered in the objects table, whose entries are forgotten at the end of the enclosing
    // frame or world, back to the mark taken at its start.
    objects_.define(definitionHandle_, std::move(definition));
}

void SceneBuilder::objectEnd(const SourceLoc& loc) {
    Block* b = blocks_.closing(BlockKind::Object, loc);
    if (!b) return;
    // Only refused definitions were counted; the test keeps the count from going below zero.
    if (b->refused && skippedDefinitions_ > 0) --skippedDefinitions_;
    popBlock(loc);
}

// Checks run in order: inside a refused definition nothing is said; then the handle, the world,
// any open solid and the placement. What passes becomes either a copy of the definition's
// primitives or one Instance record.
void SceneBuilder::objectInstance(const SourceLoc& loc, HandleArg handle) {
    if (skippedDefinitions_ > 0) return;  // inside a definition already refused
    const ObjectTable::Definition* found = objects_.find(handle.key());
    if (!found) {
        error(loc, "ObjectInstance: no object has the handle " + handle.describe());
        return;
    }
    const Scene& definition = **found;
    if (!geometryAllowed(loc, "ObjectInstance")) return;
    if (innermostSolid_ >= 0) {
        blocks_[innermostSolid_].lostOperand = true;
        error(loc, "ObjectInstance: an instance cannot stand in the solid at " +
                       blocks_[innermostSolid_].loc.str() +
                       "; define the solid inside the object instead");
        return;
    }
    if (!placeable(loc, "ObjectInstance", "the instance is not drawn")) return;
    // An instance inside a definition is a copy, whose primitives count as the definition's.
    // So is one of a definition that holds meshes: the copy's primitives share the meshes
    // (each kept once, and instanced in the mesh scene), so it costs a record per primitive,
    // not per triangle.
    const bool holdsMesh =
        std::any_of(definition.shapes.begin(), definition.shapes.end(),
                    [](const Shape& s) { return isMesh(s); });
    // Example: a definition of three spheres becomes one Instance record; one that holds a mesh,
    // or any instance made inside a definition, is copied, adding its primitives to this scene.
    const bool copy = defining_ || holdsMesh;
    // A copy counts against the primitive limit; an instance record counts against the instance
    // limit.
    if (copy ? scene_.primitives.size() + definition.primitives.size() > kMaxPrimitives
             : scene_.instances.size() >= kMaxInstances) {
        // Reported at the first refusal only; later ones return without a message.
        if (!warnedInstanceLimit_) {
            warnedInstanceLimit_ = true;
            error(loc, defining_ ? "ObjectInstance: more than " + std::to_string(kMaxPrimitives) +
                                       " primitives in one object definition (the limit)"
                   : copy        ? "ObjectInstance: more than " + std::to_string(kMaxPrimitives) +
                                       " primitives in one frame (the limit); the rest are "
                                       "dropped"
                                 : "ObjectInstance: more than " + std::to_string(kMaxInstances) +
                                       " instances in one frame (the limit); the rest are "
                                       "dropped");
        }
        return;
    }
    // The instance takes the attributes current here; none are kept from inside the definition.
    const std::uint32_t attributes = currentAttributes({});
    if (copy) {
        // Placed in the definition's space, or in the world.
        appendInstance(scene_, definition, xform_.transform, attributes, attrs_.orientationReversed,
                       scene_.roots);
        return;
    }
    // Keyed by the definition's address, so each definition is listed once per scene. Example: the
    // first instance of a handle appends its definition as entry 0; later instances of it reuse 0.
    const auto [at, fresh] = frameDefinitions_.try_emplace(
        &definition, static_cast<std::uint32_t>(scene_.definitions.size()));
    if (fresh) scene_.definitions.push_back(*found);
    Instance& instance = scene_.instances.emplace_back();
    instance.definition = at->second;
    instance.placement = currentPlacement();
    instance.attributes = attributes;
    // The number of roots made before this instance, which keeps its place among the scene's
    // roots.
    instance.rootsBefore = static_cast<std::uint32_t>(scene_.roots.size());
    instance.flipNormal = attrs_.orientationReversed;
}

// ---- Motion blocks -------------------------------------------------------------------------

void SceneBuilder::motionBegin(const SourceLoc& loc, std::span<const float> times) {
    // A new block replaces any still open. Example: times 0 1 pass; 0 0 and 1 0 fail the
    // increasing test; an empty list fails too, since the test starts false when there are no
    // times.
    motion_ = OpenMotion{};
    OpenMotion& m = *motion_;
    m.loc = loc;
    m.times.assign(times.begin(), times.end());
    bool increasing = !times.empty();
    for (std::size_t i = 0; i < times.size(); ++i)
        increasing = increasing && std::isfinite(times[i]) && (i == 0 || times[i] > times[i - 1]);
    if (!increasing) {
        error(loc,
              "MotionBegin: the times must be one or more finite numbers, each greater than the "
              "one before; the motion block is dropped");
        m.refused = true;
    } else if (times.size() > kMaxMotionTimes) {
        error(loc, "MotionBegin: more than " + std::to_string(kMaxMotionTimes) +
                       " times (the limit); the motion block is dropped");
        m.refused = true;
    }
}

// Expects an open motion block. Every copy must be the same request, and there may be no more
// copies than times. Example: with times 0 1, a third Translate makes copies 3 > 2, and the block
// is dropped.
bool SceneBuilder::motionCopy(const SourceLoc& loc, std::string_view request) {
    OpenMotion& m = *motion_;
    if (m.refused) return false;
    if (m.copies == 0) {
        m.request = request;
    } else if (request != m.request) {
        error(loc, str(request) + ": a motion block of " + m.request + " requests cannot hold " +
                       str(request) + "; the motion block at " + m.loc.str() + " is dropped");
        m.refused = true;
        return false;
    }
    if (++m.copies > m.times.size()) {
        error(loc, str(request) + ": more copies than the " + std::to_string(m.times.size()) +
                       " times of the motion block at " + m.loc.str() +
                       "; the motion block is dropped");
        m.refused = true;
        return false;
    }
    return true;
}

// Appends each copy's values in order, so the values of copy k start at k times the kind's value
// count.
void SceneBuilder::moveTransform(const SourceLoc& loc, std::string_view request, MotionKind kind,
                                 std::span<const float> values) {
    if (!motionCopy(loc, request)) return;
    motion_->kind = kind;
    motion_->values.insert(motion_->values.end(), values.begin(), values.end());
}

// Shading requests accept the first copy only; later copies are counted, so MotionEnd's count
// still checks, but are not applied.
bool SceneBuilder::firstShadingCopy(const SourceLoc& loc, std::string_view request) {
    if (!motionCopy(loc, request) || motion_->copies > 1) return false;
    if (!warnedShadingMotion_) {
        warnedShadingMotion_ = true;
        warning(loc, str(request) +
                         ": shading does not change within the shutter; the first copy of the "
                         "motion block is used");
    }
    return true;
}

// Settled by what the block held: nothing, a wrong count, primitives, Identity, or a moving
// transformation. Identity comes before the kind test because it is recorded as MotionKind::Fixed.
void SceneBuilder::motionEnd(const SourceLoc& loc) {
    if (!motion_) return;
    if (motion_->refused) {
        motion_.reset();
        return;
    }
    if (motion_->copies == 0) {
        warning(loc, "MotionEnd: the motion block at " + motion_->loc.str() +
                         " holds nothing that moves");
    } else if (motion_->copies != motion_->times.size()) {
        error(loc, "MotionEnd: the motion block at " + motion_->loc.str() + " has " +
                       std::to_string(motion_->times.size()) + " times but " +
                       std::to_string(motion_->copies) + " " + motion_->request +
                       (motion_->copies == 1 ? " request" : " requests") + "; it is dropped");
    } else if (!motion_->shapes.empty()) {
        endMotionPrimitive(loc);
    } else if (motion_->request == "Identity") {
        // Every Identity copy is the same, so the block is one plain Identity.
        setTransform(Matrix4::identity());
        xform_.motion = -1;
    } else if (motion_->kind != MotionKind::Fixed) {
        endMotionTransform(loc);
    }
    motion_.reset();
}

// Applies the first copy at once, then, unless every copy equals the first, records a motion path
// for the placements made after it.
void SceneBuilder::endMotionTransform(const SourceLoc& loc) {
    OpenMotion& m = *motion_;
    const std::size_t n = motionValues(m.kind);
    const bool set = m.request == "Transform";
    bool still = true;
    // Compares each value with the one at the same position in the first copy. Example: Translate
    // at times 0 and 1 with values 1 0 0 and 1 0 0 is still; with 1 0 0 and 2 0 0 it moves.
    for (std::size_t i = n; i < m.values.size(); ++i)
        still = still && m.values[i] == m.values[i % n];
    // Whatever was current before the block, which the moving request acts before.
    const std::int32_t beforeMotion = xform_.motion;
    // With an earlier motion, the part concatenated after it is what stays fixed in the path;
    // otherwise the whole transformation is.
    const Matrix4 before = beforeMotion >= 0 ? xform_.sinceMotion : xform_.transform;
    const Matrix4 first = motionMatrix(m.kind, std::span(m.values).first(n));
    if (set) {
        setTransform(first);
        xform_.motion = -1;
    } else {
        concat(loc, first);
    }
    // The first copy has already been applied, so a still block ends here.
    if (still) return;  // the same at every time: nothing moves

    // Listed as concat composes: the moving factor, then what it acts before. A Transform request
    // replaces everything, so its path has the moving factor alone.
    MotionPath path;
    path.factors.push_back({m.kind, Matrix4::identity(), m.times, m.values});
    if (!set) {
        path.factors.push_back({MotionKind::Fixed, before, {}, {}});
        if (beforeMotion >= 0) {
            const auto& older = paths_[std::size_t(beforeMotion)].factors;
            path.factors.insert(path.factors.end(), older.begin(), older.end());
        }
    }
    // The first copy stays applied, so the transformation stands still at the first time.
    if (path.factors.size() > kMaxMotionFactors) {
        error(loc, "MotionEnd: more than " + std::to_string(kMaxMotionFactors) +
                       " moving transformations on top of one another (the limit); this one "
                       "stands still at its first time");
        return;
    }
    xform_.motion = std::int32_t(paths_.size());
    // Nothing has been concatenated since the new motion.
    xform_.sinceMotion = Matrix4::identity();
    paths_.push_back(std::move(path));
}

// Makes one primitive from the first copy, with the location and attributes the first copy
// recorded. Only when the copies differ is it also listed in movingShapes with every copy.
void SceneBuilder::endMotionPrimitive(const SourceLoc&) {
    OpenMotion& m = *motion_;
    // The index the new primitive will take, read before newPrimitive appends it.
    const std::size_t index = scene_.primitives.size();
    Primitive* p = newPrimitive(m.firstLoc, m.request, {}, m.attributes);
    if (!p) return;
    p->shape = shapes_.add(scene_.shapes, Shape(m.shapes.front()));
    auto same = [](const Shape& a, const Shape& b) {
        const auto* pa = std::get_if<Polygon>(&a);
        const auto* pb = std::get_if<Polygon>(&b);
        if (pa && pb) {
            // addMovingPrimitive has made every copy's vertex count equal the first's, so the
            // points compare one for one.
            for (std::size_t i = 0; i < pa->points.size(); ++i)
                if (!(pa->points[i] == pb->points[i])) return false;
            return true;
        }
        return shapeKey(a) == shapeKey(b);
    };
    bool still = true;
    for (const Shape& s : m.shapes) still = still && same(s, m.shapes.front());
    if (!still) scene_.movingShapes.push_back({std::uint32_t(index), m.times, std::move(m.shapes)});
}

// ---- More camera options ------------------------------------------------------------------

void SceneBuilder::cropWindow(const SourceLoc& loc, float xMin, float xMax, float yMin,
                              float yMax) {
    // Every camera option is refused once a world is open; otherwise the options:: function writes
    // options_, reporting through this diagnostics sink at this location.
    if (optionsAllowed(loc, "CropWindow"))
        options::cropWindow(options_, {diag_, loc}, xMin, xMax, yMin, yMax);
}

void SceneBuilder::depthOfField(const SourceLoc& loc, float fStop, float focalLength,
                                float focalDistance) {
    if (optionsAllowed(loc, "DepthOfField"))
        options::depthOfField(options_, {diag_, loc}, fStop, focalLength, focalDistance);
}

void SceneBuilder::shutter(const SourceLoc& loc, float open, float close) {
    if (optionsAllowed(loc, "Shutter")) options::shutter(options_, {diag_, loc}, open, close);
}

void SceneBuilder::imager(const SourceLoc& loc, std::string_view name, ParamList params) {
    if (optionsAllowed(loc, "Imager")) options::imager(options_, {diag_, loc}, name, params);
}

// Ends the input: every block still open is closed from the top down, as its end request would
// close it. A world left open is completed and handed over, an open solid still makes its node,
// and refused blocks are popped without a message.
void SceneBuilder::finish() {
    motion_.reset();  // the parser has reported a motion block left open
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
        // The same popBlock an explicit end runs, so attributes, lights and frame options are
        // restored alike.
        popBlock(b.loc);
    }
}

// ---- Structure ----------------------------------------------------------------------------

void SceneBuilder::version(const SourceLoc& loc, float version) {
    // The small margin keeps a version given as 3.03, or rounded a little above it, from warning.
    if (version > 3.03f + 1e-4f)
        warning(loc, "version: the stream is version " + std::to_string(version) +
                         ", newer than 3.03; requests this reader does not know are reported");
}

// An unknown name leaves the current policy as it was.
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
    // True before WorldBegin and false whenever a world is open; the loop only finds the open
    // world to name it in the message.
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

// Besides setting the projection, it marks camera space: the transformation is reset, and what
// follows places the world relative to the camera.
void SceneBuilder::projection(const SourceLoc& loc, std::string_view name, ParamList params) {
    if (!optionsAllowed(loc, "Projection")) return;
    options::projection(options_, {diag_, loc}, name, params);
    if (!(xform_.transform == Matrix4::identity()))
        warning(loc,
                "Projection: the transformations given before it would become part of the "
                "projection, which is not supported; they are dropped");
    // Camera space is marked here: what follows places the world relative to the camera.
    setTransform(Matrix4::identity());
    xform_.motion = -1;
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

void SceneBuilder::display(const SourceLoc& loc, std::string_view name, std::string_view type,
                           std::string_view mode, ParamList) {
    // "origin" places a framebuffer's window; the window goes where the system puts it.
    if (optionsAllowed(loc, "Display")) options::display(options_, {diag_, loc}, name, type, mode);
}

void SceneBuilder::option(const SourceLoc& loc, std::string_view name, ParamList params) {
    // Only "searchpath" is read; every other option is ignored without a message.
    if (!optionsAllowed(loc, "Option") || name != "searchpath") return;
    for (const Param& p : params) {
        // A list exists only for the kinds of path this program reads; the others are skipped.
        std::vector<std::string>* list = searchPaths_.list(p.name);
        if (!list) continue;  // shaders, textures: nothing rgl reads
        if (p.decl.type != ParamType::String || p.strings.size() != 1) {
            error(loc, "Option \"searchpath\": " + quoted(p.name) +
                           " takes one string of folders separated by ':'");
            continue;
        }
        *list = parseSearchPath(p.strings[0], *list);
    }
}

// ---- Transformations ----------------------------------------------------------------------

// Every change of the transformation starts here, so that the innermost block can save what
// its end restores first.
void SceneBuilder::setTransform(const Matrix4& m) {
    // The top block saves the transformation at the first change inside it, so popBlock restores
    // it once. Each change takes a new serial, which newPlacing caches; a different serial means
    // the cached placing is stale.
    if (!blocks_.empty() && !blocks_.top().savedTransform) saveTransform(blocks_.top());
    xform_.transform = m;
    xform_.serial = nextSerial_++;
}

// Only a moving transformation needs what was given since it moved.
void SceneBuilder::saveTransform(Block& b) {
    // Once savedTransform is set, later changes in the same block save nothing.
    TransformState& saved = b.savedTransform.emplace();
    saved.transform = xform_.transform;
    saved.serial = xform_.serial;
    saved.motion = xform_.motion;
    // sinceMotion means something only while a motion is current, so it is copied only then, here
    // and in restoreTransform.
    if (xform_.motion >= 0) saved.sinceMotion = xform_.sinceMotion;
}

void SceneBuilder::restoreTransform(const TransformState& saved) {
    xform_.transform = saved.transform;
    xform_.serial = saved.serial;
    xform_.motion = saved.motion;
    if (saved.motion >= 0) xform_.sinceMotion = saved.sinceMotion;
}

// A stream turns its objects by a few angles over and over (each copy of a model the same
// way), and a rotation costs a sine and a cosine: the last few are kept, keyed by their exact
// bits, so that a kept one is the very matrix Matrix4::rotate would make.
const Matrix4& SceneBuilder::rotation(float angle, float dx, float dy, float dz) {
    // Keyed by the exact bits of the four floats, so 0 and -0 take different slots, and a hit
    // returns the very matrix computed before. The result points into rotations_; rotate passes it
    // straight to concat, before another call can overwrite the slot.
    const std::array<float, 4> key{angle, dx, dy, dz};
    std::uint64_t words[2];
    std::memcpy(words, key.data(), sizeof words);
    const std::uint64_t h = (words[0] * 0x9e3779b97f4a7c15u) ^ (words[1] * 0xc2b2ae3d27d4eb4fu);
    // Allocated at the first rotation only.
    if (rotations_.empty()) rotations_.resize(kKeptRotations);
    // Bits 40 and up of the hash pick the slot; the mask keeps the index in range when
    // kKeptRotations is a power of two. A different key in the slot is replaced.
    KeptRotation& slot = rotations_[(h >> 40) & (kKeptRotations - 1)];
    if (slot.used && std::memcmp(slot.key.data(), key.data(), sizeof key) == 0) return slot.matrix;
    slot.used = true;
    slot.key = key;
    slot.matrix = Matrix4::rotate(angle, {dx, dy, dz});
    return slot.matrix;
}

// A new transformation acts on points before the current one.
void SceneBuilder::concat(const SourceLoc&, const Matrix4& m) {
    // sinceMotion takes the same product, so that a moving factor still lies between what came
    // before it and everything concatenated after.
    setTransform(m * xform_.transform);
    if (xform_.motion >= 0) xform_.sinceMotion = m * xform_.sinceMotion;
}

// The stream's camera decides what can be drawn: a placement it cannot invert, or one it sees
// through a perspective matrix, is refused here, once, rather than at every render.
SceneBuilder::Placing SceneBuilder::newPlacing() {
    // The result is cached along with the transformation's serial and the world serial. placement_
    // is cleared, so the next primitive or instance makes a new placement with this
    // transformation.
    cacheValid_ = true;
    cachedSerial_ = xform_.serial;
    cachedWorld_ = worldSerial_;
    placement_ = kNoPlacement;
    // In an object definition the transformation is relative to each instance: it is
    // checked on its own.
    const bool inCamera = inWorld_ && !defining_;
    // Most placements of most scenes are settled by bounds, without the product.
    static const AffineBounds kIdentity = affineBounds(Matrix4::identity());
    if (surelyInvertible(affineBounds(xform_.transform), inCamera ? cameraBounds_ : kIdentity))
        return cachedPlacing_ = Placing::Drawable;
    const Matrix4 cameraFrom = inCamera ? cameraFromSpace(xform_.transform, cameraFromWorld_)
                                        : unitW(xform_.transform);
    const auto& c = cameraFrom.m;
    // Example: after Perspective the product's column 3 has a 1 in row 2, so the placing is
    // Perspective; a matrix with no inverse is Singular first.
    cachedPlacing_ = !cameraFrom.invertible()                      ? Placing::Singular
                     : c[0][3] != 0 || c[1][3] != 0 || c[2][3] != 0 ? Placing::Perspective
                                                                    : Placing::Drawable;
    return cachedPlacing_;
}

// Camera space is left-handed, so the current space is too when the map to camera space keeps
// the orientation.
bool SceneBuilder::leftHanded() {
    // det(AB) = det(A) det(B), so the sign of the product gives the map to camera space without
    // multiplying the matrices. Outside the world, or in a definition, only the current matrix
    // counts. A zero determinant counts as left-handed.
    const double det = inWorld_ && !defining_
                           ? xform_.transform.determinant() * cameraFromWorld_.determinant()
                           : xform_.transform.determinant();
    return det >= 0;
}

void SceneBuilder::identity(const SourceLoc& loc) {
    // Inside a motion block, a copy with no values.
    if (motion_) return moveTransform(loc, "Identity", MotionKind::Fixed, {});
    setTransform(Matrix4::identity());
    xform_.motion = -1;
}

void SceneBuilder::transform(const SourceLoc& loc, std::span<const float, 16> matrix) {
    if (motion_) return moveTransform(loc, "Transform", MotionKind::Matrix, matrix);
    // A transformation set outright ends any motion, since nothing moving remains in it.
    setTransform(Matrix4::fromRowMajor(matrix.data()));
    xform_.motion = -1;
}

void SceneBuilder::concatTransform(const SourceLoc& loc, std::span<const float, 16> matrix) {
    if (motion_) return moveTransform(loc, "ConcatTransform", MotionKind::Matrix, matrix);
    // Concatenation keeps a current motion; concat updates what was given since it began.
    concat(loc, Matrix4::fromRowMajor(matrix.data()));
}

void SceneBuilder::translate(const SourceLoc& loc, float dx, float dy, float dz) {
    if (motion_) return moveTransform(loc, "Translate", MotionKind::Translate, {{dx, dy, dz}});
    concat(loc, Matrix4::translate({dx, dy, dz}));
}

void SceneBuilder::rotate(const SourceLoc& loc, float angle, float dx, float dy, float dz) {
    if (motion_) return moveTransform(loc, "Rotate", MotionKind::Rotate, {{angle, dx, dy, dz}});
    concat(loc, rotation(angle, dx, dy, dz));
}

void SceneBuilder::scale(const SourceLoc& loc, float sx, float sy, float sz) {
    if (motion_) return moveTransform(loc, "Scale", MotionKind::Scale, {{sx, sy, sz}});
    concat(loc, Matrix4::scale({sx, sy, sz}));
}

void SceneBuilder::skew(const SourceLoc& loc, float angle, float dx1, float dy1, float dz1,
                        float dx2, float dy2, float dz2) {
    if (motion_)
        return moveTransform(loc, "Skew", MotionKind::Skew,
                             {{angle, dx1, dy1, dz1, dx2, dy2, dz2}});
    concat(loc, Matrix4::skew(angle, {dx1, dy1, dz1}, {dx2, dy2, dz2}));
}

void SceneBuilder::perspective(const SourceLoc& loc, float fov) {
    // Written as a negated range, so that NaN is refused too.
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
    // Makes column 3 of the placement nonzero, so newPlacing reports later geometry as
    // Perspective.
    concat(loc, m);
}

// Named coordinate systems. Each is kept as the map from it to camera space, which is what the
// current transformation means before WorldBegin and what it gives with the world's camera
// after it.
void SceneBuilder::coordinateSystem(const SourceLoc& loc, std::string_view space) {
    // Each name is stored as its map to camera space: before WorldBegin that is the current
    // transformation, and inside the world it is the current transformation times the world's
    // camera matrix.
    static constexpr std::string_view kStandard[] = {"world",  "camera", "object", "shader",
                                                     "screen", "raster", "NDC",    "current"};
    for (std::string_view standard : kStandard)
        if (space == standard) {
            error(loc, "CoordinateSystem: " + quoted(space) +
                           " names a standard space, which cannot be redefined");
            return;
        }
    if (defining_) {
        error(loc,
              "CoordinateSystem: an object definition's spaces move with each instance; "
              "name the space outside the definition");
        return;
    }
    // A later CoordinateSystem of the same name replaces it; popBlock leaves these names alone.
    coordinateSystems_[str(space)] =
        inWorld_ ? xform_.transform * cameraFromWorld_ : xform_.transform;
}

// Sets the transformation to the named space. Before WorldBegin the map to camera space is set as
// it is. Inside the world it is multiplied by the inverse camera matrix, so that with the camera
// matrix applied at placement it is that map again.
void SceneBuilder::coordSysTransform(const SourceLoc& loc, std::string_view space) {
    // "object" and "shader" are the current space itself.
    if (space == "object" || space == "shader" || space == "current") return;
    if (defining_) {
        error(loc,
              "CoordSysTransform: inside an object definition only the object's own "
              "space is known; the request is ignored");
        return;
    }
    std::optional<Matrix4> cameraFrom;
    if (space == "camera") {
        cameraFrom = Matrix4::identity();
    } else if (space == "world") {
        if (!inWorld_) {
            error(loc,
                  "CoordSysTransform: \"world\" space is only known after WorldBegin; "
                  "the request is ignored");
            return;
        }
        cameraFrom = cameraFromWorld_;
    } else if (space == "screen" || space == "raster" || space == "NDC") {
        error(loc, "CoordSysTransform: geometry cannot be placed in " + quoted(space) +
                       " space; the request is ignored");
        return;
    } else if (const auto it = coordinateSystems_.find(str(space));
               it != coordinateSystems_.end()) {
        cameraFrom = it->second;
    } else {
        error(loc, "CoordSysTransform: no coordinate system is named " + quoted(space) +
                       " (CoordinateSystem names one); the request is ignored");
        return;
    }
    if (!inWorld_) {
        setTransform(*cameraFrom);
        return;
    }
    const std::optional<Matrix4> worldFromCamera = cameraFromWorld_.inverse();
    if (!worldFromCamera) {
        error(loc,
              "CoordSysTransform: the camera transformation has no inverse; the request "
              "is ignored");
        return;
    }
    // Example: "camera" inside the world gives just the inverse of cameraFromWorld_, so geometry
    // placed there stays fixed to the camera.
    setTransform(*cameraFrom * *worldFromCamera);
}

// ---- Attributes ---------------------------------------------------------------------------

void SceneBuilder::color(const SourceLoc& loc, std::span<const float, 3> rgb) {
    // Inside a motion block only the first copy takes effect.
    if (motion_ && !firstShadingCopy(loc, "Color")) return;
    attrs_.color = {rgb[0], rgb[1], rgb[2]};
    attributesChanged();
}

void SceneBuilder::opacity(const SourceLoc& loc, std::span<const float, 3> rgb) {
    if (motion_ && !firstShadingCopy(loc, "Opacity")) return;
    // Written as a negated range, so that NaN components are refused too.
    for (float c : rgb)
        if (!(c >= 0 && c <= 1)) {
            error(loc,
                  "Opacity: each component must lie between 0 and 1; the request is "
                  "ignored");
            return;
        }
    attrs_.opacity = {rgb[0], rgb[1], rgb[2]};
    attributesChanged();
}

void SceneBuilder::surface(const SourceLoc& loc, std::string_view name, ParamList params) {
    if (motion_ && !firstShadingCopy(loc, "Surface")) return;
    editShared().surface = decodeSurface({diag_, loc}, name, params);
    attributesChanged();
}

// Checks run in order: a refused definition, a definition, the handle range, the shader, the light
// limit and the placing. An unknown shader still takes the handle, as kNoLight, so that Illuminate
// on it is silent rather than an error.
void SceneBuilder::lightSource(const SourceLoc& loc, std::string_view name, int handle,
                               ParamList params) {
    if (skippedDefinitions_ > 0) return;
    if (defining_) {
        warning(loc, "LightSource: lights cannot be part of an object definition; it is ignored");
        return;
    }
    if (handle < 0 || handle > kMaxLightHandle) {
        error(loc, "LightSource: the handle " + std::to_string(handle) + " is outside 0 to " +
                       std::to_string(kMaxLightHandle));
        return;
    }
    const std::optional<LightKind> kind = lightKind(name);
    if (!kind) {
        warning(loc, "LightSource: unknown light shader " + quoted(name) + "; it is ignored");
        const auto it = handles_.find(handle);
        // The previous value is logged so that the end of the enclosing frame or world can restore
        // it.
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
    // Only a singular placing refuses a light; a perspective one is accepted.
    if (placing() == Placing::Singular) {
        warning(loc,
                "LightSource: the current transformation is singular or not finite; the "
                "light is ignored");
        return;
    }
    // "from" and "to" are in the space current at the request.
    Light light = decodeLight(*kind, params);
    // Lights given before WorldBegin are fixed to the camera; the placement is the transformation
    // current at the request.
    light.fixedToCamera = !inWorld_;
    light.placement = xform_.transform;

    const std::uint32_t index = static_cast<std::uint32_t>(lights_.size());
    lights_.push_back(light);
    const auto it = handles_.find(handle);
    handleLog_.emplace_back(
        handle, it == handles_.end() ? std::nullopt : std::optional<std::uint32_t>(it->second));
    handles_[handle] = index;
    // The new light is switched on in the current shared scope, and so for what follows it in the
    // block.
    editShared().lights.set(index);  // a new light is switched on
    attributesChanged();
}

void SceneBuilder::areaLightSource(const SourceLoc& loc, std::string_view name, int handle,
                                   ParamList params) {
    // Without area lights it acts as a plain light source.
    lightSource(loc, name, handle, params);
}

// An unknown handle is an error; a handle whose shader was unknown does nothing.
void SceneBuilder::illuminate(const SourceLoc& loc, int handle, bool on) {
    const auto it = handles_.find(handle);
    if (it == handles_.end()) {
        error(loc, "Illuminate: no light source has the handle " + std::to_string(handle));
        return;
    }
    if (it->second == kNoLight) return;
    editShared().lights.set(it->second, on);
    attributesChanged();
}

void SceneBuilder::sides(const SourceLoc& loc, int sides) {
    if (sides != 1 && sides != 2) {
        error(loc, "Sides: expected 1 or 2, found " + std::to_string(sides));
        return;
    }
    editShared().sides = sides;
    attributesChanged();
}

// "outside" and "inside" set the orientation outright; "lh" and "rh" set it relative to the
// current space's handedness. Example: "rh" in a left-handed space reverses it.
void SceneBuilder::orientation(const SourceLoc& loc, std::string_view orientation) {
    if (orientation == "outside") {
        attrs_.orientationReversed = false;
    } else if (orientation == "inside") {
        attrs_.orientationReversed = true;
    } else if (orientation == "lh") {
        attrs_.orientationReversed = !leftHanded();
    } else if (orientation == "rh") {
        attrs_.orientationReversed = leftHanded();
    } else {
        error(loc, "Orientation: unknown orientation " + quoted(orientation) +
                       " (expected \"outside\", \"inside\", \"lh\" or \"rh\")");
    }
}

void SceneBuilder::reverseOrientation(const SourceLoc&) {
    attrs_.orientationReversed = !attrs_.orientationReversed;
}

// Only "trimcurve" is read; other attributes are ignored without a message.
void SceneBuilder::attribute(const SourceLoc& loc, std::string_view name, ParamList params) {
    if (name == "trimcurve") trimAttribute(loc, params);
}

void SceneBuilder::atmosphere(const SourceLoc& loc, std::string_view name, ParamList params) {
    editShared().atmosphere = decodeAtmosphere({diag_, loc}, name, params);
    attributesChanged();
}

// ---- Geometry -----------------------------------------------------------------------------

std::uint32_t SceneBuilder::currentAttributes(ParamList params) {
    if (params.empty() && attrs_.index >= 0) return static_cast<std::uint32_t>(attrs_.index);
    const Param* cs = findParam(params, "Cs");
    const Param* os = findParam(params, "Os");
    if (!cs && !os && attrs_.index >= 0) return static_cast<std::uint32_t>(attrs_.index);
    const Color color = paramColor(params, "Cs", attrs_.color);
    const Color opacity = paramColor(params, "Os", attrs_.opacity);
    const SharedAttributes& shared = this->shared();
    // Compares the on bits with a sorted list of light indices. Example: lights 0 and 2 on match
    // the list 0 2; the list 0 1 2 fails at light 2, whose place in the list holds 1.
    auto lightsMatch = [&](const std::vector<std::uint32_t>& lights) {
        std::size_t on = 0;
        for (std::size_t i = 0; i < lights_.size(); ++i)
            if (shared.lights.test(i) && (on >= lights.size() || lights[on++] != i)) return false;
        return on == lights.size();
    };
    // Sibling blocks (a grid of the same object) alternate between a few attribute sets: the
    // recent ones are shared rather than copied, each copy with its own list of lights.
    constexpr std::size_t kRecentAttributes = 8;
    const std::size_t count = scene_.attributes.size();
    // What that search found lately, for the same colours and the same shared entry unchanged
    // since: while the entry is among the recent ones, the search would find it again (no
    // equal one can have been added after it while it was).
    for (const AttributeMemo& m : attributeMemo_)
        if (m.index < count && count - m.index <= kRecentAttributes && m.world == worldSerial_ &&
            m.shared == attrs_.shared && m.sharedEdits == sharedEdits_ &&
            m.lights == lights_.size() && m.color == color && m.opacity == opacity) {
            if (!cs && !os) attrs_.index = static_cast<std::int32_t>(m.index);
            return m.index;
        }
    std::uint32_t index = static_cast<std::uint32_t>(count);
    // Looks back through at most the last kRecentAttributes entries, newest first.
    for (std::size_t back = 1; back <= std::min(kRecentAttributes, count); ++back) {
        const Attributes& a = scene_.attributes[count - back];
        if (a.color == color && a.opacity == opacity && a.surface == shared.surface &&
            a.sides == shared.sides && a.atmosphere == shared.atmosphere && lightsMatch(a.lights)) {
            index = static_cast<std::uint32_t>(count - back);
            break;
        }
    }
    if (index == count) {
        Attributes& a = scene_.attributes.emplace_back();
        a.color = color;
        a.opacity = opacity;
        a.surface = shared.surface;
        a.sides = shared.sides;
        a.atmosphere = shared.atmosphere;
        for (std::size_t i = 0; i < lights_.size(); ++i)
            if (shared.lights.test(i)) a.lights.push_back(static_cast<std::uint32_t>(i));
    }
    // The memos form a ring; each search overwrites the oldest.
    attributeMemo_[nextMemo_] = {color,  opacity, attrs_.shared, sharedEdits_,
                                 worldSerial_, lights_.size(), index};
    nextMemo_ = (nextMemo_ + 1) % attributeMemo_.size();
    if (!cs && !os) attrs_.index = static_cast<std::int32_t>(index);
    return index;
}

[[gnu::always_inline]] inline bool SceneBuilder::geometryAllowed(const SourceLoc& loc,
                                                                 std::string_view request) {
    // Silent inside a refused definition; object definitions may hold geometry outside a world.
    if (skippedDefinitions_ > 0) return false;  // its ObjectBegin was already reported
    if (!inWorld_ && !defining_) {
        error(loc, str(request) + ": geometry is only allowed inside a world block");
        return false;
    }
    return true;
}

// The same, for the requests whose bodies live in files of their own.
bool SceneBuilder::geometryAllowedOutOfLine(const SourceLoc& loc, std::string_view request) {
    return geometryAllowed(loc, request);
}

// Turns the placing into a warning naming the request and its consequence; only Drawable passes.
[[gnu::always_inline]] inline bool SceneBuilder::placeable(const SourceLoc& loc,
                                                           std::string_view request,
                                                           std::string_view what) {
    const Placing placing = this->placing();
    if (placing == Placing::Drawable) return true;
    if (placing == Placing::Singular) {
        warning(loc, str(request) + ": the current transformation is singular or not finite; " +
                         str(what));
        return false;
    }
    warning(loc, str(request) +
                     ": the current transformation is a perspective one (from Perspective, "
                     "or a matrix whose last column is not 0 0 0 1), which cannot be drawn; " +
                     str(what));
    return false;
}

// Made lazily: one placement for each transformation in force when something is drawn, until
// newPlacing clears placement_. Growth doubles, starting at 256.
[[gnu::always_inline]] inline std::uint32_t SceneBuilder::currentPlacement() {
    if (placement_ == kNoPlacement) {
        if (scene_.placements.size() == scene_.placements.capacity()) {
            reserveLarge(scene_.placements,
                         std::max<std::size_t>(256, 2 * scene_.placements.capacity()));
        }
        placement_ = static_cast<std::uint32_t>(scene_.placements.size());
        scene_.placements.push_back(Placement{xform_.transform});
        // Every 16,384 placements, the memory a preparation will need is asked to be made
        // resident.
        if (scene_.placements.size() % kPlacementsPerWarming == 0) {
            // A large scene: its preparation will want a camera matrix per placement and a
            // flattened node for about every other node, made resident while it is read.
            warmLarge(scene_.placements.size() * sizeof(Matrix4) +
                      scene_.nodes.size() * kPreparedBytesPerNode);
        }
        // A placement under a moving transformation also gets its path: the part concatenated
        // since the motion, then the moving factors.
        if (xform_.motion >= 0) {
            Scene::MovingPlacement& moving = scene_.movingPlacements.emplace_back();
            moving.placement = placement_;
            moving.worldFromObject.factors.push_back(
                {MotionKind::Fixed, xform_.sinceMotion, {}, {}});
            const auto& path = paths_[std::size_t(xform_.motion)].factors;
            moving.worldFromObject.factors.insert(moving.worldFromObject.factors.end(),
                                                  path.begin(), path.end());
        }
    }
    return placement_;
}

// Adds one copy of a primitive to the open motion block. The first copy records the location and,
// inside the world outside any definition, the attributes that hold for the whole motion. Polygon
// copies must match the first copy's vertex count.
void SceneBuilder::addMovingPrimitive(const SourceLoc& loc, std::string_view request,
                                      Shape&& shape, ParamList params) {
    if (!motionCopy(loc, request)) return;
    OpenMotion& m = *motion_;
    if (m.copies == 1) {
        m.firstLoc = loc;
        // The attributes (and "Cs", "Os") of the first copy hold for the whole motion.
        if (inWorld_ && !defining_) m.attributes = currentAttributes(params);
    } else if (const Polygon* p = std::get_if<Polygon>(&shape);
               p && p->points.size() != std::get<Polygon>(m.shapes.front()).points.size()) {
        error(loc, "Polygon: every copy in a motion block needs as many vertices as the first (" +
                       std::to_string(std::get<Polygon>(m.shapes.front()).points.size()) +
                       "); the motion block at " + m.loc.str() + " is dropped");
        m.refused = true;
        return;
    }
    m.shapes.push_back(std::move(shape));
}

// Returns null when the primitive is refused; the checks' messages are given here. Otherwise the
// primitive is appended and becomes either an operand of the open "primitive" solid or a root node
// of its own.
Primitive* SceneBuilder::newPrimitive(const SourceLoc& loc, std::string_view request,
                                      ParamList params, std::optional<std::uint32_t> attributes) {
    if (!geometryAllowed(loc, request)) return nullptr;
    const Block* solid = innermostSolid_ >= 0 ? &blocks_[innermostSolid_] : nullptr;
    if (solid && solid->refused) return nullptr;  // its SolidBegin was already reported
    if (solid && solid->op != SolidOp::Primitive) {
        blocks_[innermostSolid_].lostOperand = true;
        error(loc, str(request) + ": a primitive cannot stand directly in the " +
                       opName(solid->op) + " solid at " + solid->loc.str() +
                       "; put it in a SolidBegin \"primitive\" block");
        return nullptr;
    }
    if (scene_.primitives.size() >= kMaxPrimitives) {
        if (!warnedPrimitiveLimit_) {
            warnedPrimitiveLimit_ = true;
            error(loc, str(request) + ": more than " + std::to_string(kMaxPrimitives) +
                           " primitives in one frame (the limit); the rest are dropped");
        }
        return nullptr;
    }
    if (!placeable(loc, request, "the primitive is not drawn")) return nullptr;
    const std::uint32_t index = static_cast<std::uint32_t>(scene_.primitives.size());
    // Grows to 16 inside a definition and to 1024 in a scene, then doubles.
    if (scene_.primitives.size() == scene_.primitives.capacity()) {
        // Grow as the vector would, but with the large-page hint on the new buffer.
        reserveLarge(scene_.primitives, std::max<std::size_t>(defining_ ? 16 : 1024,
                                                              2 * scene_.primitives.capacity()));
    }
    const std::uint32_t placement = currentPlacement();
    Primitive& p = scene_.primitives.emplace_back();
    p.placement = placement;
    p.flipNormal = attrs_.orientationReversed;
    // Attributes given by the caller (a motion block's) come first; then the remembered index when
    // the request has no parameters; otherwise a search.
    p.attributes = attributes                             ? *attributes
                   : params.empty() && attrs_.index >= 0 ? std::uint32_t(attrs_.index)
                                                          : currentAttributes(params);
    if (solid) {
        solidChildren_.push_back(index);
    } else {
        // Outside a solid each primitive is a root Surface node with one child, itself.
        scene_.roots.push_back(static_cast<std::uint32_t>(scene_.nodes.size()));
        scene_.nodes.push_back(
            SolidNode{SolidOp::Surface, static_cast<std::uint32_t>(scene_.children.size()), 1});
        scene_.children.push_back(index);
    }
    return &p;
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

// Builds the vertex list from "P" (three floats each) or else from "Pw" (four, divided by w); a
// partial vertex at the end is skipped. Example: Pw 2 4 6 2 gives the point 1 2 3. Messages are
// held back inside a refused definition.
void SceneBuilder::polygon(const SourceLoc& loc, ParamList params) {
    Polygon poly;
    if (const Param* p = findParam(params, "P"); p && p->decl.type == ParamType::Point) {
        for (std::size_t i = 0; i + 2 < p->floats.size(); i += 3)
            poly.points.push_back({p->floats[i], p->floats[i + 1], p->floats[i + 2]});
    } else if (const Param* pw = findParam(params, "Pw");
               pw && pw->decl.type == ParamType::HPoint) {
        for (std::size_t i = 0; i + 3 < pw->floats.size(); i += 4) {
            const double w = pw->floats[i + 3];
            // A vertex at infinity has no place in the polygon and is skipped.
            if (w == 0) continue;
            poly.points.push_back(
                {pw->floats[i] / w, pw->floats[i + 1] / w, pw->floats[i + 2] / w});
        }
    } else {
        if (skippedDefinitions_ == 0) error(loc, "Polygon: the vertices \"P\" are missing");
        return;
    }
    if (poly.points.size() < 3) {
        if (skippedDefinitions_ == 0)
            warning(loc, "Polygon: fewer than 3 vertices bound no area; it is not drawn");
        return;
    }
    addPrimitive(loc, "Polygon", std::move(poly), params);
}

// ---- Archives and procedurals --------------------------------------------------------

void SceneBuilder::readArchive(const SourceLoc& loc, std::string_view name, ParamList) {
    readArchiveFile(loc, "ReadArchive", name);
}

// Looks for the file in the folder of the file being read, then in the "archive" and "resource"
// searchpath folders; the message names where it looked.
void SceneBuilder::readArchiveFile(const SourceLoc& loc, std::string_view request,
                                   std::string_view name) {
    // Without a nested reader, archives cannot be read.
    if (!nested_) {
        error(loc, str(request) + ": archives are not read here; the request is ignored");
        return;
    }
    const std::string folder = folderOf(loc.file);
    const std::optional<std::string> path =
        findFile(name, folder, {&searchPaths_.archive, &searchPaths_.resource});
    if (!path) {
        std::string where = folder.empty() ? "the current folder" : rgl::quoted(folder);
        if (!searchPaths_.archive.empty() || !searchPaths_.resource.empty())
            where += " and the searchpath folders";
        error(loc, str(request) + ": cannot find the archive " + quoted(name) + " (looked in " +
                       where + ")");
        return;
    }
    nested_->readFile(loc, request, *path);
}

template <class Read>
void SceneBuilder::expandProcedural(const SourceLoc& loc, Read&& read) {
    if (blocks_.refuseForDepth(loc, "Procedural")) return;
    pushBlock(BlockKind::Procedural, loc);
    // Taken after the push, so the loop below stops at the procedural's own block.
    const std::size_t mark = blocks_.size();
    read();
    // What its RIB left open ends with it.
    while (blocks_.size() > mark) {
        Block& b = blocks_.top();
        if (!b.refused) {
            error(b.loc,
                  str(beginName(b.kind)) + " is not closed by the end of the procedural's RIB");
            if (b.kind == BlockKind::Solid) endSolid(b, b.loc);
        }
        popBlock(b.loc);
    }
    popBlock(loc);
}

void SceneBuilder::procedural(const SourceLoc& loc, std::string_view name,
                              std::span<const std::string_view> args,
                              std::span<const float> bound) {
    const std::string request = "Procedural " + quoted(name);
    if (bound.size() != 6) {
        error(loc, request + ": the bound needs 6 numbers (xmin xmax ymin ymax zmin zmax), found " +
                       std::to_string(bound.size()));
        return;
    }
    // The bound is checked before the context, so a bad bound is reported even outside a world.
    if (!geometryAllowed(loc, "Procedural")) return;
    // Inside a refused solid, nothing is said again.
    if (innermostSolid_ >= 0 && blocks_[innermostSolid_].refused) return;
    // The contents are read at once, whatever the bound: the same picture as reading them when
    // a ray first reaches it, and detail RI_INFINITY ("everything") is what a reader that does
    // not know the size on screen passes.
    if (name == "DelayedReadArchive") {
        if (args.empty()) {
            error(loc, request + ": the arguments must name the archive");
            return;
        }
        const std::string file(args[0]);
        expandProcedural(loc, [&] { readArchiveFile(loc, request, file); });
    } else if (name == "RunProgram" || name == "DynamicLoad") {
        // Off unless allowed, so a stream cannot run programs or load libraries by itself.
        if (!allowProcedurals_) {
            warning(loc, request +
                             ": running programs or loading libraries named by a RIB stream is "
                             "off; run rgl with --allow-procedurals (or RGL_ALLOW_PROCEDURALS=1) "
                             "to allow it; the procedural is not drawn");
            return;
        }
        if (name == "RunProgram")
            runProgram(loc, args);
        else
            dynamicLoad(loc, args);
    } else {
        error(loc, request +
                       ": unknown procedural (expected \"DelayedReadArchive\", "
                       "\"RunProgram\" or \"DynamicLoad\")");
    }
}

void SceneBuilder::askProgram(const SourceLoc& loc, std::string_view request,
                              const std::vector<std::string>& argv, std::string_view data,
                              const std::string& name) {
    if (!nested_) {
        error(loc, str(request) + ": procedurals cannot be read here");
        return;
    }
    constexpr double kEverything = 1e38;  // RI_INFINITY: the detail of "expand it all"
    // The same process may serve later asks in this frame: endWorld closes every program.
    const ProgramRunner::Answer answer = programs_.ask(argv, kEverything, data);
    if (!answer.ok) {
        // Named as the stream names it: "<RunProgram prog>" is "prog".
        const std::string_view what = std::string_view(name).substr(0, name.size() - 1);
        error(loc, str(request) + " " + rgl::quoted(what.substr(what.find(' ') + 1)) + ": " +
                       answer.error);
        return;
    }
    // The answer's RIB is read under the bracketed name, so messages about it name the program.
    expandProcedural(loc, [&] { nested_->readText(loc, request, name, answer.rib); });
}

// The first argument is split into the command and its arguments; the second, if any, is the data
// passed to the program.
void SceneBuilder::runProgram(const SourceLoc& loc, std::span<const std::string_view> args) {
    std::vector<std::string> argv =
        args.empty() ? std::vector<std::string>{} : splitCommand(args[0]);
    if (argv.empty()) {
        error(loc, "Procedural \"RunProgram\": the arguments must name the program");
        return;
    }
    const std::string name = "<RunProgram " + argv[0] + ">";
    // A bare name is found on PATH; a relative path is taken from the reading file's folder,
    // as an archive's is, so that a scene and its programs can move together.
    if (argv[0].find('/') != std::string::npos && argv[0].front() != '/') {
        const std::string folder = folderOf(loc.file);
        if (!folder.empty()) argv[0] = (std::filesystem::path(folder) / argv[0]).string();
    }
    askProgram(loc, "Procedural \"RunProgram\"", argv, args.size() > 1 ? args[1] : "", name);
}

// Finds the library in the reading file's folder or the "procedural" and "resource" searchpath
// folders, trying the name with ".so" added when it lacks it. The helper it runs is
// proceduralHost_ or, failing that, rgl-procedural-host beside this executable.
void SceneBuilder::dynamicLoad(const SourceLoc& loc, std::span<const std::string_view> args) {
    const std::string request = "Procedural \"DynamicLoad\"";
    if (args.empty() || args[0].empty()) {
        error(loc, request + ": the arguments must name the library");
        return;
    }
    const std::string folder = folderOf(loc.file);
    std::optional<std::string> library =
        findFile(args[0], folder, {&searchPaths_.procedural, &searchPaths_.resource});
    if (!library && !args[0].ends_with(".so"))
        library = findFile(std::string(args[0]) + ".so", folder,
                           {&searchPaths_.procedural, &searchPaths_.resource});
    if (!library) {
        error(loc, request + ": cannot find the library " + quoted(args[0]) + " (looked in " +
                       (folder.empty() ? std::string("the current folder") : rgl::quoted(folder)) +
                       " and the \"procedural\" searchpath folders)");
        return;
    }
    // The library runs in a helper process that writes its Ri calls as RIB (through
    // libribout), so a library that crashes or hangs costs only its own geometry.
    std::string host = proceduralHost_;
    if (host.empty()) {
        char self[4096];
        // readlink writes no terminating NUL, so only the n bytes it returns are used; one byte is
        // left spare.
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) host = folderOf(std::string_view(self, static_cast<std::size_t>(n)));
        // With no folder found, the helper is looked for in the current folder.
        host = (host.empty() ? std::string(".") : host) + "/rgl-procedural-host";
    }
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(*library, ec).string();
    // The library's path is made absolute when possible, so that the helper finds it wherever it
    // runs.
    askProgram(loc, request, {host, ec ? *library : absolute}, args.size() > 1 ? args[1] : "",
               "<DynamicLoad " + std::string(args[0]) + ">");
}

}  // namespace rgl

namespace rgl {

// A mesh's own primitive variables colour it: they do not change the attributes.
void SceneBuilder::addPolygonMesh(const SourceLoc& loc, std::string_view request,
                                  std::span<const int> nLoops, std::span<const int> nVertices,
                                  std::span<const int> vertices, ParamList params) {
    // The last argument tells the decoder whether the mesh stands inside a solid.
    auto mesh = decodePolygonMesh({diag_, loc}, request, nLoops, nVertices, vertices, params,
                                  innermostSolid_ >= 0);
    // The parameters went to the decoder, so the current attribute entry serves the mesh.
    if (mesh) addPrimitive(loc, request, PolygonMesh{std::move(mesh)}, {});
}

void SceneBuilder::generalPolygon(const SourceLoc& loc, std::span<const int> nVertices,
                                  ParamList params) {
    // One general polygon: no loop counts and no vertex indices.
    addPolygonMesh(loc, "GeneralPolygon", {}, nVertices, {}, params);
}

void SceneBuilder::pointsPolygons(const SourceLoc& loc, std::span<const int> nVertices,
                                  std::span<const int> vertices, ParamList params) {
    addPolygonMesh(loc, "PointsPolygons", {}, nVertices, vertices, params);
}

void SceneBuilder::pointsGeneralPolygons(const SourceLoc& loc, std::span<const int> nLoops,
                                         std::span<const int> nVertices,
                                         std::span<const int> vertices, ParamList params) {
    addPolygonMesh(loc, "PointsGeneralPolygons", nLoops, nVertices, vertices, params);
}

void SceneBuilder::subdivisionMesh(const SourceLoc& loc, std::string_view scheme,
                                   std::span<const int> nVertices, std::span<const int> vertices,
                                   std::span<const std::string_view> tags,
                                   std::span<const int> nArgs, std::span<const int> intArgs,
                                   std::span<const float> floatArgs, ParamList params) {
    auto mesh = decodeSubdivisionMesh({diag_, loc}, scheme, nVertices, vertices, tags, nArgs,
                                      intArgs, floatArgs, params, innermostSolid_ >= 0);
    if (mesh) addPrimitive(loc, "SubdivisionMesh", SubdivisionMesh{std::move(mesh)}, {});
}

void SceneBuilder::blobby(const SourceLoc& loc, int nleaf, std::span<const int> code,
                          std::span<const float> floats, std::span<const std::string_view> strings,
                          ParamList params) {
    // A field the decoder rejects is reported with its message, and nothing is drawn.
    std::shared_ptr<const BlobbyField> field;
    try {
        field =
            std::make_shared<const BlobbyField>(BlobbyField::make(nleaf, code, floats, strings));
    } catch (const SurfaceError& e) {
        error(loc, std::string("Blobby: ") + e.what());
        return;
    }
    // A field with empty bounds has no surface.
    if (field->bounds().empty()) {
        warning(loc, "Blobby: no ellipsoid or segment reaches anywhere; it is not drawn");
        return;
    }
    // Unlike the meshes, the parameters go along, so "Cs" and "Os" can give the blobby its own
    // attribute entry.
    addPrimitive(loc, "Blobby", Blobby{std::move(field)}, params);
}

// Like a mesh's, the curves' and points' own variables colour them.
void SceneBuilder::curves(const SourceLoc& loc, std::string_view type,
                          std::span<const int> nVertices, std::string_view wrap,
                          ParamList params) {
    // The curves' basis is the v basis of the current shared attributes.
    auto data = decodeCurves({diag_, loc}, type, nVertices, wrap, shared().vBasis, params);
    if (data) addPrimitive(loc, "Curves", Curves{std::move(data)}, {});
}

void SceneBuilder::points(const SourceLoc& loc, ParamList params) {
    auto data = decodePoints({diag_, loc}, params);
    if (data) addPrimitive(loc, "Points", Points{std::move(data)}, {});
}

}  // namespace rgl
