/*
 * Checks patch meshes and maps parameters over the whole mesh onto single patches. PatchMesh::make
 * checks the type, the wrap words and the point counts, getting each direction's patch count from
 * patchesAlong. evaluate splits (u, v) into a patch and local parameters and gathers that patch's
 * points through controlIndices. It then evaluates them with the shared evaluators and rescales
 * the derivatives. counts and varyingIndices use one corner grid, shared by neighbouring patches
 * and wrapping in periodic directions.
 */
#include "geometry/surfaces/patch_mesh.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "geometry/surfaces/patch.h"
#include "geometry/surfaces/surface_error.h"

namespace rgl {

namespace {

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

Wrap checkedWrap(std::string_view word, std::string_view direction) {
    if (const auto w = wrapNamed(word)) return *w;
    throw SurfaceError("unknown " + std::string(direction) + " wrap mode " + quoted(word) +
                       " (expected \"periodic\" or \"nonperiodic\")");
}

// Splits t in [0, 1] over n equal pieces: the piece and the parameter within it.
std::pair<int, double> split(double t, int n) {
    const double s = std::clamp(t, 0.0, 1.0) * n;
    // The min keeps t = 1 in the last piece: with n = 4, t = 1 gives (3, 1) and t = 0.6 gives (2,
    // 0.4).
    const int i = std::min(static_cast<int>(std::floor(s)), n - 1);
    return {i, s - i};
}

}  // namespace

std::optional<Wrap> wrapNamed(std::string_view name) {
    if (name == "periodic") return Wrap::Periodic;
    if (name == "nonperiodic") return Wrap::Nonperiodic;
    return std::nullopt;
}

int patchesAlong(bool bicubic, int n, Wrap wrap, int step, std::string_view direction) {
    const std::string d(direction);
    const bool periodic = wrap == Wrap::Periodic;
    if (!bicubic) {
        if (n < 2)
            throw SurfaceError("a bilinear mesh needs at least 2 points in " + d + ", found " +
                               std::to_string(n));
        // Periodic adds the patch from the last point back to the first.
        return periodic ? n : n - 1;
    }
    if (step < 1)
        throw SurfaceError("the " + d + " basis step must be at least 1, found " +
                           std::to_string(step));
    if (periodic) {
        if (n < 1 || n % step != 0)
            throw SurfaceError("a periodic bicubic mesh needs a positive multiple of the " + d +
                               " step (" + std::to_string(step) + ") points in " + d + ", found " +
                               std::to_string(n));
        // For example, 6 points with step 3 give 2 patches.
        return n / step;
    }
    if (n < 4 || (n - 4) % step != 0)
        throw SurfaceError("a nonperiodic bicubic mesh needs 4 + k * " + std::to_string(step) +
                           " points in " + d + " (the " + d + " step is " + std::to_string(step) +
                           "), found " + std::to_string(n));
    // For example, 7 points give 2 patches with step 3 and 4 with step 1.
    return (n - 4) / step + 1;
}

PatchMesh PatchMesh::make(std::string_view type, int nu, std::string_view uwrap, int nv,
                          std::string_view vwrap, std::vector<HPoint> points, const Basis& ubasis,
                          const Basis& vbasis, bool heightField) {
    PatchMesh m;
    if (type == "bicubic") {
        m.bicubic_ = true;
    } else if (type != "bilinear") {
        throw SurfaceError("unknown patch type " + quoted(type) +
                           " (expected \"bilinear\" or \"bicubic\")");
    }
    m.uwrap_ = checkedWrap(uwrap, "u");
    m.vwrap_ = checkedWrap(vwrap, "v");
    // "Pz" points have no wrap, so either periodic direction is refused before the counts are
    // checked.
    if (heightField && (m.uwrap_ == Wrap::Periodic || m.vwrap_ == Wrap::Periodic))
        throw SurfaceError("a height field (\"Pz\") cannot be periodic");
    m.nup_ = patchesAlong(m.bicubic_, nu, m.uwrap_, ubasis.step, "u");
    m.nvp_ = patchesAlong(m.bicubic_, nv, m.vwrap_, vbasis.step, "v");
    const std::size_t want = static_cast<std::size_t>(nu) * static_cast<std::size_t>(nv);
    if (points.size() != want)
        throw SurfaceError("the mesh needs nu * nv = " + std::to_string(want) +
                           " control points, found " + std::to_string(points.size()));
    m.nu_ = nu;
    m.nv_ = nv;
    m.ubasis_ = ubasis;
    m.vbasis_ = vbasis;
    m.points_ = std::move(points);
    return m;
}

ValueCounts PatchMesh::counts() const {
    // A nonperiodic direction has one more corner than patches; a periodic one reuses its first
    // corner as its last.
    const std::size_t cu = static_cast<std::size_t>(nup_) + (uwrap_ == Wrap::Periodic ? 0 : 1);
    const std::size_t cv = static_cast<std::size_t>(nvp_) + (vwrap_ == Wrap::Periodic ? 0 : 1);
    return {1, static_cast<std::size_t>(nup_) * static_cast<std::size_t>(nvp_), cu * cv,
            points_.size()};
}

std::array<int, 16> PatchMesh::controlIndices(int a, int b) const {
    std::array<int, 16> idx{};
    const int count = bicubic_ ? 4 : 2;
    // A bicubic patch starts step points further along per patch; a bilinear one starts one
    // further.
    const int u0 = bicubic_ ? a * ubasis_.step : a, v0 = bicubic_ ? b * vbasis_.step : b;
    for (int j = 0; j < count; ++j) {
        for (int i = 0; i < count; ++i) {
            // Periodic directions reuse the first points; nonperiodic ones never run past.
            const int col = (u0 + i) % nu_, row = (v0 + j) % nv_;
            idx[static_cast<std::size_t>(count * j + i)] = col + row * nu_;
        }
    }
    return idx;
}

std::array<HPoint, 16> PatchMesh::controlGrid(int a, int b) const {
    const std::array<int, 16> idx = controlIndices(a, b);
    std::array<HPoint, 16> g{};
    const int n = bicubic_ ? 16 : 4;
    // A bilinear mesh fills only the first 4 entries; the rest stay default.
    for (int k = 0; k < n; ++k) g[static_cast<std::size_t>(k)] = points_[idx[k]];
    return g;
}

std::array<int, 4> PatchMesh::varyingIndices(int a, int b) const {
    const int cu = nup_ + (uwrap_ == Wrap::Periodic ? 0 : 1);
    const int cv = nvp_ + (vwrap_ == Wrap::Periodic ? 0 : 1);
    // Periodic with 4 patches: cu = 4 and patch 3 pairs with corner 0. Nonperiodic: a + 1 <= nup <
    // cu, so it never wraps.
    const int a1 = (a + 1) % cu, b1 = (b + 1) % cv;
    return {a + b * cu, a1 + b * cu, a + b1 * cu, a1 + b1 * cu};
}

PatchLocation PatchMesh::locate(double u, double v) const {
    const auto [a, lu] = split(u, nup_);
    const auto [b, lv] = split(v, nvp_);
    return {a, b, lu, lv};
}

SurfacePoint PatchMesh::evaluatePatch(int a, int b, double u, double v) const {
    const std::array<HPoint, 16> g = controlGrid(a, b);
    if (bicubic_) return evalBicubic(g, ubasis_, vbasis_, u, v);
    return evalBilinear(std::span<const HPoint, 4>(g.data(), 4), u, v);
}

SurfacePoint PatchMesh::evaluate(double u, double v) const {
    const PatchLocation at = locate(u, v);
    SurfacePoint s = evaluatePatch(at.a, at.b, at.u, at.v);
    // Chain rule: the mesh u is (a + local u) / nup, so d local / du = nup.
    s.dpdu = s.dpdu * nup_;
    s.dpdv = s.dpdv * nvp_;
    return s;
}

}  // namespace rgl
