#include "render/mesh_scene.h"

#include "render/embree_api.h"

#include "geometry/surfaces/subdivision_limit.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace rgl {

namespace {

// Triangles from which a mesh's hierarchy is built for speed of building.
constexpr std::size_t kLargeMesh = 50000;
// Straight pieces per cubic curve segment.
constexpr float kCurvePieces = 16;

// A subdivision mesh whose control edges are all at most this many pixels on screen, and whose
// faces' edges stray from the limit surface by at most kFlatChordPixels, is drawn flat between
// its limit points, one quad a face. It saves the full surface's topology and patches (some
// 500 bytes a face in Embree).
constexpr double kFlatFacePixels = 6.0;
constexpr double kFlatChordPixels = 0.1;

// The variables Embree interpolates over a subdivision surface, packed into one attribute
// buffer per class (vertex and varying together; facevarying apart, on its own topology).
struct Packed {
    int cs = -1, os = -1, n = -1, s = -1, t = -1, st = -1;  // float offsets, or -1
    std::uint32_t width = 0;
};

}  // namespace

// One mesh in its object space.
struct MeshScene::Object {
    const PolygonMeshData* polygons = nullptr;
    const SubdivisionMeshData* subdivision = nullptr;
    const CurvesData* curves = nullptr;
    const PointsData* points = nullptr;
    RTCScene lineScene = nullptr;    // for crossings, when the mesh is in a solid
    RTCGeometry lineGeometry = nullptr;
    Bounds3 bounds;                  // of the points, object space
    std::vector<float> edgeLevels;   // subdivision: segments per face edge
    Packed perVertex, perCorner;     // subdivision: what the attribute buffers hold
    std::vector<float> vertexAttributes, cornerAttributes;
    std::vector<std::uint32_t> cornerIndices;
    // Subdivision drawn flat: the limit points and normals, the faces' quads over them.
    std::optional<VertexLimits> flat;

    const MeshVariables& variables() const {
        return polygons ? polygons->variables
               : subdivision ? subdivision->variables
               : curves      ? curves->variables
                             : points->variables;
    }
    // Curves and points face the eye, save ribbons turned by "N".
    bool facesEye() const { return points || (curves && !curves->oriented); }
    // Elements the hierarchy is built over.
    std::size_t elements() const {
        return polygons ? polygons->triangles.size() / 3
               : flat   ? 2 * subdivision->faceSizes.size()
               : curves ? curves->segmentCount()
               : points ? points->count()
                        : 0;
    }
    // The natural normal of a triangle, as Polygon has it: by the right-hand rule along the
    // polygon's outline.
    Vec3 triangleNormal(std::uint32_t tri) const {
        const std::uint32_t* v = &polygons->triangles[3 * std::size_t(tri)];
        const Vec3 p0 = polygons->points.at(v[0]);
        return cross(polygons->points.at(v[1]) - p0, polygons->points.at(v[2]) - p0);
    }
    // A flat subdivision face's normal by the right-hand rule along its quad.
    Vec3 quadNormal(std::uint32_t face) const {
        const std::uint32_t* v = &subdivision->faceVertices[4 * std::size_t(face)];
        const MeshPoints& p = flat->points;
        return cross(p.at(v[2]) - p.at(v[0]), p.at(v[3]) - p.at(v[1]));
    }
    // The normal of the surface hit, in object space, as Polygon orients it.
    Vec3 hitNormal(std::uint32_t element, Vec3 embreeNg) const {
        return polygons ? triangleNormal(element) : flat ? quadNormal(element) : embreeNg;
    }
};

// The meshes drawn as plain surfaces under one placement: one scene of their own, one
// hierarchy over all of them, instanced into the frame's scene.
struct MeshScene::Instance {
    RTCScene scene = nullptr;  // perhaps shared with other instances of the same meshes
    Matrix4 objectFromCamera, cameraFromObject;
    std::vector<std::uint32_t> primitives;  // by geometry id within scene
};

struct MeshScene::Impl {
    const EmbreeApi* api = nullptr;
    const Scene* scene = nullptr;
    const SolidTree* tree = nullptr;
    RTCDevice device = nullptr;
    RTCScene top = nullptr;
    std::vector<Object> objects;
    std::vector<Instance> instances;
    std::vector<std::uint32_t> instanceOfId;  // by instance geometry id in top
    std::vector<std::uint32_t> objectOf;      // per mesh primitive: its object
    // Per mesh primitive: the geometry whose buffers its variables are interpolated from.
    std::vector<RTCGeometry> geometryOf;
    std::vector<RTCGeometry> owned;  // geometries held for that, released at the end
    std::vector<RTCScene> ownedScenes;  // the instances' scenes, some shared by several

    ~Impl() {
        if (!api) return;
        for (RTCGeometry g : owned) api->rtcReleaseGeometry(g);
        for (RTCScene s : ownedScenes) api->rtcReleaseScene(s);
        for (Object& o : objects)
            if (o.lineScene) api->rtcReleaseScene(o.lineScene);
        if (top) api->rtcReleaseScene(top);
        if (device) api->rtcReleaseDevice(device);
    }

    RTCGeometry newGeometry(Object& o);
};

namespace {

// A ray query with what the filters need beside it: Embree hands the filter the context.
struct NearestContext {
    RTCIntersectContext base;
    const MeshScene::Impl* impl;
    Vec3 direction;  // camera space
};

// Where along a line a known crossing lies on the mesh: the crossing nearest to target.
struct Located {
    bool found = false;
    double distance = 0;
    std::uint32_t element = 0;
    float u = 0, v = 0;
};

struct LineContext {
    RTCIntersectContext base;
    const MeshScene::Object* object;
    Vec3 direction;
    double t0;
    std::vector<Crossing>* out;  // every crossing, or
    Located* located;            // the one nearest to target
    double target;
};

// A ray for Embree from origin along direction over [tnear, tfar], with no hit yet.
RTCRayHit rayHit(Vec3 origin, Vec3 direction, double tnear, double tfar) {
    RTCRayHit rh;
    rh.ray.org_x = float(origin.x);
    rh.ray.org_y = float(origin.y);
    rh.ray.org_z = float(origin.z);
    rh.ray.dir_x = float(direction.x);
    rh.ray.dir_y = float(direction.y);
    rh.ray.dir_z = float(direction.z);
    rh.ray.tnear = float(tnear);
    rh.ray.tfar = float(tfar);
    rh.ray.time = 0;
    rh.ray.mask = 0xffffffffu;
    rh.ray.id = 0;
    rh.ray.flags = 0;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    return rh;
}

Vec3 hitNg(const RTCFilterFunctionNArguments* a) {
    return {RTCHitN_Ng_x(a->hit, a->N, 0), RTCHitN_Ng_y(a->hit, a->N, 0),
            RTCHitN_Ng_z(a->hit, a->N, 0)};
}

// Hides the backs of one-sided surfaces: facing is measured in object space, where the natural
// normal is, with the camera ray's direction taken there.
void cullBacks(const RTCFilterFunctionNArguments* a) {
    const auto* c = reinterpret_cast<const NearestContext*>(a->context);
    const MeshScene::Impl& m = *c->impl;
    const MeshScene::Instance& in = m.instances[m.instanceOfId[RTCHitN_instID(a->hit, a->N, 0, 0)]];
    const std::uint32_t primitive = in.primitives[RTCHitN_geomID(a->hit, a->N, 0)];
    const Primitive& prim = m.scene->primitives[primitive];
    if (m.scene->attributes[prim.attributes].sides != 1) return;
    const MeshScene::Object& o = m.objects[m.objectOf[primitive]];
    const Vec3 n = o.hitNormal(RTCHitN_primID(a->hit, a->N, 0), hitNg(a));
    double facing = dot(n, in.objectFromCamera.applyVector(c->direction));
    if (prim.flipNormal) facing = -facing;
    if (facing > 0) a->valid[0] = 0;
}

// Records the crossing and rejects it, so the search goes on along the whole line.
void collectCrossing(const RTCFilterFunctionNArguments* a) {
    auto* c = reinterpret_cast<LineContext*>(a->context);
    const MeshScene::Object& o = *c->object;
    const Vec3 n = o.hitNormal(RTCHitN_primID(a->hit, a->N, 0), hitNg(a));
    const double s = dot(n, c->direction);
    const double t = c->t0 + RTCRayN_tfar(a->ray, a->N, 0);
    a->valid[0] = 0;
    if (!std::isfinite(t)) return;
    if (c->located) {
        Located& l = *c->located;
        const double distance = std::abs(t - c->target);
        if (l.found && distance >= l.distance) return;
        l = {true, distance, RTCHitN_primID(a->hit, a->N, 0), RTCHitN_u(a->hit, a->N, 0),
             RTCHitN_v(a->hit, a->N, 0)};
        return;
    }
    c->out->push_back({t, n, (s > 0) - (s < 0)});
}

void packVariables(const MeshVariables& vars, bool corners, Packed& p) {
    auto take = [&](int index, int& offset) {
        const MeshVariable* v = vars.find(index);
        if (!v || v->cls == VariableClass::Constant || v->cls == VariableClass::Uniform) return;
        if ((v->cls == VariableClass::FaceVarying) != corners) return;
        offset = int(p.width);
        p.width += v->width;
    };
    take(vars.cs, p.cs);
    take(vars.os, p.os);
    take(vars.n, p.n);
    take(vars.s, p.s);
    take(vars.t, p.t);
    take(vars.st, p.st);
}

std::vector<float> gather(const MeshVariables& vars, const Packed& p, std::size_t items) {
    std::vector<float> out(items * p.width + 4, 0.0f);  // padded for 16-byte loads
    auto put = [&](int index, int offset) {
        if (offset < 0) return;
        const MeshVariable& v = vars.all[std::size_t(index)];
        for (std::size_t i = 0; i < items; ++i)
            for (std::uint32_t k = 0; k < v.width; ++k)
                out[i * p.width + std::size_t(offset) + k] = v.values[i * v.width + k];
    };
    put(vars.cs, p.cs);
    put(vars.os, p.os);
    put(vars.n, p.n);
    put(vars.s, p.s);
    put(vars.t, p.t);
    put(vars.st, p.st);
    return out;
}

// True when a subdivision mesh may be drawn flat: its edges are short on screen and it has no
// variable that would be blended over the limit surface.
bool flatEnough(const MeshScene::Object& o) {
    const float most = float(kFlatFacePixels / 3);  // in the edge levels' segments of 3 pixels
    for (float level : o.edgeLevels)
        if (level > most) return false;
    for (const MeshVariable& v : o.subdivision->variables.all)
        if (v.cls != VariableClass::Constant && v.cls != VariableClass::Uniform) return false;
    return true;
}

// Whether every face edge of a flat-drawn mesh lies within kFlatChordPixels of the limit
// surface: an arc turning by the angle between its end normals over a chord of L pixels bulges
// by L / 2 tan(angle / 4). An edge's length is taken as its edge level's (3 pixels a segment),
// which is never shorter.
bool chordsCloseEnough(const MeshScene::Object& o, const VertexLimits& limits) {
    const std::vector<std::uint32_t>& corners = o.subdivision->faceVertices;
    const float* n = limits.normals.data();
    for (std::size_t c = 0; c < corners.size(); ++c) {
        const std::size_t next = c % 4 == 3 ? c - 3 : c + 1;  // faces are quads here
        const float* a = n + 3 * std::size_t(corners[c]);
        const float* b = n + 3 * std::size_t(corners[next]);
        const double cosine = std::clamp(double(a[0]) * b[0] + double(a[1]) * b[1] +
                                             double(a[2]) * b[2],
                                         -1.0, 1.0);
        const double pixels = 3.0 * std::max(1.0f, o.edgeLevels[c]);
        if (pixels / 2 * std::tan(std::acos(cosine) / 4) > kFlatChordPixels) return false;
    }
    return true;
}

RTCFormat floatFormat(std::uint32_t width) {
    return RTCFormat(int(RTC_FORMAT_FLOAT) + int(width) - 1);
}

}  // namespace

RTCGeometry MeshScene::Impl::newGeometry(Object& o) {
    const EmbreeApi& e = *api;
    RTCGeometry g;
    if (o.curves) {
        const CurvesData& c = *o.curves;
        RTCGeometryType type = RTC_GEOMETRY_TYPE_FLAT_BEZIER_CURVE;
        switch (c.basis) {
            case CurveBasis::Linear:
                type = RTC_GEOMETRY_TYPE_FLAT_LINEAR_CURVE;
                break;
            case CurveBasis::Bezier:
                type = c.oriented ? RTC_GEOMETRY_TYPE_NORMAL_ORIENTED_BEZIER_CURVE
                                  : RTC_GEOMETRY_TYPE_FLAT_BEZIER_CURVE;
                break;
            case CurveBasis::BSpline:
                type = RTC_GEOMETRY_TYPE_FLAT_BSPLINE_CURVE;
                break;
            case CurveBasis::CatmullRom:
                type = RTC_GEOMETRY_TYPE_FLAT_CATMULL_ROM_CURVE;
                break;
        }
        g = e.rtcNewGeometry(device, type);
        e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4,
                                     c.vertices.data(), 0, 4 * sizeof(float),
                                     c.vertices.size() / 4);
        if (c.oriented)
            e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_NORMAL, 0, RTC_FORMAT_FLOAT3,
                                         c.normals.data(), 0, 3 * sizeof(float),
                                         c.vertices.size() / 4);
        e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT,
                                     c.segmentStart.data(), 0, sizeof(std::uint32_t),
                                     c.segmentStart.size());
        // The engine cuts a cubic segment into straight pieces at this rate: its default of
        // 4 shows corners where a curve bends across a few dozen pixels.
        if (c.basis != CurveBasis::Linear) e.rtcSetGeometryTessellationRate(g, kCurvePieces);
    } else if (o.points) {
        const PointsData& d = *o.points;
        g = e.rtcNewGeometry(device, RTC_GEOMETRY_TYPE_DISC_POINT);
        e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4,
                                     d.vertices.data(), 0, 4 * sizeof(float), d.count());
    } else if (o.polygons) {
        const PolygonMeshData& m = *o.polygons;
        g = e.rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                     m.points.xyz.data(), 0, 3 * sizeof(float), m.points.count);
        e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                     m.triangles.data(), 0, 3 * sizeof(std::uint32_t),
                                     m.triangles.size() / 3);
    } else if (o.flat) {
        // The quads are the control faces themselves, over the limit points.
        const SubdivisionMeshData& m = *o.subdivision;
        g = e.rtcNewGeometry(device, RTC_GEOMETRY_TYPE_QUAD);
        e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                     o.flat->points.xyz.data(), 0, 3 * sizeof(float),
                                     o.flat->points.count);
        e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4,
                                     m.faceVertices.data(), 0, 4 * sizeof(std::uint32_t),
                                     m.faceSizes.size());
    } else {
        const SubdivisionMeshData& m = *o.subdivision;
        g = e.rtcNewGeometry(device, RTC_GEOMETRY_TYPE_SUBDIVISION);
        e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                     m.points.xyz.data(), 0, 3 * sizeof(float), m.points.count);
        e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_FACE, 0, RTC_FORMAT_UINT,
                                     m.faceSizes.data(), 0, sizeof(std::uint32_t),
                                     m.faceSizes.size());
        e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT,
                                     m.faceVertices.data(), 0, sizeof(std::uint32_t),
                                     m.faceVertices.size());
        if (!m.creaseWeights.empty()) {
            e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_EDGE_CREASE_INDEX, 0,
                                         RTC_FORMAT_UINT2, m.creaseEdges.data(), 0,
                                         2 * sizeof(std::uint32_t), m.creaseWeights.size());
            e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_EDGE_CREASE_WEIGHT, 0,
                                         RTC_FORMAT_FLOAT, m.creaseWeights.data(), 0,
                                         sizeof(float), m.creaseWeights.size());
        }
        if (!m.cornerWeights.empty()) {
            e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX_CREASE_INDEX, 0,
                                         RTC_FORMAT_UINT, m.cornerVertices.data(), 0,
                                         sizeof(std::uint32_t), m.cornerWeights.size());
            e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX_CREASE_WEIGHT, 0,
                                         RTC_FORMAT_FLOAT, m.cornerWeights.data(), 0,
                                         sizeof(float), m.cornerWeights.size());
        }
        if (!m.holes.empty())
            e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_HOLE, 0, RTC_FORMAT_UINT,
                                         m.holes.data(), 0, sizeof(std::uint32_t),
                                         m.holes.size());
        // With "interpolateboundary" the boundary is a sharp crease with its two-edged
        // vertices pinned; without it the faces along the boundary give no surface. A mesh
        // without a boundary keeps the faces beside its holes, which still shape them.
        e.rtcSetGeometrySubdivisionMode(
            g, 0,
            m.interpolateBoundary ? RTC_SUBDIVISION_MODE_PIN_CORNERS
            : m.boundary          ? RTC_SUBDIVISION_MODE_NO_BOUNDARY
                                  : RTC_SUBDIVISION_MODE_SMOOTH_BOUNDARY);
        e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_LEVEL, 0, RTC_FORMAT_FLOAT,
                                     o.edgeLevels.data(), 0, sizeof(float), o.edgeLevels.size());
        const unsigned slots = (o.perVertex.width ? 1u : 0u) + (o.perCorner.width ? 1u : 0u);
        if (slots > 0) {
            e.rtcSetGeometryVertexAttributeCount(g, 2);
            if (o.perVertex.width)
                e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX_ATTRIBUTE, 0,
                                             floatFormat(o.perVertex.width),
                                             o.vertexAttributes.data(), 0,
                                             o.perVertex.width * sizeof(float), m.points.count);
            if (o.perCorner.width) {
                // Face-corner values, linear across each face: a topology of their own in
                // which every corner is its own vertex, all pinned.
                e.rtcSetGeometryTopologyCount(g, 2);
                e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 1, RTC_FORMAT_UINT,
                                             o.cornerIndices.data(), 0, sizeof(std::uint32_t),
                                             o.cornerIndices.size());
                e.rtcSetGeometrySubdivisionMode(g, 1, RTC_SUBDIVISION_MODE_PIN_ALL);
                e.rtcSetGeometryVertexAttributeTopology(g, 1, 1);
                e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX_ATTRIBUTE, 1,
                                             floatFormat(o.perCorner.width),
                                             o.cornerAttributes.data(), 0,
                                             o.perCorner.width * sizeof(float),
                                             o.cornerIndices.size());
            }
        }
    }
    return g;
}

bool MeshScene::needed(const Scene& scene) {
    // Every shape of a scene belongs to a primitive: its few shapes tell, not its many
    // primitives.
    return std::any_of(scene.shapes.begin(), scene.shapes.end(),
                       [](const Shape& s) { return isMesh(s); });
}

MeshScene::MeshScene(const SolidTree& tree, const Camera& camera, unsigned threads)
    : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    const Scene& scene = tree.scene();
    m.scene = &scene;
    m.tree = &tree;
    std::string error;
    m.api = embreeApi(error);
    if (!m.api) throw std::runtime_error(error);
    const EmbreeApi& e = *m.api;
    const std::string config = threads > 0 ? "threads=" + std::to_string(threads) : "";
    m.device = e.rtcNewDevice(config.empty() ? nullptr : config.c_str());
    if (!m.device) throw std::runtime_error("Embree could not start a device");
    m.top = e.rtcNewScene(m.device);

    role_.assign(scene.primitives.size(), Role::None);
    // Which mesh primitives are plain surfaces: those that stand alone at the top.
    for (std::uint32_t root : scene.roots) {
        const SolidNode& n = scene.nodes[root];
        if (n.op != SolidOp::Surface) continue;
        for (std::uint32_t p : scene.childrenOf(n))
            if (isMesh(scene.shapeOf(p))) role_[p] = Role::Surface;
    }
    for (std::uint32_t p = 0; p < scene.primitives.size(); ++p)
        if (role_[p] == Role::None && isMesh(scene.shapeOf(p))) role_[p] = Role::Solid;

    // One object per mesh, however many primitives refer to it; subdivision meshes are cut
    // finely enough for the largest of their primitives on screen, edge by edge.
    std::unordered_map<const void*, std::uint32_t> objectOfMesh;
    std::vector<std::uint32_t> primitiveObject(scene.primitives.size(), 0);
    for (std::uint32_t p = 0; p < scene.primitives.size(); ++p) {
        if (role_[p] == Role::None) continue;
        const Shape& shape = scene.shapeOf(p);
        const void* key = nullptr;
        Object o;
        if (const auto* pm = std::get_if<PolygonMesh>(&shape)) {
            key = pm->data.get();
            o.polygons = pm->data.get();
        } else if (const auto* cv = std::get_if<Curves>(&shape)) {
            key = cv->data.get();
            o.curves = cv->data.get();
        } else if (const auto* pt = std::get_if<Points>(&shape)) {
            key = pt->data.get();
            o.points = pt->data.get();
        } else {
            const auto& sm = std::get<SubdivisionMesh>(shape);
            key = sm.data.get();
            o.subdivision = sm.data.get();
        }
        auto [it, fresh] = objectOfMesh.try_emplace(key, std::uint32_t(m.objects.size()));
        if (fresh) {
            o.bounds = o.polygons      ? o.polygons->points.bounds()
                       : o.subdivision ? o.subdivision->points.bounds()
                       : o.curves      ? o.curves->bounds
                                       : o.points->bounds;
            m.objects.push_back(std::move(o));
        }
        primitiveObject[p] = it->second;
        Object& obj = m.objects[it->second];
        if (obj.subdivision) {
            // Each edge in segments of about three pixels on screen: a chord that long strays
            // from the limit surface by a small fraction of a pixel unless the surface bends
            // within a few pixels. The control edges are at least as long as the limit
            // surface's; an edge that reaches behind the eye gets a fixed fine level.
            const SubdivisionMeshData& d = *obj.subdivision;
            const Matrix4 cameraFrom = cameraFromSpace(
                scene.placements[scene.primitives[p].placement].worldFromObject,
                camera.cameraFromWorld());
            std::vector<std::optional<RasterPoint>> raster(d.points.count);
            for (std::uint32_t v = 0; v < d.points.count; ++v)
                raster[v] = camera.rasterFromCamera(cameraFrom.applyPoint(d.points.at(v)));
            obj.edgeLevels.resize(d.faceVertices.size(), 1.0f);
            std::size_t first = 0;
            for (std::uint32_t n : d.faceSizes) {
                for (std::uint32_t i = 0; i < n; ++i) {
                    const auto& a = raster[d.faceVertices[first + i]];
                    const auto& b = raster[d.faceVertices[first + (i + 1) % n]];
                    const double pixels = a && b ? std::hypot(a->x - b->x, a->y - b->y) : 48.0;
                    float& level = obj.edgeLevels[first + i];
                    level = std::max(level, float(std::clamp(pixels / 3, 1.0, 64.0)));
                }
                first += n;
            }
        }
    }
    // Scenes for crossings, for meshes in solids.
    std::vector<char> needsLines(m.objects.size(), 0);
    for (std::uint32_t p = 0; p < scene.primitives.size(); ++p)
        if (role_[p] == Role::Solid) needsLines[primitiveObject[p]] = 1;
    for (std::uint32_t i = 0; i < m.objects.size(); ++i) {
        Object& o = m.objects[i];
        if (!o.subdivision || needsLines[i] || !flatEnough(o)) continue;
        o.flat = vertexLimits(*o.subdivision);
        if (o.flat && !chordsCloseEnough(o, *o.flat)) o.flat.reset();
        if (o.flat) o.edgeLevels = {};
    }
    for (Object& o : m.objects) {
        if (o.subdivision && !o.flat) {
            const MeshVariables& vars = o.subdivision->variables;
            packVariables(vars, false, o.perVertex);
            packVariables(vars, true, o.perCorner);
            if (o.perVertex.width)
                o.vertexAttributes = gather(vars, o.perVertex, o.subdivision->points.count);
            if (o.perCorner.width) {
                o.cornerAttributes = gather(vars, o.perCorner, o.subdivision->faceVertices.size());
                o.cornerIndices.resize(o.subdivision->faceVertices.size());
                for (std::uint32_t i = 0; i < o.cornerIndices.size(); ++i) o.cornerIndices[i] = i;
            }
        }
    }
    m.geometryOf.assign(scene.primitives.size(), nullptr);
    for (std::uint32_t i = 0; i < m.objects.size(); ++i) {
        if (!needsLines[i]) continue;
        Object& o = m.objects[i];
        o.lineScene = e.rtcNewScene(m.device);
        e.rtcSetSceneFlags(o.lineScene, RTC_SCENE_FLAG_ROBUST);
        RTCGeometry g = m.newGeometry(o);
        e.rtcSetGeometryIntersectFilterFunction(g, collectCrossing);
        e.rtcCommitGeometry(g);
        e.rtcAttachGeometry(o.lineScene, g);
        m.owned.push_back(g);
        o.lineGeometry = g;
        e.rtcCommitScene(o.lineScene);
    }
    m.objectOf = std::move(primitiveObject);
    for (std::uint32_t p = 0; p < scene.primitives.size(); ++p)
        if (role_[p] == Role::Solid) m.geometryOf[p] = m.objects[m.objectOf[p]].lineGeometry;

    // Plain surfaces under one placement share one instanced scene: a single hierarchy over
    // all their meshes rather than overlapping instances that a ray searches one by one (a
    // mesh split into requests is one surface again). Placements that hold the same meshes
    // alike (the copies of an object's instances) share that scene as well, so a thousand
    // places of one mesh cost a thousand instances and one hierarchy.
    std::unordered_map<std::uint32_t, std::uint32_t> instanceOfPlacement;
    std::vector<std::vector<std::uint32_t>> members;  // per instance, its primitives in order
    for (std::uint32_t p = 0; p < scene.primitives.size(); ++p) {
        if (role_[p] != Role::Surface) continue;
        const Primitive& prim = scene.primitives[p];
        auto [it, fresh] =
            instanceOfPlacement.try_emplace(prim.placement, std::uint32_t(m.instances.size()));
        if (fresh) {
            Instance in;
            in.objectFromCamera = tree.objectFromCamera(p);
            m.instances.push_back(std::move(in));
            members.emplace_back();
        }
        members[it->second].push_back(p);
    }
    struct Built {
        RTCScene scene = nullptr;
        std::vector<unsigned> ids;         // per member, its geometry id in scene
        std::vector<RTCGeometry> geometry;  // per member
    };
    std::map<std::vector<std::uint64_t>, Built> built;
    for (std::uint32_t i = 0; i < m.instances.size(); ++i) {
        std::vector<std::uint64_t> key;
        key.reserve(members[i].size());
        for (std::uint32_t p : members[i])
            key.push_back(std::uint64_t(m.objectOf[p]) << 1 |
                          (scene.attributes[scene.primitives[p].attributes].sides == 1));
        auto [it, fresh] = built.try_emplace(std::move(key));
        Built& b = it->second;
        if (fresh) {
            b.scene = e.rtcNewScene(m.device);
            m.ownedScenes.push_back(b.scene);
            std::size_t triangles = 0;
            for (std::uint32_t p : members[i]) {
                const Object& o = m.objects[m.objectOf[p]];
                const std::size_t count = o.elements();
                triangles += count;
                RTCGeometry g = m.newGeometry(m.objects[m.objectOf[p]]);
                // A large mesh is built fast rather than well: for a million triangles that
                // halves the build and barely slows the rays of one frame.
                if (count >= kLargeMesh) e.rtcSetGeometryBuildQuality(g, RTC_BUILD_QUALITY_LOW);
                // What faces the eye has no back to hide.
                if (scene.attributes[scene.primitives[p].attributes].sides == 1 && !o.facesEye())
                    e.rtcSetGeometryIntersectFilterFunction(g, cullBacks);
                e.rtcCommitGeometry(g);
                b.ids.push_back(e.rtcAttachGeometry(b.scene, g));
                b.geometry.push_back(g);
                m.owned.push_back(g);
            }
            if (triangles >= kLargeMesh) e.rtcSetSceneBuildQuality(b.scene, RTC_BUILD_QUALITY_LOW);
            e.rtcCommitScene(b.scene);
        }
        Instance& in = m.instances[i];
        in.scene = b.scene;
        for (std::size_t k = 0; k < members[i].size(); ++k) {
            const unsigned id = b.ids[k];
            if (in.primitives.size() <= id) in.primitives.resize(id + 1);
            in.primitives[id] = members[i][k];
            m.geometryOf[members[i][k]] = b.geometry[k];
        }
    }
    for (std::uint32_t i = 0; i < m.instances.size(); ++i) {
        Instance& in = m.instances[i];
        const std::optional<Matrix4> cameraFrom = in.objectFromCamera.inverse();
        if (!cameraFrom) continue;  // the builder refuses placements it cannot invert
        in.cameraFromObject = *cameraFrom;
        // Row vectors times our matrices; Embree's rows are the columns of ours.
        float xfm[12];
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col) xfm[4 * row + col] = float(cameraFrom->m[col][row]);
        RTCGeometry g = e.rtcNewGeometry(m.device, RTC_GEOMETRY_TYPE_INSTANCE);
        e.rtcSetGeometryInstancedScene(g, in.scene);
        e.rtcSetGeometryTransform(g, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, xfm);
        e.rtcCommitGeometry(g);
        const unsigned id = e.rtcAttachGeometry(m.top, g);
        e.rtcReleaseGeometry(g);
        if (m.instanceOfId.size() <= id) m.instanceOfId.resize(id + 1);
        m.instanceOfId[id] = i;
    }
    e.rtcCommitScene(m.top);
    if (e.rtcGetDeviceError(m.device) != RTC_ERROR_NONE)
        throw std::runtime_error("Embree could not build the meshes of the frame");
}

MeshScene::~MeshScene() = default;

bool MeshScene::nearest(const Ray& ray, double lo, double hi, TraceHit& hit) const {
    const Impl& m = *impl_;
    if (m.instances.empty()) return false;
    NearestContext c;
    rtcInitIntersectContext(&c.base);
    c.impl = &m;
    c.direction = ray.direction;
    RTCRayHit rh = rayHit(ray.origin, ray.direction, lo, std::min(hi, 3.0e38));
    m.api->rtcIntersect1(m.top, &c.base, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
    const Instance& in = m.instances[m.instanceOfId[rh.hit.instID[0]]];
    const std::uint32_t primitive = in.primitives[rh.hit.geomID];
    const Object& o = m.objects[m.objectOf[primitive]];
    hit.t = rh.ray.tfar;
    hit.surface = primitive;
    if (o.facesEye()) {
        // Facing the eye: the normal that is the ray's own, reversed, in camera space.
        hit.objectNormal = Matrix4::applyNormal(in.cameraFromObject, -ray.direction);
    } else {
        hit.objectNormal =
            o.hitNormal(rh.hit.primID, Vec3{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z});
    }
    hit.flipped = false;
    hit.mesh = true;
    hit.element = rh.hit.primID;
    hit.u = rh.hit.u;
    hit.v = rh.hit.v;
    return true;
}

namespace {

// Traces the line from origin + direction * t0 to t1 through the scene with the context's
// filter; false when the line cannot be traced in floats.
bool traceLine(const EmbreeApi& e, RTCScene scene, LineContext& c, const Ray& line, double t0,
               double t1) {
    const Vec3 d = line.direction;
    const Vec3 start = line.origin + d * t0;
    // Beyond what floats hold the line cannot be traced.
    constexpr double kFloatLimit = 1e30;
    for (int a = 0; a < 3; ++a)
        if (!(std::abs(start[a]) < kFloatLimit && std::abs(d[a]) < kFloatLimit)) return false;
    rtcInitIntersectContext(&c.base);
    c.direction = d;
    c.t0 = t0;
    RTCRayHit rh = rayHit(start, d, 0, t1 - t0);
    e.rtcIntersect1(scene, &c.base, &rh);
    return true;
}

}  // namespace

void MeshScene::crossings(std::uint32_t primitive, const Ray& objectRay,
                          std::vector<Crossing>& out) const {
    const Impl& m = *impl_;
    const Object& o = m.objects[m.objectOf[primitive]];
    if (!o.lineScene) return;
    // The whole line within the mesh's box: start just before it, so Embree's ray (t >= 0)
    // covers the line both ways.
    const Vec3 d = objectRay.direction;
    double t0 = -INFINITY, t1 = INFINITY;
    const Bounds3& box = o.bounds;
    for (int a = 0; a < 3; ++a) {
        if (d[a] == 0) {
            if (objectRay.origin[a] < box.lo[a] || objectRay.origin[a] > box.hi[a]) return;
            continue;
        }
        double ta = (box.lo[a] - objectRay.origin[a]) / d[a];
        double tb = (box.hi[a] - objectRay.origin[a]) / d[a];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
    }
    if (!(t0 <= t1) || !std::isfinite(t0) || !std::isfinite(t1)) return;
    const double pad = 1e-4 * (t1 - t0) + 1e-6;
    LineContext c;
    c.object = &o;
    c.out = &out;
    c.located = nullptr;
    c.target = 0;
    const std::size_t first = out.size();
    if (!traceLine(*m.api, o.lineScene, c, objectRay, t0 - pad, t1 + pad)) return;
    std::sort(out.begin() + std::ptrdiff_t(first), out.end(),
              [](const Crossing& x, const Crossing& y) { return x.t < y.t; });
}

bool MeshScene::locate(std::uint32_t primitive, const Ray& cameraRay, TraceHit& hit) const {
    const Impl& m = *impl_;
    const Object& o = m.objects[m.objectOf[primitive]];
    if (!o.lineScene) return false;
    const Ray line = transformRay(m.tree->objectFromCamera(primitive), cameraRay);
    const double window = 1e-5 * std::abs(hit.t) + 1e-7;
    Located located;
    LineContext c;
    c.object = &o;
    c.out = nullptr;
    c.located = &located;
    c.target = hit.t;
    if (!traceLine(*m.api, o.lineScene, c, line, hit.t - window, hit.t + window)) return false;
    if (!located.found) return false;
    hit.mesh = true;
    hit.element = located.element;
    hit.u = located.u;
    hit.v = located.v;
    return true;
}

MeshShading MeshScene::shading(const TraceHit& hit, Vec3 geometricNormal) const {
    const Impl& m = *impl_;
    MeshShading out;
    const Object& o = m.objects[m.objectOf[hit.surface]];
    const MeshVariables& vars = o.variables();
    float value[16];
    float vertexValues[16], cornerValues[16];
    bool haveVertex = false, haveCorner = false;
    // The value of one variable at the hit, or null when the mesh has none of that name.
    auto read = [&](int index, int vertexOffset, int cornerOffset) -> const float* {
        const MeshVariable* v = vars.find(index);
        if (!v) return nullptr;
        if (o.curves) {
            o.curves->value(*v, hit.element, hit.u, std::span<float>(value, v->width));
            return value;
        }
        if (o.points) {
            o.points->value(*v, hit.element, std::span<float>(value, v->width));
            return value;
        }
        if (o.polygons) {
            interpolate(*v, o.polygons->pointAt(hit.element, hit.u, hit.v),
                        std::span<float>(value, v->width));
            return value;
        }
        // On a subdivision surface constant and uniform values are read directly, the rest
        // are interpolated by Embree: vertex and varying ones as the limit surface,
        // facevarying ones linearly across each face.
        if (v->cls == VariableClass::Constant) return v->values.data();
        if (v->cls == VariableClass::Uniform)
            return v->values.data() + std::size_t(hit.element) * v->width;
        const bool corner = v->cls == VariableClass::FaceVarying;
        const int offset = corner ? cornerOffset : vertexOffset;
        if (offset < 0) return nullptr;
        bool& have = corner ? haveCorner : haveVertex;
        float* values = corner ? cornerValues : vertexValues;
        if (!have) {
            RTCInterpolateArguments a{};
            a.geometry = m.geometryOf[hit.surface];
            a.primID = hit.element;
            a.u = hit.u;
            a.v = hit.v;
            a.bufferType = RTC_BUFFER_TYPE_VERTEX_ATTRIBUTE;
            a.bufferSlot = corner ? 1 : 0;
            a.P = values;
            a.valueCount = corner ? o.perCorner.width : o.perVertex.width;
            m.api->rtcInterpolate(&a);
            have = true;
        }
        return values + offset;
    };
    auto rgb = [](const float* v) { return Color{v[0], v[1], v[2]}; };
    if (const float* v = read(vars.cs, o.perVertex.cs, o.perCorner.cs)) out.color = rgb(v);
    if (const float* v = read(vars.os, o.perVertex.os, o.perCorner.os)) out.opacity = rgb(v);
    if (const float* v = read(vars.st, o.perVertex.st, o.perCorner.st)) out.s = v[0], out.t = v[1];
    if (const float* v = read(vars.s, o.perVertex.s, o.perCorner.s)) out.s = v[0];
    if (const float* v = read(vars.t, o.perVertex.t, o.perCorner.t)) out.t = v[0];
    std::optional<Vec3> n;
    if (const float* v = read(vars.n, o.perVertex.n, o.perCorner.n)) {
        n = Vec3{v[0], v[1], v[2]};
    } else if (o.flat) {
        // Blended from the corners' limit normals as Embree spans a quad: (u, v) from its
        // first corner towards the second and the fourth.
        const std::uint32_t* c = &o.subdivision->faceVertices[4 * std::size_t(hit.element)];
        const double u = hit.u, v = hit.v;
        const double w[4] = {(1 - u) * (1 - v), u * (1 - v), u * v, (1 - u) * v};
        Vec3 sum{};
        for (int k = 0; k < 4; ++k) {
            const float* nk = &o.flat->normals[3 * std::size_t(c[k])];
            sum = sum + Vec3{nk[0], nk[1], nk[2]} * w[k];
        }
        n = sum;
    } else if (o.subdivision) {
        // The limit surface's own normal, smooth across the faces.
        float p[3], du[3], dv[3];
        RTCInterpolateArguments a{};
        a.geometry = m.geometryOf[hit.surface];
        a.primID = hit.element;
        a.u = hit.u;
        a.v = hit.v;
        a.bufferType = RTC_BUFFER_TYPE_VERTEX;
        a.bufferSlot = 0;
        a.P = p;
        a.dPdu = du;
        a.dPdv = dv;
        a.valueCount = 3;
        m.api->rtcInterpolate(&a);
        n = cross(Vec3{du[0], du[1], du[2]}, Vec3{dv[0], dv[1], dv[2]});
    }
    if (n && dot(*n, *n) > 0) {
        // Shading normals keep to the side of the geometric one.
        Vec3 shading = Matrix4::applyNormal(m.tree->objectFromCamera(hit.surface), *n);
        if (dot(shading, geometricNormal) < 0) shading = -shading;
        out.normal = shading;
    }
    return out;
}

}  // namespace rgl
