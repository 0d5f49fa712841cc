#ifndef RGL_SCENE_SCENE_H
#define RGL_SCENE_SCENE_H

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "geometry/shapes.h"
#include "geometry/transform.h"
#include "scene/motion.h"

namespace rgl {

// One frame as the renderer needs it: the camera and options frozen at WorldBegin, every light,
// and the primitives with their attributes, grouped into the solids they belong to. Geometry is
// kept in world space (each primitive in its object space, placed in the world), apart from the
// camera, so the same scene can be rendered from another camera. Camera space has the eye at
// the origin looking along +z, +y up, left-handed. The scene builder fills it; the renderer only
// reads it.

struct Color {
    float r = 1, g = 1, b = 1;
    friend bool operator==(const Color&, const Color&) = default;
};

enum class ProjectionKind { Orthographic, Perspective };

// Where a frame goes: one Display request. A name with a "+" prefix adds a display to those
// already set; without one it replaces them all. The name is kept without the "+".
struct DisplaySpec {
    std::string name;
    std::string type;   // "file", "tiff" or "framebuffer" (the builder maps any other to that)
    std::string mode;   // "rgb", "rgba", "z", "rgbz", "rgbaz", "a" or "az" (checked)
    std::string where;  // FILE:LINE of the request, for messages when the frame is written
    friend bool operator==(const DisplaySpec&, const DisplaySpec&) = default;
};

// Quantize for one kind of data: round(one * v + dither * r) with r in [-1, 1], held to
// [min, max]; one = 0 keeps floats.
struct Quantization {
    int one = 0, min = 0, max = 0;
    float dither = 0;
    friend bool operator==(const Quantization&, const Quantization&) = default;
};
enum class FilterKind { Box, Triangle, CatmullRom, Gaussian, Sinc };

struct CameraOptions {
    // Where the camera is: the transformation current at WorldBegin.
    Matrix4 cameraFromWorld = Matrix4::identity();
    // A camera moved by a motion block: cameraFromWorld over the shutter (cameraFromWorld is
    // where it stands at the block's first time). Empty: the camera stands still.
    MotionPath cameraMotion;
    int xResolution = 640;
    int yResolution = 480;
    float pixelAspect = 1;
    std::optional<float> frameAspect;                  // unset: xres * pixelAspect / yres
    std::optional<std::array<float, 4>> screenWindow;  // left right bottom top; unset: from aspect
    ProjectionKind projection = ProjectionKind::Orthographic;
    float fov = 90;  // degrees, full angle of the smaller screen extent
    float nearClip = 1e-10f;
    float farClip = 1e38f;
    float xSamples = 2, ySamples = 2;
    FilterKind filter = FilterKind::Gaussian;
    float filterXWidth = 2, filterYWidth = 2;
    float gain = 1, gamma = 1;
    int quantizeOne = 255, quantizeMin = 0, quantizeMax = 255;
    float ditherAmplitude = 0.5f;
    Quantization depthQuantize{};  // Quantize "z": floats unless the stream asks otherwise
    // Empty: the frame goes where rgl shows frames (the window, else the terminal).
    std::vector<DisplaySpec> displays;

    // The part of the frame that is rendered, in NDC: xmin xmax ymin ymax.
    std::array<float, 4> cropWindow{0, 1, 0, 1};
    // The thin lens of DepthOfField, distances in camera units; an infinite f-stop is a pinhole.
    float fStop = std::numeric_limits<float>::infinity();
    float focalLength = 0, focalDistance = 0;
    // When the shutter opens and closes; equal times take one instant, and nothing blurs.
    float shutterOpen = 0, shutterClose = 0;
    // Imager "background": the colour behind everything, which makes every pixel opaque.
    std::optional<Color> imagerBackground;
};

// A volume shader of the standard set, applied to what a ray from the eye sees.
enum class AtmosphereKind { None, Fog, DepthCue };
struct Atmosphere {
    AtmosphereKind kind = AtmosphereKind::None;
    float distance = 1;                      // fog: the exponential extinction distance
    float minDistance = 0, maxDistance = 1;  // depthcue: brightest and dimmest depth
    Color background{0, 0, 0};
    friend bool operator==(const Atmosphere&, const Atmosphere&) = default;
};

// A surface shader of the standard set with its parameters (defaults of each shader).
enum class SurfaceKind {
    Default,  // our own default surface; see the README for its shading-language source
    Constant,
    Matte,
    Metal,
    Plastic
};
struct SurfaceShader {
    SurfaceKind kind = SurfaceKind::Default;
    float ka = 1, kd = 0.5f, ks = 0.5f, roughness = 0.1f;
    Color specularColor{1, 1, 1};
    friend bool operator==(const SurfaceShader&, const SurfaceShader&) = default;
};

enum class LightKind { Ambient, Distant, Point, Spot };
struct Light {
    LightKind kind = LightKind::Distant;
    Color color{1, 1, 1};                // intensity * lightcolor
    Vec3 from{0, 0, 0};                  // in the light's own space
    Vec3 to{0, 0, 1};                    // in the light's own space
    float coneAngle = 0.5235988f;        // radians
    float coneDeltaAngle = 0.08726646f;  // radians
    float beamDistribution = 2;
    // The space the request was given in. A light of the world moves with it (placement is
    // worldFromLight); one given before WorldBegin is fixed to the camera and goes where it goes
    // (placement is cameraFromLight).
    bool fixedToCamera = false;
    Matrix4 placement = Matrix4::identity();
};

struct Attributes {
    Color color{1, 1, 1};
    Color opacity{1, 1, 1};
    SurfaceShader surface;
    std::vector<std::uint32_t> lights;  // indices into Scene::lights that are switched on
    int sides = 2;
    Atmosphere atmosphere;
    friend bool operator==(const Attributes&, const Attributes&) = default;
};

// Where primitives sit: the transformation current when they were given. Primitives given
// under one unchanged transformation share one placement, so a large scene keeps few matrices.
struct Placement {
    Matrix4 worldFromObject = Matrix4::identity();
};

// A surface of the scene. Scenes repeat a few shapes many times (a grid of drilled balls holds
// six among 160,000 primitives), so a primitive names its shape in Scene::shapes rather than
// holding one: 12 bytes a primitive instead of a variant as large as the largest quadric.
struct Primitive {
    std::uint32_t shape = 0;      // index into Scene::shapes
    std::uint32_t placement = 0;  // index into Scene::placements
    // Index into Scene::attributes; there are never more than primitives and instances, which
    // the parser's limits keep far below 2^31. Sharing a word with flipNormal keeps a large
    // scene's primitives 8 bytes smaller.
    std::uint32_t attributes : 31 = 0;
    // True where the current orientation disagrees with the handedness of the coordinate
    // system, so the surface's natural normal (outward for closed shapes) must be reversed.
    bool flipNormal : 1 = false;
};

// A node of the solid tree. Surface wraps one primitive that belongs to no solid: it is drawn
// as a plain surface. Primitive lists the primitives that bound one closed volume. The set
// operations list child nodes; a difference is its first child minus all the others.
enum class SolidOp { Surface, Primitive, Union, Intersection, Difference };
struct SolidNode {
    SolidOp op = SolidOp::Surface;
    // A run of Scene::children: primitive indices (Surface, Primitive) or node indices. One
    // shared array rather than a list per node: a large scene has a node for every few
    // primitives.
    std::uint32_t first = 0, count = 0;
};

struct Scene;

// One ObjectInstance: a retained object's definition drawn where the transformation current at
// the request puts it, with the attributes current then. The definition is a scene of its own
// (its primitives, placements and solids, in the object's space; no camera or lights), kept
// once however many instances draw it.
struct Instance {
    std::uint32_t definition = 0;  // index into Scene::definitions
    std::uint32_t placement = 0;   // index into Scene::placements: the instance's space
    std::uint32_t attributes = 0;  // index into Scene::attributes, for all its primitives
    // How many of Scene::roots came before it in the stream, so that instances keep their
    // place among the other top-level objects.
    std::uint32_t rootsBefore = 0;
    bool flipNormal = false;  // the orientation at the request disagrees with the handedness
};

struct Scene {
    CameraOptions camera;
    std::optional<int> frameNumber;  // of the enclosing FrameBegin; none outside a frame block
    std::vector<Light> lights;
    std::vector<Attributes> attributes;
    std::vector<Placement> placements;
    std::vector<Primitive> primitives;
    // The primitives' shapes, each as the stream gave it; a scene from the builder keeps equal
    // shapes once (ShapeSet).
    std::vector<Shape> shapes;
    std::vector<SolidNode> nodes;
    std::vector<std::uint32_t> children;  // the nodes' runs of children
    std::vector<std::uint32_t> roots;     // node indices of the top-level objects, in stream order
    // Retained objects: the definitions the frame draws (shared with other frames) and each
    // instance of them.
    std::vector<std::shared_ptr<const Scene>> definitions;
    std::vector<Instance> instances;

    // Motion, from motion blocks; both empty in a scene where nothing moves. A placement that
    // moves has its worldFromObject at the first time in placements and the whole path here; a
    // primitive whose parameters move has its first copy in primitives and every copy here.
    struct MovingPlacement {
        std::uint32_t placement = 0;
        MotionPath worldFromObject;
    };
    struct MovingShape {
        std::uint32_t primitive = 0;
        std::vector<float> times;
        std::vector<Shape> shapes;
    };
    std::vector<MovingPlacement> movingPlacements;
    std::vector<MovingShape> movingShapes;
    bool moves() const { return !movingPlacements.empty() || !movingShapes.empty(); }

    // The primitive's shape; its index must lie within shapes.
    const Shape& shapeOf(const Primitive& p) const { return shapes[p.shape]; }
    const Shape& shapeOf(std::uint32_t primitive) const { return shapeOf(primitives[primitive]); }

    // The node's children; the node must be one whose run lies within children.
    std::span<const std::uint32_t> childrenOf(const SolidNode& n) const {
        return std::span(children).subspan(n.first, n.count);
    }
};

// Finds the shapes of a scene that are already there as more are added, so that primitives of
// equal shapes share one entry of Scene::shapes. Equal means the same kind and the same bits of
// every argument (shapeKey); shapes without a key (polygons, meshes) are always added.
class ShapeSet {
  public:
    // The index in shapes of a shape equal to this one, added at the end if there is none yet.
    // shapes must hold what it held at the last call, and perhaps more added at its end.
    std::uint32_t add(std::vector<Shape>& shapes, Shape&& shape);
    // The same for a shape whose kind is known, without making a Shape of it first; only for
    // the kinds with a key (the quadrics).
    template <class S>
    std::uint32_t add(std::vector<Shape>& shapes, const S& shape);
    void clear() { *this = ShapeSet(); }

  private:
    template <class S>
    static constexpr std::uint64_t kindOf() {
        std::uint64_t i = 0;
        [&]<class... T>(std::variant<T...>*) {
            // Counts the alternatives before S: the fold stops at it.
            static_cast<void>(((std::is_same_v<S, T> ? false : (++i, true)) && ...));
        }(static_cast<Shape*>(nullptr));
        return i;
    }
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t shape = kFree;
    };
    static constexpr std::uint32_t kFree = 0xffffffffu;
    void grow();
    static void growShapes(std::vector<Shape>& shapes);
    std::vector<Slot> slots_;  // open addressing, at most half full
    std::size_t used_ = 0;
};

template <class S>
std::uint32_t ShapeSet::add(std::vector<Shape>& shapes, const S& shape) {
    static_assert(std::is_trivially_copyable_v<S> && sizeof(S) % sizeof(std::uint64_t) == 0);
    if (2 * (used_ + 1) > slots_.size()) grow();
    std::uint64_t words[sizeof(S) / sizeof(std::uint64_t)];
    std::memcpy(words, &shape, sizeof(S));
    std::uint64_t h = 0x9e3779b97f4a7c15u ^ kindOf<S>();
    for (std::uint64_t w : words) h = (h ^ w) * 0x100000001b3u;
    const auto hash = static_cast<std::uint32_t>(h ^ (h >> 29));
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    for (; slots_[i].shape != kFree; i = (i + 1) & mask) {
        if (slots_[i].hash != hash) continue;
        const S* known = std::get_if<S>(&shapes[slots_[i].shape]);
        if (known && std::memcmp(known, words, sizeof(S)) == 0) return slots_[i].shape;
    }
    const auto index = static_cast<std::uint32_t>(shapes.size());
    if (shapes.size() == shapes.capacity()) growShapes(shapes);
    shapes.emplace_back(std::in_place_type<S>, shape);
    slots_[i] = {hash, index};
    ++used_;
    return index;
}

// A placement as the renderer takes it: affine ones keep a last column of 0 0 0 1, and since any
// multiple of a matrix maps points alike, another last entry is divided out.
Matrix4 unitW(Matrix4 m);
// The map from a space placed in the world by worldFromSpace to camera space.
inline Matrix4 cameraFromSpace(const Matrix4& worldFromSpace, const Matrix4& cameraFromWorld) {
    return unitW(worldFromSpace * cameraFromWorld);
}

// What is needed of an affine matrix to tell, without forming a product with it, that the
// product is invertible: whether it is affine with finite entries of sizes that leave the
// bounds below sound, the largest entry of its linear part and of its last row, and the
// determinant of its linear part.
struct AffineBounds {
    bool usable = false;
    double linear = 0, translation = 0, det = 0;
};
AffineBounds affineBounds(const Matrix4& m);
// True when cameraFromSpace(a, b) is certainly a matrix that Matrix4::invertible accepts, told
// from the bounds of a and b alone; false when the bounds cannot tell.
bool surelyInvertible(const AffineBounds& a, const AffineBounds& b);

// The light with "from" and "to" in the camera space of a camera at cameraFromWorld.
Light lightInCamera(const Light& light, const Matrix4& cameraFromWorld);

}  // namespace rgl

#endif
