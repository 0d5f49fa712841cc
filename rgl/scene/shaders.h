#ifndef RGL_SCENE_SHADERS_H
#define RGL_SCENE_SHADERS_H

#include <optional>
#include <string_view>

#include "parse/param_list.h"
#include "scene/report.h"
#include "scene/scene.h"

namespace rgl {

// The surface shader a Surface request names, with its parameters; an unknown name gets the
// default surface, with a warning.
SurfaceShader decodeSurface(const Report& r, std::string_view name, ParamList params);

// The volume shader an Atmosphere request names: "fog", "depthcue" or "null" (none). An unknown
// name is reported and gives none.
Atmosphere decodeAtmosphere(const Report& r, std::string_view name, ParamList params);

// The kind of a standard light shader; nothing for a name that is not one.
std::optional<LightKind> lightKind(std::string_view name);

// A light of the kind with its parameters, "from" and "to" in the space the request was given in.
Light decodeLight(LightKind kind, ParamList params);

}  // namespace rgl

#endif
