// The limit points and normals a fine subdivision mesh is drawn flat between, against Embree's
// own evaluation of the limit surface at the face corners, around vertices of valence 3 to 7.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "geometry/surfaces/subdivision_limit.h"
#include "render/embree_api.h"

namespace rgl {
namespace {

// A closed mesh of quads with poles of valence n: the north pole N, a ring of 2n points
// alternating edge points e_i and corner points c_i, the same ring mirrored below, and the
// south pole. Faces around N are (N, e_i, c_i, e_i+1), each starting at the pole; the band
// between the rings starts at e_i and c_i in turn, so that every kind of vertex comes first
// in some face. Valences: the poles n, e_i 4, c_i 3. Uneven radii keep symmetry from hiding a
// wrong weight.
SubdivisionMeshData poles(int n) {
    SubdivisionMeshData m;
    auto add = [&](double x, double y, double z) {
        for (double c : {x, y, z}) m.points.xyz.push_back(float(c));
    };
    add(0.1, 0, 1.3);  // N = 0
    for (int ring = 0; ring < 2; ++ring)
        for (int k = 0; k < 2 * n; ++k) {
            const double a = std::numbers::pi * k / n, r = k % 2 ? 1.3 : 0.9 + 0.05 * k;
            add(r * std::cos(a), r * std::sin(a), ring == 0 ? 0.4 + 0.02 * k : -0.5);
        }
    add(0, 0.2, -1.2);  // S = 4n + 1
    m.points.count = std::uint32_t(m.points.xyz.size() / 3);
    m.points.xyz.push_back(0);
    const std::uint32_t un = std::uint32_t(n), south = 4 * un + 1;
    auto top = [&](std::uint32_t k) { return 1 + k % (2 * un); };
    auto bottom = [&](std::uint32_t k) { return 1 + 2 * un + k % (2 * un); };
    auto quad = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        m.faceVertices.insert(m.faceVertices.end(), {a, b, c, d});
    };
    for (std::uint32_t i = 0; i < un; ++i) {
        quad(0, top(2 * i), top(2 * i + 1), top(2 * i + 2));
        quad(south, bottom(2 * i + 2), bottom(2 * i + 1), bottom(2 * i));
    }
    for (std::uint32_t k = 0; k < 2 * un; ++k) quad(top(k), bottom(k), bottom(k + 1), top(k + 1));
    m.faceSizes.assign(m.faceVertices.size() / 4, 4);
    return m;
}

TEST(SubdivisionLimit, CornersAgreeWithEmbreesLimitSurface) {
    std::string error;
    const EmbreeApi* api = embreeApi(error);
    ASSERT_NE(api, nullptr) << error;
    const EmbreeApi& e = *api;
    RTCDevice device = e.rtcNewDevice(nullptr);
    ASSERT_NE(device, nullptr);
    for (int n : {3, 5, 6, 7}) {
        SCOPED_TRACE(n);
        const SubdivisionMeshData m = poles(n);
        const auto limits = vertexLimits(m);
        ASSERT_TRUE(limits);
        RTCGeometry g = e.rtcNewGeometry(device, RTC_GEOMETRY_TYPE_SUBDIVISION);
        e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                     m.points.xyz.data(), 0, 3 * sizeof(float), m.points.count);
        e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_FACE, 0, RTC_FORMAT_UINT,
                                     m.faceSizes.data(), 0, sizeof(std::uint32_t),
                                     m.faceSizes.size());
        e.rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT,
                                     m.faceVertices.data(), 0, sizeof(std::uint32_t),
                                     m.faceVertices.size());
        e.rtcCommitGeometry(g);
        std::vector<int> valence(m.points.count, 0);
        for (std::uint32_t v : m.faceVertices) ++valence[v];
        for (std::uint32_t face = 0; face < m.faceSizes.size(); ++face) {
            // (u, v) = (0, 0) is the face's first corner.
            float p[3], du[3], dv[3];
            RTCInterpolateArguments a{};
            a.geometry = g;
            a.primID = face;
            a.bufferType = RTC_BUFFER_TYPE_VERTEX;
            a.P = p;
            a.dPdu = du;
            a.dPdv = dv;
            a.valueCount = 3;
            e.rtcInterpolate(&a);
            const std::uint32_t v = m.faceVertices[4 * face];
            const Vec3 normal = cross(Vec3{du[0], du[1], du[2]}, Vec3{dv[0], dv[1], dv[2]});
            const Vec3 unit = normal * (1 / std::sqrt(dot(normal, normal)));
            // Embree approximates the surface about a vertex of valence other than 4 (by
            // patches whose corners keep the limit point): its normal there strays from the
            // exact one by up to half a degree.
            const double normalTolerance = valence[v] == 4 ? 1e-5 : 1e-2;
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(limits->points.xyz[3 * v + k], p[k], 1e-5) << "face " << face;
                EXPECT_NEAR(limits->normals[3 * v + k], unit[k], normalTolerance)
                    << "face " << face << ", valence " << valence[v];
            }
        }
        e.rtcReleaseGeometry(g);
    }
    EXPECT_EQ(e.rtcGetDeviceError(device), RTC_ERROR_NONE);
    e.rtcReleaseDevice(device);
}

}  // namespace
}  // namespace rgl
