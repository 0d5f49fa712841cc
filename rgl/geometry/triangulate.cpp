#include "geometry/triangulate.h"

#include <algorithm>
#include <cmath>

namespace rgl {

namespace {

struct P2 {
    double x, y;
    friend bool operator==(P2, P2) = default;
};

// Twice the signed area of (o, a, b): positive when they turn counter-clockwise.
double turn(P2 o, P2 a, P2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

double signedArea(const std::vector<P2>& p, const std::vector<std::uint32_t>& loop) {
    double a = 0;
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++)
        a += p[loop[j]].x * p[loop[i]].y - p[loop[i]].x * p[loop[j]].y;
    return a / 2;
}

// The loop's points with consecutive repeats (and a last point repeating the first) removed.
std::vector<std::uint32_t> distinctRun(const std::vector<P2>& p, std::uint32_t first,
                                       std::uint32_t count) {
    std::vector<std::uint32_t> loop;
    loop.reserve(count);
    for (std::uint32_t i = first; i < first + count; ++i)
        if (loop.empty() || !(p[loop.back()] == p[i])) loop.push_back(i);
    while (loop.size() > 1 && p[loop.back()] == p[loop.front()]) loop.pop_back();
    return loop;
}

// Joins a hole (wound clockwise) to the ring (counter-clockwise) by a bridge of two coincident
// edges from the hole's rightmost point to a ring point it can see (Eberly's construction).
// False when no ring edge lies to the right of the hole, so it is not inside the outline.
bool bridge(const std::vector<P2>& p, std::vector<std::uint32_t>& ring,
            const std::vector<std::uint32_t>& hole) {
    std::size_t hm = 0;
    for (std::size_t i = 1; i < hole.size(); ++i) {
        const P2 a = p[hole[i]], b = p[hole[hm]];
        if (a.x > b.x || (a.x == b.x && a.y < b.y)) hm = i;
    }
    const P2 m = p[hole[hm]];
    // The nearest ring edge that a ray from m towards +x meets.
    double bestX = INFINITY;
    std::size_t visible = ring.size();
    bool atVertex = false;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const std::size_t j = (i + 1) % ring.size();
        const P2 a = p[ring[i]], b = p[ring[j]];
        // Edges running upwards (the ring is counter-clockwise) face the hole from the right.
        if (!(a.y <= m.y && b.y >= m.y) || a.y == b.y) continue;
        const double x = a.x + (m.y - a.y) * (b.x - a.x) / (b.y - a.y);
        if (x < m.x || x >= bestX) continue;
        bestX = x;
        if (a.y == m.y || b.y == m.y) {
            visible = a.y == m.y ? i : j;
            atVertex = true;
        } else {
            visible = a.x > b.x ? i : j;
            atVertex = false;
        }
    }
    if (visible == ring.size()) return false;
    if (!atVertex) {
        // A reflex ring point inside the triangle (m, hit, candidate) would block the view; the
        // one closest in angle to the ray is then visible instead.
        const P2 hit{bestX, m.y};
        const P2 c = p[ring[visible]];
        const bool ccw = turn(m, hit, c) > 0;
        double bestCos = -2, bestDist = INFINITY;
        std::size_t chosen = visible;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            if (i == visible) continue;
            const P2 q = p[ring[i]];
            const P2 before = p[ring[(i + ring.size() - 1) % ring.size()]];
            const P2 after = p[ring[(i + 1) % ring.size()]];
            if (turn(before, q, after) > 0) continue;  // convex: cannot block
            const double s0 = turn(m, hit, q), s1 = turn(hit, c, q), s2 = turn(c, m, q);
            const bool inside = ccw ? (s0 >= 0 && s1 >= 0 && s2 >= 0)
                                    : (s0 <= 0 && s1 <= 0 && s2 <= 0);
            if (!inside || q == m) continue;
            const double dx = q.x - m.x, dy = q.y - m.y, d = std::hypot(dx, dy);
            const double cosine = dx / d;
            if (cosine > bestCos || (cosine == bestCos && d < bestDist)) {
                bestCos = cosine;
                bestDist = d;
                chosen = i;
            }
        }
        visible = chosen;
    }
    std::vector<std::uint32_t> merged;
    merged.reserve(ring.size() + hole.size() + 2);
    merged.insert(merged.end(), ring.begin(), ring.begin() + std::ptrdiff_t(visible) + 1);
    for (std::size_t k = 0; k <= hole.size(); ++k) merged.push_back(hole[(hm + k) % hole.size()]);
    merged.insert(merged.end(), ring.begin() + std::ptrdiff_t(visible), ring.end());
    ring = std::move(merged);
    return true;
}

// Ear clipping over a counter-clockwise ring that may touch itself at bridge points.
void clipEars(const std::vector<P2>& p, const std::vector<std::uint32_t>& ring,
              std::vector<std::uint32_t>& out) {
    const std::size_t n = ring.size();
    std::vector<std::uint32_t> prev(n), next(n);
    for (std::size_t i = 0; i < n; ++i) {
        prev[i] = std::uint32_t((i + n - 1) % n);
        next[i] = std::uint32_t((i + 1) % n);
    }
    auto at = [&](std::uint32_t i) { return p[ring[i]]; };
    auto isEar = [&](std::uint32_t b) {
        const std::uint32_t a = prev[b], c = next[b];
        const P2 pa = at(a), pb = at(b), pc = at(c);
        for (std::uint32_t j = next[c]; j != a; j = next[j]) {
            const P2 q = at(j);
            if (q == pa || q == pb || q == pc) continue;  // a bridge's copy of a corner
            if (turn(pa, pb, q) >= 0 && turn(pb, pc, q) >= 0 && turn(pc, pa, q) >= 0)
                return false;
        }
        return true;
    };
    auto emit = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        if (turn(at(a), at(b), at(c)) <= 0) return;  // no area
        out.push_back(ring[a]);
        out.push_back(ring[b]);
        out.push_back(ring[c]);
    };
    std::size_t count = n;
    std::uint32_t i = 0;
    std::size_t stalled = 0;
    while (count > 3) {
        const std::uint32_t a = prev[i], c = next[i];
        const double t = turn(at(a), at(i), at(c));
        // A point on a straight run, or the tip of a spike, bounds no area: it goes first.
        // After a whole round without an ear (only rounding leaves none) the next convex
        // point goes anyway, so the loop always ends.
        const bool clip = t == 0 || (t > 0 && (stalled > count || isEar(i)));
        if (!clip) {
            i = c;
            if (++stalled > 2 * count) {  // nothing convex is left: rounding noise only
                break;
            }
            continue;
        }
        emit(a, i, c);
        next[a] = c;
        prev[c] = a;
        --count;
        stalled = 0;
        i = a;
    }
    if (count == 3) emit(prev[i], i, next[i]);
}

}  // namespace

bool triangulate(std::span<const Vec3> points, std::span<const std::uint32_t> loopSizes,
                 std::vector<std::uint32_t>& out) {
    if (loopSizes.empty()) return false;
    std::size_t total = 0;
    for (std::uint32_t s : loopSizes) {
        if (s < 3) return false;
        total += s;
    }
    if (total > points.size()) return false;
    const std::uint32_t outer = loopSizes[0];
    // Newell's normal of the outline, measured from its first point to keep it accurate.
    Vec3 normal;
    for (std::uint32_t i = 0; i < outer; ++i)
        normal = normal + cross(points[i] - points[0], points[(i + 1) % outer] - points[0]);
    if (!(dot(normal, normal) > 0) || !finite(normal.x + normal.y + normal.z)) return false;
    const Vec3 an{std::abs(normal.x), std::abs(normal.y), std::abs(normal.z)};
    const int axis = an.x >= an.y && an.x >= an.z ? 0 : an.y >= an.z ? 1 : 2;
    // Seen from the normal's side the outline runs counter-clockwise in (u, v).
    int u = (axis + 1) % 3, v = (axis + 2) % 3;
    if (normal[axis] < 0) std::swap(u, v);

    if (loopSizes.size() == 1 && outer == 3) {
        const std::size_t before = out.size();
        out.insert(out.end(), {0, 1, 2});
        return out.size() > before;
    }
    std::vector<P2> p(total);
    for (std::size_t i = 0; i < total; ++i) p[i] = {points[i][u], points[i][v]};

    std::vector<std::uint32_t> ring = distinctRun(p, 0, outer);
    if (ring.size() < 3 || !(signedArea(p, ring) > 0)) return false;
    std::vector<std::vector<std::uint32_t>> holes;
    std::uint32_t first = outer;
    for (std::size_t k = 1; k < loopSizes.size(); first += loopSizes[k++]) {
        std::vector<std::uint32_t> hole = distinctRun(p, first, loopSizes[k]);
        if (hole.size() < 3) continue;
        const double area = signedArea(p, hole);
        if (area == 0) continue;
        if (area > 0) std::reverse(hole.begin(), hole.end());
        holes.push_back(std::move(hole));
    }
    // Rightmost holes first, so that each bridge crosses no hole still to be joined.
    auto rightmost = [&](const std::vector<std::uint32_t>& h) {
        double x = -INFINITY;
        for (std::uint32_t i : h) x = std::max(x, p[i].x);
        return x;
    };
    std::sort(holes.begin(), holes.end(),
              [&](const auto& a, const auto& b) { return rightmost(a) > rightmost(b); });
    for (const auto& hole : holes) bridge(p, ring, hole);
    clipEars(p, ring, out);
    return true;
}

}  // namespace rgl
