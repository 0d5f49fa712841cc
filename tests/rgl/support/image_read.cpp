/*
 * Reads TIFF, PNG and OpenEXR files back through their own libraries into a Read value, so tests
 * can check a written image without relying on the writer. Each reader takes width, height,
 * channel count and bit depth from the file's header, then fills samples row by row with channels
 * interleaved, converting integers to float without scaling. Failures go into the error string
 * instead of being thrown. The TIFF reader keeps the samples it read before a failed row.
 */
#include "image_read.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <exception>

namespace testimg {

Read readTiff(const std::string& path) {
    Read r;
    // Null handlers stop libtiff printing its own messages, so failures show up only through the
    // returned error.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) {
        r.error = "cannot open";
        return r;
    }
    // Width and height stay zero if their tags are missing, and then the loop below reads no rows.
    std::uint32_t w = 0, h = 0;
    std::uint16_t spp = 1, bps = 8, format = SAMPLEFORMAT_UINT;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    r.width = int(w), r.height = int(h), r.channels = spp, r.bits = bps;
    r.floats = format == SAMPLEFORMAT_IEEEFP;
    std::vector<unsigned char> line(TIFFScanlineSize(tif));
    for (std::uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
            r.error = "cannot read row " + std::to_string(y);
            break;
        }
        // Samples are decoded by format: floats take 4 bytes each, 16-bit integers take 2,
        // anything else takes 1. For example, in a 16-bit RGB row, sample i = 5 (x = 1, blue) sits
        // at bytes 10 and 11.
        for (std::uint32_t i = 0; i < w * spp; ++i) {
            float v = 0;
            if (r.floats) {
                std::memcpy(&v, &line[i * 4], 4);
            } else if (bps == 16) {
                std::uint16_t u;
                std::memcpy(&u, &line[i * 2], 2);
                v = u;
            } else {
                v = line[i];
            }
            r.samples.push_back(v);
        }
    }
    TIFFClose(tif);
    return r;
}

Read readPngFile(const std::string& path) {
    Read r;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        r.error = "cannot open";
        return r;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to here. The structures and the file are then
    // released, and any failure after this point, including a bad signature, is reported as "not a
    // PNG".
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        r.error = "not a PNG";
        return r;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    r.width = int(png_get_image_width(png, info));
    r.height = int(png_get_image_height(png, info));
    r.channels = png_get_channels(png, info);
    r.bits = png_get_bit_depth(png, info);
    // PNG stores 16-bit samples big-endian; png_set_swap turns them little-endian, so the memcpy
    // below gives the stored value on a little-endian host.
    if (r.bits == 16) png_set_swap(png);
    std::vector<unsigned char> line(png_get_rowbytes(png, info));
    for (int y = 0; y < r.height; ++y) {
        png_read_row(png, line.data(), nullptr);
        for (int i = 0; i < r.width * r.channels; ++i) {
            if (r.bits == 16) {
                std::uint16_t u;
                std::memcpy(&u, &line[std::size_t(i) * 2], 2);
                r.samples.push_back(u);
            } else {
                r.samples.push_back(line[std::size_t(i)]);
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return r;
}

Read readExr(const std::string& path) {
    Read r;
    try {
        Imf::InputFile file(path.c_str());
        const Imath::Box2i dw = file.header().dataWindow();
        // The data window is inclusive at both ends, so min 0 and max 63 give 64.
        r.width = dw.max.x - dw.min.x + 1;
        r.height = dw.max.y - dw.min.y + 1;
        r.bits = 32;
        r.floats = true;
        // The channel list is visited in name order, so names, the channel count and the
        // interleaving order all follow it.
        for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it)
            r.names += it.name();
        r.channels = int(r.names.size());
        // The buffer is sized and zeroed before the slices point into it, so it must not be
        // resized afterwards.
        r.samples.assign(std::size_t(r.width) * r.height * r.channels, 0);
        Imf::FrameBuffer frame;
        // Each slice starts at its channel's offset in the first pixel and steps channels floats
        // per pixel and channels × width floats per row. For example, with 4 channels and width
        // 10, channel 2 of pixel x = 1, y = 0 lands at sample 6.
        for (int c = 0; c < r.channels; ++c)
            frame.insert(std::string(1, r.names[c]),
                         Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(&r.samples[c]),
                                    sizeof(float) * r.channels,
                                    sizeof(float) * r.channels * r.width));
        file.setFrameBuffer(frame);
        file.readPixels(dw.min.y, dw.max.y);
    } catch (const std::exception& e) {
        r.error = e.what();
    }
    return r;
}

}  // namespace testimg
