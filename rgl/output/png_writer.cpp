#include "output/png_writer.h"

#include <png.h>
#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace rgl {
namespace {

std::string systemReason(int err) { return err != 0 ? std::strerror(err) : "unknown error"; }

// Owns a stdio stream; closing it explicitly reports the failure, the destructor only cleans up.
class File {
  public:
    File(const std::string& path, const char* mode) : file_(std::fopen(path.c_str(), mode)) {}
    ~File() {
        if (file_ != nullptr) std::fclose(file_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::FILE* get() const { return file_; }

    // Closes the stream; returns 0 or the errno of a failed flush or close.
    int close() {
        std::FILE* f = file_;
        file_ = nullptr;
        errno = 0;
        const bool flushed = std::fflush(f) == 0 && std::ferror(f) == 0;
        const int flushErr = errno;
        const bool closed = std::fclose(f) == 0;
        if (!flushed) return flushErr != 0 ? flushErr : EIO;
        if (!closed) return errno != 0 ? errno : EIO;
        return 0;
    }

  private:
    std::FILE* file_;
};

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

struct PngError {
    char message[256] = "";
};

void onPngError(png_structp png, png_const_charp message) {
    PngError* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->message, sizeof error->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// Writes 8-bit sRGB RGBA with straight alpha. A preview is written once and looked at at once,
// so speed matters more than size: the fastest deflate level and no row filter write a frame
// in half the time of the simplified API's fast mode, in files about as small for pictures
// of flat colours. libpng reports errors by longjmp, so nothing here may need a destructor.
bool writeRows(std::FILE* file, const Raster& raster, int colorType, PngError& error) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onPngError, onPngWarning);
    if (png == nullptr) {
        std::snprintf(error.message, sizeof error.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(error.message, sizeof error.message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    const int bits = raster.type == SampleType::U16 ? 16 : 8;
    png_set_IHDR(png, info, png_uint_32(raster.width), png_uint_32(raster.height), bits,
                 colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    if (bits == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    for (int y = 0; y < raster.height; ++y) png_write_row(png, raster.row(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool writePng(const Image& image, const std::string& path, std::string& error) {
    if (image.width <= 0 || image.height <= 0) {
        error = path + ": cannot write an empty image (" + std::to_string(image.width) + "x" +
                std::to_string(image.height) + ")";
        return false;
    }
    if (image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4) {
        error = path + ": image buffer does not match its size " + std::to_string(image.width) +
                "x" + std::to_string(image.height);
        return false;
    }
    return writePngRaster(rasterOf(image), path, error);
}

bool writePngRaster(const Raster& raster, const std::string& path, std::string& error) {
    if (raster.width <= 0 || raster.height <= 0 || raster.data == nullptr) {
        error = path + ": cannot write an empty image (" + std::to_string(raster.width) + "x" +
                std::to_string(raster.height) + ")";
        return false;
    }
    if (raster.width > std::numeric_limits<png_int_32>::max() / 8) {
        error = path + ": image too wide for PNG";
        return false;
    }
    if (raster.channel('Z') >= 0) {
        error = path + ": PNG holds no depth (mode \"" + raster.channels +
                "\"); name a .tif or .exr file for it";
        return false;
    }
    if (raster.type == SampleType::F32) {
        error = path +
                ": PNG holds no floating-point samples (Quantize gives floats); name a .tif or "
                ".exr file for them";
        return false;
    }
    int colorType;
    if (raster.channels == "RGBA") {
        colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    } else if (raster.channels == "RGB") {
        colorType = PNG_COLOR_TYPE_RGB;
    } else if (raster.channels == "A") {
        colorType = PNG_COLOR_TYPE_GRAY;
    } else {
        error = path + ": PNG cannot hold the channels " + raster.channels;
        return false;
    }

    errno = 0;
    File file(path, "wb");
    if (file.get() == nullptr) {
        error = path + ": cannot open for writing: " + systemReason(errno);
        return false;
    }

    PngError pngError;
    errno = 0;
    const bool written = writeRows(file.get(), raster, colorType, pngError);
    const int writeErr = errno;
    const int closeErr = file.close();
    if (!written || closeErr != 0) {
        if (!written) {
            error = path + ": cannot write: " +
                    (writeErr != 0 ? systemReason(writeErr) : std::string(pngError.message));
        } else {
            error = path + ": cannot write: " + systemReason(closeErr);
        }
        // Drop the truncated file, but never a device or pipe the user named (/dev/stdout).
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
        return false;
    }
    return true;
}

bool readPng(const std::string& path, Image& image, std::string& error) {
    errno = 0;
    File file(path, "rb");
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
