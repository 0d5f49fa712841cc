#ifndef RGL_OUTPUT_RASTER_H
#define RGL_OUTPUT_RASTER_H

#include "render/image.h"
#include "scene/scene.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rgl {

enum class SampleType { U8, U16, F32 };

// Bytes per sample of the type.
constexpr std::size_t sampleSize(SampleType type) {
    return type == SampleType::U8 ? 1 : type == SampleType::U16 ? 2 : 4;
}

// The pixels one file receives: interleaved channels of one sample type in native byte order,
// rows top to bottom. It either points into an image it was made from or owns its samples;
// moving keeps data valid, copying is not allowed.
struct Raster {
    int width = 0;
    int height = 0;
    std::string channels;  // one letter per channel in order, from "RGBAZ"
    SampleType type = SampleType::U8;
    const void* data = nullptr;
    std::vector<std::uint8_t> storage;  // the samples, when the raster owns them

    Raster() = default;
    Raster(Raster&&) = default;
    Raster& operator=(Raster&&) = default;
    Raster(const Raster&) = delete;
    Raster& operator=(const Raster&) = delete;

    std::size_t rowBytes() const { return std::size_t(width) * channels.size() * sampleSize(type); }
    const std::uint8_t* row(int y) const {
        return static_cast<const std::uint8_t*>(data) + std::size_t(y) * rowBytes();
    }
    // The channel's index, or -1 when the raster has none of that letter.
    int channel(char letter) const {
        const std::size_t i = channels.find(letter);
        return i == std::string::npos ? -1 : int(i);
    }
};

// A view of an 8-bit RGBA image as a raster, sharing its samples.
Raster rasterOf(const Image& image);

// The channels of a display mode as letters: "rgbaz" -> "RGBAZ", "az" -> "AZ".
std::string channelsOfMode(std::string_view mode);

// The sample type a quantization asks for: floats for one = 0 or a range beyond 16 bits,
// otherwise the fewest bits (8 or 16) that hold max.
SampleType sampleTypeFor(const Quantization& q);

// What a frame left the renderer as: the 8-bit image and, when it was asked for, the pixels
// before quantization with their depth.
struct RenderedFrame {
    const Image& image;
    const FloatImage* floats = nullptr;
    const CameraOptions& options;
};

// How a file format stores colour: with alpha straight (PNG, TIFF) or premultiplied (OpenEXR).
// Without an alpha channel colour is always laid over black.
enum class AlphaForm { Straight, Premultiplied };

// Builds the raster of the given channels and sample type. Colour and alpha are quantized as
// Quantize "rgba" says, depth as Quantize "z" says (a depth of +inf, where nothing was hit,
// becomes the top of the range); float rasters hold the values before quantization. Needs
// frame.floats unless the raster can be taken from the 8-bit image as it is (see
// fromEightBits).
Raster makeRaster(const RenderedFrame& frame, const std::string& channels, SampleType type,
                  AlphaForm alpha);

// Whether makeRaster can take these channels straight from the 8-bit image: 8-bit colour and
// alpha quantized to 255 (the renderer's own), no depth, alpha straight or absent.
bool fromEightBits(const CameraOptions& options, const std::string& channels, SampleType type,
                   AlphaForm alpha);

}  // namespace rgl

#endif
