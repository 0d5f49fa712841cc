#ifndef RGL_OUTPUT_PNG_WRITER_H
#define RGL_OUTPUT_PNG_WRITER_H

#include "output/raster.h"
#include "render/image.h"

#include <string>

namespace rgl {

// Writes the image to path as an 8-bit RGBA PNG (straight alpha), replacing any file there.
// Returns false and sets error to "PATH: reason" (the system's text for a failed open or write,
// or libpng's) when the image is empty or malformed or the file cannot be written; a partly
// written file is removed.
bool writePng(const Image& image, const std::string& path, std::string& error);

// Writes a raster of 8- or 16-bit samples with the channels "RGBA", "RGB" or "A" (grey) as a
// PNG, as writePng does. PNG holds neither depth nor floats: such a raster is refused, with a
// reason that names the formats that hold it.
bool writePngRaster(const Raster& raster, const std::string& path, std::string& error);

// Sides longer than this, in pixels, are refused by readPng: a corrupt header may claim any size,
// and no frame of ours is that large (see kMaxImageSide in parse/limits.h).
inline constexpr unsigned kMaxReadPngSide = 1u << 15;

// Reads a PNG file of any colour type and depth into 8-bit straight RGBA. Returns false and sets
// error to "PATH: reason" when the file cannot be opened, is not a valid PNG or has a side over
// kMaxReadPngSide; image is then left unchanged.
bool readPng(const std::string& path, Image& image, std::string& error);

}  // namespace rgl

#endif
