#ifndef RGL_GEOMETRY_SURFACES_TRIM_H
#define RGL_GEOMETRY_SURFACES_TRIM_H

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "geometry/surfaces/nurbs.h"

namespace rgl {

// Which side of the trim loops is drawn: the inside (the default) or the outside.
enum class TrimSense { Inside, Outside };

// How a box of the parameter domain lies against the trim loops.
enum class TrimCover { Kept, Removed, Boundary };

// The trim loops of a NuPatch: closed loops of rational B-spline curves in its (u, v) domain.
//
// A point is inside when a ray from it crosses the loops an odd number of times (even-odd).
// Loops drawn the usual way (outer boundaries counter-clockwise, holes clockwise, so that the
// inside is to the left of every curve) give the same answer as the orientation rule; for
// loops that disagree, even-odd decides. The inside is what is drawn, unless the sense is
// Outside.
class TrimRegion {
  public:
    // Reads the TrimCurve arrays: ncurves per loop; order, n, min, max per curve; the knots
    // and the homogeneous (u w, v w, w) control points of all curves, concatenated. Checks
    // every length, the knots and that every weight is positive; throws SurfaceError.
    // Curves are flattened to polylines within flatness (in parameter units; 0 chooses
    // 1e-6 of the loops' size).
    static TrimRegion make(std::span<const int> ncurves, std::span<const int> order,
                           std::span<const float> knot, std::span<const float> min,
                           std::span<const float> max, std::span<const int> n,
                           std::span<const float> u, std::span<const float> v,
                           std::span<const float> w, double flatness = 0);

    bool empty() const { return loops_.empty(); }
    TrimSense sense() const { return sense_; }
    void setSense(TrimSense s) { sense_ = s; }

    // The curves of each loop.
    const std::vector<std::vector<NurbsCurve2>>& loops() const { return loops_; }
    // Each loop flattened, closed: the last point equals the first.
    const std::vector<std::vector<std::array<double, 2>>>& polylines() const { return polylines_; }

    // Whether the loops enclose (u, v) by the even-odd rule.
    bool inside(double u, double v) const;
    // The winding number of the loops about (u, v) (counter-clockwise positive).
    int winding(double u, double v) const;
    // Whether (u, v) is drawn: inside for the Inside sense, outside for Outside. With no
    // loops everything is drawn.
    bool kept(double u, double v) const;
    // Whether the box [u0, u1] x [v0, v1] is wholly drawn, wholly removed, or crossed by a loop.
    TrimCover cover(double u0, double u1, double v0, double v1) const;

  private:
    using Segment = std::array<std::array<double, 2>, 2>;
    // The segments that reach into the v slab k; queries look at one slab (or a few).
    std::span<const std::uint32_t> slab(std::size_t k) const;
    std::size_t slabOf(double v) const;

    std::vector<std::vector<NurbsCurve2>> loops_;
    std::vector<std::vector<std::array<double, 2>>> polylines_;
    std::vector<Segment> segments_;
    std::vector<std::uint32_t> slabStart_, slabSegments_;
    double slabLo_ = 0, slabScale_ = 0;
    std::size_t slabCount_ = 1;
    TrimSense sense_ = TrimSense::Inside;
};

}  // namespace rgl

#endif
