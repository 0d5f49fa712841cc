/*
 * Builds what a renderer needs for camera and shutter effects: whether any apply, the crop in
 * pixels, disc samples for a lens, the atmosphere blend, and copies of a scene frozen at instants
 * of the shutter. sceneAt hands each root to PartCopy, which walks the solid tree through
 * TreeWalk's bounds checks and appends copied nodes, primitives, shapes and placements to a fresh
 * Scene, with moving shapes and placements evaluated at one time. ShutterViews then builds a
 * SolidTree, an optional MeshScene and a Tracer for each copied scene. It owns all of them through
 * unique_ptr, so the pointers in its views stay valid as its vectors grow. With a moving camera
 * every object is copied at each instant, each copy with its own camera and lights; otherwise only
 * the roots holding moving primitives are copied per instant, beside one copy of the still roots.
 */
#include "render/camera_effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace rgl {

namespace {

// Instants of the shutter for a moving scene: a time per sample lands on the nearest of them,
// and 64 blur as smoothly as the samples of a pixel can show. Fewer when many primitives move,
// so that their copies stay within about a million (two instants at the least, the ends of
// the blur).
constexpr std::size_t kMaxInstants = 64;
constexpr std::size_t kMinInstants = 2;
// For example, 50000 moving copies give 2^20 / 50000 = 20 instants; 10 give 104857, clamped to 64;
// a million give 1, raised to 2.
constexpr std::size_t kMovingCopies = std::size_t(1) << 20;

// Walks a scene's solid tree with the checks SolidTree makes, so that a broken tree fails here
// the same way rather than reading out of bounds.
class TreeWalk {
  public:
    explicit TreeWalk(const Scene& scene) : scene_(scene) {}

    const SolidNode& node(std::uint32_t n, unsigned depth) const {
        if (n >= scene_.nodes.size())
            throw std::invalid_argument("solid tree refers to missing node " + std::to_string(n));
        if (depth > SolidTree::kMaxDepth)
            throw std::invalid_argument("solid tree nests deeper than " +
                                        std::to_string(SolidTree::kMaxDepth) + " levels");
        return scene_.nodes[n];
    }
    std::span<const std::uint32_t> children(const SolidNode& n) const {
        // Written as count > size - first rather than first + count > size, so a large first and
        // count cannot wrap around and pass the test.
        if (n.first > scene_.children.size() || n.count > scene_.children.size() - n.first)
            throw std::invalid_argument("solid node refers to missing children");
        return scene_.childrenOf(n);
    }
    const Primitive& primitive(std::uint32_t p) const {
        if (p >= scene_.primitives.size())
            throw std::invalid_argument("solid tree refers to missing primitive " +
                                        std::to_string(p));
        return scene_.primitives[p];
    }
    // Children of these two ops are primitive indices; children of any other op are node indices.
    bool ofPrimitives(const SolidNode& n) const {
        return n.op == SolidOp::Surface || n.op == SolidOp::Primitive;
    }

    // Whether any primitive under the node is one of moving.
    bool moves(std::uint32_t n, unsigned depth, const std::vector<bool>& moving) const {
        const SolidNode& node = this->node(n, depth);
        for (std::uint32_t c : children(node)) {
            // Returns at the first moving primitive it finds, so the rest of the subtree is not
            // walked or checked.
            if (ofPrimitives(node)) {
                primitive(c);  // checks that it exists
                if (moving[c]) return true;
            } else if (moves(c, depth + 1, moving)) {
                return true;
            }
        }
        return false;
    }

  private:
    const Scene& scene_;
};

// Copies a part of a scene, numbering what it copies afresh.
class PartCopy {
  public:
    PartCopy(const Scene& from, const Matrix4& cameraFromWorld, double time)
        : from_(from), walk_(from), cameraFromWorld_(cameraFromWorld), time_(time) {
        // emplace keeps the first entry when an index appears twice, so a later duplicate motion
        // is ignored.
        for (std::size_t i = 0; i < from.movingPlacements.size(); ++i)
            movingPlacement_.emplace(from.movingPlacements[i].placement, i);
        for (std::size_t i = 0; i < from.movingShapes.size(); ++i)
            movingShape_.emplace(from.movingShapes[i].primitive, i);
        out_.camera = from.camera;
        out_.lights = from.lights;
        out_.attributes = from.attributes;
    }

    // An object that some instant leaves singular (a scale passing through 0) or seen through a
    // perspective matrix is left out of that instant, as the builder leaves such a primitive out.
    void addRoot(std::uint32_t root) {
        // The sizes before this root, so a root that turns out unusable can be rolled back to
        // them.
        const std::size_t nodes = out_.nodes.size(), children = out_.children.size();
        const std::size_t primitives = out_.primitives.size();
        const std::size_t placements = out_.placements.size();
        const std::size_t shapes = out_.shapes.size();
        // Reset per root: copyPrimitive only ever sets it, so without this one bad root would drop
        // every later one.
        unusable_ = false;
        const std::uint32_t node = copyNode(root, 0);
        if (!unusable_) {
            out_.roots.push_back(node);
            return;
        }
        out_.nodes.resize(nodes);
        out_.children.resize(children);
        out_.primitives.resize(primitives);
        out_.placements.resize(placements);
        out_.shapes.resize(shapes);
        // Entries that point at rolled-back shapes or placements must go too; a later root naming
        // the same source then copies it afresh and has it checked again.
        std::erase_if(placements_, [&](const auto& p) { return p.second >= placements; });
        std::erase_if(shapes_, [&](const auto& s) { return s.second >= shapes; });
    }
    Scene take() { return std::move(out_); }

  private:
    std::uint32_t copyNode(std::uint32_t n, unsigned depth) {
        const SolidNode& node = walk_.node(n, depth);
        std::vector<std::uint32_t> kids;
        // Kids are gathered in a local vector because copying a child appends its own children to
        // out_.children; only once every child is done is this node's run contiguous.
        for (std::uint32_t c : walk_.children(node))
            kids.push_back(walk_.ofPrimitives(node) ? copyPrimitive(c) : copyNode(c, depth + 1));
        // Nodes are numbered after all their descendants, so a root's index is the last one its
        // copy adds.
        const std::uint32_t index = std::uint32_t(out_.nodes.size());
        out_.nodes.push_back(
            {node.op, std::uint32_t(out_.children.size()), std::uint32_t(kids.size())});
        out_.children.insert(out_.children.end(), kids.begin(), kids.end());
        return index;
    }

    std::uint32_t copyPrimitive(std::uint32_t p) {
        Primitive copy = walk_.primitive(p);
        if (copy.shape >= from_.shapes.size())
            throw std::invalid_argument("primitive " + std::to_string(p) +
                                        " refers to missing shape " + std::to_string(copy.shape));
        // A moving shape gets a new shape at every use, never shared, because it is evaluated at
        // this copy's time.
        if (const auto it = movingShape_.find(p); it != movingShape_.end()) {
            const Scene::MovingShape& m = from_.movingShapes[it->second];
            out_.shapes.push_back(shapeAt(m.times, m.shapes, time_));
            copy.shape = std::uint32_t(out_.shapes.size() - 1);
        } else {
            // Still shapes stay shared as they were.
            const auto [at, fresh] =
                shapes_.try_emplace(copy.shape, std::uint32_t(out_.shapes.size()));
            if (fresh) out_.shapes.push_back(from_.shapes[copy.shape]);
            copy.shape = at->second;
        }
        if (copy.placement >= from_.placements.size())
            throw std::invalid_argument("primitive " + std::to_string(p) +
                                        " refers to missing placement " +
                                        std::to_string(copy.placement));
        const auto [at, fresh] =
            placements_.try_emplace(copy.placement, std::uint32_t(out_.placements.size()));
        // Only a placement first seen in this copy is evaluated and checked; a reused one was
        // already checked when it was first copied, and if that root was rolled back its entry was
        // erased.
        if (fresh) {
            Placement placement = from_.placements[copy.placement];
            if (const auto it = movingPlacement_.find(copy.placement);
                it != movingPlacement_.end()) {
                placement.worldFromObject =
                    from_.movingPlacements[it->second].worldFromObject.at(time_);
                const Matrix4 m = cameraFromSpace(placement.worldFromObject, cameraFromWorld_);
                // The placement is unusable if its camera-space matrix cannot be inverted or has a
                // nonzero entry in the fourth column of any of its first three rows.
                if (!m.invertible() || m.m[0][3] != 0 || m.m[1][3] != 0 || m.m[2][3] != 0)
                    unusable_ = true;
            }
            out_.placements.push_back(placement);
        }
        copy.placement = at->second;
        out_.primitives.push_back(std::move(copy));
        return std::uint32_t(out_.primitives.size() - 1);
    }

    const Scene& from_;
    TreeWalk walk_;
    Matrix4 cameraFromWorld_;
    double time_;
    bool unusable_ = false;
    std::unordered_map<std::uint32_t, std::size_t> movingPlacement_, movingShape_;
    std::unordered_map<std::uint32_t, std::uint32_t> placements_;
    std::unordered_map<std::uint32_t, std::uint32_t> shapes_;  // from's index to out_'s
    Scene out_;
};

}  // namespace

bool hasCameraEffects(const Scene& scene, const CameraOptions& options, const Camera& camera) {
    const auto& crop = options.cropWindow;
    // Any of a lens, scene or camera motion, an imager background, or a crop smaller than [0, 1]
    // on either axis counts; otherwise an atmosphere on any attribute set decides.
    if (camera.lensRadius() > 0 || scene.moves() || cameraMoves(options) ||
        options.imagerBackground || crop[0] > 0 ||
        crop[1] < 1 || crop[2] > 0 || crop[3] < 1)
        return true;
    return std::any_of(scene.attributes.begin(), scene.attributes.end(), [](const Attributes& a) {
        return a.atmosphere.kind != AtmosphereKind::None;
    });
}

bool cameraMoves(const CameraOptions& options) {
    // Motion factors over an empty or backwards shutter interval are not motion.
    return !options.cameraMotion.factors.empty() && options.shutterClose > options.shutterOpen;
}

PixelRect cropPixels(const CameraOptions& options, int width, int height) {
    const auto& c = options.cropWindow;
    // lo rounds up to the first pixel whose index is at or past res * v; hi finds the last one
    // before res * v, and the +1 below makes the end exclusive. For width 640 and crop 0.25 to
    // 0.75, lo = 160 and hi = ceil(479) = 479, so the pixels run from 160 up to 480; a crop of 0
    // to 1 gives 0 to 640.
    auto lo = [](double res, double v) { return std::clamp(std::ceil(res * v), 0.0, res - 1); };
    auto hi = [](double res, double v) { return std::clamp(std::ceil(res * v - 1), 0.0, res - 1); };
    PixelRect r{int(lo(width, c[0])), int(lo(height, c[2])), int(hi(width, c[1])) + 1,
                int(hi(height, c[3])) + 1};
    // An empty rectangle is returned as a default PixelRect.
    if (width <= 0 || height <= 0 || r.x1 <= r.x0 || r.y1 <= r.y0) return {};
    return r;
}

// Concentric map from the unit square to the unit disc: (u, v) goes to [-1, 1]^2, and the larger
// coordinate gives the radius while the ratio of the two gives the angle within its wedge.
void squareToDisc(double u, double v, double& x, double& y) {
    const double a = 2 * u - 1, b = 2 * v - 1;
    // The centre is handled apart, since both ratios below would be 0 / 0.
    if (a == 0 && b == 0) {
        x = y = 0;
        return;
    }
    constexpr double kQuarter = std::numbers::pi / 4;
    double r, phi;
    // A negative r flips the point to the opposite wedge: a = -1, b = 0 gives r = -1, phi = 0, so
    // the point is (-1, 0). With a = 0, b = 1 the else branch gives phi = pi / 2, so the point is
    // (0, 1).
    if (std::abs(a) > std::abs(b)) {
        r = a, phi = kQuarter * (b / a);
    } else {
        r = b, phi = 2 * kQuarter - kQuarter * (a / b);
    }
    x = r * std::cos(phi);
    y = r * std::sin(phi);
}

void applyAtmosphere(const Atmosphere& atmosphere, double distance, double depth, float& r,
                     float& g, float& b, float& a) {
    double d = 0;
    switch (atmosphere.kind) {
        case AtmosphereKind::None:
            return;
        case AtmosphereKind::Fog:
            // At a distance equal to the fog's distance, d = 1 - e^-1, about 0.632.
            d = 1 - std::exp(-distance / atmosphere.distance);
            break;
        case AtmosphereKind::DepthCue:
            // A linear ramp in depth from minDistance to maxDistance: with 10 and 20, depth 15
            // gives d = 0.5, and anything nearer than 10 or beyond 20 gives 0 or 1.
            d = std::clamp((depth - atmosphere.minDistance) /
                               (double(atmosphere.maxDistance) - atmosphere.minDistance),
                           0.0, 1.0);
            break;
    }
    const Color& bg = atmosphere.background;
    // Each channel moves a fraction d of the way to the background colour.
    r = float(r + (bg.r - r) * d);
    g = float(g + (bg.g - g) * d);
    b = float(b + (bg.b - b) * d);
    a = float(a + (1 - a) * d);  // the mean of the three opacities mixed towards 1
}

// With no roots the copy has the camera, lights and attributes but no geometry.
Scene sceneAt(const Scene& scene, const Matrix4& cameraFromWorld,
              std::span<const std::uint32_t> roots, double time) {
    PartCopy copy(scene, cameraFromWorld, time);
    for (std::uint32_t root : roots) copy.addRoot(root);
    return copy.take();
}

ShutterViews::ShutterViews(const Scene& scene, const Camera& camera, const CameraOptions& options,
                           bool accelerate, unsigned threads) {
    // The SolidTree must exist before the MeshScene and Tracer, which are built over
    // trees_.back(); lights, when given, are the camera-space lights of that view's instant.
    auto addView = [&](const Scene& s, const Camera& seenBy, const std::vector<Light>* lights) {
        trees_.push_back(std::make_unique<SolidTree>(s, seenBy, accelerate));
        meshes_.push_back(MeshScene::needed(s)
                              ? std::make_unique<MeshScene>(*trees_.back(), seenBy, threads)
                              : nullptr);
        tracers_.push_back(std::make_unique<Tracer>(*trees_.back(), seenBy, meshes_.back().get()));
        views_.push_back({&s, tracers_.back().get(), lights});
    };
    const double open = options.shutterOpen, close = options.shutterClose;
    if (cameraMoves(options)) {
        // A moving camera moves every object relative to it, so the budget is shared by all
        // primitives and instances, not only the moving ones.
        const std::size_t instants = std::clamp(
            kMovingCopies / std::max<std::size_t>(1, scene.primitives.size() + scene.instances.size()),
            kMinInstants, kMaxInstants);
        // The first view is at the shutter's opening with the unmoved camera and no geometry.
        scenes_.push_back(std::make_unique<Scene>(sceneAt(scene, camera.cameraFromWorld(), {}, open)));
        addView(*scenes_.back(), camera, nullptr);
        for (std::size_t k = 0; k < instants; ++k) {
            // Instants sit at the middles of equal slices of the shutter: over 0 to 1 with 4
            // instants they are 0.125, 0.375, 0.625 and 0.875.
            const double time = open + (close - open) * (double(k) + 0.5) / double(instants);
            CameraOptions at = options;
            at.cameraFromWorld = options.cameraMotion.at(time);
            cameras_.push_back(std::make_unique<Camera>(at));
            // Held through unique_ptr so the address given to addView survives later growth of
            // lights_.
            auto& lights = *lights_.emplace_back(std::make_unique<std::vector<Light>>());
            for (const Light& light : scene.lights)
                lights.push_back(lightInCamera(light, at.cameraFromWorld));
            scenes_.push_back(std::make_unique<Scene>(
                sceneAt(scene, at.cameraFromWorld, scene.roots, time)));
            addView(*scenes_.back(), *cameras_.back(), &lights);
        }
        return;
    }
    if (!scene.moves()) {
        addView(scene, camera, nullptr);
        return;
    }
    // Which primitives move, and so which top-level objects.
    std::vector<bool> moving(scene.primitives.size(), false);
    for (const Scene::MovingShape& m : scene.movingShapes)
        if (m.primitive < moving.size()) moving[m.primitive] = true;
    std::vector<bool> placementMoving(scene.placements.size(), false);
    for (const Scene::MovingPlacement& m : scene.movingPlacements)
        if (m.placement < placementMoving.size()) placementMoving[m.placement] = true;
    // A primitive also moves when its placement does, even if its shape is still.
    for (std::size_t i = 0; i < scene.primitives.size(); ++i) {
        const std::uint32_t placement = scene.primitives[i].placement;
        if (placement < placementMoving.size() && placementMoving[placement]) moving[i] = true;
    }
    const TreeWalk walk(scene);
    std::vector<std::uint32_t> still, moves;
    std::size_t movingPrimitives = 0;
    for (std::uint32_t root : scene.roots) {
        if (walk.moves(root, 0, moving)) {
            moves.push_back(root);
        } else {
            still.push_back(root);
        }
    }
    // This counts every moving primitive in the scene, whether or not a root reaches it.
    for (bool m : moving) movingPrimitives += m;

    std::size_t instants = 1;
    // With close <= open there is one instant, and its time works out to open.
    if (close > open)
        instants = std::clamp(kMovingCopies / std::max<std::size_t>(1, movingPrimitives),
                              kMinInstants, kMaxInstants);
    const Matrix4& cameraFromWorld = options.cameraFromWorld;
    // The still roots are copied once, at the opening; scenes_[0] is always this copy, followed by
    // one copy of the moving roots per instant, all seen by the same camera.
    scenes_.push_back(std::make_unique<Scene>(sceneAt(scene, cameraFromWorld, still, open)));
    for (std::size_t k = 0; k < instants; ++k) {
        const double time = open + (close - open) * (double(k) + 0.5) / double(instants);
        scenes_.push_back(std::make_unique<Scene>(sceneAt(scene, cameraFromWorld, moves, time)));
    }
    for (const auto& s : scenes_) addView(*s, camera, nullptr);
}

}  // namespace rgl
