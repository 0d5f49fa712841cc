#ifndef RGL_GEOMETRY_SURFACES_SURFACE_ERROR_H
#define RGL_GEOMETRY_SURFACES_SURFACE_ERROR_H

#include <stdexcept>
#include <string>

namespace rgl {

// Arguments that describe no surface: wrong counts, bad knots, an unknown basis or wrap, a bad
// blobby program. The message names what is wrong without the request's name or place, which
// the caller adds.
class SurfaceError : public std::runtime_error {
  public:
    explicit SurfaceError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace rgl

#endif
