/*
 * Writes a raster as a deflate-compressed, top-left-oriented TIFF inside the file-format module,
 * reached through rglWriteTiff. writeTiff opens the file with per-call handlers that keep
 * libtiff's first error in a TiffMessage. writeStrips then sets the tags and writes every row, and
 * the file is closed. On failure, that message or errno becomes "PATH: cannot write: reason", and
 * a regular file left behind is removed.
 */
#include "output/formats/formats_module.h"

#include <sys/stat.h>
#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace rgl::formats {
namespace {

// Each call has its own message as handler user data, so writes on different threads do not share
// one.
struct TiffMessage {
    std::string text;
};

int onTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    auto* message = static_cast<TiffMessage*>(user);
    // Only the first message is kept; later ones are dropped.
    if (message->text.empty()) message->text = buffer;
    (void)module;
    return 1;  // handled: libtiff prints nothing
}

// Returning 1 marks a warning as handled, so warnings are dropped silently.
int onTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

void removePartial(const std::string& path) {
    // Never a device or pipe the user named (/dev/stdout).
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
}

bool writeStrips(TIFF* tif, const Raster& r) {
    // An 'R' channel makes the image RGB; otherwise the first channel is grey. "RGBAZ" gives 5
    // samples with extras A (unassociated alpha) and Z (unspecified). "AZ" gives grey A plus the
    // extra Z.
    const bool colour = r.channel('R') >= 0;
    const int samples = int(r.channels.size());
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(r.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(r.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(samples));
    // U8 gives 8 bits, U16 gives 16 and F32 gives 32.
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8 * sampleSize(r.type)));
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT,
                 r.type == SampleType::F32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 1);
    // The samples after the colour (or the first grey one) are extras: alpha, then depth.
    std::vector<std::uint16_t> extras;
    for (std::size_t c = colour ? 3 : 1; c < r.channels.size(); ++c)
        extras.push_back(r.channels[c] == 'A' ? EXTRASAMPLE_UNASSALPHA : EXTRASAMPLE_UNSPECIFIED);
    if (!extras.empty())
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, std::uint16_t(extras.size()), extras.data());
    // Passing 0 lets libtiff choose the rows per strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "rgl");
    for (int y = 0; y < r.height; ++y)
        if (TIFFWriteScanline(tif, const_cast<std::uint8_t*>(r.row(y)), std::uint32_t(y), 0) < 0)
            return false;
    return TIFFWriteDirectory(tif) == 1;
}

}  // namespace

bool writeTiff(const Raster& raster, const std::string& path, std::string& error) {
    // Empty channels are refused because they would mean zero samples per pixel.
    if (raster.width <= 0 || raster.height <= 0 || raster.data == nullptr ||
        raster.channels.empty()) {
        error = path + ": cannot write an empty image (" + std::to_string(raster.width) + "x" +
                std::to_string(raster.height) + ")";
        return false;
    }
    TiffMessage message;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, onTiffError, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onTiffWarning, nullptr);
    // errno is cleared so that a value left by earlier calls is not reported as the open's reason.
    errno = 0;
    TIFF* tif = TIFFOpenExt(path.c_str(), "w", options);
    TIFFOpenOptionsFree(options);
    if (tif == nullptr) {
        const int err = errno;
        error = path + ": cannot open for writing: " +
                (err != 0 ? std::string(std::strerror(err)) : message.text);
        return false;
    }
    errno = 0;
    const bool written = writeStrips(tif, raster);
    const int writeErr = errno;
    TIFFClose(tif);  // flushes; a failure there shows in errno or the message
    const int closeErr = errno;
    // A message caught by the handler counts as failure even when writeStrips returned true.
    if (!written || !message.text.empty()) {
        // The write's errno takes precedence over the one seen after TIFFClose.
        const int err = writeErr != 0 ? writeErr : closeErr;
        error = path + ": cannot write: " +
                (!message.text.empty() ? message.text
                                       : err != 0 ? std::string(std::strerror(err)) : "unknown error");
        removePartial(path);
        return false;
    }
    return true;
}

}  // namespace rgl::formats

extern "C" RGL_FORMATS_MODULE_EXPORT int rglWriteTiff(int width, int height, const char* channels,
                                              int sampleType, const void* data, const char* path,
                                              char* errorText, std::size_t errorSize) {
    return rgl::formats::callWriter<rgl::formats::writeTiff>(width, height, channels, sampleType, data,
                                                       path, errorText, errorSize);
}
