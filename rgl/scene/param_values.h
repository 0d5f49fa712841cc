#ifndef RGL_SCENE_PARAM_VALUES_H
#define RGL_SCENE_PARAM_VALUES_H

#include <string_view>

#include "geometry/vec.h"
#include "parse/param_list.h"
#include "scene/scene.h"

namespace rgl {

// The value of a named parameter, or the fallback when the list lacks it or it has another
// size than the request expects.
float paramFloat(ParamList params, std::string_view name, float fallback);
// A varying colour has one value per corner; their mean stands for the whole surface.
Color paramColor(ParamList params, std::string_view name, Color fallback);
Vec3 paramPoint(ParamList params, std::string_view name, Vec3 fallback);

}  // namespace rgl

#endif
