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
// has crossed (it starts outside at t = -infinity), never from which way a surface faces.
struct TaggedCrossing {
    Crossing crossing;
    std::uint32_t surface = 0;
};
// Sorts crossings by t, then surface id, and replaces out with the spans. Crossings closer
// than about 1e-9 relative (a line through an edge where two surfaces meet, or a near-tangent
// pair) form one event: it enters or leaves once when its crossings all enter or all leave,
// and does nothing when they disagree (a graze), judged with the one orientation per surface
// that keeps the whole line consistent. A boundary that does not close leaves the last entry
// unmatched; that piece is dropped. Spans of zero length are dropped.
void spansFromCrossings(std::vector<TaggedCrossing>& crossings, Spans& out);

// Set operations on span lists; each replaces out, which must not alias an input. Spans that
// touch (one ends where the next starts) merge in a union; zero-length results are dropped.
void uniteSpans(const Spans& a, const Spans& b, Spans& out);
void intersectSpans(const Spans& a, const Spans& b, Spans& out);
// a minus b; ends that come from b have flipped toggled (their surface faces the other way:
// true for a plain operand, back to false for an end b itself got from a subtracted operand).
void subtractSpans(const Spans& a, const Spans& b, Spans& out);

}  // namespace rgl

#endif
