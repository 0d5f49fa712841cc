/*
 * Turns stream float arrays ("P", "Pw", "Pz") into homogeneous control points, and divides a
 * homogeneous surface point and its two partial derivatives back into object space for the surface
 * code to use.
 */
#include "geometry/surfaces/control_points.h"

namespace rgl {

SurfacePoint project(HPoint s, HPoint su, HPoint sv) {
    // The reciprocal is taken once and shared by the point and both derivatives; a w of 0 gives
    // non-finite results, which are passed on.
    const double inv = 1 / s.w;
    const Vec3 p = s.xyz() * inv;
    return {p, (su.xyz() - p * su.w) * inv, (sv.xyz() - p * sv.w) * inv};
}

std::vector<HPoint> pointsFromP(std::span<const float> p) {
    std::vector<HPoint> out;
    out.reserve(p.size() / 3);
    // Trailing floats that do not fill a whole triple are dropped: 7 floats give 2 points, each
    // with weight 1.
    for (std::size_t i = 0; i + 2 < p.size(); i += 3) out.push_back({p[i], p[i + 1], p[i + 2], 1});
    return out;
}

std::vector<HPoint> pointsFromPw(std::span<const float> pw) {
    std::vector<HPoint> out;
    out.reserve(pw.size() / 4);
    // As for "P", an incomplete last group of 4 is dropped.
    for (std::size_t i = 0; i + 3 < pw.size(); i += 4)
        out.push_back({pw[i], pw[i + 1], pw[i + 2], pw[i + 3]});
    return out;
}

std::vector<HPoint> pointsFromPz(std::span<const float> pz, int nu, int nv) {
    std::vector<HPoint> out;
    if (nu < 1 || nv < 1) return out;
    out.reserve(pz.size());
    // With nu = 4, du = 1/3, so k = 5 gives i = 1, j = 1 and the point (1/3, dv, pz[5]); a single
    // column (nu = 1) puts every point at x = 0.
    const double du = nu > 1 ? 1.0 / (nu - 1) : 0, dv = nv > 1 ? 1.0 / (nv - 1) : 0;
    for (std::size_t k = 0; k < pz.size(); ++k) {
        const int i = static_cast<int>(k % static_cast<std::size_t>(nu));
        const int j = static_cast<int>(k / static_cast<std::size_t>(nu));
        out.push_back({i * du, j * dv, pz[k], 1});
    }
    return out;
}

}  // namespace rgl
