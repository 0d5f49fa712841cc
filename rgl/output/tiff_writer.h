#ifndef RGL_OUTPUT_TIFF_WRITER_H
#define RGL_OUTPUT_TIFF_WRITER_H

#include "output/raster.h"

#include <string>

namespace rgl {

// Writes the raster as a TIFF (libtiff), replacing any file there: 8- or 16-bit unsigned or
// 32-bit float samples, deflate-compressed, one strip per few rows. Colour is RGB, a raster
// without colour is grey (its first channel); alpha is an unassociated extra sample, depth an
// unspecified one after it. Returns false and sets error to "PATH: reason" (libtiff's or the
// system's) and removes a partly written file.
bool writeTiff(const Raster& raster, const std::string& path, std::string& error);

}  // namespace rgl

#endif
