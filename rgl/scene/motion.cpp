/*
 * Evaluates motion blocks at a given time. motionSpan finds the two sample times around the time
 * and the fraction between them. MotionFactor::at interpolates a request's numbers with that
 * fraction before building its matrix, and MotionPath::at multiplies its factors' matrices in
 * order. shapeAt blends two copies of a shape the same way. Every interpolation is linear in the
 * stored numbers, not in the resulting matrices.
 */
#include "scene/motion.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace rgl {

MotionSpan motionSpan(std::span<const float> times, double time) {
    // A time at or before the first sample, or NaN, which fails the comparison, weighs fully on
    // the first sample; fewer than two times leave nothing to interpolate.
    if (times.size() < 2 || !(time > times.front())) return {0, 0};
    if (time >= times.back()) return {times.size() - 2, 1};
    // For times {0, 1, 3} and time 2, upper_bound finds the 3 at index 2, so i is 1, span is 2 and
    // w is 0.5.
    const auto later = std::upper_bound(times.begin(), times.end(), float(time));
    const std::size_t i = std::size_t(later - times.begin()) - 1;
    const double span = double(times[i + 1]) - times[i];
    return {i, span > 0 ? std::clamp((time - times[i]) / span, 0.0, 1.0) : 0.0};
}

std::size_t motionValues(MotionKind kind) {
    switch (kind) {
        case MotionKind::Fixed:
            return 0;
        case MotionKind::Translate:
        case MotionKind::Scale:
            return 3;
        case MotionKind::Rotate:
            return 4;
        case MotionKind::Skew:
            return 7;
        case MotionKind::Matrix:
            return 16;
    }
    return 0;
}

Matrix4 motionMatrix(MotionKind kind, std::span<const float> v) {
    switch (kind) {
        case MotionKind::Fixed:
            break;
        case MotionKind::Translate:
            return Matrix4::translate({v[0], v[1], v[2]});
        case MotionKind::Scale:
            return Matrix4::scale({v[0], v[1], v[2]});
        case MotionKind::Rotate:
            return Matrix4::rotate(v[0], {v[1], v[2], v[3]});
        case MotionKind::Skew:
            return Matrix4::skew(v[0], {v[1], v[2], v[3]}, {v[4], v[5], v[6]});
        case MotionKind::Matrix:
            return Matrix4::fromRowMajor(v.data());
    }
    return Matrix4::identity();
}

Matrix4 MotionFactor::at(double time) const {
    if (kind == MotionKind::Fixed) return fixed;
    const std::size_t n = motionValues(kind);
    const MotionSpan s = motionSpan(times, time);
    float v[16];
    for (std::size_t k = 0; k < n; ++k) {
        const float a = values[s.i * n + k];
        // values holds n numbers per time, so the pair sits at s.i * n and (s.i + 1) * n; with a
        // single time the later value is the earlier one.
        const float b = times.size() > 1 ? values[(s.i + 1) * n + k] : a;
        v[k] = float(a + (double(b) - a) * s.w);
    }
    return motionMatrix(kind, std::span<const float>(v, n));
}

Matrix4 MotionPath::at(double time) const {
    Matrix4 m = Matrix4::identity();
    for (const MotionFactor& f : factors) m = m * f.at(time);
    return m;
}

namespace {

// Quadrics are a few doubles: blended number by number.
template <class S>
S blend(const S& a, const S& b, double w) {
    if constexpr (std::is_trivially_copyable_v<S>) {
        static_assert(sizeof(S) % sizeof(double) == 0);
        constexpr std::size_t n = sizeof(S) / sizeof(double);
        double x[n], y[n];
        std::memcpy(x, &a, sizeof(S));
        std::memcpy(y, &b, sizeof(S));
        for (std::size_t k = 0; k < n; ++k) x[k] += (y[k] - x[k]) * w;
        S out;
        std::memcpy(&out, x, sizeof(S));
        return out;
    } else if constexpr (requires { a.points; }) {
        S out = a;
        for (std::size_t k = 0; k < out.points.size() && k < b.points.size(); ++k)
            out.points[k] = a.points[k] + (b.points[k] - a.points[k]) * w;
        return out;
    } else {
        // Meshes do not stand in motion blocks (the request table does not mark them moving).
        return a;
    }
}

}  // namespace

Shape shapeAt(std::span<const float> times, std::span<const Shape> shapes, double time) {
    const MotionSpan s = motionSpan(times, time);
    // A weight of zero covers times at or before the first sample and exact hits on a sample, and
    // returns that copy unblended.
    if (shapes.size() < 2 || s.w == 0) return shapes[s.i];
    const Shape& b = shapes[s.i + 1];
    return std::visit(
        [&](const auto& a) -> Shape {
            using S = std::decay_t<decltype(a)>;
            // std::get throws std::bad_variant_access if the later copy holds another shape kind,
            // so the copies must match.
            return blend(a, std::get<S>(b), s.w);
        },
        shapes[s.i]);
}

}  // namespace rgl
