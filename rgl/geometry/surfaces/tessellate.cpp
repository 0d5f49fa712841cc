#include "geometry/surfaces/tessellate.h"

#include <algorithm>
#include <cmath>

namespace rgl {

namespace {

std::vector<double> evenBreaks(int pieces) {
    std::vector<double> b;
    for (int i = 0; i <= pieces; ++i) b.push_back(static_cast<double>(i) / pieces);
    return b;
}

// The initial parameter lines: each span between breaks split into n equal intervals.
std::vector<double> initialLines(const std::vector<double>& breaks, int n) {
    std::vector<double> out;
    for (std::size_t s = 0; s + 1 < breaks.size(); ++s)
        for (int i = 0; i < n; ++i)
            out.push_back(breaks[s] + (breaks[s + 1] - breaks[s]) * i / n);
    out.push_back(breaks.back());
    return out;
}

double distance(Vec3 a, Vec3 b) { return length(a - b); }

// A unit normal; where dP/du x dP/dv vanishes (a collapsed edge), the normal a little way
// into the domain.
Vec3 unitNormal(const ParametricSurface& s, const SurfacePoint& sp, double u, double v) {
    Vec3 n = sp.normal();
    if (dot(n, n) > 0) return normalize(n);
    const double uc = 0.5 * (s.uBreaks.front() + s.uBreaks.back());
    const double vc = 0.5 * (s.vBreaks.front() + s.vBreaks.back());
    for (double f : {1e-6, 1e-4, 1e-2}) {
        const SurfacePoint q = s.evaluate(u + (uc - u) * f, v + (vc - v) * f);
        n = q.normal();
        if (dot(n, n) > 0) return normalize(n);
    }
    return {0, 0, 1};
}

class Builder {
  public:
    Builder(const ParametricSurface& s, TriangleMesh& m) : s_(s), m_(m) {}

    std::uint32_t vertex(double u, double v) {
        const SurfacePoint sp = s_.evaluate(u, v);
        return vertex(sp.p, unitNormal(s_, sp, u, v), u, v);
    }
    std::uint32_t vertex(Vec3 p, Vec3 n, double u, double v) {
        m_.positions.push_back(p);
        m_.normals.push_back(n);
        m_.uv.push_back({static_cast<float>(u), static_cast<float>(v)});
        return static_cast<std::uint32_t>(m_.positions.size() - 1);
    }
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        m_.indices.insert(m_.indices.end(), {a, b, c});
    }

  private:
    const ParametricSurface& s_;
    TriangleMesh& m_;
};

}  // namespace

ParametricSurface surfaceOf(const Patch& patch) {
    return {[&patch](double u, double v) { return patch.evaluate(u, v); }, {0, 1}, {0, 1}, nullptr};
}

ParametricSurface surfaceOf(const PatchMesh& mesh) {
    return {[&mesh](double u, double v) { return mesh.evaluate(u, v); },
            evenBreaks(mesh.uPatches()), evenBreaks(mesh.vPatches()), nullptr};
}

ParametricSurface surfaceOf(const NuPatch& patch, const TrimRegion* trim) {
    return {[&patch](double u, double v) { return patch.evaluate(u, v); }, patch.u().breaks(),
            patch.v().breaks(), trim && !trim->empty() ? trim : nullptr};
}

TriangleMesh tessellate(const ParametricSurface& s, double tolerance,
                        const TessellationLimits& limits) {
    TriangleMesh mesh;
    if (s.uBreaks.size() < 2 || s.vBreaks.size() < 2 || !(tolerance > 0)) return mesh;
    std::vector<double> us = initialLines(s.uBreaks, std::max(1, limits.initialPerSpan));
    std::vector<double> vs = initialLines(s.vBreaks, std::max(1, limits.initialPerSpan));
    std::vector<Vec3> grid;
    const double trimCell = tolerance * std::max(2, limits.maxTrimSubdivision);

    // Refine: an interval is split when any cell in its column (or row) misses the surface by
    // more than the tolerance at the middle of an edge or of the cell.
    for (;;) {
        const std::size_t nu = us.size(), nv = vs.size();
        grid.resize(nu * nv);
        for (std::size_t j = 0; j < nv; ++j)
            for (std::size_t i = 0; i < nu; ++i) grid[i + j * nu] = s.evaluate(us[i], vs[j]).p;
        std::vector<char> splitU(nu - 1, 0), splitV(nv - 1, 0);
        for (std::size_t j = 0; j + 1 < nv; ++j) {
            for (std::size_t i = 0; i + 1 < nu; ++i) {
                const double um = 0.5 * (us[i] + us[i + 1]), vm = 0.5 * (vs[j] + vs[j + 1]);
                const Vec3 p00 = grid[i + j * nu], p10 = grid[i + 1 + j * nu];
                const Vec3 p01 = grid[i + (j + 1) * nu], p11 = grid[i + 1 + (j + 1) * nu];
                if (distance(s.evaluate(um, vs[j]).p, (p00 + p10) * 0.5) > tolerance)
                    splitU[i] = 1;
                if (distance(s.evaluate(us[i], vm).p, (p00 + p01) * 0.5) > tolerance)
                    splitV[j] = 1;
                if (j + 2 == nv &&
                    distance(s.evaluate(um, vs[j + 1]).p, (p01 + p11) * 0.5) > tolerance)
                    splitU[i] = 1;
                if (i + 2 == nu &&
                    distance(s.evaluate(us[i + 1], vm).p, (p10 + p11) * 0.5) > tolerance)
                    splitV[j] = 1;
                // The diagonal from (0,0) to (1,1) carries both triangles' shared edge.
                if (distance(s.evaluate(um, vm).p, (p00 + p11) * 0.5) > tolerance)
                    splitU[i] = splitV[j] = 1;
                // A cell a trim crosses is later cut into pieces the tolerance across, at most
                // maxTrimSubdivision of them a side: it must be small enough for that.
                if (s.trim && std::max(distance(p00, p11), distance(p10, p01)) > trimCell &&
                    s.trim->cover(us[i], us[i + 1], vs[j], vs[j + 1]) == TrimCover::Boundary)
                    splitU[i] = splitV[j] = 1;
            }
        }
        const auto refine = [&](std::vector<double>& lines, const std::vector<char>& split) {
            const std::size_t add = static_cast<std::size_t>(std::count(split.begin(), split.end(), 1));
            if (add == 0 || lines.size() - 1 + add > static_cast<std::size_t>(limits.maxPerDirection))
                return false;
            std::vector<double> out;
            for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
                out.push_back(lines[i]);
                if (split[i]) out.push_back(0.5 * (lines[i] + lines[i + 1]));
            }
            out.push_back(lines.back());
            lines = std::move(out);
            return true;
        };
        const bool moreU = refine(us, splitU);
        const bool moreV = refine(vs, splitV);
        if (!moreU && !moreV) break;
    }

    // Emit the grid's vertices and cells.
    const std::size_t nu = us.size(), nv = vs.size();
    Builder b(s, mesh);
    mesh.positions.reserve(nu * nv);
    for (std::size_t j = 0; j < nv; ++j)
        for (std::size_t i = 0; i < nu; ++i) b.vertex(us[i], vs[j]);
    const auto at = [nu](std::size_t i, std::size_t j) {
        return static_cast<std::uint32_t>(i + j * nu);
    };
    for (std::size_t j = 0; j + 1 < nv; ++j) {
        for (std::size_t i = 0; i + 1 < nu; ++i) {
            const TrimCover cover = s.trim ? s.trim->cover(us[i], us[i + 1], vs[j], vs[j + 1])
                                           : TrimCover::Kept;
            if (cover == TrimCover::Removed) continue;
            if (cover == TrimCover::Kept) {
                b.triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
                b.triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
                continue;
            }
            // A trim edge crosses the cell: split it into pieces about the tolerance across.
            const std::uint32_t c00 = at(i, j), c10 = at(i + 1, j), c01 = at(i, j + 1),
                                c11 = at(i + 1, j + 1);
            const double size = std::max(distance(mesh.positions[c00], mesh.positions[c11]),
                                         distance(mesh.positions[c10], mesh.positions[c01]));
            const int k = std::clamp(static_cast<int>(std::ceil(size / tolerance)), 2,
                                     std::max(2, limits.maxTrimSubdivision));
            std::vector<std::uint32_t> sub(static_cast<std::size_t>((k + 1) * (k + 1)));
            for (int y = 0; y <= k; ++y) {
                for (int x = 0; x <= k; ++x) {
                    const double fx = static_cast<double>(x) / k, fy = static_cast<double>(y) / k;
                    const double u = us[i] + (us[i + 1] - us[i]) * fx;
                    const double v = vs[j] + (vs[j + 1] - vs[j]) * fy;
                    std::uint32_t id;
                    if ((x == 0 || x == k) && (y == 0 || y == k)) {
                        id = at(i + (x == k), j + (y == k));
                    } else if (x == 0 || x == k || y == 0 || y == k) {
                        // On the border: on the chord the neighbouring cell shares.
                        const bool alongU = y == 0 || y == k;
                        const std::uint32_t e0 = alongU ? (y == 0 ? c00 : c01) : (x == 0 ? c00 : c10);
                        const std::uint32_t e1 = alongU ? (y == 0 ? c10 : c11) : (x == 0 ? c01 : c11);
                        const double f = alongU ? fx : fy;
                        id = b.vertex(mesh.positions[e0] * (1 - f) + mesh.positions[e1] * f,
                                      normalize(mesh.normals[e0] * (1 - f) + mesh.normals[e1] * f),
                                      u, v);
                    } else {
                        id = b.vertex(u, v);
                    }
                    sub[static_cast<std::size_t>(x + y * (k + 1))] = id;
                }
            }
            for (int y = 0; y < k; ++y) {
                for (int x = 0; x < k; ++x) {
                    const auto id = [&](int dx, int dy) {
                        return sub[static_cast<std::size_t>(x + dx + (y + dy) * (k + 1))];
                    };
                    const double u0 = us[i] + (us[i + 1] - us[i]) * x / k;
                    const double u1 = us[i] + (us[i + 1] - us[i]) * (x + 1) / k;
                    const double v0 = vs[j] + (vs[j + 1] - vs[j]) * y / k;
                    const double v1 = vs[j] + (vs[j + 1] - vs[j]) * (y + 1) / k;
                    // Each triangle stays when the trim keeps its centroid.
                    if (s.trim->kept((u0 + 2 * u1) / 3, (2 * v0 + v1) / 3))
                        b.triangle(id(0, 0), id(1, 0), id(1, 1));
                    if (s.trim->kept((2 * u0 + u1) / 3, (v0 + 2 * v1) / 3))
                        b.triangle(id(0, 0), id(1, 1), id(0, 1));
                }
            }
        }
    }
    return mesh;
}

}  // namespace rgl
