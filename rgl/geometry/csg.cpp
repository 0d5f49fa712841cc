#include "geometry/csg.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace rgl {

namespace {

// Crossings of one solid closer than this (relative to t, with a floor for t near 0) are one
// event seen by several surfaces: a line through the rim where a disk meets a cylinder, or a
// near-tangent pair of roots.
constexpr double kCoincident = 1e-9;
constexpr double kCoincidentFloor = 1e-12;

bool coincide(double a, double b) {
    return std::abs(b - a) <= kCoincident * std::max(std::abs(a), std::abs(b)) + kCoincidentFloor;
}

SpanEnd endOf(const TaggedCrossing& c) {
    return {c.crossing.t, c.surface, c.crossing.normal, false};
}

void addSpan(Spans& out, const SpanEnd& enter, const SpanEnd& exit) {
    if (exit.t > enter.t) out.push_back({enter, exit});
}

// Resolving runs of coincident crossings. Each surface of a closed boundary has one
// orientation: its natural normal points either out of the volume everywhere or into it
// everywhere. Given the orientations, every crossing is an entry or an exit (from its sense),
// and a run is an entry when all its crossings enter (the line passes the edge into the
// volume), an exit when all leave, and nothing otherwise (it grazes the edge). The
// orientations are not trusted from the normals (a closing disk may face either way); they
// are found as the ones that make the whole line consistent: it starts and ends outside,
// never enters while inside or leaves while outside. Only surfaces that take part in a run
// need an orientation; a lone crossing always toggles.
class RunResolver {
  public:
    static constexpr int kMaxSurfaces = 8;

    RunResolver(const std::vector<TaggedCrossing>& c) : c_(c) {}

    // Fills out; returns false when no orientation fits (the caller falls back to parity).
    bool resolve(Spans& out) {
        if (!collectSurfaces()) return false;
        int best = -1, bestToggles = -1;
        for (int mask = 0; mask < (1 << count_); ++mask) {
            const int toggles = simulate(mask, nullptr);
            if (toggles > bestToggles) {
                best = mask;
                bestToggles = toggles;
            }
        }
        if (best < 0) return false;
        simulate(best, &out);
        return true;
    }

  private:
    std::size_t runEnd(std::size_t i) const {
        std::size_t j = i + 1;
        while (j < c_.size() && coincide(c_[j - 1].crossing.t, c_[j].crossing.t)) ++j;
        return j;
    }

    bool collectSurfaces() {
        for (std::size_t i = 0; i < c_.size();) {
            const std::size_t j = runEnd(i);
            if (j - i > 1)
                for (std::size_t k = i; k < j; ++k) {
                    const std::uint32_t s = c_[k].surface;
                    if (std::find(surfaces_.begin(), surfaces_.begin() + count_, s) !=
                        surfaces_.begin() + count_)
                        continue;
                    if (count_ == kMaxSurfaces) return false;
                    surfaces_[count_++] = s;
                }
            i = j;
        }
        return true;
    }

    // +1 entry, -1 exit, 0 unknown (a surface without orientation, or a touching crossing).
    int kind(const TaggedCrossing& c, int mask) const {
        for (int k = 0; k < count_; ++k)
            if (surfaces_[k] == c.surface) {
                const int outward = (mask >> k) & 1 ? -1 : 1;
                return -c.crossing.sense * outward;
            }
        return 0;
    }

    // Returns the number of state changes made by runs, or -1 when the orientations in mask do
    // not fit the line. With out, also writes the spans.
    int simulate(int mask, Spans* out) const {
        bool inside = false;
        int toggles = 0;
        SpanEnd enter;
        const auto toggle = [&](const TaggedCrossing& c) {
            if (!inside) {
                enter = endOf(c);
            } else if (out) {
                addSpan(*out, enter, endOf(c));
            }
            inside = !inside;
        };
        for (std::size_t i = 0; i < c_.size();) {
            const std::size_t j = runEnd(i);
            if (j - i == 1) {
                const int k = kind(c_[i], mask);
                if ((k > 0 && inside) || (k < 0 && !inside)) return -1;
                toggle(c_[i]);
                i = j;
                continue;
            }
            // A surface seen an even number of times here only touches: it is left out.
            int entries = 0, exits = 0;
            const TaggedCrossing* firstEntry = nullptr;
            const TaggedCrossing* firstExit = nullptr;
            for (std::size_t k = i; k < j; ++k) {
                bool first = true;
                int seen = 0;
                for (std::size_t m = i; m < j; ++m)
                    if (c_[m].surface == c_[k].surface) {
                        if (m < k) first = false;
                        ++seen;
                    }
                if (!first || seen % 2 == 0) continue;
                const int kd = kind(c_[k], mask);
                if (kd > 0) {
                    ++entries;
                    if (!firstEntry) firstEntry = &c_[k];
                } else if (kd < 0) {
                    ++exits;
                    if (!firstExit) firstExit = &c_[k];
                }
            }
            if (entries > 0 && exits == 0) {
                if (inside) return -1;
                toggle(*firstEntry);
                ++toggles;
            } else if (exits > 0 && entries == 0) {
                if (!inside) return -1;
                toggle(*firstExit);
                ++toggles;
            }
            i = j;
        }
        return inside ? -1 : toggles;
    }

    const std::vector<TaggedCrossing>& c_;
    std::array<std::uint32_t, kMaxSurfaces> surfaces_{};
    int count_ = 0;
};

// Plain parity, a run counting once when it has an odd number of crossings; an entry left
// open at the end (a boundary that does not close) is dropped.
void parity(const std::vector<TaggedCrossing>& c, Spans& out) {
    bool inside = false;
    SpanEnd enter;
    for (std::size_t i = 0; i < c.size();) {
        std::size_t j = i + 1;
        while (j < c.size() && coincide(c[j - 1].crossing.t, c[j].crossing.t)) ++j;
        if ((j - i) % 2 == 1) {
            if (!inside)
                enter = endOf(c[i]);
            else
                addSpan(out, enter, endOf(c[i]));
            inside = !inside;
        }
        i = j;
    }
}

SpanEnd flippedEnd(SpanEnd e) {
    e.flipped = !e.flipped;
    return e;
}

}  // namespace

void spansFromCrossings(std::vector<TaggedCrossing>& crossings, Spans& out) {
    out.clear();
    // Insertion sort: a solid's crossings are few and arrive mostly in order.
    const auto before = [](const TaggedCrossing& a, const TaggedCrossing& b) {
        return a.crossing.t < b.crossing.t ||
               (a.crossing.t == b.crossing.t && a.surface < b.surface);
    };
    for (std::size_t i = 1; i < crossings.size(); ++i) {
        if (!before(crossings[i], crossings[i - 1])) continue;
        const TaggedCrossing moving = crossings[i];
        std::size_t j = i;
        for (; j > 0 && before(moving, crossings[j - 1]); --j) crossings[j] = crossings[j - 1];
        crossings[j] = moving;
    }
    bool runs = false;
    for (std::size_t i = 1; i < crossings.size() && !runs; ++i)
        runs = coincide(crossings[i - 1].crossing.t, crossings[i].crossing.t);
    if (runs) {
        RunResolver resolver(crossings);
        if (resolver.resolve(out)) return;
        out.clear();
    }
    parity(crossings, out);
}

void uniteSpans(const Spans& a, const Spans& b, Spans& out) {
    out.clear();
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        // Take the span that starts first (a's on a tie).
        const bool fromA = j == b.size() || (i < a.size() && a[i].enter.t <= b[j].enter.t);
        const Span& s = fromA ? a[i++] : b[j++];
        if (!out.empty() && s.enter.t <= out.back().exit.t) {
            if (s.exit.t > out.back().exit.t) out.back().exit = s.exit;
        } else {
            out.push_back(s);
        }
    }
}

void intersectSpans(const Spans& a, const Spans& b, Spans& out) {
    out.clear();
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const Span& x = a[i];
        const Span& y = b[j];
        const SpanEnd& enter = y.enter.t > x.enter.t ? y.enter : x.enter;
        const SpanEnd& exit = y.exit.t < x.exit.t ? y.exit : x.exit;
        addSpan(out, enter, exit);
        if (y.exit.t < x.exit.t)
            ++j;
        else
            ++i;
    }
}

void subtractSpans(const Spans& a, const Spans& b, Spans& out) {
    out.clear();
    std::size_t j = 0;
    for (const Span& s : a) {
        SpanEnd enter = s.enter;
        // Spans of b that end before this one starts cannot touch later ones of a either.
        while (j < b.size() && b[j].exit.t <= enter.t) ++j;
        std::size_t k = j;
        bool alive = true;
        for (; k < b.size() && b[k].enter.t < s.exit.t; ++k) {
            addSpan(out, enter, flippedEnd(b[k].enter));
            if (b[k].exit.t >= s.exit.t) {
                alive = false;
                break;
            }
            if (b[k].exit.t > enter.t) enter = flippedEnd(b[k].exit);
        }
        if (alive) addSpan(out, enter, s.exit);
    }
}

}  // namespace rgl
