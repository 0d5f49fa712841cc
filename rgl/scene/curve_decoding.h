#ifndef RGL_SCENE_CURVE_DECODING_H
#define RGL_SCENE_CURVE_DECODING_H

#include <memory>
#include <span>
#include <string_view>

#include "geometry/shapes/curves.h"
#include "geometry/shapes/points.h"
#include "geometry/surfaces/basis.h"
#include "parse/param_list.h"
#include "scene/report.h"

namespace rgl {

// The Curves and Points requests' arguments checked and turned into what the mesh scene draws.
// A fault (a type, wrap or vertex count the basis step does not fit, "P" missing or not
// finite, widths or another primitive variable with the wrong number of values) is reported as
// an error and gives nothing; the request is dropped.

// Cubic curves follow vbasis (the v basis of the current Basis, with its step).
std::shared_ptr<const CurvesData> decodeCurves(const Report& r, std::string_view type,
                                               std::span<const int> nVertices,
                                               std::string_view wrap, const Basis& vbasis,
                                               ParamList params);

std::shared_ptr<const PointsData> decodePoints(const Report& r, ParamList params);

}  // namespace rgl

#endif
