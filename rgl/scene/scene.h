#ifndef RGL_SCENE_SCENE_H
#define RGL_SCENE_SCENE_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geometry/shapes.h"
#include "geometry/transform.h"

namespace rgl {

// One frame as the renderer needs it: the options frozen at WorldBegin, every light, and the
// primitives with their attributes, grouped into the solids they belong to. Everything that
// has a place is in camera space (eye at the origin looking along +z, +y up, left-handed).
// The scene builder fills it; the renderer only reads it.

struct Color {
    float r = 1, g = 1, b = 1;
    friend bool operator==(const Color&, const Color&) = default;
};

enum class ProjectionKind { Orthographic, Perspective };
enum class FilterKind { Box, Triangle, CatmullRom, Gaussian, Sinc };

struct CameraOptions {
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
    Vec3 from{0, 0, 0};                  // camera space
    Vec3 to{0, 0, 1};                    // camera space
    float coneAngle = 0.5235988f;        // radians
    float coneDeltaAngle = 0.08726646f;  // radians
    float beamDistribution = 2;
};

struct Attributes {
    Color color{1, 1, 1};
    Color opacity{1, 1, 1};
    SurfaceShader surface;
    std::vector<std::uint32_t> lights;  // indices into Scene::lights that are switched on
    int sides = 2;
    friend bool operator==(const Attributes&, const Attributes&) = default;
};

// Where primitives sit: the transformation current when they were given. Primitives given
// under one unchanged transformation share one placement, so a large scene keeps few matrices.
struct Placement {
    Matrix4 cameraFromObject = Matrix4::identity();
    Matrix4 objectFromCamera = Matrix4::identity();
};

struct Primitive {
    Shape shape;
    std::uint32_t placement = 0;  // index into Scene::placements
    // True where the current orientation disagrees with the handedness of the coordinate
    // system, so the surface's natural normal (outward for closed shapes) must be reversed.
    bool flipNormal = false;
    std::uint32_t attributes = 0;  // index into Scene::attributes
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

struct Scene {
    CameraOptions camera;
    std::vector<Light> lights;
    std::vector<Attributes> attributes;
    std::vector<Placement> placements;
    std::vector<Primitive> primitives;
    std::vector<SolidNode> nodes;
    std::vector<std::uint32_t> children;  // the nodes' runs of children
    std::vector<std::uint32_t> roots;     // node indices of the top-level objects, in stream order

    // The node's children; the node must be one whose run lies within children.
    std::span<const std::uint32_t> childrenOf(const SolidNode& n) const {
        return std::span(children).subspan(n.first, n.count);
    }
};

}  // namespace rgl

#endif
