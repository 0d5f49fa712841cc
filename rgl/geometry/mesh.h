#ifndef RGL_GEOMETRY_MESH_H
#define RGL_GEOMETRY_MESH_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geometry/surface.h"

// What polygon meshes and subdivision meshes share: their points, their primitive variables,
// and the form their shapes prepare to. Their surfaces are found by the render stage's mesh
// scene (Embree), not by crossings worked out here: a mesh prepares to nothing but its bounds.

namespace rgl {

// How a primitive variable's values spread over a mesh.
enum class VariableClass : std::uint8_t {
    Constant,    // one value for the whole mesh
    Uniform,     // one per face
    Varying,     // one per vertex, linear across each face
    Vertex,      // one per vertex, as the surface itself (linear on polygons)
    FaceVarying  // one per face corner, linear across each face
};

struct MeshVariable {
    std::string name;
    VariableClass cls = VariableClass::Constant;
    std::uint32_t width = 1;  // floats per value
    std::vector<float> values;
};

// The variables of one mesh; the ones shading reads by name are also found by index.
struct MeshVariables {
    std::vector<MeshVariable> all;
    int cs = -1, os = -1, n = -1, s = -1, t = -1, st = -1;  // into all, or -1

    const MeshVariable* find(int index) const {
        return index < 0 ? nullptr : &all[std::size_t(index)];
    }
};

// Where on a polygon mesh a value is read: the face, and per corner of the triangle its vertex,
// its face corner and its barycentric weight.
struct MeshPoint {
    std::uint32_t face = 0;
    std::uint32_t vertex[3] = {0, 0, 0};
    std::uint32_t corner[3] = {0, 0, 0};
    float weight[3] = {1, 0, 0};
};

// Writes the variable's value at the point into out (var.width floats).
void interpolate(const MeshVariable& var, const MeshPoint& at, std::span<float> out);

// Points of a mesh in object space, x y z each, in floats as the ray tracer reads them, with
// one float of padding at the end (it loads the last point 16 bytes at a time).
struct MeshPoints {
    std::vector<float> xyz;
    std::uint32_t count = 0;

    Vec3 at(std::uint32_t i) const { return {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]}; }
    Bounds3 bounds() const;
};

// True when every edge of the faces given as runs of vertex indices (sizes, then indices) is
// shared by exactly two faces that run along it in opposite directions: the faces close a
// volume and agree on which side is out.
bool closedFaces(std::span<const std::uint32_t> faceSizes,
                 std::span<const std::uint32_t> faceVertices);

}  // namespace rgl

#endif
