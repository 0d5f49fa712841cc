// How many values each storage class takes on each primitive, and the checks of a primitive's
// own arguments (loops, indices, knots, tags, blob programs) that decide whether it can be written.
#ifndef LIBRIBOUT_SRC_VALUE_COUNTS_H
#define LIBRIBOUT_SRC_VALUE_COUNTS_H

#include "param_list.h"
#include "ri.h"

#include <optional>
#include <string>

namespace ribout {

// What is wrong with a primitive's arguments: the error code and the message's problem part.
struct MeshFault {
    RtInt code;
    std::string problem;
};

// The value counts of a primitive, or why it cannot be written.
struct CountResult {
    ValueCounts counts;
    std::optional<MeshFault> fault;

    bool ok() const { return !fault; }
};

// The control points to advance from one patch (or curve segment) to the next: the current
// basis steps, an attribute. The default basis is Bezier in both directions.
struct BasisSteps {
    RtInt u = RI_BEZIERSTEP;
    RtInt v = RI_BEZIERSTEP;
};

// Sphere, Cone, Cylinder, Hyperboloid, Paraboloid, Disk and Torus: one value per corner.
inline ValueCounts quadricCounts() { return ValueCounts{1, 4, 4}; }
// Polygon: varying and vertex per vertex (the caller checks nvertices >= 3).
ValueCounts polygonCounts(RtInt nvertices);
// GeneralPolygon: nloops loops of nvertices[i] vertices each.
CountResult generalPolygonCounts(RtInt nloops, const RtInt nvertices[]);
// PointsPolygons: npolys polygons of nvertices[i] vertices, indices in vertices.
CountResult pointsPolygonsCounts(RtInt npolys, const RtInt nvertices[], const RtInt vertices[]);
// PointsGeneralPolygons: npolys polygons of nloops[i] loops each.
CountResult pointsGeneralPolygonsCounts(RtInt npolys, const RtInt nloops[], const RtInt nvertices[],
                                        const RtInt vertices[]);
// Patch "bilinear" or "bicubic".
CountResult patchCounts(RtToken type);
// PatchMesh under the current basis steps (used by "bicubic" only).
CountResult patchMeshCounts(RtToken type, RtInt nu, RtToken uwrap, RtInt nv, RtToken vwrap,
                            BasisSteps steps);
// NuPatch: counts as for a nonperiodic uniform B-spline mesh; knots must not decrease.
CountResult nuPatchCounts(RtInt nu, RtInt uorder, const RtFloat uknot[], RtInt nv, RtInt vorder,
                          const RtFloat vknot[]);
// TrimCurve: checks the concatenated curve arrays (counts do not apply).
std::optional<MeshFault> trimCurveFault(RtInt nloops, const RtInt ncurves[], const RtInt order[],
                                        const RtFloat knot[], const RtInt n[]);
// SubdivisionMesh: the face arrays and the tags with their arguments.
CountResult subdivisionMeshCounts(RtToken scheme, RtInt nfaces, const RtInt nvertices[],
                                  const RtInt vertices[], RtInt ntags, const RtToken tags[],
                                  const RtInt nargs[], const RtInt intargs[]);
// Points: npoints particles.
CountResult pointsCounts(RtInt npoints);
// Curves "linear" or "cubic"; cubic segments follow the current v step.
CountResult curvesCounts(RtToken type, RtInt ncurves, const RtInt nvertices[], RtToken wrap,
                         BasisSteps steps);
// Blobby: checks the program against its float and string arrays.
CountResult blobbyCounts(RtInt nleaf, RtInt ncode, const RtInt code[], RtInt nflt, RtInt nstr);
// Geometry: an implementation's own primitive, whose per-piece counts the library cannot know.
ValueCounts geometryCounts();

// Sums of the array lengths the writer needs.
std::size_t sumOf(RtInt n, const RtInt values[]);

}  // namespace ribout

#endif  // LIBRIBOUT_SRC_VALUE_COUNTS_H
