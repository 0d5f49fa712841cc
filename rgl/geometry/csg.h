#ifndef RGL_GEOMETRY_CSG_H
#define RGL_GEOMETRY_CSG_H

#include <cstdint>
#include <vector>

#include "geometry/intersect.h"

namespace rgl {

// One end of a span: where the line enters or leaves a solid, and which surface is there.
struct SpanEnd {
    double t = 0;
    std::uint32_t surface = 0;  // caller's id of the surface (a primitive index)
    Vec3 normal;                // as the surface's Crossing gave it
    bool flipped = false;       // true once the end came from a subtracted operand
};

// A piece of the line inside a solid, enter.t <= exit.t.
struct Span {
    SpanEnd enter;
    SpanEnd exit;
};

// Sorted by t, pairwise disjoint.
using Spans = std::vector<Span>;

// Turns the crossings of all surfaces that bound one closed volume into its spans. Each
// crossing is tagged with its surface id; inside-ness comes from how many boundaries the line
// has crossed, never from which way a surface faces.
struct TaggedCrossing {
    Crossing crossing;
    std::uint32_t surface = 0;
};
void spansFromCrossings(std::vector<TaggedCrossing>& crossings, Spans& out);

// Set operations on span lists; out must not alias an input.
void uniteSpans(const Spans& a, const Spans& b, Spans& out);
void intersectSpans(const Spans& a, const Spans& b, Spans& out);
// a minus b; ends that come from b are marked flipped (their surface faces the other way).
void subtractSpans(const Spans& a, const Spans& b, Spans& out);

}  // namespace rgl

#endif
