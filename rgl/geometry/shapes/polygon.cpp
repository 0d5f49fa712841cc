#include "geometry/shapes/polygon.h"

#include <algorithm>
#include <cmath>

namespace rgl {

std::optional<Prepared<PolygonForm>> prepare(const Polygon& s) {
    const auto& pts = s.points;
    if (pts.size() < 3) return std::nullopt;
    for (const Vec3& p : pts)
        if (!finite(p)) return std::nullopt;
    PolygonForm f{};
    Vec3 centroid;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        f.normal = f.normal + cross(pts[i], pts[(i + 1) % pts.size()]);
        centroid = centroid + pts[i];
    }
    centroid = centroid / static_cast<double>(pts.size());
    if (!(dot(f.normal, f.normal) > 0) || !finite(f.normal)) return std::nullopt;
    f.offset = dot(f.normal, centroid);
    const Vec3 an{std::abs(f.normal.x), std::abs(f.normal.y), std::abs(f.normal.z)};
    const int axis = an.x >= an.y && an.x >= an.z ? 0 : an.y >= an.z ? 1 : 2;
    // Keep (u, v) counter-clockwise about the normal's positive axis direction.
    f.axisU = (axis + 1) % 3;
    f.axisV = (axis + 2) % 3;
    const double winding = f.normal[axis] > 0 ? 1 : -1;
    // Rays hit the plane, inside the outline projected along the dominant axis. Bound that
    // region: for a polygon whose points are not in one plane it may reach beyond the points
    // themselves.
    Bounds3 b;
    for (Vec3 p : pts) {
        p[axis] = (f.offset - f.normal[f.axisU] * p[f.axisU] - f.normal[f.axisV] * p[f.axisV]) /
                  f.normal[axis];
        b.grow(p);
    }
    const double size = std::max({b.hi.x - b.lo.x, b.hi.y - b.lo.y, b.hi.z - b.lo.z});
    f.margin = kEdgeMargin * size;
    // Convex when every turn goes the polygon's way (straight runs allowed).
    f.convex = true;
    const std::size_t n = pts.size();
    for (std::size_t i = 0; i < n && f.convex; ++i) {
        const Vec3 p0 = pts[i], p1 = pts[(i + 1) % n], p2 = pts[(i + 2) % n];
        const double turn = (p1[f.axisU] - p0[f.axisU]) * (p2[f.axisV] - p1[f.axisV]) -
                            (p1[f.axisV] - p0[f.axisV]) * (p2[f.axisU] - p1[f.axisU]);
        if (turn * winding < -1e-12 * size * size) f.convex = false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 p0 = pts[i], p1 = pts[(i + 1) % n];
        const double u0 = p0[f.axisU], v0 = p0[f.axisV];
        if (!f.convex) {
            f.edges.push_back(u0);
            f.edges.push_back(v0);
            continue;
        }
        const double du = p1[f.axisU] - u0, dv = p1[f.axisV] - v0;
        const double len = std::hypot(du, dv);
        if (len == 0) continue;  // a repeated vertex
        // Inside is to the left of each edge for a positive winding.
        const double a = -dv / len * winding, bb = du / len * winding;
        f.edges.push_back(a);
        f.edges.push_back(bb);
        f.edges.push_back(-(a * u0 + bb * v0));
    }
    return Prepared<PolygonForm>{std::move(f), b};
}

// Flat: it closes a volume only with other surfaces.
bool closedAlone(const Polygon&) { return false; }

}  // namespace rgl
