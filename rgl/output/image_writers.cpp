/*
 * Picks an image writer from the file name's extension and writes a frame with it. kImageWriters
 * lists the formats in search order, extensionOf and equalsLowerCase match a name to a row, and
 * writeImage gives the chosen writer either the 8-bit image as it is or, for a float-only format,
 * a premultiplied float copy.
 */
#include "output/image_writers.h"

#include "output/exr_writer.h"
#include "output/png_writer.h"
#include "output/tiff_writer.h"

#include <algorithm>
#include <cstring>

namespace rgl {
namespace {

// The row with no extension must stay last: find_if stops at the first empty extension, so any row
// after it would never be chosen.
constexpr ImageWriter kImageWriters[] = {
    {".png", writePngRaster, "PNG"},
    {".exr", writeExr, "OpenEXR", true, true, true, AlphaForm::Premultiplied},
    {".tif", writeTiff, "TIFF", true, true},
    {".tiff", writeTiff, "TIFF", true, true},
    // TIFF holds every mode and sample type, so a name of no known format gets it.
    {"", writeTiff, "TIFF", true, true},
};

// The extension of the last path component, with its dot; empty when it has none.
std::string_view extensionOf(std::string_view path) {
    // With no '/', find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name. "out/b.PNG" gives ".PNG".
    const std::string_view name = path.substr(path.find_last_of('/') + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
}

bool equalsLowerCase(std::string_view text, std::string_view lower) {
    // Only text is lowered, so lower must already be lower case. The four-iterator std::equal also
    // requires equal lengths, so ".TIFF" matches ".tiff" but not ".tif".
    return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
    });
}

}  // namespace

std::span<const ImageWriter> imageWriters() { return kImageWriters; }

const ImageWriter* chooseImageWriter(std::span<const ImageWriter> table, std::string_view path) {
    const std::string_view extension = extensionOf(path);
    const auto row = std::find_if(table.begin(), table.end(), [&](const ImageWriter& w) {
        // A name with no extension compares "" against each row and fails until the empty fallback
        // row.
        return w.extension.empty() || equalsLowerCase(extension, w.extension);
    });
    return row == table.end() ? nullptr : &*row;
}

bool writeImage(const Image& image, const std::string& path, std::string& error) {
    const ImageWriter* writer = chooseImageWriter(imageWriters(), path);
    // This happens only when the table has no fallback row.
    if (writer == nullptr) {
        error = path + ": no image format for this name";
        return false;
    }
    if (writer->onlyFloats) {
        // An 8-bit frame in a float format: the values over 255.
        Raster r;
        r.width = image.width;
        r.height = image.height;
        r.channels = "RGBA";
        r.type = SampleType::F32;
        r.storage.resize(image.rgba.size() * sizeof(float));
        r.data = r.storage.data();
        // The colour is premultiplied to match AlphaForm::Premultiplied. For example, (255, 128,
        // 0, 128) becomes a ≈ 0.502, R ≈ 0.502, G ≈ 0.252 and B = 0.
        for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
            const float a = image.rgba[i + 3] / 255.0f;
            float v[4];
            for (int c = 0; c < 3; ++c) v[c] = image.rgba[i + c] / 255.0f * a;
            v[3] = a;
            std::memcpy(&r.storage[i * sizeof(float)], v, sizeof v);
        }
        return writer->write(r, path, error);
    }
    return writer->write(rasterOf(image), path, error);
}

}  // namespace rgl
