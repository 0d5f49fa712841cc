/*
 * Builds the trim region from flat TrimCurve arrays. It checks every count, knot and weight, then
 * turns each loop's rational curves into one closed polyline and keeps that polyline's segments.
 * It then files every segment under each horizontal v slab its v range reaches. The point queries
 * (inside, winding, kept) and the box query (cover) read only the slab or slabs that hold their v,
 * so each query costs about the number of segments near that v rather than all of them.
 */
#include "geometry/surfaces/trim.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "geometry/surfaces/surface_error.h"

namespace rgl {

namespace {

using Point2 = std::array<double, 2>;

// Bisects [t0, t1] until the curve's midpoint lies within flatness of the chord p0-p1, or depth 20
// is reached. Only the end point p1 of each accepted piece is appended, so the caller must push
// the start point itself. Left halves recurse before right ones, so the points come out in
// increasing t.
void flatten(const NurbsCurve2& c, double t0, Point2 p0, double t1, Point2 p1, double flatness,
             int depth, std::vector<Point2>& out) {
    const double tm = 0.5 * (t0 + t1);
    const auto m = c.evaluate(tm);
    const Point2 pm{m[0], m[1]};
    const double dx = p1[0] - p0[0], dy = p1[1] - p0[1];
    const double len = std::hypot(dx, dy);
    // The cross product over the chord length is the midpoint's perpendicular distance to the
    // chord. A zero-length chord falls back to the distance from p0.
    const double off = len > 0 ? std::abs((pm[0] - p0[0]) * dy - (pm[1] - p0[1]) * dx) / len
                               : std::hypot(pm[0] - p0[0], pm[1] - p0[1]);
    // A few splits regardless, so that an S-shaped piece whose middle is on its chord is seen.
    if (depth < 20 && (depth < 3 || off > flatness)) {
        flatten(c, t0, p0, tm, pm, flatness, depth + 1, out);
        flatten(c, tm, pm, t1, p1, flatness, depth + 1, out);
        return;
    }
    out.push_back(p1);
}

// Whether segment a-b meets the box (Liang-Barsky clipping of the segment by the box).
// Whether the segment passes through the inside of the box. One that only runs along its
// border or touches it leaves the box wholly on one side (a loop along the edge of the domain
// would otherwise split every cell beside that edge down to the finest pieces).
bool segmentMeetsBox(Point2 a, Point2 b, double u0, double u1, double v0, double v1) {
    // [lo, hi] is the part of the segment's parameter range that is still inside the box after
    // clipping by each axis in turn.
    double lo = 0, hi = 1;
    const double d[2] = {b[0] - a[0], b[1] - a[1]};
    const double mins[2] = {u0, v0}, maxs[2] = {u1, v1};
    for (int k = 0; k < 2; ++k) {
        // A segment parallel to this axis that lies outside the box, or exactly on one of its
        // border lines, misses the inside; the strict comparisons make that so.
        if (d[k] == 0) {
            if (a[k] <= mins[k] || a[k] >= maxs[k]) return false;
            continue;
        }
        double t0 = (mins[k] - a[k]) / d[k], t1 = (maxs[k] - a[k]) / d[k];
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
        // An empty or single-point overlap counts as a miss. For example, (0,0)-(1,1) against
        // [1,2] x [0,1] clips to lo = hi = 1, so a segment touching only a corner does not split
        // the box.
        if (lo >= hi) return false;
    }
    return true;
}

}  // namespace

TrimRegion TrimRegion::make(std::span<const int> ncurves, std::span<const int> order,
                            std::span<const float> knot, std::span<const float> min,
                            std::span<const float> max, std::span<const int> n,
                            std::span<const float> u, std::span<const float> v,
                            std::span<const float> w, double flatness) {
    // Totals the curves over all loops; the per-curve arrays must each have exactly this many
    // entries.
    std::size_t curves = 0;
    for (std::size_t i = 0; i < ncurves.size(); ++i) {
        if (ncurves[i] < 1)
            throw SurfaceError("trim loop " + std::to_string(i) + " has " +
                               std::to_string(ncurves[i]) + " curves; each loop needs one or more");
        curves += static_cast<std::size_t>(ncurves[i]);
    }
    const auto expect = [](std::size_t have, std::size_t want, const char* what) {
        if (have != want)
            throw SurfaceError(std::string(what) + " needs " + std::to_string(want) +
                               " values, found " + std::to_string(have));
    };
    expect(order.size(), curves, "order (one per curve)");
    expect(n.size(), curves, "n (one per curve)");
    expect(min.size(), curves, "min (one per curve)");
    expect(max.size(), curves, "max (one per curve)");
    std::size_t knots = 0, points = 0;
    for (std::size_t c = 0; c < curves; ++c) {
        if (n[c] < 1 || order[c] < 1)
            throw SurfaceError("trim curve " + std::to_string(c) +
                               " needs n >= 1 and order >= 1, found n " + std::to_string(n[c]) +
                               ", order " + std::to_string(order[c]));
        // Each curve owns n + order knots and n control points, laid end to end in the shared
        // arrays.
        knots += static_cast<std::size_t>(n[c]) + static_cast<std::size_t>(order[c]);
        points += static_cast<std::size_t>(n[c]);
    }
    expect(knot.size(), knots, "knot (n + order per curve)");
    expect(u.size(), points, "u (n per curve)");
    expect(v.size(), points, "v (n per curve)");
    expect(w.size(), points, "w (n per curve)");
    for (std::size_t i = 0; i < points; ++i) {
        if (!(w[i] > 0) || !std::isfinite(w[i]) || !std::isfinite(u[i]) || !std::isfinite(v[i]))
            throw SurfaceError("trim control point " + std::to_string(i) +
                               " needs finite u, v and a positive weight w");
    }

    TrimRegion r;
    // The bounding box of the projected control points (u/w, v/w). It is used only to scale the
    // default flatness.
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    std::size_t c = 0, k = 0, p = 0;
    for (const int count : ncurves) {
        std::vector<NurbsCurve2>& loop = r.loops_.emplace_back();
        for (int i = 0; i < count; ++i, ++c) {
            const std::size_t nk = static_cast<std::size_t>(n[c] + order[c]);
            NurbsCurve2 curve{KnotVector::make(n[c], order[c], knot.subspan(k, nk), min[c], max[c],
                                               "trim curve " + std::to_string(c)),
                              {}};
            for (int j = 0; j < n[c]; ++j, ++p) {
                curve.points.push_back({u[p], v[p], w[p]});
                const double x = u[p] / w[p], y = v[p] / w[p];
                lo[0] = std::min(lo[0], x);
                lo[1] = std::min(lo[1], y);
                hi[0] = std::max(hi[0], x);
                hi[1] = std::max(hi[1], y);
            }
            k += nk;
            loop.push_back(std::move(curve));
        }
    }
    // For example, loops spanning 2 by 1 get a flatness of 2e-6. The 1e-30 floor keeps the
    // flatness positive when all control points coincide.
    if (!(flatness > 0)) flatness = 1e-6 * std::max({hi[0] - lo[0], hi[1] - lo[1], 1e-30});
    for (const auto& loop : r.loops_) {
        std::vector<Point2>& line = r.polylines_.emplace_back();
        for (const NurbsCurve2& curve : loop) {
            const std::vector<double> breaks = curve.knots.breaks();
            auto at = [&](double t) {
                const auto e = curve.evaluate(t);
                return Point2{e[0], e[1]};
            };
            Point2 prev = at(breaks.front());
            // Only a loop's first curve pushes its start point. Each later curve continues from
            // the polyline's last point, because flatten appends end points only.
            if (line.empty()) line.push_back(prev);
            for (std::size_t b = 0; b + 1 < breaks.size(); ++b) {
                const Point2 next = at(breaks[b + 1]);
                // Flattening restarts at every knot break, where the curve may lose smoothness.
                flatten(curve, breaks[b], prev, breaks[b + 1], next, flatness, 0, line);
                prev = next;
            }
        }
        // A loop closes on itself; a small gap in the stream's loop is bridged.
        if (line.back() != line.front()) line.push_back(line.front());
        for (std::size_t i = 0; i + 1 < line.size(); ++i)
            r.segments_.push_back({line[i], line[i + 1]});
    }
    // Slabs in v, each listing the segments that reach into it.
    double vlo = HUGE_VAL, vhi = -HUGE_VAL;
    for (const Segment& sg : r.segments_) {
        vlo = std::min({vlo, sg[0][1], sg[1][1]});
        vhi = std::max({vhi, sg[0][1], sg[1][1]});
    }
    // About four segments per slab, with 1 to 4096 slabs; 1000 segments give 250 slabs.
    const std::size_t slabs = std::clamp<std::size_t>(r.segments_.size() / 4, 1, 4096);
    r.slabCount_ = slabs;
    r.slabLo_ = vlo;
    // A zero scale, when every segment lies at one v, puts every v in slab 0.
    r.slabScale_ = vhi > vlo ? static_cast<double>(slabs) / (vhi - vlo) : 0;
    std::vector<std::vector<std::uint32_t>> lists(slabs);
    for (std::size_t i = 0; i < r.segments_.size(); ++i) {
        const Segment& sg = r.segments_[i];
        const std::size_t a = r.slabOf(std::min(sg[0][1], sg[1][1]));
        const std::size_t b = r.slabOf(std::max(sg[0][1], sg[1][1]));
        // A segment is listed in every slab its v range spans, so a query that reads one slab sees
        // every segment crossing its v.
        for (std::size_t k = a; k <= b; ++k) lists[k].push_back(static_cast<std::uint32_t>(i));
    }
    // slabStart_ gets slabs + 1 offsets: slab k's segment indices are slabSegments_[slabStart_[k],
    // slabStart_[k+1]).
    r.slabStart_.push_back(0);
    for (const auto& l : lists) {
        r.slabSegments_.insert(r.slabSegments_.end(), l.begin(), l.end());
        r.slabStart_.push_back(static_cast<std::uint32_t>(r.slabSegments_.size()));
    }
    return r;
}

std::size_t TrimRegion::slabOf(double v) const {
    // For example, with slabLo_ 0 and 250 slabs over a v span of 1, v = 0.5 gives slab 125. v at
    // or beyond the top gives 250 and is clamped to 249; v below slabLo_ is clamped to slab 0.
    const double k = std::floor((v - slabLo_) * slabScale_);
    return static_cast<std::size_t>(std::clamp(k, 0.0, static_cast<double>(slabCount_ - 1)));
}

std::span<const std::uint32_t> TrimRegion::slab(std::size_t k) const {
    return std::span<const std::uint32_t>(slabSegments_)
        .subspan(slabStart_[k], slabStart_[k + 1] - slabStart_[k]);
}

bool TrimRegion::inside(double u, double v) const {
    if (segments_.empty()) return false;
    bool in = false;
    for (const std::uint32_t i : slab(slabOf(v))) {
        const Point2 a = segments_[i][0], b = segments_[i][1];
        // Casts a ray towards +u. The half-open test on v counts a vertex shared by two segments
        // once and never counts a horizontal segment, and it guarantees that b[1] - a[1] is
        // nonzero before the division.
        if ((a[1] > v) != (b[1] > v) && u < a[0] + (v - a[1]) * (b[0] - a[0]) / (b[1] - a[1]))
            in = !in;
    }
    return in;
}

int TrimRegion::winding(double u, double v) const {
    if (segments_.empty()) return 0;
    int wn = 0;
    for (const std::uint32_t i : slab(slabOf(v))) {
        const Point2 a = segments_[i][0], b = segments_[i][1];
        // side > 0 puts (u, v) left of a->b. An upward crossing with the point on its left adds
        // one; a downward crossing with the point on its right subtracts one.
        const double side = (b[0] - a[0]) * (v - a[1]) - (u - a[0]) * (b[1] - a[1]);
        if (a[1] <= v && b[1] > v && side > 0) ++wn;
        if (a[1] > v && b[1] <= v && side < 0) --wn;
    }
    return wn;
}

bool TrimRegion::kept(double u, double v) const {
    if (loops_.empty()) return true;
    return inside(u, v) == (sense_ == TrimSense::Inside);
}

TrimCover TrimRegion::cover(double u0, double u1, double v0, double v1) const {
    if (loops_.empty()) return TrimCover::Kept;
    if (!segments_.empty()) {
        // A segment listed in several slabs may be tested more than once; the first hit returns.
        for (std::size_t k = slabOf(v0), last = slabOf(v1); k <= last; ++k)
            for (const std::uint32_t i : slab(k))
                if (segmentMeetsBox(segments_[i][0], segments_[i][1], u0, u1, v0, v1))
                    return TrimCover::Boundary;
    }
    // No segment enters the box, so no loop crosses it, and its centre decides for the whole box.
    return kept(0.5 * (u0 + u1), 0.5 * (v0 + v1)) ? TrimCover::Kept : TrimCover::Removed;
}

}  // namespace rgl
