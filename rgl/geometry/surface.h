#ifndef RGL_GEOMETRY_SURFACE_H
#define RGL_GEOMETRY_SURFACE_H

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "geometry/vec.h"

// What every kind of surface shares: the crossings it reports, the sweep and angle tests, the
// edge margin, and the interface each kind's file pair under geometry/shapes/ provides.

namespace rgl {

// One place where a line crosses a surface.
struct Crossing {
    double t = 0;  // line parameter: the point is ray.origin + t * ray.direction
    // The surface's natural normal there, in object space, not normalised: the direction of
    // dP/du x dP/dv, which points away from the z axis (outward) for positive sweeps and
    // reverses for negative ones. Orientation flips are applied later, by the caller. Where
    // dP/du x dP/dv vanishes (a pole, an apex) it is the limit direction, never zero.
    Vec3 normal;
    // The sign of dot(direction, normal): -1 when the line passes from the side the normal
    // points to, +1 the other way, 0 when it only touches. It does not change under any
    // transform of the line and the surface together, so it can be compared across surfaces.
    int sense = 0;
};

// Edge tests (z limits, radii, sweep limits, polygon edges) accept points this far outside,
// relative to the size of the shape, so that a line through an edge shared by two surfaces is
// reported by both rather than by neither; the CSG code merges the pair.
inline constexpr double kEdgeMargin = 1e-11;

inline constexpr double kHuge = std::numeric_limits<double>::max();

inline bool finite(double v) { return std::isfinite(v); }
inline bool finite(Vec3 v) { return finite(v.x) && finite(v.y) && finite(v.z); }

// Every parameter must be a number; anything else makes the shape empty.
template <typename... T>
bool allFinite(T... values) {
    return (finite(values) && ...);
}

inline Bounds3 box(Vec3 lo, Vec3 hi) { return {lo, hi}; }

// An angular range [start, start + extent] (extent in (0, 2 pi)) or the full circle, tested
// without trigonometry: a point's direction is compared with the two limiting directions.
struct AngleRange {
    bool full = true;
    bool wide = false;  // extent above 180 degrees
    double startCos = 1, startSin = 0, endCos = 1, endSin = 0;

    // Range from startDegrees sweeping extentDegrees (either sign; |extent| >= 360 is full).
    // Returns false when the range is empty (extent 0 or not a number).
    bool set(double startDegrees, double extentDegrees);
    // True when the direction (x, y) lies in the range, allowing a tiny relative margin so that
    // surfaces sharing an edge both report a line through it. (0, 0) counts as inside.
    bool contains(double x, double y) const;
};

// The sweep of a quadric about z: [0, thetamax] for a positive thetamax, [thetamax, 0] for a
// negative one (tested as the mirror image in y of [0, -thetamax]), the full circle from
// |thetamax| >= 360 on. Tested without trigonometry, like AngleRange.
struct Sweep {
    double endCos = 1, endSin = 0;
    bool full = true;
    bool wide = false;      // more than 180 degrees
    bool mirrored = false;  // a negative thetamax

    // Returns false when the sweep is empty (thetamax 0 or not a number).
    bool set(double thetaMaxDegrees);
    // True when the direction (x, y) lies in the sweep, with the same margin as AngleRange.
    bool contains(double x, double y) const;
};

// The sign a sweep gives the normal: a negative thetamax turns the surface inside out.
inline double sweepSign(double thetaMax) { return thetaMax < 0 ? -1.0 : 1.0; }

// Inline: every crossing test runs them.
inline bool AngleRange::contains(double x, double y) const {
    if (full) return true;
    const double margin = kEdgeMargin * (std::abs(x) + std::abs(y));
    const double fromStart = startCos * y - startSin * x;  // >= 0: at most 180 past the start
    const double fromEnd = endCos * y - endSin * x;        // <= 0: at most 180 before the end
    return wide ? (fromStart >= -margin || fromEnd <= margin)
                : (fromStart >= -margin && fromEnd <= margin);
}

inline bool Sweep::contains(double x, double y) const {
    if (full) return true;
    if (mirrored) y = -y;
    const double margin = kEdgeMargin * (std::abs(x) + std::abs(y));
    const double fromEnd = endCos * y - endSin * x;
    return wide ? (y >= -margin || fromEnd <= margin) : (y >= -margin && fromEnd <= margin);
}

// The line a surface is tested against: origin + t direction; base is the t of this origin on
// the caller's line (the origin may have been moved along it) and invDd is 1 / dot(d, d).
struct Line {
    Vec3 o, d;
    double base, invDd;
};

// Moves the origin to the point of the line closest to centre: polynomials are then solved
// with small coefficients, which keeps lines that start far away accurate.
inline Line rebased(const Line& l, Vec3 centre) {
    const double t = -dot(l.o - centre, l.d) * l.invDd;
    return {l.o + l.d * t, l.d, l.base + t, l.invDd};
}

// Appends a crossing. Forced inline: a call would pass both vectors through memory, and this
// runs for every crossing.
[[gnu::always_inline]] inline void push(std::vector<Crossing>& out, double t, Vec3 normal,
                                        int sense) {
    // Extreme parameters or lines can overflow on the way; such a crossing is not reported,
    // so no caller ever sees NaN or infinity.
    const double size = std::abs(t) + std::abs(normal.x) + std::abs(normal.y) + std::abs(normal.z);
    if (!(size < kHuge)) return;
    out.push_back({t, normal, sense});
}
[[gnu::always_inline]] inline void push(std::vector<Crossing>& out, double t, Vec3 normal,
                                        Vec3 direction) {
    const double s = dot(normal, direction);
    push(out, t, normal, (s > 0) - (s < 0));
}

// What preparing a shape gives: the form its line test reads, computed once, and a box in
// object space that holds the whole surface. In a form, sign is +1 where the natural normal
// points the interface's outward way, -1 where the arguments turn the surface inside out.
template <typename Form>
struct Prepared {
    Form form;
    Bounds3 bounds;
};

// A kind of shape, named by the struct S of its positional arguments exactly as the stream gave
// them (lengths in object units, angles in degrees). It provides
//   S::Form       the prepared form;
//   S::kName      the request that makes it, as messages name it;
//   prepare(s)    the form and the bounds, or nothing when the arguments are degenerate and
//                 there is no surface;
//   intersect(form, line, centre, out)
//                 appends every crossing of the whole line (t of any sign) in ascending t;
//                 centre is the middle of the padded bounds, from which a shape that solves a
//                 polynomial may measure the line;
//   closedAlone(s)  true when the surface as given bounds a volume on its own.
// Each kind defines intersect (and its helpers) in its header as a static function, the rest in
// its .cpp: PreparedShape::intersectLine is the one caller (and PreparedShape::sphereCrossings
// for the sphere's), and a function private to that translation unit and called once there is
// inlined into the dispatch whole, which the hot path needs. ([[maybe_unused]] because every
// other file that includes the header ignores it.)
template <typename S>
concept ShapeKind = requires(const S& shape, const typename S::Form& form, const Line& line,
                             Vec3 centre, std::vector<Crossing>& out) {
    { S::kName } -> std::convertible_to<std::string_view>;
    { prepare(shape) } -> std::same_as<std::optional<Prepared<typename S::Form>>>;
    { intersect(form, line, centre, out) } -> std::same_as<void>;
    { closedAlone(shape) } -> std::same_as<bool>;
};

}  // namespace rgl

#endif
