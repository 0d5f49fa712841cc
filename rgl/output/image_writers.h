#ifndef RGL_OUTPUT_IMAGE_WRITERS_H
#define RGL_OUTPUT_IMAGE_WRITERS_H

#include "output/raster.h"
#include "render/image.h"

#include <span>
#include <string>
#include <string_view>

namespace rgl {

// Writes the raster to path, replacing any file there. Returns false and sets error to
// "PATH: reason" when it cannot (a raster the format cannot hold included); a partly written
// file is removed.
using WriteImageFn = bool (*)(const Raster& raster, const std::string& path, std::string& error);

// One image format rgl writes, chosen by the file name's extension.
struct ImageWriter {
    std::string_view extension;  // lower case with the dot (".png"); empty: any name
    WriteImageFn write;
    std::string_view format = "";  // its name in messages ("PNG")
    bool depth = false;            // holds a depth channel
    bool floats = false;           // holds 32-bit float samples
    bool onlyFloats = false;       // stores every channel as floats, whatever Quantize says
    AlphaForm alpha = AlphaForm::Straight;
};

// Returns the table of formats rgl writes, one row per format; a new format is a writer and a
// row. The last row, with no extension, is the fallback for names that match no other row.
std::span<const ImageWriter> imageWriters();

// Returns the first row of table whose extension is that of path's file name (after its last
// dot, compared without case) or is empty; nullptr when none is. Folders in path do not count:
// "a.png/frame" has no extension, nor has a name that starts with its only dot (".png").
const ImageWriter* chooseImageWriter(std::span<const ImageWriter> table, std::string_view path);

// Writes the 8-bit RGBA image to path in the format imageWriters() chooses for the name.
// Returns false and sets error to "PATH: reason" as the writer does.
bool writeImage(const Image& image, const std::string& path, std::string& error);

}  // namespace rgl

#endif
