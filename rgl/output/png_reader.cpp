// The reader lives apart from the writer so that a program which only writes PNGs (rgl) does
// not load libpng.
#include "output/png_writer.h"
#include "output/stdio_file.h"

#include <png.h>

#include <cstring>

namespace rgl {
namespace {

// Frees the simplified-API control structure whatever path the function takes.
struct PngImage {
    png_image image;
    PngImage() {
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
    }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

}  // namespace

bool readPng(const std::string& path, Image& image, std::string& error) {
    errno = 0;
    StdioFile file(path, "rb");
    if (file.get() == nullptr) {
        error = path + ": cannot open for reading: " + systemReason(errno);
        return false;
    }
    PngImage png;
    if (png_image_begin_read_from_stdio(&png.image, file.get()) == 0) {
        error = path + ": not a readable PNG: " + png.image.message;
        return false;
    }
    png.image.format = PNG_FORMAT_RGBA;
    if (png.image.width > kMaxReadPngSide || png.image.height > kMaxReadPngSide) {
        error = path + ": PNG too large (" + std::to_string(png.image.width) + "x" +
                std::to_string(png.image.height) + ")";
        return false;
    }
    Image out(static_cast<int>(png.image.width), static_cast<int>(png.image.height));
    if (png_image_finish_read(&png.image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
        error = path + ": not a readable PNG: " + png.image.message;
        return false;
    }
    image = std::move(out);
    return true;
}

}  // namespace rgl
