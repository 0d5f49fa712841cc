/*
 * Turns shader and light request names and their parameter lists into scene values: each decoder
 * fixes a kind and defaults from the name, then lets the parameters override them. Atmosphere also
 * checks its distances and returns an empty Atmosphere on any failure.
 */
#include "scene/shaders.h"

#include "scene/param_values.h"

namespace rgl {

SurfaceShader decodeSurface(const Report& r, std::string_view name, ParamList params) {
    SurfaceShader s;
    if (name == "constant") {
        s.kind = SurfaceKind::Constant;
    } else if (name == "matte") {
        s.kind = SurfaceKind::Matte;
        s.kd = 1;
    } else if (name == "metal" || name == "shinymetal") {
        s.kind = SurfaceKind::Metal;  // without environment maps shinymetal is metal
        s.ks = 1;
    } else if (name == "plastic" || name == "paintedplastic") {
        s.kind = SurfaceKind::Plastic;  // without textures paintedplastic is plastic
    } else {
        r.warning("Surface: unknown shader " + quoted(name) + "; the default surface is used");
    }
    // Parameters apply after the name's defaults, so an explicit "Kd" overrides matte's kd of 1,
    // and an unknown shader still takes them.
    s.ka = paramFloat(params, "Ka", s.ka);
    s.kd = paramFloat(params, "Kd", s.kd);
    s.ks = paramFloat(params, "Ks", s.ks);
    s.roughness = paramFloat(params, "roughness", s.roughness);
    s.specularColor = paramColor(params, "specularcolor", s.specularColor);
    return s;
}

Atmosphere decodeAtmosphere(const Report& r, std::string_view name, ParamList params) {
    Atmosphere a;
    if (name == "fog") {
        a.kind = AtmosphereKind::Fog;
        a.distance = paramFloat(params, "distance", a.distance);
        // Written as !(x > 0) so that a NaN distance is refused along with zero and negative ones.
        if (!(a.distance > 0)) {
            r.error("Atmosphere: the fog \"distance\" must be positive; no atmosphere is used");
            return {};
        }
    } else if (name == "depthcue") {
        a.kind = AtmosphereKind::DepthCue;
        a.minDistance = paramFloat(params, "mindistance", a.minDistance);
        a.maxDistance = paramFloat(params, "maxdistance", a.maxDistance);
        // Equal bounds fail this test, and so does a NaN bound.
        if (!(a.maxDistance > a.minDistance)) {
            r.error(
                "Atmosphere: the depthcue \"maxdistance\" must exceed \"mindistance\"; no "
                "atmosphere is used");
            return {};
        }
    } else {
        // An empty name or "null" gives no atmosphere without any message.
        if (name != "null" && !name.empty())
            r.warning("Atmosphere: unknown volume shader " + quoted(name) +
                      " (\"fog\" and \"depthcue\" are known); no atmosphere is used");
        return {};
    }
    // The background is read only for a known shader that passed its checks.
    a.background = paramColor(params, "background", a.background);
    return a;
}

std::optional<LightKind> lightKind(std::string_view name) {
    if (name == "ambientlight") return LightKind::Ambient;
    if (name == "distantlight") return LightKind::Distant;
    if (name == "pointlight") return LightKind::Point;
    if (name == "spotlight") return LightKind::Spot;
    return std::nullopt;
}

Light decodeLight(LightKind kind, ParamList params) {
    Light light;
    light.kind = kind;
    // Intensity scales the colour: intensity 2 with lightcolor (1, 0.5, 0) gives (2, 1, 0).
    const float intensity = paramFloat(params, "intensity", 1);
    const Color c = paramColor(params, "lightcolor", {1, 1, 1});
    light.color = {intensity * c.r, intensity * c.g, intensity * c.b};
    light.from = paramPoint(params, "from", {0, 0, 0});
    // Every kind reads the same parameters, cone ones included; by default the light points from
    // the origin along +z.
    light.to = paramPoint(params, "to", {0, 0, 1});
    light.coneAngle = paramFloat(params, "coneangle", light.coneAngle);
    light.coneDeltaAngle = paramFloat(params, "conedeltaangle", light.coneDeltaAngle);
    light.beamDistribution = paramFloat(params, "beamdistribution", light.beamDistribution);
    return light;
}

}  // namespace rgl
