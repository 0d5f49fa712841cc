/*
 * Turns any Shape alternative into a PreparedShape by calling that alternative's own prepare and
 * closedAlone overloads, then widens the resulting bounds by a margin. intersectLine checks the
 * ray, then dispatches on the stored form to its matching intersect overload.
 */
#include "geometry/intersect.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace rgl {

PreparedShape::PreparedShape(const Shape& shape) {
    std::visit(
        [this](const auto& s) {
            auto prepared = prepare(s);
            // When prepare gives nothing, form_ stays monostate, so empty() is true and bounds_
            // and closedAlone_ keep their defaults.
            if (!prepared) return;
            form_ = std::move(prepared->form);
            bounds_ = prepared->bounds;
            closedAlone_ = rgl::closedAlone(s);
        },
        shape);
    if (!bounds_.empty()) {
        const Vec3 size = bounds_.hi - bounds_.lo;
        // The pad scales with the larger of the box's size and its distance from the origin, so a
        // small shape far from the origin still gets a margin above the rounding of its
        // coordinates.
        const double pad =
            2 * kEdgeMargin *
            std::max({size.x, size.y, size.z, std::abs(bounds_.lo.x), std::abs(bounds_.hi.x),
                      std::abs(bounds_.lo.y), std::abs(bounds_.hi.y), std::abs(bounds_.lo.z),
                      std::abs(bounds_.hi.z)});
        bounds_.lo = bounds_.lo - Vec3{pad, pad, pad};
        bounds_.hi = bounds_.hi + Vec3{pad, pad, pad};
    }
}

void PreparedShape::intersectLine(const Ray& objectRay, std::vector<Crossing>& out) const {
    Line line;
    if (empty() || !lineOf(objectRay, line)) return;
    const Vec3 centre = (bounds_.lo + bounds_.hi) * 0.5;
    std::visit(
        [&](const auto& form) {
            // The monostate branch is skipped at compile time, since intersect has no overload for
            // it; the empty() check has already returned for that case.
            if constexpr (!std::is_same_v<std::decay_t<decltype(form)>, std::monostate>)
                intersect(form, line, centre, out);
        },
        form_);
}

}  // namespace rgl
