#ifndef RGL_GEOMETRY_SURFACES_CURVES_H
#define RGL_GEOMETRY_SURFACES_CURVES_H

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "geometry/surfaces/basis.h"
#include "geometry/surfaces/control_points.h"
#include "geometry/surfaces/patch_mesh.h"

namespace rgl {

// The cubic bases a curve engine takes as they are; any other basis goes as Bezier.
enum class CurveBasis { Linear, Bezier, BSpline, CatmullRom };

// Which engine basis takes a cubic segment of this basis without changing its control points.
CurveBasis nativeCurveBasis(const Basis& b);

// The matrix that turns the four control points of a segment under b into the Bezier control
// points of the same cubic: B = inverse(Bezier) * b (row-major, applied to the points as a
// column).
std::array<double, 16> toBezier(const Basis& b);

// A point along a curve: position, tangent (derivative with respect to the segment's v),
// width, and the ribbon's normal when the curves carry "N".
struct CurveSample {
    Vec3 p, tangent;
    double width = 1;
    std::optional<Vec3> normal;
};

// Linear or cubic curves as "Curves" gives them. Cubic curves follow the current v basis and
// its step; widths come from "width" (one per segment end) or "constantwidth", 1 otherwise.
class CurveSet {
  public:
    // Checks the type, the wrap, every curve's vertex count against the step, the number of
    // control points, widths (finite, not negative, one per varying item) and normals (three
    // floats per varying item). Throws SurfaceError naming what is wrong.
    static CurveSet make(std::string_view type, std::span<const int> nvertices,
                         std::string_view wrap, const Basis& vbasis, std::vector<HPoint> points,
                         std::span<const float> width = {},
                         std::optional<float> constantWidth = std::nullopt,
                         std::span<const float> normals = {});

    bool cubic() const { return cubic_; }
    Wrap wrap() const { return wrap_; }
    const Basis& basis() const { return basis_; }
    int curveCount() const { return static_cast<int>(nvertices_.size()); }
    int segmentCount(int curve) const { return segments_[static_cast<std::size_t>(curve)]; }
    const std::vector<HPoint>& points() const { return points_; }

    // uniform = ncurves; varying = sum (nsegs + 1), or sum nsegs when periodic; vertex =
    // sum nvertices.
    ValueCounts counts() const;

    // Indices into the control points of segment s of a curve: 4 for cubic, the first 2 for
    // linear; periodic curves wrap onto their first points.
    std::array<int, 4> controlIndices(int curve, int s) const;
    // Indices into varying values (width, N) of the segment's two ends.
    std::array<int, 2> varyingIndices(int curve, int s) const;

    // The segment at v in [0, 1].
    CurveSample evaluate(int curve, int s, double v) const;
    // The segment's Bezier control points (homogeneous; w is 1 unless "Pw" gave weights):
    // the same cubic under the Bezier basis. A linear segment gives its ends at 0, 1/3, 2/3, 1.
    std::array<HPoint, 4> bezierControlPoints(int curve, int s) const;

  private:
    bool cubic_ = false;
    Wrap wrap_ = Wrap::Nonperiodic;
    Basis basis_;
    std::vector<int> nvertices_, segments_;
    std::vector<std::size_t> firstVertex_, firstVarying_;
    std::vector<HPoint> points_;
    std::vector<float> widths_;
    std::vector<Vec3> normals_;
    double constantWidth_ = 1;
};

// Particles as "Points" gives them: a position and a diameter each.
struct PointSet {
    std::vector<Vec3> positions;
    std::vector<float> widths;  // one per point

    // Widths from "width" (one per point), else "constantwidth", else 1. Checks the counts and
    // that widths are finite and not negative; throws SurfaceError.
    static PointSet make(std::span<const float> p, std::span<const float> width = {},
                         std::optional<float> constantWidth = std::nullopt);
};

}  // namespace rgl

#endif
