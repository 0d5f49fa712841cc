#ifndef RGL_GEOMETRY_SHAPES_POLYGON_H
#define RGL_GEOMETRY_SHAPES_POLYGON_H

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "geometry/surface.h"

namespace rgl {

struct PolygonForm {
    Vec3 normal;    // twice the area vector: the sum of p_i x p_i+1 over the edges
    double offset;  // dot(normal, p) on the plane
    // Convex: one line a u + b v + c >= 0 per edge, normalised so that the value is a
    // distance. Otherwise: the projected vertices, tested by the even-odd rule.
    std::vector<double> edges;  // a, b, c per edge, or u, v per vertex
    double margin;
    int axisU, axisV;  // coordinates kept when projecting along the normal's largest axis
    bool convex;
};

// A planar convex polygon; vertices in the order given.
struct Polygon {
    std::vector<Vec3> points;

    using Form = PolygonForm;
    static constexpr std::string_view kName = "Polygon";
};

std::optional<Prepared<PolygonForm>> prepare(const Polygon& s);
bool closedAlone(const Polygon& s);

[[maybe_unused]] static void intersect(const PolygonForm& f, const Line& l, Vec3,
                                       std::vector<Crossing>& out) {
    const double denom = dot(f.normal, l.d);
    if (denom == 0) return;
    const double t = (f.offset - dot(f.normal, l.o)) / denom;
    const Vec3 p = l.o + l.d * t;
    const double u = p[f.axisU], v = p[f.axisV];
    const std::size_t count = f.edges.size();
    if (f.convex) {
        for (std::size_t i = 0; i < count; i += 3)
            if (f.edges[i] * u + f.edges[i + 1] * v + f.edges[i + 2] < -f.margin) return;
    } else {
        bool inside = false;
        for (std::size_t i = 0, j = count - 2; i < count; j = i, i += 2) {
            const double ui = f.edges[i], vi = f.edges[i + 1];
            const double uj = f.edges[j], vj = f.edges[j + 1];
            if ((vi > v) != (vj > v) && u < (uj - ui) * (v - vi) / (vj - vi) + ui) inside = !inside;
        }
        if (!inside) return;
    }
    push(out, l.base + t, f.normal, denom > 0 ? 1 : -1);
}

static_assert(ShapeKind<Polygon>);

}  // namespace rgl

#endif
