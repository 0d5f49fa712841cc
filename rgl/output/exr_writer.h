#ifndef RGL_OUTPUT_EXR_WRITER_H
#define RGL_OUTPUT_EXR_WRITER_H

#include "output/raster.h"

#include <string>

namespace rgl {

// Writes the raster as an OpenEXR scan-line file (ZIP compression), replacing any file there:
// one 32-bit float channel per raster channel, named R, G, B, A and Z. Colour is taken as
// premultiplied by alpha, which is how OpenEXR stores it. An integer raster is refused. Returns
// false and sets error to "PATH: reason" and removes a partly written file.
bool writeExr(const Raster& raster, const std::string& path, std::string& error);

}  // namespace rgl

#endif
