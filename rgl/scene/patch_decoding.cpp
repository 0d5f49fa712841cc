#include "scene/patch_decoding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

#include "geometry/surfaces/nurbs.h"
#include "geometry/surfaces/patch.h"
#include "geometry/surfaces/patch_mesh.h"
#include "geometry/surfaces/surface_error.h"
#include "geometry/surfaces/tessellate.h"
#include "scene/mesh_decoding.h"

namespace rgl {

namespace {

std::string str(std::string_view s) { return std::string(s); }

// Parameter intervals per direction and grid vertices at most: they bound one surface's time
// and memory, even for a camera inside its hull or a huge surface seen through a small window,
// where the error bound gives way. The grid may grow with the surface's spans, as the input
// does, from 64 x 64 (a bicubic patch across a 1080p screen, bent no tighter than a radius of
// a hundred pixels, to a tenth of a pixel) to 512 x 512 (some 0.4 s and 80 MB).
constexpr int kMaxIntervals = 1024;
constexpr std::size_t kMinGridVertices = std::size_t(1) << 12;
constexpr std::size_t kMaxGridVertices = std::size_t(1) << 18;
constexpr std::size_t kGridVerticesPerSpan = 256;
// Finer than this part of the hull's size is finer than the mesh's floats can hold anyway.
constexpr double kFinestRelativeTolerance = 1e-6;

// What the variables of one kind of surface need beside its shape: the values per class, the
// uniform and varying items at a parameter, and the same surface over other control values
// (for vertex-class variables, which follow the basis as the position does).
struct Form {
    ValueCounts counts;
    ParametricSurface surface;
    std::function<std::uint32_t(double u, double v)> uniformAt;
    // The four varying items about (u, v), order (0,0), (1,0), (0,1), (1,1), and their weights.
    std::function<void(double u, double v, std::array<int, 4>& items,
                       std::array<double, 4>& weights)>
        varyingAt;
    std::function<std::function<Vec3(double, double)>(std::vector<HPoint>)> rebuild;
};

std::array<double, 4> bilinearWeights(double u, double v) {
    return {(1 - u) * (1 - v), u * (1 - v), (1 - u) * v, u * v};
}

// The largest factor by which the map stretches a vector (its largest singular value).
double stretch(const Matrix4& m) {
    Vec3 x{0.577, 0.577, 0.577};
    double s = 0;
    for (int i = 0; i < 32; ++i) {
        const Vec3 y = m.applyVector(x);
        s = length(y);
        if (!(s > 0)) return 0;
        // One step of power iteration on the map's square: back through the transpose.
        Vec3 z{0, 0, 0};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) z[a] += m.m[a][b] * y[b];
        const double lz = length(z);
        if (!(lz > 0)) return s;
        x = z * (1 / lz);
    }
    return s;
}

// The object-space tolerance that keeps the triangles within view.pixels of the surface on
// screen, for a surface inside the hull of its control points. A perspective camera needs the
// nearest depth of the hull (held away from the eye by the near plane and a small part of the
// hull's size, so that a camera inside the hull still gets a finite figure).
double objectTolerance(const PatchContext& c, std::span<const HPoint> points) {
    Bounds3 box;
    for (const HPoint& h : points)
        if (h.w > 0) box.grow(c.cameraFromObject.applyPoint(h.xyz() * (1 / h.w)));
    if (box.empty()) return 0;
    const double size = length(box.hi - box.lo);
    const double k = stretch(c.cameraFromObject);
    if (!(size > 0) || !(k > 0)) return 0;
    double pixel = c.view.screenPerPixel;
    if (c.view.perspective) {
        const double z = std::max({box.lo.z, c.view.nearClip, 1e-2 * size});
        pixel *= z * c.view.tanHalfFov;
    }
    const double t = c.view.pixels * pixel / k;
    return std::isfinite(t) && t > 0 ? std::max(t, kFinestRelativeTolerance * size / k)
                                     : 1e-3 * size / k;
}

// The control points from "P", "Pw" or (allowHeight) "Pz", checked: finite, positive weights.
bool readControlPoints(const Report& r, std::string_view request, ParamList params,
                       bool allowHeight, int nu, int nv, std::vector<HPoint>& out,
                       bool& heightField) {
    heightField = false;
    const Param* p = findParam(params, "P");
    const Param* pw = findParam(params, "Pw");
    const Param* pz = allowHeight ? findParam(params, "Pz") : nullptr;
    if (p && p->decl.type == ParamType::Point) {
        out = pointsFromP(p->floats);
    } else if (pw && pw->decl.type == ParamType::HPoint) {
        out = pointsFromPw(pw->floats);
    } else if (pz && pz->decl.type == ParamType::Float) {
        out = pointsFromPz(pz->floats, nu, nv);
        heightField = true;
    } else {
        r.error(str(request) + (allowHeight ? ": the control points \"P\", \"Pw\" or \"Pz\" are missing"
                                            : ": the control points \"P\" or \"Pw\" are missing"));
        return false;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const HPoint& h = out[i];
        if (!std::isfinite(h.x) || !std::isfinite(h.y) || !std::isfinite(h.z) ||
            !std::isfinite(h.w)) {
            r.error(str(request) + ": control point " + std::to_string(i) + " is not finite");
            return false;
        }
        // A weight at or below 0 puts the surface through infinity.
        if (!(h.w > 0)) {
            r.error(str(request) + ": control point " + std::to_string(i) +
                    " has a weight that is not positive");
            return false;
        }
    }
    return true;
}

VariableClass meshClass(ParamClass c) {
    switch (c) {
        case ParamClass::Constant:
            return VariableClass::Constant;
        case ParamClass::Uniform:
            return VariableClass::Uniform;
        default:
            return VariableClass::Vertex;  // evaluated at every vertex of the triangles
    }
}

// Every numeric variable but the position, counted by its class and evaluated where the
// triangles need it.
bool readVariables(const Report& r, std::string_view request, ParamList params, const Form& form,
                   std::span<const HPoint> points, const TriangleMesh& tm, MeshVariables& out) {
    const std::size_t vertices = tm.positions.size();
    for (const Param& p : params) {
        if (p.name == "P" || p.name == "Pw" || p.name == "Pz" ||
            p.decl.type == ParamType::String || p.decl.type == ParamType::Integer)
            continue;
        const std::uint32_t width = std::uint32_t(valuesPerItem(p.decl));
        if (width == 0) continue;
        std::size_t items = 1;
        switch (p.decl.cls) {
            case ParamClass::Constant:
                break;
            case ParamClass::Uniform:
                items = form.counts.uniform;
                break;
            case ParamClass::Varying:
            case ParamClass::FaceVarying:
                items = form.counts.varying;
                break;
            case ParamClass::Vertex:
                items = form.counts.vertex;
                break;
        }
        if (!checkVariableValues(r, request, p, items, width)) return false;
        MeshVariable var{str(p.name), meshClass(p.decl.cls), width, {}};
        if (var.cls != VariableClass::Vertex) {
            var.values.assign(p.floats.begin(), p.floats.end());
        } else if (p.decl.cls == ParamClass::Vertex) {
            // Three components at a time through the surface's own basis, with the control
            // points' weights.
            var.values.assign(vertices * width, 0.0f);
            for (std::uint32_t k0 = 0; k0 < width; k0 += 3) {
                std::vector<HPoint> values(points.size());
                for (std::size_t i = 0; i < points.size(); ++i) {
                    double c[3] = {0, 0, 0};
                    for (std::uint32_t k = k0; k < std::min(width, k0 + 3); ++k)
                        c[k - k0] = p.floats[i * width + k];
                    const double w = points[i].w;
                    values[i] = {c[0] * w, c[1] * w, c[2] * w, w};
                }
                const auto eval = form.rebuild(std::move(values));
                for (std::size_t i = 0; i < vertices; ++i) {
                    const Vec3 e = eval(tm.uv[i][0], tm.uv[i][1]);
                    for (std::uint32_t k = k0; k < std::min(width, k0 + 3); ++k)
                        var.values[i * width + k] = float(e[int(k - k0)]);
                }
            }
        } else {
            // Varying (and facevarying, which takes the varying count on a patch): bilinear
            // over the corners of the piece.
            var.values.assign(vertices * width, 0.0f);
            std::array<int, 4> at{};
            std::array<double, 4> weight{};
            for (std::size_t i = 0; i < vertices; ++i) {
                form.varyingAt(tm.uv[i][0], tm.uv[i][1], at, weight);
                for (std::uint32_t k = 0; k < width; ++k) {
                    double sum = 0;
                    for (int c = 0; c < 4; ++c)
                        sum += weight[c] * p.floats[std::size_t(at[c]) * width + k];
                    var.values[i * width + k] = float(sum);
                }
            }
        }
        const int index = int(out.all.size());
        out.all.push_back(std::move(var));
        noteStandardVariable(out, p, width, index);
    }
    return true;
}

// Whether the triangles close a volume once the vertices that a surface's seams and poles
// repeat (the two ends of a periodic direction, a row of control points collapsed to one) are
// taken as one: vertices within a millionth of the surface's size of each other are. Only
// vertices on the edge of the parameter domain can be such repeats, so only they are compared.
bool closesAVolume(const TriangleMesh& tm) {
    Bounds3 box;
    for (const Vec3& p : tm.positions) box.grow(p);
    float uLo = 0, uHi = 0, vLo = 0, vHi = 0;
    if (!tm.uv.empty()) {
        uLo = uHi = tm.uv[0][0];
        vLo = vHi = tm.uv[0][1];
        for (const auto& uv : tm.uv) {
            uLo = std::min(uLo, uv[0]), uHi = std::max(uHi, uv[0]);
            vLo = std::min(vLo, uv[1]), vHi = std::max(vHi, uv[1]);
        }
    }
    const auto onEdge = [&](std::uint32_t i) {
        if (i >= tm.uv.size()) return true;
        const auto& uv = tm.uv[i];
        return uv[0] == uLo || uv[0] == uHi || uv[1] == vLo || uv[1] == vHi;
    };
    const double eps = 1e-6 * length(box.hi - box.lo);
    if (!(eps > 0)) return false;
    const double cell = 4 * eps;
    struct Key {
        long long x, y, z;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const {
            return std::size_t(k.x * 73856093LL ^ k.y * 19349663LL ^ k.z * 83492791LL);
        }
    };
    const auto keyOf = [&](Vec3 p, int dx, int dy, int dz) {
        return Key{(long long)std::floor((p.x - box.lo.x) / cell) + dx,
                   (long long)std::floor((p.y - box.lo.y) / cell) + dy,
                   (long long)std::floor((p.z - box.lo.z) / cell) + dz};
    };
    std::unordered_map<Key, std::vector<std::uint32_t>, Hash> cells;
    std::vector<std::uint32_t> same(tm.positions.size());
    for (std::uint32_t i = 0; i < tm.positions.size(); ++i) {
        const Vec3 p = tm.positions[i];
        same[i] = i;
        if (!onEdge(i)) continue;
        for (int dx = -1; dx <= 1 && same[i] == i; ++dx)
            for (int dy = -1; dy <= 1 && same[i] == i; ++dy)
                for (int dz = -1; dz <= 1 && same[i] == i; ++dz) {
                    const auto it = cells.find(keyOf(p, dx, dy, dz));
                    if (it == cells.end()) continue;
                    for (std::uint32_t j : it->second)
                        if (length(tm.positions[j] - p) <= eps) {
                            same[i] = j;
                            break;
                        }
                }
        if (same[i] == i) cells[keyOf(p, 0, 0, 0)].push_back(i);
    }
    std::vector<std::uint32_t> sizes, corners;
    for (std::size_t t = 0; t + 2 < tm.indices.size(); t += 3) {
        const std::uint32_t a = same[tm.indices[t]], b = same[tm.indices[t + 1]],
                            c = same[tm.indices[t + 2]];
        if (a == b || b == c || a == c) continue;  // collapsed at a pole
        sizes.push_back(3);
        corners.insert(corners.end(), {a, b, c});
    }
    return closedFaces(sizes, corners);
}

// Cuts the surface for the view and turns the triangles and variables into a mesh.
std::shared_ptr<const PolygonMeshData> build(const Report& r, std::string_view request,
                                             ParamList params, std::span<const HPoint> points,
                                             const Form& form, const PatchContext& c) {
    const double tolerance = objectTolerance(c, points);
    if (!(tolerance > 0)) {
        r.warning(str(request) + ": the control points span no space; it is not drawn");
        return nullptr;
    }
    TessellationLimits limits;
    // Many small spans need no extra lines to begin with: refinement adds them where needed.
    const std::size_t spans =
        std::max(form.surface.uBreaks.size(), form.surface.vBreaks.size()) - 1;
    limits.initialPerSpan = spans >= 16 ? 1 : 4;
    limits.maxPerDirection = kMaxIntervals;
    const std::size_t cells = (form.surface.uBreaks.size() - 1) * (form.surface.vBreaks.size() - 1);
    limits.maxGridVertices =
        std::clamp(kGridVerticesPerSpan * cells, kMinGridVertices, kMaxGridVertices);
    const TriangleMesh tm = tessellate(form.surface, tolerance, limits);
    if (tm.indices.empty()) {
        r.warning(str(request) + ": the trim curves leave nothing of it; it is not drawn");
        return nullptr;
    }
    auto mesh = std::make_shared<PolygonMeshData>();
    mesh->request = request;
    const std::size_t nv = tm.positions.size();
    mesh->points.count = std::uint32_t(nv);
    mesh->points.xyz.reserve(3 * nv + 1);
    for (const Vec3& p : tm.positions) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            r.error(str(request) + ": the surface is not finite everywhere (check the weights)");
            return nullptr;
        }
        mesh->points.xyz.insert(mesh->points.xyz.end(), {float(p.x), float(p.y), float(p.z)});
    }
    mesh->points.xyz.push_back(0);
    mesh->triangles = tm.indices;
    mesh->triangleFace.resize(tm.indices.size() / 3);
    for (std::size_t t = 0; t < mesh->triangleFace.size(); ++t) {
        double u = 0, v = 0;
        for (int k = 0; k < 3; ++k) {
            u += tm.uv[tm.indices[3 * t + std::size_t(k)]][0];
            v += tm.uv[tm.indices[3 * t + std::size_t(k)]][1];
        }
        mesh->triangleFace[t] = form.uniformAt(u / 3, v / 3);
    }
    MeshVariables& vars = mesh->variables;
    if (!readVariables(r, request, params, form, points, tm, vars)) return nullptr;
    // The surface's own normals, so that it shades smooth; and s, t from its parameters.
    if (vars.n < 0) {
        MeshVariable n{"N", VariableClass::Vertex, 3, {}};
        n.values.reserve(3 * nv);
        for (const Vec3& d : tm.normals)
            n.values.insert(n.values.end(), {float(d.x), float(d.y), float(d.z)});
        vars.n = int(vars.all.size());
        vars.all.push_back(std::move(n));
    }
    if (vars.s < 0 && vars.t < 0 && vars.st < 0) {
        MeshVariable st{"st", VariableClass::Vertex, 2, {}};
        st.values.reserve(2 * nv);
        for (const auto& uv : tm.uv) st.values.insert(st.values.end(), {uv[0], uv[1]});
        vars.st = int(vars.all.size());
        vars.all.push_back(std::move(st));
    }
    if (c.wantClosed) mesh->closed = closesAVolume(tm);
    return mesh;
}

template <class S>
std::function<Vec3(double, double)> evaluator(std::shared_ptr<const S> s) {
    return [s](double u, double v) { return s->evaluate(u, v).p; };
}

}  // namespace

TessellationView tessellationView(const CameraOptions& o) {
    TessellationView view;
    const double width = std::max(1, o.xResolution), height = std::max(1, o.yResolution);
    const double pixelAspect = o.pixelAspect > 0 && std::isfinite(o.pixelAspect) ? o.pixelAspect : 1;
    const double displayAspect = width * pixelAspect / height;
    double aspect = displayAspect;
    if (o.frameAspect && *o.frameAspect > 0 && std::isfinite(*o.frameAspect)) aspect = *o.frameAspect;
    double activeWidth = width, activeHeight = height;
    if (aspect > displayAspect) activeHeight = height * displayAspect / aspect;
    if (aspect < displayAspect) activeWidth = width * aspect / displayAspect;
    double sx = aspect >= 1 ? 2 * aspect : 2, sy = aspect >= 1 ? 2 : 2 / aspect;
    if (o.screenWindow) {
        sx = std::abs((*o.screenWindow)[1] - (*o.screenWindow)[0]);
        sy = std::abs((*o.screenWindow)[3] - (*o.screenWindow)[2]);
    }
    view.screenPerPixel = std::min(sx / activeWidth, sy / activeHeight);
    if (!(view.screenPerPixel > 0) || !std::isfinite(view.screenPerPixel)) view.screenPerPixel = 1e-3;
    view.perspective = o.projection == ProjectionKind::Perspective;
    if (view.perspective) {
        view.tanHalfFov = std::tan(std::clamp<double>(o.fov, 1e-3, 179) * std::numbers::pi / 360);
    }
    view.nearClip = std::max<double>(o.nearClip, 1e-10);
    return view;
}

std::shared_ptr<const PolygonMeshData> decodePatch(const Report& r, std::string_view type,
                                                   ParamList params, const Basis& ubasis,
                                                   const Basis& vbasis, const PatchContext& c) {
    const int side = type == "bicubic" ? 4 : 2;
    std::vector<HPoint> points;
    bool height = false;
    if (!readControlPoints(r, "Patch", params, true, side, side, points, height)) return nullptr;
    std::shared_ptr<const Patch> patch;
    try {
        patch = std::make_shared<const Patch>(Patch::make(type, points, ubasis, vbasis));
    } catch (const SurfaceError& e) {
        r.error(std::string("Patch: ") + e.what());
        return nullptr;
    }
    Form form;
    form.counts = {1, 1, 4, points.size()};
    form.surface = surfaceOf(*patch);
    form.uniformAt = [](double, double) { return 0u; };
    form.varyingAt = [](double u, double v, std::array<int, 4>& at, std::array<double, 4>& w) {
        at = {0, 1, 2, 3};
        w = bilinearWeights(u, v);
    };
    form.rebuild = [&](std::vector<HPoint> values) {
        return evaluator(std::make_shared<const Patch>(Patch::make(type, std::move(values), ubasis, vbasis)));
    };
    return build(r, "Patch", params, points, form, c);
}

std::shared_ptr<const PolygonMeshData> decodePatchMesh(const Report& r, std::string_view type,
                                                       int nu, std::string_view uwrap, int nv,
                                                       std::string_view vwrap, ParamList params,
                                                       const Basis& ubasis, const Basis& vbasis,
                                                       const PatchContext& c) {
    std::vector<HPoint> points;
    bool height = false;
    if (!readControlPoints(r, "PatchMesh", params, true, nu, nv, points, height)) return nullptr;
    std::shared_ptr<const PatchMesh> mesh;
    try {
        mesh = std::make_shared<const PatchMesh>(
            PatchMesh::make(type, nu, uwrap, nv, vwrap, points, ubasis, vbasis, height));
    } catch (const SurfaceError& e) {
        r.error(std::string("PatchMesh: ") + e.what());
        return nullptr;
    }
    const PatchMesh& m = *mesh;
    Form form;
    form.counts = m.counts();
    form.surface = surfaceOf(m);
    form.uniformAt = [&m](double u, double v) {
        const PatchLocation at = m.locate(u, v);
        return std::uint32_t(m.uniformIndex(at.a, at.b));
    };
    form.varyingAt = [&m](double u, double v, std::array<int, 4>& items, std::array<double, 4>& w) {
        const PatchLocation at = m.locate(u, v);
        items = m.varyingIndices(at.a, at.b);
        w = bilinearWeights(at.u, at.v);
    };
    form.rebuild = [&](std::vector<HPoint> values) {
        return evaluator(std::make_shared<const PatchMesh>(
            PatchMesh::make(type, nu, uwrap, nv, vwrap, std::move(values), ubasis, vbasis, height)));
    };
    return build(r, "PatchMesh", params, points, form, c);
}

std::shared_ptr<const PolygonMeshData> decodeNuPatch(const Report& r, const NuPatchArgs& a,
                                                     ParamList params, const TrimRegion* trim,
                                                     const PatchContext& c) {
    std::vector<HPoint> points;
    bool height = false;
    if (!readControlPoints(r, "NuPatch", params, false, a.nu, a.nv, points, height))
        return nullptr;
    if (!(a.umin <= a.umax) || !(a.vmin <= a.vmax)) {
        r.error(std::string("NuPatch: the parameter range is empty: ") +
                (a.umin <= a.umax ? "vmin " + std::to_string(a.vmin) + " > vmax " + std::to_string(a.vmax)
                                  : "umin " + std::to_string(a.umin) + " > umax " + std::to_string(a.umax)));
        return nullptr;
    }
    auto make = [&](std::vector<HPoint> values) {
        return std::make_shared<const NuPatch>(NuPatch::make(a.nu, a.uorder, a.uknot, a.umin,
                                                             a.umax, a.nv, a.vorder, a.vknot,
                                                             a.vmin, a.vmax, std::move(values)));
    };
    std::shared_ptr<const NuPatch> patch;
    try {
        patch = make(points);
    } catch (const SurfaceError& e) {
        r.error(std::string("NuPatch: ") + e.what());
        return nullptr;
    }
    const NuPatch& p = *patch;
    Form form;
    form.counts = p.counts();
    form.surface = surfaceOf(p, trim);
    const int uSegments = p.u().count() - p.u().order() + 1;
    form.uniformAt = [&p, uSegments](double u, double v) {
        return std::uint32_t(p.u().varyingPlace(u).first + uSegments * p.v().varyingPlace(v).first);
    };
    form.varyingAt = [&p, uSegments](double u, double v, std::array<int, 4>& items,
                                     std::array<double, 4>& w) {
        const auto [su, fu] = p.u().varyingPlace(u);
        const auto [sv, fv] = p.v().varyingPlace(v);
        const int row = uSegments + 1, at = su + sv * row;
        items = {at, at + 1, at + row, at + row + 1};
        w = bilinearWeights(fu, fv);
    };
    form.rebuild = [&](std::vector<HPoint> values) { return evaluator(make(std::move(values))); };
    return build(r, "NuPatch", params, points, form, c);
}

std::shared_ptr<const TrimRegion> decodeTrimCurve(
    const Report& r, std::span<const int> ncurves, std::span<const int> order,
    std::span<const float> knot, std::span<const float> min, std::span<const float> max,
    std::span<const int> n, std::span<const float> u, std::span<const float> v,
    std::span<const float> w) {
    try {
        return std::make_shared<const TrimRegion>(
            TrimRegion::make(ncurves, order, knot, min, max, n, u, v, w));
    } catch (const SurfaceError& e) {
        r.error(std::string("TrimCurve: ") + e.what() + "; the trim curves are unchanged");
        return nullptr;
    }
}

bool decodeBasis(const Report& r, const BasisArg& arg, int step, const char* direction,
                 Basis& out) {
    try {
        out = arg.named() ? basisNamed(arg.name(), step) : matrixBasis(arg.matrix(), step);
        if (!arg.named() && step < 1)
            throw SurfaceError("a basis step must be at least 1, found " + std::to_string(step));
        if (!std::all_of(out.m.begin(), out.m.end(), [](double x) { return std::isfinite(x); }))
            throw SurfaceError("the matrix holds a value that is not finite");
    } catch (const SurfaceError& e) {
        r.error(std::string("Basis: ") + direction + ": " + e.what() +
                "; the bases are unchanged");
        return false;
    }
    return true;
}

}  // namespace rgl
