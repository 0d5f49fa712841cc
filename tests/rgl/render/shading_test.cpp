/*
 * Checks shade() against the closed form of each surface kind. The helpers build lights and a
 * surface with ka, kd and ks at 1 and colour (0.2, 0.5, 0.8), so most expected colours are one
 * factor times that colour. Each call passes the attributes, the whole light vector and a
 * ShadingPoint. The attributes' light list holds indices into that vector and picks which lights
 * count.
 */
#include "render/shading.h"

#include <gtest/gtest.h>
#include <cmath>
#include <string>

namespace rgl {
namespace {

Light distant(Vec3 from, Vec3 to, Color c = {1, 1, 1}) {
    Light l;
    l.kind = LightKind::Distant;
    l.from = from;
    l.to = to;
    l.color = c;
    return l;
}

// Goes through distant() so every kind gets the same from, to and colour; only the kind changes,
// and other light fields keep their defaults.
Light ofKind(LightKind kind, Vec3 from, Vec3 to, Color c = {1, 1, 1}) {
    Light l = distant(from, to, c);
    l.kind = kind;
    return l;
}

Attributes surface(SurfaceKind kind, std::vector<std::uint32_t> lights) {
    Attributes a;
    a.color = {0.2f, 0.5f, 0.8f};
    a.surface.kind = kind;
    a.surface.ka = 1;
    a.surface.kd = 1;
    a.surface.ks = 1;
    a.lights = std::move(lights);
    return a;
}

// A point at (0, 0, 5) seen from the eye at the origin, its normal (any side) along z.
constexpr ShadingPoint kFacing{{0, 0, 5}, {0, 0, 1}, {0, 0, 5}};

// No lights are passed. With the default opacity the result equals Cs exactly. With opacity (0.5,
// 0.25, 1) each channel is scaled by its own opacity, e.g. green 0.456 × 0.25, and the opacity
// comes back as given.
TEST(ShadingTest, ConstantGivesExactlyTheColourTimesOpacity) {
    Attributes a = surface(SurfaceKind::Constant, {});
    a.color = {0.123f, 0.456f, 0.789f};
    Shaded s = shade(a, {}, kFacing);
    EXPECT_EQ(s.color, a.color);
    EXPECT_EQ(s.opacity, a.opacity);
    a.opacity = {0.5f, 0.25f, 1};
    s = shade(a, {}, kFacing);
    EXPECT_EQ(s.color, (Color{0.123f * 0.5f, 0.456f * 0.25f, 0.789f}));
    EXPECT_EQ(s.opacity, a.opacity);
}

// Expected colour as a multiple of Cs (0.2, 0.5, 0.8) unless noted.
TEST(ShadingTest, StandardShadersFollowTheirFormulas) {
    // cos 60° = 0.5, so the default shader at 60° expects 0.2 + 0.8 × 0.5 = 0.6 of Cs.
    const double c60 = std::cos(M_PI / 3);
    struct Case {
        std::string name;
        SurfaceKind kind;
        std::vector<Light> lights;
        ShadingPoint point;
        double factor;
    };
    const Vec3 tilted{0, std::sin(M_PI / 3), -c60};  // 60 degrees from the light's reverse
    // Worked factors: the backwards normal (0, 0, -3) still gives 1, so the normal is normalised
    // and faced to the light. Ambient 0.25 plus the facing light gives 1.25. A point light of 4 at
    // distance 2 gives 4 / 2² = 1. A spot aimed along +y meets the point along +z at 90°, outside
    // its cone.
    const Case cases[] = {
        {"default facing", SurfaceKind::Default, {}, kFacing, 1},
        {"default at 60 degrees",
         SurfaceKind::Default,
         {},
         {{0, 0, 5}, tilted, {0, 0, 5}},
         0.2 + 0.8 * c60},
        {"matte facing a distant light",
         SurfaceKind::Matte,
         {distant({0, 0, 0}, {0, 0, 1})},
         kFacing,
         1},
        {"matte with the normal given backwards",
         SurfaceKind::Matte,
         {distant({0, 0, 0}, {0, 0, 1})},
         {{0, 0, 5}, {0, 0, -3}, {0, 0, 5}},
         1},
        {"matte at 60 degrees",
         SurfaceKind::Matte,
         {distant({0, 0, 0}, {0, 0, 1})},
         {{0, 0, 5}, tilted, {0, 0, 5}},
         c60},
        {"matte lit from behind", SurfaceKind::Matte, {distant({0, 0, 0}, {0, 0, -1})}, kFacing, 0},
        {"matte with ambient and distant",
         SurfaceKind::Matte,
         {ofKind(LightKind::Ambient, {}, {}, {0.25f, 0.25f, 0.25f}), distant({0, 0, 0}, {0, 0, 1})},
         kFacing,
         1.25},
        {"matte under a point light, inverse square",
         SurfaceKind::Matte,
         {ofKind(LightKind::Point, {0, 0, 3}, {}, {4, 4, 4})},
         kFacing,
         1},
        {"spot on its axis",
         SurfaceKind::Matte,
         {ofKind(LightKind::Spot, {0, 0, 3}, {0, 0, 4}, {4, 4, 4})},
         kFacing,
         1},
        {"spot outside its cone",
         SurfaceKind::Matte,
         {ofKind(LightKind::Spot, {0, 0, 3}, {0, 1, 3}, {4, 4, 4})},
         kFacing,
         0},
        {"metal in the mirror direction",
         SurfaceKind::Metal,
         {distant({0, 0, 0}, {0, 0, 1})},
         kFacing,
         1},
    };
    // Every light of the case is switched on by listing indices 0 to n - 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> on;
        for (std::uint32_t i = 0; i < c.lights.size(); ++i) on.push_back(i);
        const Attributes a = surface(c.kind, on);
        const Shaded s = shade(a, c.lights, c.point);
        EXPECT_NEAR(s.color.r, 0.2 * c.factor, 1e-6);
        EXPECT_NEAR(s.color.g, 0.5 * c.factor, 1e-6);
        EXPECT_NEAR(s.color.b, 0.8 * c.factor, 1e-6);
    }
}

// Trace: lo = cos 30° ≈ 0.866, hi = cos 20° ≈ 0.940, cos 25° ≈ 0.906, so w ≈ 0.547, the smooth
// step w²(3 - 2w) ≈ 0.570 and green ≈ 0.285. The point is at distance 1 with normal -p facing the
// light.
TEST(ShadingTest, SpotlightSoftensOverItsDeltaBand) {
    // Cone of 30 degrees with a 10 degree band; a point at 25 degrees off the axis.
    Light spot = ofKind(LightKind::Spot, {0, 0, 0}, {0, 0, 1});
    spot.coneAngle = float(M_PI / 6);
    spot.coneDeltaAngle = float(M_PI / 18);
    spot.beamDistribution = 0;
    const double angle = 25 * M_PI / 180;
    const Vec3 p{std::sin(angle), 0, std::cos(angle)};
    const Shaded s = shade(surface(SurfaceKind::Matte, {0}), {spot}, {p, -p, p});
    const double lo = std::cos(M_PI / 6), hi = std::cos(M_PI / 9);
    const double w = (std::cos(angle) - lo) / (hi - lo);
    EXPECT_NEAR(s.color.g, 0.5 * w * w * (3 - 2 * w), 1e-6);
}

// Light 1, of colour 5, is not in the surface's list and adds nothing. Facing the light, red is
// 0.2 × 0.5 + 0.5 = 0.6 and blue 0.8 × 0.5 + 0.5 = 0.9: the highlight is ks in every channel.
TEST(ShadingTest, PlasticAddsAWhiteHighlightAndOnlyListedLightsCount) {
    const std::vector<Light> lights{distant({0, 0, 0}, {0, 0, 1}),
                                    distant({0, 0, 0}, {0, 0, 1}, {5, 5, 5})};
    Attributes a = surface(SurfaceKind::Plastic, {0});  // the bright light is not switched on
    a.surface.kd = 0.5f;
    a.surface.ks = 0.5f;
    const Shaded s = shade(a, lights, kFacing);
    EXPECT_NEAR(s.color.r, 0.2 * 0.5 + 0.5, 1e-6);
    EXPECT_NEAR(s.color.b, 0.8 * 0.5 + 0.5, 1e-6);
    // Off the mirror direction the highlight falls as (N.H)^(1/roughness).
    const Vec3 n{0, std::sin(0.2), -std::cos(0.2)};
    const Shaded off = shade(a, lights, {{0, 0, 5}, n, {0, 0, 5}});
    // The light is behind the eye, so L, V and H all point back at it: N.L = N.H = cos 0.2.
    const double c = std::cos(0.2);
    EXPECT_NEAR(off.color.r, 0.2 * 0.5 * c + 0.5 * std::pow(c, 10), 1e-6);
}

}  // namespace
}  // namespace rgl
