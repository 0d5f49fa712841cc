#include "geometry/surfaces/tessellate.h"

#include <algorithm>
#include <cmath>
#include <map>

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
        for (int i = 0; i < n; ++i) out.push_back(breaks[s] + (breaks[s + 1] - breaks[s]) * i / n);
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

// Vertices made on parameter lines by trimmed cells, found by their exact (u, v): a piece or a
// cell whose border carries some of them is fanned through them, so no T-junction is left.
class LineVertices {
  public:
    const std::uint32_t* find(double u, double v) const {
        const auto line = onU_.find(u);
        if (line == onU_.end()) return nullptr;
        const auto it = line->second.find(v);
        return it == line->second.end() ? nullptr : &it->second;
    }
    void add(double u, double v, std::uint32_t id) {
        onU_[u][v] = id;
        onV_[v][u] = id;
    }
    // The border of [u0, u1] x [v0, v1] counter-clockwise from (u0, v0): its corners and every
    // vertex made strictly inside its edges.
    void border(double u0, double u1, double v0, double v1, std::array<std::uint32_t, 4> corners,
                std::vector<std::uint32_t>& ring) const {
        ring.clear();
        const auto run = [&](const Lines& lines, double line, double from, double to) {
            const auto it = lines.find(line);
            if (it == lines.end()) return;
            const auto& m = it->second;
            if (from < to) {
                for (auto k = m.upper_bound(from); k != m.end() && k->first < to; ++k)
                    ring.push_back(k->second);
            } else {
                auto k = m.lower_bound(from);
                while (k != m.begin()) {
                    --k;
                    if (k->first <= to) break;
                    ring.push_back(k->second);
                }
            }
        };
        ring.push_back(corners[0]);
        run(onV_, v0, u0, u1);
        ring.push_back(corners[1]);
        run(onU_, u1, v0, v1);
        ring.push_back(corners[3]);
        run(onV_, v1, u1, u0);
        ring.push_back(corners[2]);
        run(onU_, u0, v1, v0);
    }

  private:
    using Lines = std::map<double, std::map<double, std::uint32_t>>;
    Lines onU_, onV_;  // u fixed: v -> vertex; v fixed: u -> vertex
};

// A rectangle of the domain to be drawn whole, with its corners (order (0,0), (1,0), (0,1),
// (1,1)) and where to put a centre if its border carries more vertices.
struct WholePiece {
    double u0, u1, v0, v1;
    std::array<std::uint32_t, 4> corners;
    Vec3 centre, centreNormal;
    bool exactCentre;  // evaluate the surface at the centre rather than use centre
};

// A cell that a trim loop crosses. Within it the surface is taken as its corners' bilinear
// interpolant (flat to within the tolerance, as the refinement made it): the cell is split as
// a quadtree where the loop passes, down to pieces the tolerance across, and the pieces the
// trim removes are dropped. Every split runs along a straight line of the interpolant, so the
// pieces meet each other and the neighbouring cells without gaps; the pieces left whole are
// handed back, to be drawn once every trimmed cell has made its vertices.
void trimmedCell(const ParametricSurface& s, const TriangleMesh& mesh, Builder& b,
                 LineVertices& made, std::array<std::uint32_t, 4> corners, double u0, double u1,
                 double v0, double v1, double tolerance, int maxDepth,
                 std::vector<WholePiece>& whole) {
    Vec3 p[4], n[4];
    for (int k = 0; k < 4; ++k) {
        p[k] = mesh.positions[corners[k]];
        n[k] = mesh.normals[corners[k]];
    }
    const double size = std::max(distance(p[0], p[3]), distance(p[1], p[2]));
    int depth = 0;
    while (depth < maxDepth && size / (1 << depth) > tolerance) ++depth;
    const std::uint32_t side = 1u << depth;
    // Lattice parameters, exact at the cell's ends so that neighbours agree bit for bit.
    const auto uAt = [&](std::uint32_t x) { return x == side ? u1 : u0 + (u1 - u0) * x / side; };
    const auto vAt = [&](std::uint32_t y) { return y == side ? v1 : v0 + (v1 - v0) * y / side; };
    const auto mix = [&](const Vec3* c, double fx, double fy) {
        return (c[0] * (1 - fx) + c[1] * fx) * (1 - fy) + (c[2] * (1 - fx) + c[3] * fx) * fy;
    };
    const auto vertex = [&](std::uint32_t x, std::uint32_t y) -> std::uint32_t {
        if ((x == 0 || x == side) && (y == 0 || y == side))
            return corners[(x == side ? 1 : 0) + (y == side ? 2 : 0)];
        const double u = uAt(x), v = vAt(y);
        if (const std::uint32_t* id = made.find(u, v)) return *id;
        const double fx = static_cast<double>(x) / side, fy = static_cast<double>(y) / side;
        const std::uint32_t id = b.vertex(mix(p, fx, fy), normalize(mix(n, fx, fy)), u, v);
        made.add(u, v, id);
        return id;
    };
    struct Piece {
        std::uint32_t x, y, size;
    };
    std::vector<Piece> stack{{0, 0, side}};
    while (!stack.empty()) {
        const Piece q = stack.back();
        stack.pop_back();
        const TrimCover c = s.trim->cover(uAt(q.x), uAt(q.x + q.size), vAt(q.y), vAt(q.y + q.size));
        if (c == TrimCover::Removed) continue;
        if (c == TrimCover::Boundary && q.size > 1) {
            const std::uint32_t h = q.size / 2;
            stack.insert(
                stack.end(),
                {{q.x, q.y, h}, {q.x + h, q.y, h}, {q.x, q.y + h, h}, {q.x + h, q.y + h, h}});
            continue;
        }
        const std::array<std::uint32_t, 4> qc{vertex(q.x, q.y), vertex(q.x + q.size, q.y),
                                              vertex(q.x, q.y + q.size),
                                              vertex(q.x + q.size, q.y + q.size)};
        const double a0 = uAt(q.x), a1 = uAt(q.x + q.size), c0 = vAt(q.y), c1 = vAt(q.y + q.size);
        if (c == TrimCover::Boundary) {
            // A finest piece: each of its two triangles stays when the trim keeps its centroid.
            if (s.trim->kept((a0 + 2 * a1) / 3, (2 * c0 + c1) / 3)) b.triangle(qc[0], qc[1], qc[3]);
            if (s.trim->kept((2 * a0 + a1) / 3, (c0 + 2 * c1) / 3)) b.triangle(qc[0], qc[3], qc[2]);
            continue;
        }
        const double fx = (q.x + 0.5 * q.size) / side, fy = (q.y + 0.5 * q.size) / side;
        whole.push_back({a0, a1, c0, c1, qc, mix(p, fx, fy), normalize(mix(n, fx, fy)), false});
    }
}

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
                if (distance(s.evaluate(um, vs[j]).p, (p00 + p10) * 0.5) > tolerance) splitU[i] = 1;
                if (distance(s.evaluate(us[i], vm).p, (p00 + p01) * 0.5) > tolerance) splitV[j] = 1;
                if (j + 2 == nv &&
                    distance(s.evaluate(um, vs[j + 1]).p, (p01 + p11) * 0.5) > tolerance)
                    splitU[i] = 1;
                if (i + 2 == nu &&
                    distance(s.evaluate(us[i + 1], vm).p, (p10 + p11) * 0.5) > tolerance)
                    splitV[j] = 1;
                // The diagonal from (0,0) to (1,1) carries both triangles' shared edge.
                if (distance(s.evaluate(um, vm).p, (p00 + p11) * 0.5) > tolerance)
                    splitU[i] = splitV[j] = 1;
            }
        }
        const std::size_t addU = std::size_t(std::count(splitU.begin(), splitU.end(), 1));
        const std::size_t addV = std::size_t(std::count(splitV.begin(), splitV.end(), 1));
        if ((nu + addU) * (nv + addV) > limits.maxGridVertices) break;
        const auto refine = [&](std::vector<double>& lines, const std::vector<char>& split) {
            const std::size_t add =
                static_cast<std::size_t>(std::count(split.begin(), split.end(), 1));
            if (add == 0 ||
                lines.size() - 1 + add > static_cast<std::size_t>(limits.maxPerDirection))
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
    // Trimmed cells first, so that every vertex they put on a shared line exists before the
    // whole pieces and cells around them are drawn.
    LineVertices made;
    std::vector<WholePiece> whole;
    std::vector<TrimCover> covers((nu - 1) * (nv - 1), TrimCover::Kept);
    std::size_t crossed = 0;
    if (s.trim)
        for (std::size_t j = 0; j + 1 < nv; ++j)
            for (std::size_t i = 0; i + 1 < nu; ++i) {
                TrimCover& c = covers[i + j * (nu - 1)];
                c = s.trim->cover(us[i], us[i + 1], vs[j], vs[j + 1]);
                crossed += c == TrimCover::Boundary;
            }
    // A cell's quadtree makes some 2^depth pieces along the loop: the loops' pieces in all
    // stay within the budget, however many cells they cross.
    int trimDepth = limits.maxTrimDepth;
    while (trimDepth > 0 && crossed << trimDepth > limits.maxTrimPieces) --trimDepth;
    for (std::size_t j = 0; j + 1 < nv; ++j) {
        for (std::size_t i = 0; i + 1 < nu; ++i) {
            const std::array<std::uint32_t, 4> corners{at(i, j), at(i + 1, j), at(i, j + 1),
                                                       at(i + 1, j + 1)};
            const TrimCover cover = covers[i + j * (nu - 1)];
            if (cover == TrimCover::Kept)
                whole.push_back({us[i], us[i + 1], vs[j], vs[j + 1], corners, {}, {}, true});
            else if (cover == TrimCover::Boundary)
                trimmedCell(s, mesh, b, made, corners, us[i], us[i + 1], vs[j], vs[j + 1],
                            tolerance, trimDepth, whole);
        }
    }
    std::vector<std::uint32_t> ring;
    for (const WholePiece& w : whole) {
        made.border(w.u0, w.u1, w.v0, w.v1, w.corners, ring);
        if (ring.size() == 4) {
            b.triangle(w.corners[0], w.corners[1], w.corners[3]);
            b.triangle(w.corners[0], w.corners[3], w.corners[2]);
            continue;
        }
        const double um = 0.5 * (w.u0 + w.u1), vm = 0.5 * (w.v0 + w.v1);
        const std::uint32_t centre =
            w.exactCentre ? b.vertex(um, vm) : b.vertex(w.centre, w.centreNormal, um, vm);
        for (std::size_t k = 0; k < ring.size(); ++k)
            b.triangle(centre, ring[k], ring[(k + 1) % ring.size()]);
    }
    return mesh;
}

}  // namespace rgl
