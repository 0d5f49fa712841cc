#ifndef RGL_GEOMETRY_SURFACES_PATCH_MESH_H
#define RGL_GEOMETRY_SURFACES_PATCH_MESH_H

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "geometry/surfaces/basis.h"
#include "geometry/surfaces/control_points.h"

namespace rgl {

enum class Wrap { Nonperiodic, Periodic };

// "periodic" or "nonperiodic"; nothing for another word.
std::optional<Wrap> wrapNamed(std::string_view name);

// How many values each storage class takes on a primitive.
struct ValueCounts {
    std::size_t constant = 1, uniform = 1, varying = 1, vertex = 1;
    friend bool operator==(const ValueCounts&, const ValueCounts&) = default;
};

// The number of patches along one direction of a mesh of n control points: n - 1 (bilinear,
// nonperiodic), n (bilinear, periodic), (n - 4) / step + 1 (bicubic, nonperiodic), n / step
// (bicubic, periodic). Throws SurfaceError when n does not fit the step; direction names the
// direction ("u" or "v") in the message.
int patchesAlong(bool bicubic, int n, Wrap wrap, int step, std::string_view direction);

// Where a mesh parameter falls: the patch and the parameter within it.
struct PatchLocation {
    int a = 0, b = 0;     // patch column (u) and row (v)
    double u = 0, v = 0;  // within the patch, in [0, 1]
};

// A mesh of bilinear or bicubic patches as "PatchMesh" gives it. (u, v) in [0, 1]^2 covers the
// whole mesh: patch (a, b) covers [a / nupatches, (a + 1) / nupatches] in u and likewise in v.
class PatchMesh {
  public:
    // Checks the type, the wrap words, the counts against the bases' steps and the number of
    // control points (nu * nv); heightField says the points came from "Pz", which cannot wrap.
    // Throws SurfaceError naming what is wrong.
    static PatchMesh make(std::string_view type, int nu, std::string_view uwrap, int nv,
                          std::string_view vwrap, std::vector<HPoint> points, const Basis& ubasis,
                          const Basis& vbasis, bool heightField = false);

    bool bicubic() const { return bicubic_; }
    int nu() const { return nu_; }
    int nv() const { return nv_; }
    int uPatches() const { return nup_; }
    int vPatches() const { return nvp_; }
    Wrap uWrap() const { return uwrap_; }
    Wrap vWrap() const { return vwrap_; }
    const std::vector<HPoint>& points() const { return points_; }

    // Values per storage class: uniform one per patch, varying one per patch corner (shared,
    // and wrapping like the mesh), vertex one per control point.
    ValueCounts counts() const;

    // The indices into the control points (and vertex-class values) of patch (a, b): 16 in
    // u-fastest order for a bicubic mesh, the first 4 (corner order (0,0), (1,0), (0,1), (1,1))
    // for a bilinear one. Periodic directions wrap.
    std::array<int, 16> controlIndices(int a, int b) const;
    // The control points of patch (a, b) as controlIndices orders them.
    std::array<HPoint, 16> controlGrid(int a, int b) const;
    // The indices into varying values of the corners of patch (a, b), in the order (0,0),
    // (1,0), (0,1), (1,1).
    std::array<int, 4> varyingIndices(int a, int b) const;
    // The index into uniform values of patch (a, b).
    int uniformIndex(int a, int b) const { return a + b * nup_; }

    PatchLocation locate(double u, double v) const;
    // The mesh at (u, v) in [0, 1]^2, with derivatives with respect to the mesh's (u, v).
    SurfacePoint evaluate(double u, double v) const;
    // Patch (a, b) at its own (u, v), derivatives with respect to those.
    SurfacePoint evaluatePatch(int a, int b, double u, double v) const;

  private:
    bool bicubic_ = false;
    int nu_ = 0, nv_ = 0, nup_ = 0, nvp_ = 0;
    Wrap uwrap_ = Wrap::Nonperiodic, vwrap_ = Wrap::Nonperiodic;
    Basis ubasis_, vbasis_;
    std::vector<HPoint> points_;
};

}  // namespace rgl

#endif
