/*
 * Builds the raster an image file is written from, in one of three ways. It can be a view of the
 * renderer's 8-bit RGBA image. It can be bytes picked from that image. Or it can be samples
 * quantized from the float pixels in frame.floats. makeRaster takes the first path the request
 * allows: sharing the buffer, then picking bytes when fromEightBits holds, then quantizing. Dither
 * comes from a hash of pixel and channel, so the same frame always gives the same file.
 */
#include "output/raster.h"

#include "output/composite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rgl {
namespace {

// The splitmix64 finaliser: dither from a hash of the pixel and channel, never from a shared
// generator, so a file is the same for any thread count or order of work.
std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// In [-1, 1).
double ditherAt(int x, int y, int channel) {
    // x fills the high 32 bits and y the low 32, with the channel XORed into the top byte, so
    // every pixel and channel gets its own fixed dither value.
    const std::uint64_t h =
        mix((std::uint64_t(std::uint32_t(x)) << 32 | std::uint32_t(y)) ^ (std::uint64_t(channel) << 56));
    // The top 53 bits of the hash times 2^-52 lie in [0, 2); subtracting 1 gives [-1, 1).
    return double(h >> 11) * 0x1.0p-52 - 1;
}

double quantized(double v, const Quantization& q, double dither, double top) {
    if (std::isnan(v)) v = 0;
    // For example, with one = 255, v = 0.5 and no dither, round(127.5) gives 128; a depth of +inf
    // stays infinite here and is clamped below.
    double out = std::round(q.one * v + q.dither * dither);
    // The value is clamped first to the quantization's own range, then to what the sample type
    // holds, so a max of 1000 in an 8-bit raster still stops at 255.
    out = std::clamp(out, double(q.min), double(q.max));
    return std::clamp(out, 0.0, top);
}

template <class T>
void store(std::uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

}  // namespace

// The raster shares image.rgba's buffer and owns nothing, so the image must outlive it.
Raster rasterOf(const Image& image) {
    Raster r;
    r.width = image.width;
    r.height = image.height;
    r.channels = "RGBA";
    r.type = SampleType::U8;
    r.data = image.rgba.data();
    return r;
}

std::string channelsOfMode(std::string_view mode) {
    std::string out;
    for (char c : mode) out += char(c - 'a' + 'A');
    return out;
}

SampleType sampleTypeFor(const Quantization& q) {
    // For example, max 255 gives U8, max 1023 gives U16, and max 70000 or one = 0 gives F32.
    if (q.one == 0 || q.max > 65535) return SampleType::F32;
    return q.max <= 255 ? SampleType::U8 : SampleType::U16;
}

bool fromEightBits(const CameraOptions& o, const std::string& channels, SampleType type,
                   AlphaForm alpha) {
    const bool hasAlpha = channels.find('A') != std::string::npos;
    return type == SampleType::U8 && o.quantizeOne == 255 && o.quantizeMax <= 255 &&
           channels.find('Z') == std::string::npos && (!hasAlpha || alpha == AlphaForm::Straight);
}

Raster makeRaster(const RenderedFrame& frame, const std::string& channels, SampleType type,
                  AlphaForm alpha) {
    const Image& image = frame.image;
    const CameraOptions& o = frame.options;
    const bool hasAlpha = channels.find('A') != std::string::npos;
    Raster r;
    r.width = image.width;
    r.height = image.height;
    r.channels = channels;
    r.type = type;
    // Only the exact order "RGBA" matches the image's layout and can share its buffer; any other
    // set of channels needs its own storage.
    if (channels == "RGBA" && fromEightBits(o, channels, type, alpha)) {
        r.data = image.rgba.data();
        return r;
    }
    r.storage.resize(r.rowBytes() * std::size_t(r.height));
    r.data = r.storage.data();
    const std::size_t n = channels.size(), size = sampleSize(type);

    if (fromEightBits(o, channels, type, alpha)) {
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                const std::uint8_t* p = image.pixel(x, y);
                std::uint8_t* q = r.storage.data() + (std::size_t(y) * r.width + x) * n;
                for (std::size_t c = 0; c < n; ++c) {
                    // Any letter other than R, G or B reads alpha; fromEightBits has already ruled
                    // out Z.
                    const int from = channels[c] == 'R' ? 0 : channels[c] == 'G' ? 1 : channels[c] == 'B' ? 2 : 3;
                    // Without an alpha channel in the output, colour is laid over black; with one,
                    // it stays straight as stored.
                    q[c] = from == 3 || hasAlpha ? p[from] : overBlack(p[from], p[3]);
                }
            }
        return r;
    }

    // From here on, frame.floats must not be null.
    const FloatImage& f = *frame.floats;
    const Quantization colour{o.quantizeOne, o.quantizeMin, o.quantizeMax, o.ditherAmplitude};
    const double top = type == SampleType::U8 ? 255 : 65535;
    // Colour is premultiplied both when alpha is absent (which lays it over black) and when the
    // format stores alpha premultiplied.
    const bool premultiply = !hasAlpha || alpha == AlphaForm::Premultiplied;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const float* p = f.pixel(x, y);
            std::uint8_t* q = r.storage.data() + (std::size_t(y) * r.width + x) * n * size;
            for (std::size_t c = 0; c < n; ++c, q += size) {
                double v;
                const Quantization* how = &colour;
                switch (channels[c]) {
                    case 'R': v = premultiply ? double(p[0]) * p[3] : p[0]; break;
                    case 'G': v = premultiply ? double(p[1]) * p[3] : p[1]; break;
                    case 'B': v = premultiply ? double(p[2]) * p[3] : p[2]; break;
                    case 'A': v = p[3]; break;
                    // Z reads depth and uses the depth quantization instead of the colour one.
                    default: v = f.depthAt(x, y), how = &o.depthQuantize; break;
                }
                if (type == SampleType::F32) {
                    store(q, float(v));
                } else {
                    // Dither is keyed on the channel's position in the raster, not on its letter.
                    const double value = quantized(v, *how, ditherAt(x, y, int(c)), top);
                    if (type == SampleType::U8)
                        *q = std::uint8_t(value);
                    else
                        store(q, std::uint16_t(value));
                }
            }
        }
    return r;
}

}  // namespace rgl
