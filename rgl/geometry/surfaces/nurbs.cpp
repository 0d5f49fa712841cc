/*
 * Checks, stores and evaluates the B-spline directions, NURBS surfaces and rational 2D curves
 * built on them. KnotVector::make validates a direction once and may lower its order. After that,
 * span picks the knot interval of a parameter, and basis gives the order() non-zero basis
 * functions and their derivatives there. NuPatch::evaluate and NurbsCurve2::evaluate weight the
 * matching run of control points with those values. span and basis index knots_ by n_ and order_,
 * so a KnotVector is only usable as make returns it.
 */
#include "geometry/surfaces/nurbs.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "geometry/surfaces/surface_error.h"

namespace rgl {

KnotVector KnotVector::make(int n, int order, std::span<const float> knots, double tmin,
                            double tmax, std::string_view what) {
    const std::string w(what);
    if (n < 1)
        throw SurfaceError(w + ": needs at least 1 control point, found " + std::to_string(n));
    if (order < 1 || order > kMaxSplineOrder)
        throw SurfaceError(w + ": the order must be from 1 to " + std::to_string(kMaxSplineOrder) +
                           ", found " + std::to_string(order));
    // One knot per control point plus one per order; for example, 4 points of order 4 need 8
    // knots.
    const std::size_t want = static_cast<std::size_t>(n) + static_cast<std::size_t>(order);
    if (knots.size() != want)
        throw SurfaceError(w + ": " + std::to_string(n) + " control points of order " +
                           std::to_string(order) + " need " + std::to_string(want) +
                           " knots, found " + std::to_string(knots.size()));
    for (std::size_t i = 0; i < knots.size(); ++i) {
        if (!std::isfinite(knots[i]))
            throw SurfaceError(w + ": knot " + std::to_string(i) + " is not a finite number");
        if (i > 0 && knots[i] < knots[i - 1])
            throw SurfaceError(w + ": the knots must not decrease, but knot " + std::to_string(i) +
                               " (" + std::to_string(knots[i]) + ") is below knot " +
                               std::to_string(i - 1) + " (" + std::to_string(knots[i - 1]) + ")");
    }
    KnotVector k;
    k.n_ = n;
    k.order_ = std::min(order, n);
    // With n = 3 and order 5, the order becomes 3 and drop = 2, so one knot goes from each end;
    // with an odd drop such as 3, one goes from the front and two from the back.
    const std::size_t drop = static_cast<std::size_t>(order - k.order_);
    k.knots_.assign(knots.begin() + static_cast<std::ptrdiff_t>(drop / 2),
                    knots.end() - static_cast<std::ptrdiff_t>(drop - drop / 2));
    // The domain runs from knot[order - 1] to knot[n] of the kept knots; it must have width so
    // that span can always find a non-empty interval.
    const double lo = k.knots_[static_cast<std::size_t>(k.order_ - 1)];
    const double hi = k.knots_[static_cast<std::size_t>(n)];
    if (!(lo < hi))
        throw SurfaceError(w + ": the knots leave no domain (knot[order - 1] = knot[n] = " +
                           std::to_string(lo) + ")");
    // The requested range is checked on its own first, so an empty request gets a different
    // message from one that only misses the domain.
    if (!std::isfinite(tmin) || !std::isfinite(tmax) || !(tmin < tmax))
        throw SurfaceError(w + ": the parameter range [" + std::to_string(tmin) + ", " +
                           std::to_string(tmax) + "] is empty");
    // The drawn range is the intersection of the request with the domain.
    k.min_ = std::max(tmin, lo);
    k.max_ = std::min(tmax, hi);
    if (!(k.min_ < k.max_))
        throw SurfaceError(w + ": the parameter range [" + std::to_string(tmin) + ", " +
                           std::to_string(tmax) + "] lies outside the knots' domain [" +
                           std::to_string(lo) + ", " + std::to_string(hi) + "]");
    return k;
}

int KnotVector::span(double t) const {
    const auto first = knots_.begin() + (order_ - 1), last = knots_.begin() + n_ + 1;
    // upper_bound over knot[order - 1 .. n] finds the first knot above t; one before it is the
    // last knot at or below t. With order 4 and knots 0 0 0 0 1 2 2 2 2 (n = 5), t = 0.5 gives 3.
    int i = static_cast<int>(std::upper_bound(first, last, t) - knots_.begin()) - 1;
    // The clamp catches t below the domain (order - 2) or at its top end (n); t = 2 above becomes
    // 4. The loop then steps back over empty spans that a clamp to n - 1 can land on when knot[n -
    // 1] == knot[n].
    i = std::clamp(i, order_ - 1, n_ - 1);
    while (i > order_ - 1 && knots_[i] == knots_[i + 1]) --i;
    return i;
}

void KnotVector::basis(int i, double t, double* values, double* derivatives) const {
    // Cox-de Boor, one degree at a time, keeping the degree p - 1 row for the derivatives.
    const int p = order_ - 1;
    // Fixed stack tables: p + 1 <= kMaxSplineOrder entries are ever used.
    double n[kMaxSplineOrder], prev[kMaxSplineOrder], left[kMaxSplineOrder], right[kMaxSplineOrder];
    n[0] = 1;
    prev[0] = 1;
    const double* u = knots_.data();
    for (int j = 1; j <= p; ++j) {
        // Just before the last raise, n holds the p functions of degree p - 1; the derivative loop
        // needs them.
        if (j == p) std::copy(n, n + p, prev);
        left[j] = t - u[i + 1 - j];
        right[j] = u[i + j] - t;
        double saved = 0;
        for (int r = 0; r < j; ++r) {
            const double denom = right[r + 1] + left[j - r];
            // Repeated knots give a zero denominator; the term is taken as 0, the usual 0/0 = 0
            // convention of the recurrence.
            const double temp = denom != 0 ? n[r] / denom : 0;
            n[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        n[j] = saved;
    }
    if (values) std::copy(n, n + p + 1, values);
    if (!derivatives) return;
    // Order 1 is piecewise constant, so its one derivative is 0 and prev would not be set up for
    // the loop below.
    if (p == 0) {
        derivatives[0] = 0;
        return;
    }
    // N'[g, p] = p (N[g, p - 1] / (u[g + p] - u[g]) - N[g + 1, p - 1] / (u[g + p + 1] - u[g +
    // 1])). prev[r - 1] is N[g, p - 1] on this span. The first term drops for r = 0 and the second
    // for r = p, because those functions are zero here.
    for (int r = 0; r <= p; ++r) {
        const int g = i - p + r;  // the function N[g, p]
        double d = 0;
        if (r >= 1) {
            const double span = u[g + p] - u[g];
            if (span != 0) d += prev[r - 1] / span;
        }
        if (r <= p - 1) {
            const double span = u[g + p + 1] - u[g + 1];
            if (span != 0) d -= prev[r] / span;
        }
        derivatives[r] = p * d;
    }
}

// Because knots are sorted, comparing with the last value pushed skips duplicates: knots 0 0 0 1 1
// 2 3 3 3 with range [0, 3] give 0, 1, 2, 3.
std::vector<double> KnotVector::breaks() const {
    std::vector<double> out{min_};
    for (double k : knots_)
        if (k > out.back() && k < max_) out.push_back(k);
    out.push_back(max_);
    return out;
}

// The segment is the span less order - 1, so it lies in [0, n - order]. With order 4, knots 0 0 0
// 0 1 2 2 2 2 and t = 1.5, the span is 4, the segment is 1 and the fraction is 0.5.
std::pair<int, double> KnotVector::varyingPlace(double t) const {
    t = std::clamp(t, min_, max_);
    const int i = span(t);
    const double width = knots_[i + 1] - knots_[i];
    return {i - (order_ - 1), width > 0 ? (t - knots_[i]) / width : 0};
}

NuPatch NuPatch::make(int nu, int uorder, std::span<const float> uknot, double umin, double umax,
                      int nv, int vorder, std::span<const float> vknot, double vmin, double vmax,
                      std::vector<HPoint> points) {
    NuPatch p;
    p.u_ = KnotVector::make(nu, uorder, uknot, umin, umax, "u");
    p.v_ = KnotVector::make(nv, vorder, vknot, vmin, vmax, "v");
    // The count uses nu and nv as given, not the possibly lowered orders.
    const std::size_t want = static_cast<std::size_t>(nu) * static_cast<std::size_t>(nv);
    if (points.size() != want)
        throw SurfaceError("nu * nv = " + std::to_string(want) + " control points needed, found " +
                           std::to_string(points.size()));
    p.points_ = std::move(points);
    return p;
}

ValueCounts NuPatch::counts() const {
    // As a nonperiodic uniform B-spline mesh of the orders given, whatever the knots.
    const std::size_t su = static_cast<std::size_t>(u_.count() - u_.order() + 1);
    const std::size_t sv = static_cast<std::size_t>(v_.count() - v_.order() + 1);
    // The order is constant, uniform, varying, vertex.
    return {1, su * sv, (su + 1) * (sv + 1), points_.size()};
}

SurfacePoint NuPatch::evaluate(double u, double v) const {
    u = std::clamp(u, u_.min(), u_.max());
    v = std::clamp(v, v_.min(), v_.max());
    const int su = u_.span(u), sv = v_.span(v);
    const int ku = u_.order(), kv = v_.order();
    double nu[kMaxSplineOrder], dnu[kMaxSplineOrder], nv[kMaxSplineOrder], dnv[kMaxSplineOrder];
    u_.basis(su, u, nu, dnu);
    v_.basis(sv, v, nv, dnv);
    HPoint s, ds_du, ds_dv;
    const int count = u_.count();
    for (int j = 0; j < kv; ++j) {
        // Control points are stored u fastest, so row j of the support starts at (sv - kv + 1 + j)
        // * nu.
        const std::size_t row = static_cast<std::size_t>(sv - kv + 1 + j) * count;
        HPoint r, dr;
        for (int i = 0; i < ku; ++i) {
            const HPoint& c = points_[row + static_cast<std::size_t>(su - ku + 1 + i)];
            r = r + c * nu[i];
            dr = dr + c * dnu[i];
        }
        s = s + r * nv[j];
        // ds/du weights the u-derivative rows with v values, and ds/dv weights the value rows with
        // v derivatives.
        ds_du = ds_du + dr * nv[j];
        ds_dv = ds_dv + r * dnv[j];
    }
    return project(s, ds_du, ds_dv);
}

std::array<double, 4> NurbsCurve2::evaluate(double t) const {
    t = std::clamp(t, knots.min(), knots.max());
    const int s = knots.span(t), k = knots.order();
    double n[kMaxSplineOrder], dn[kMaxSplineOrder];
    knots.basis(s, t, n, dn);
    double c[3] = {0, 0, 0}, d[3] = {0, 0, 0};
    for (int i = 0; i < k; ++i) {
        const auto& p = points[static_cast<std::size_t>(s - k + 1 + i)];
        for (int a = 0; a < 3; ++a) {
            c[a] += p[a] * n[i];
            d[a] += p[a] * dn[i];
        }
    }
    // Quotient rule on X / W: x' = (X' - x W') / W; the result is {x, y, dx/dt, dy/dt}.
    const double x = c[0] / c[2], y = c[1] / c[2];
    return {x, y, (d[0] - x * d[2]) / c[2], (d[1] - y * d[2]) / c[2]};
}

}  // namespace rgl
