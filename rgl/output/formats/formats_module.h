#ifndef RGL_OUTPUT_FORMATS_FORMATS_MODULE_H
#define RGL_OUTPUT_FORMATS_FORMATS_MODULE_H

#include "output/raster.h"

#include <cstddef>
#include <cstdio>
#include <string>

// The contract between rgl and its file-format module, a shared object loaded with dlopen the
// first time a TIFF or OpenEXR file is written: libtiff and OpenEXR with what they pull in cost
// some 3 ms of start-up for every run, also the runs that only write a PNG. Each entry point:
//
//   int rglWriteTiff(int width, int height, const char* channels, int sampleType,
//                    const void* data, const char* path, char* errorText, std::size_t errorSize);
//   int rglWriteExr(... the same ...);
//
// takes a Raster's fields (sampleType is the SampleType as int), writes path, and returns 1, or
// 0 with "PATH: reason" in errorText.

#define RGL_FORMATS_MODULE_EXPORT __attribute__((visibility("default")))

namespace rgl {

inline constexpr const char* kFormatsModuleName = "rgl-formats.so";
inline constexpr const char* kWriteTiffEntry = "rglWriteTiff";
inline constexpr const char* kWriteExrEntry = "rglWriteExr";

using WriteFormatEntry = int (*)(int width, int height, const char* channels, int sampleType,
                                 const void* data, const char* path, char* errorText,
                                 std::size_t errorSize);

namespace formats {

// The writers inside the module.
bool writeTiff(const Raster& raster, const std::string& path, std::string& error);
bool writeExr(const Raster& raster, const std::string& path, std::string& error);

// An entry point's body: the raster from its fields, the error into the caller's buffer.
template <bool (*Write)(const Raster&, const std::string&, std::string&)>
int callWriter(int width, int height, const char* channels, int sampleType, const void* data,
               const char* path, char* errorText, std::size_t errorSize) {
    Raster raster;
    raster.width = width;
    raster.height = height;
    raster.channels = channels;
    raster.type = static_cast<SampleType>(sampleType);
    raster.data = data;
    std::string error;
    try {
        if (Write(raster, path, error)) return 1;
    } catch (const std::exception& e) {
        error = std::string(path) + ": cannot write: " + e.what();
    }
    std::snprintf(errorText, errorSize, "%s", error.c_str());
    return 0;
}

}  // namespace formats
}  // namespace rgl

#endif
