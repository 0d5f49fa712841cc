#ifndef RGL_OUTPUT_DISPLAY_FILE_H
#define RGL_OUTPUT_DISPLAY_FILE_H

#include "output/raster.h"

#include <string>
#include <string_view>

namespace rgl {

// Writes one display of the frame to path: the format from the name (image_writers.h), the
// channels from the mode ("rgbaz"), the sample type from Quantize "rgba" for colour and alpha and
// Quantize "z" for depth (see sampleTypeFor). A format with one sample type for all channels
// (PNG, TIFF) gets floats when the two disagree; OpenEXR always gets floats. A mode or sample
// type the format cannot hold is refused, naming the formats that can. Returns false and sets
// error to "PATH: reason".
bool writeDisplayFile(const RenderedFrame& frame, const std::string& path, std::string_view mode,
                      std::string& error);

// Whether writeDisplayFile needs frame.floats (the pixels before quantization) for this name,
// mode and quantization; false when the 8-bit image is enough.
bool needsFloats(const CameraOptions& options, const std::string& path, std::string_view mode);

}  // namespace rgl

#endif
