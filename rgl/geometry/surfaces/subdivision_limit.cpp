#include "geometry/surfaces/subdivision_limit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace rgl {

std::optional<VertexLimits> vertexLimits(const SubdivisionMeshData& mesh) {
    if (mesh.boundary || !mesh.holes.empty() || !mesh.creaseWeights.empty() ||
        !mesh.cornerWeights.empty())
        return std::nullopt;
    if (!std::all_of(mesh.faceSizes.begin(), mesh.faceSizes.end(),
                     [](std::uint32_t n) { return n == 4; }))
        return std::nullopt;
    const std::vector<std::uint32_t>& fv = mesh.faceVertices;
    const std::uint32_t count = mesh.points.count;

    // Each vertex's corners (4 * face + position in the face), grouped by vertex.
    std::vector<std::uint32_t> first(std::size_t(count) + 1, 0), corners(fv.size());
    for (std::uint32_t v : fv) ++first[v + 1];
    for (std::uint32_t v = 0; v < count; ++v) first[v + 1] += first[v];
    {
        std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
        for (std::uint32_t c = 0; c < fv.size(); ++c) corners[next[fv[c]]++] = c;
    }
    auto at = [&](std::uint32_t c, std::uint32_t step) { return fv[(c & ~3u) | ((c + step) & 3u)]; };
    // Each vertex's corners in the order of the vertex that follows it, so that the walk
    // around a vertex of any valence finds each next face by bisection. An edge run twice the
    // same way is no surface Catmull-Clark closes.
    auto byNext = [&](std::uint32_t a, std::uint32_t b) { return at(a, 1) < at(b, 1); };
    for (std::uint32_t v = 0; v < count; ++v) {
        const auto begin = corners.begin() + first[v], end = corners.begin() + first[v + 1];
        std::sort(begin, end, byNext);
        if (std::adjacent_find(begin, end, [&](std::uint32_t a, std::uint32_t b) {
                return at(a, 1) == at(b, 1);
            }) != end)
            return std::nullopt;
    }

    VertexLimits out;
    out.points.count = count;
    out.points.xyz.assign(3 * std::size_t(count) + 1, 0.0f);
    out.normals.assign(3 * std::size_t(count), 0.0f);
    std::vector<Vec3> edge, diagonal;  // the ring around one vertex, in turn
    for (std::uint32_t v = 0; v < count; ++v) {
        const std::uint32_t n = first[v + 1] - first[v];
        if (n == 0) continue;  // a point no face uses: nothing is drawn there
        if (n < 3) return std::nullopt;
        // Walk the fan: from a corner (v, next, diagonal, previous) to the face across the
        // edge to the previous vertex, where that vertex follows v.
        edge.clear();
        diagonal.clear();
        const std::uint32_t start = corners[first[v]];
        std::uint32_t c = start;
        for (std::uint32_t i = 0; i < n; ++i) {
            edge.push_back(mesh.points.at(at(c, 1)));
            diagonal.push_back(mesh.points.at(at(c, 2)));
            const std::uint32_t previous = at(c, 3);
            const auto begin = corners.begin() + first[v], end = corners.begin() + first[v + 1];
            const auto found = std::partition_point(
                begin, end, [&](std::uint32_t k) { return at(k, 1) < previous; });
            if (found == end || at(*found, 1) != previous) return std::nullopt;
            c = *found;
            if (c == start && i + 1 < n) return std::nullopt;  // two fans meet at v
        }
        if (c != start) return std::nullopt;

        // The limit position and two tangents of a vertex of valence n (Halstead, Kass and
        // DeRose 1993): e_i along the edges, f_i the far corners of the faces between them.
        const double nn = double(n);
        const Vec3 p = mesh.points.at(v);
        Vec3 sumE{}, sumF{}, du{}, dv{};
        const double w = 2 * std::numbers::pi / nn;
        const double a = 1 + std::cos(w) + std::cos(w / 2) * std::sqrt(2 * (9 + std::cos(w)));
        for (std::uint32_t i = 0; i < n; ++i) {
            sumE = sumE + edge[i];
            sumF = sumF + diagonal[i];
            const double c0 = std::cos(w * i), c1 = std::cos(w * (i + 1));
            const double s0 = std::sin(w * i), s1 = std::sin(w * (i + 1));
            du = du + (edge[i] - p) * (a * c0) + (diagonal[i] - p) * (c0 + c1);
            dv = dv + (edge[i] - p) * (a * s0) + (diagonal[i] - p) * (s0 + s1);
        }
        const Vec3 limit = (p * (nn * nn) + sumE * 4.0 + sumF) * (1 / (nn * (nn + 5)));
        // The ring turns from the next vertex towards the previous one: du x dv follows the
        // faces' right-hand rule.
        const Vec3 normal = cross(du, dv);
        const double length = std::sqrt(dot(normal, normal));
        for (int k = 0; k < 3; ++k) {
            out.points.xyz[3 * std::size_t(v) + k] = float(limit[k]);
            if (length > 0) out.normals[3 * std::size_t(v) + k] = float(normal[k] / length);
        }
    }
    return out;
}

}  // namespace rgl
