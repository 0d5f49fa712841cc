#ifndef RGL_GEOMETRY_SURFACES_TESSELLATE_H
#define RGL_GEOMETRY_SURFACES_TESSELLATE_H

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "geometry/surfaces/control_points.h"
#include "geometry/surfaces/nurbs.h"
#include "geometry/surfaces/patch.h"
#include "geometry/surfaces/patch_mesh.h"
#include "geometry/surfaces/trim.h"

namespace rgl {

// Triangles ready for a ray-casting engine: per vertex a position, a unit normal and the
// surface parameters (u, v) at which it was evaluated (for interpolating primitive variables);
// three indices per triangle, counter-clockwise about dP/du x dP/dv.
struct TriangleMesh {
    std::vector<Vec3> positions, normals;
    std::vector<std::array<float, 2>> uv;
    std::vector<std::uint32_t> indices;
};

// A surface as the tessellator sees it: a function of (u, v) over a rectangle, the parameter
// lines where it may lose smoothness (patch seams, knots), ascending, from one end of the
// domain to the other, and an optional trim.
struct ParametricSurface {
    std::function<SurfacePoint(double u, double v)> evaluate;
    std::vector<double> uBreaks, vBreaks;
    const TrimRegion* trim = nullptr;
};

// The surfaces of a patch, a patch mesh and a NuPatch (optionally trimmed), over their own
// parameter domains. Each refers to its argument, which must outlive it.
ParametricSurface surfaceOf(const Patch& patch);
ParametricSurface surfaceOf(const PatchMesh& mesh);
ParametricSurface surfaceOf(const NuPatch& patch, const TrimRegion* trim = nullptr);

struct TessellationLimits {
    int initialPerSpan = 4;      // parameter intervals each span starts with
    int maxPerDirection = 4096;  // parameter intervals at most, per direction
    int maxTrimDepth = 12;       // quadtree levels at most in a cell a trim crosses
    std::size_t maxTrimPieces = std::size_t(1) << 13;  // 2^depth summed over those cells
    // Grid vertices at most: refinement stops before a pass would pass it, so that a surface
    // of many spans one way cannot be refined into a grid of their number squared.
    std::size_t maxGridVertices = std::size_t(1) << 22;
};

// Tessellates a surface so that, at the middle of every triangle edge and of every cell, the
// triangles lie within tolerance (object units) of the surface. The grid is a tensor product
// of parameter lines, refined interval by interval where the measured error exceeds the
// tolerance, so neighbouring cells share their edges and the mesh has no cracks. A cell that a
// trim loop crosses is split as a quadtree of its corners' bilinear interpolant where the loop
// passes, down to pieces the tolerance across, and the pieces the trim removes are dropped: the
// trimmed edge is within about the tolerance of the loop, and there are still no cracks.
TriangleMesh tessellate(const ParametricSurface& surface, double tolerance,
                        const TessellationLimits& limits = {});

}  // namespace rgl

#endif
