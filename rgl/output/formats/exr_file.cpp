/*
 * Writes a float raster as a ZIP-compressed OpenEXR file inside the file-format module, reached
 * through the C entry rglWriteExr. callWriter rebuilds the Raster from that entry's arguments and
 * copies any error into the caller's buffer. Each channel letter becomes one FLOAT channel, and
 * the slices point straight into the interleaved raster instead of copying it.
 */
#include "output/formats/formats_module.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <sys/stat.h>

#include <cstdio>
#include <exception>

namespace rgl::formats {

bool writeExr(const Raster& raster, const std::string& path, std::string& error) {
    if (raster.width <= 0 || raster.height <= 0 || raster.data == nullptr) {
        error = path + ": cannot write an empty image (" + std::to_string(raster.width) + "x" +
                std::to_string(raster.height) + ")";
        return false;
    }
    if (raster.type != SampleType::F32) {
        error = path + ": OpenEXR is written from float samples only";
        return false;
    }
    try {
        Imf::Header header(raster.width, raster.height);
        header.compression() = Imf::ZIP_COMPRESSION;
        Imf::FrameBuffer frame;
        // pixelBytes is the step from one pixel to the next. For "RGBAZ" it is 5 * 4 = 20 bytes,
        // and slice c starts c * 4 bytes in, so Z is read at offset 16 of each pixel.
        const std::size_t pixelBytes = raster.channels.size() * sizeof(float);
        char* base = static_cast<char*>(const_cast<void*>(raster.data));
        for (std::size_t c = 0; c < raster.channels.size(); ++c) {
            const std::string name(1, raster.channels[c]);
            header.channels().insert(name, Imf::Channel(Imf::FLOAT));
            frame.insert(name, Imf::Slice(Imf::FLOAT, base + c * sizeof(float), pixelBytes,
                                          raster.rowBytes()));
        }
        Imf::OutputFile file(path.c_str(), header, 0);  // no threads of its own
        file.setFrameBuffer(frame);
        // All rows go out in one call.
        file.writePixels(raster.height);
    } catch (const std::exception& e) {
        error = path + ": cannot write: " + e.what();
        struct stat st;
        // Only a regular file is removed, so a device such as /dev/stdout is never unlinked.
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
        return false;
    }
    return true;
}

}  // namespace rgl::formats

// dlsym finds this function under kWriteExrEntry; extern "C" keeps that name unmangled.
extern "C" RGL_FORMATS_MODULE_EXPORT int rglWriteExr(int width, int height, const char* channels,
                                              int sampleType, const void* data, const char* path,
                                              char* errorText, std::size_t errorSize) {
    return rgl::formats::callWriter<rgl::formats::writeExr>(width, height, channels, sampleType, data,
                                                       path, errorText, errorSize);
}
