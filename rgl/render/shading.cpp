/*
 * Evaluates the built-in surface shaders at one shading point. shade takes Cs and Os from the
 * point when it has them, otherwise from the attributes. It returns at once for the default and
 * constant shaders, which read no lights. For the others it faces the normal towards the eye and
 * sums ambient, diffuse and specular light over the lights the attributes switch on, then mixes
 * those sums according to the shader kind. incoming gives each non-ambient light's direction and
 * colour at the point. All arithmetic runs in double through Rgb and is turned back into a float
 * Color only at the end.
 */
#include "render/shading.h"

#include <algorithm>
#include <cmath>

namespace rgl {

namespace {

struct Rgb {
    double r = 0, g = 0, b = 0;
    Rgb& operator+=(const Rgb& o) {
        r += o.r, g += o.g, b += o.b;
        return *this;
    }
    friend Rgb operator*(const Rgb& a, const Rgb& b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
    friend Rgb operator*(const Rgb& a, double s) { return {a.r * s, a.g * s, a.b * s}; }
    friend Rgb operator+(Rgb a, const Rgb& b) { return a += b; }
};

Rgb rgb(const Color& c) { return {c.r, c.g, c.b}; }
Color color(const Rgb& c) { return {float(c.r), float(c.g), float(c.b)}; }

// Returns 0 below a and 1 at or above b, with the Hermite curve between them. When a equals b, the
// two tests cover every ordinary x, so the division is never reached with a zero width.
double smoothstep(double a, double b, double x) {
    if (x < a) return 0;
    if (x >= b) return 1;
    const double w = (x - a) / (b - a);
    return w * w * (3 - 2 * w);
}

// Light arriving at a point from one non-ambient light: the unit direction towards the light
// and the colour Cl. Nothing when the light sends none there.
struct Incoming {
    Vec3 toLight;
    Rgb color;
};

bool incoming(const Light& light, Vec3 p, Incoming& out) {
    const Rgb cl = rgb(light.color);
    switch (light.kind) {
        case LightKind::Ambient:
            return false;
        case LightKind::Distant: {
            const Vec3 travel = light.to - light.from;
            // The negated test also rejects a NaN length. A light whose from and to coincide
            // therefore sends nothing.
            if (!(length(travel) > 0)) return false;
            out = {normalize(-travel), cl};
            return true;
        }
        case LightKind::Point: {
            const Vec3 l = light.from - p;
            const double d2 = dot(l, l);
            if (!(d2 > 0)) return false;
            // The colour falls off with the squared distance. For example, a light 2 units away
            // gives Cl / 4.
            out = {l / std::sqrt(d2), cl * (1 / d2)};
            return true;
        }
        case LightKind::Spot: {
            const Vec3 l = light.from - p;
            const double d2 = dot(l, l);
            const Vec3 axis = normalize(light.to - light.from);
            if (!(d2 > 0) || !(length(axis) > 0)) return false;
            const double d = std::sqrt(d2);
            // This is the cosine of the angle between the spot's axis and the direction from the
            // light to the point.
            const double cosAlpha = dot(-l, axis) / d;
            const double cosOuter = std::cos(double(light.coneAngle));
            // Points outside the outer cone get nothing, and a NaN cosine is rejected too.
            if (!(cosAlpha >= cosOuter)) return false;
            // The smoothstep ramps from 0 at the outer edge up to 1 inside the inner cone. For
            // example, coneAngle 0.5 and coneDeltaAngle 0.1 ramp over cosines 0.878 to 0.921. With
            // a zero delta both cosines are equal, and every point inside the cone gets the full
            // factor.
            const double cosInner = std::cos(double(light.coneAngle - light.coneDeltaAngle));
            const double falloff = std::pow(cosAlpha, double(light.beamDistribution)) / d2 *
                                   smoothstep(cosOuter, cosInner, cosAlpha);
            out = {l / d, cl * falloff};
            return true;
        }
    }
    // This is reached only for a kind value outside the listed ones.
    return false;
}

}  // namespace

Shaded shade(const Attributes& attributes, const std::vector<Light>& lights,
             const ShadingPoint& point) {
    const Color& opacity = point.opacity ? *point.opacity : attributes.opacity;
    const Rgb cs = rgb(point.color ? *point.color : attributes.color);
    const Rgb os = rgb(opacity);
    const SurfaceShader& shader = attributes.surface;
    Shaded out;
    out.opacity = opacity;

    const Vec3 in = normalize(point.incident);
    Vec3 nf = normalize(point.normal);
    if (shader.kind == SurfaceKind::Default) {
        // No faceforward is needed here, because abs gives the same result for either side of the
        // normal.
        out.color = color(os * cs * (0.2 + 0.8 * std::abs(dot(nf, in))));
        return out;
    }
    if (shader.kind == SurfaceKind::Constant) {
        out.color = color(os * cs);
        return out;
    }

    // After this, the normal points towards the eye, so dot(in, nf) is at most 0.
    if (dot(in, nf) > 0) nf = -nf;  // faceforward
    const Vec3 v = -in;
    // For example, roughness 0.1 gives exponent 10, and the floor keeps the exponent at 1e4 or
    // less.
    const double exponent = 1 / std::max(double(shader.roughness), 1e-4);
    Rgb ambient, diffuse, specular;
    // Indices past the end of lights are skipped. A repeated index adds its light once per
    // occurrence.
    for (std::uint32_t index : attributes.lights) {
        if (index >= lights.size()) continue;
        const Light& light = lights[index];
        if (light.kind == LightKind::Ambient) {
            ambient += rgb(light.color);
            continue;
        }
        Incoming arriving;
        if (!incoming(light, point.position, arriving)) continue;
        const double cosine = dot(arriving.toLight, nf);
        // A light behind the faced-forward surface adds neither diffuse nor specular light.
        if (!(cosine > 0)) continue;  // outside the hemisphere about the normal
        diffuse += arriving.color * cosine;
        const Vec3 h = normalize(arriving.toLight + v);
        specular += arriving.color * std::pow(std::max(0.0, dot(nf, h)), exponent);
    }

    switch (shader.kind) {
        case SurfaceKind::Matte:
            out.color = color(os * cs * (ambient * shader.ka + diffuse * shader.kd));
            break;
        case SurfaceKind::Metal:
            out.color = color(os * cs * (ambient * shader.ka + specular * shader.ks));
            break;
        // For plastic, the specular term is tinted by specularColor instead of Cs, but it is still
        // scaled by Os.
        case SurfaceKind::Plastic:
            out.color = color(os * (cs * (ambient * shader.ka + diffuse * shader.kd) +
                                    rgb(shader.specularColor) * specular * shader.ks));
            break;
        // Any other kind keeps Shaded's initial black colour, while the opacity is still set.
        default:
            break;
    }
    return out;
}

}  // namespace rgl
