/*
 * Decodes a PNG through libpng's simplified API into a Picture; any failure returns a Picture of
 * width zero with no pixels.
 */
#include "png_read.h"

#include <png.h>

#include <cstring>

namespace e2e {

Picture readPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    // Requesting RGBA makes libpng convert the source layout, so Picture::at can step four bytes
    // per pixel.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return picture;
    }
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.rgba = std::move(pixels);
    return picture;
}

}  // namespace e2e
