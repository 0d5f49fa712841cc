/*
 * Reads a mesh's primitive variables at a point on a triangle, bounds a mesh's points, and tests
 * whether a set of faces closes a volume with consistent orientation.
 */
#include "geometry/mesh.h"

#include <algorithm>

namespace rgl {

void interpolate(const MeshVariable& var, const MeshPoint& at, std::span<float> out) {
    const std::uint32_t w = var.width;
    const float* v = var.values.data();
    switch (var.cls) {
        case VariableClass::Constant:
            // out must have room for at least w floats; nothing here checks its size.
            std::copy(v, v + w, out.begin());
            return;
        case VariableClass::Uniform:
            // One value per face: with width 3, face 2 reads floats 6 to 8.
            std::copy(v + std::size_t(at.face) * w, v + std::size_t(at.face + 1) * w,
                      out.begin());
            return;
        case VariableClass::Varying:
        case VariableClass::Vertex:
        case VariableClass::FaceVarying: {
            // Face-varying values are indexed by face corner, the other two classes by vertex; all
            // three blend the three corners by barycentric weight.
            const std::uint32_t* index =
                var.cls == VariableClass::FaceVarying ? at.corner : at.vertex;
            for (std::uint32_t k = 0; k < w; ++k)
                out[k] = at.weight[0] * v[std::size_t(index[0]) * w + k] +
                         at.weight[1] * v[std::size_t(index[1]) * w + k] +
                         at.weight[2] * v[std::size_t(index[2]) * w + k];
            return;
        }
    }
}

Bounds3 MeshPoints::bounds() const {
    Bounds3 b;
    // With count 0 the loop never runs and the default box is returned.
    for (std::uint32_t i = 0; i < count; ++i) b.grow(at(i));
    return b;
}

bool closedFaces(std::span<const std::uint32_t> faceSizes,
                 std::span<const std::uint32_t> faceVertices) {
    // Each directed edge as from << 32 | to; closed when the sorted list pairs every edge with
    // its reverse exactly once.
    std::vector<std::uint64_t> edges;
    edges.reserve(faceVertices.size());
    std::size_t first = 0;
    for (std::uint32_t n : faceSizes) {
        for (std::uint32_t i = 0; i < n; ++i) {
            // The modulo wraps the last vertex back to the first; a face of size 0 runs no
            // iterations, so it never divides by zero.
            const std::uint64_t a = faceVertices[first + i], b = faceVertices[first + (i + 1) % n];
            // A repeated vertex gives an edge of no length, which is left out rather than needing
            // a reverse partner.
            if (a == b) continue;
            edges.push_back(a << 32 | b);
        }
        first += n;
    }
    if (edges.empty()) return false;
    std::sort(edges.begin(), edges.end());
    // A repeated directed edge means two faces run the same way along it, or more than two faces
    // share it, so the faces are not closed.
    if (std::adjacent_find(edges.begin(), edges.end()) != edges.end()) return false;
    for (std::uint64_t e : edges) {
        // Swapping the two halves reverses the edge: 3 << 32 | 5 becomes 5 << 32 | 3.
        const std::uint64_t reverse = (e << 32) | (e >> 32);
        if (!std::binary_search(edges.begin(), edges.end(), reverse)) return false;
    }
    return true;
}

}  // namespace rgl
