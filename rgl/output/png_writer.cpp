#include "output/png_writer.h"

#include "output/stdio_file.h"  // systemReason
#include "render/thread_pool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

namespace rgl {
namespace {

// The image data of a PNG is one zlib stream, which a general PNG library deflates on one
// thread: for a 640x480 frame that took longer than anything but rendering it. Here the rows
// are cut into stripes, each stripe deflated on its own with the rows just above it as its
// dictionary and ended on a byte boundary by a sync flush; the stripes joined make one deflate
// stream (as parallel gzip tools do it), so every core compresses and the file stays as small.
// The stripes depend on the image's size alone, so a file is the same for any number of cores.
// Speed matters more than size for a preview, which is written once and looked at at once: the
// fastest level and no row filter, about as small as the better filters for flat colours.
//
// Stripes of 64 KB make some 20 for a 640x480 frame. Most matches in a frame are along a row or
// straight up, so the window need reach only two rows back: a window no larger makes the deflate
// state smaller (fewer fresh pages for each thread to fault in) and the dictionary, the rows
// above the stripe, quicker to hash (otherwise half the work of an empty stripe).
constexpr std::size_t kStripeBytes = std::size_t(1) << 16;

// The window, as a power of two: from 4 KB to deflate's 32 KB.
int windowBits(std::size_t lineBytes) {
    const std::size_t window = std::clamp(std::bit_ceil(2 * lineBytes), std::size_t(1) << 12,
                                          std::size_t(1) << 15);
    return std::countr_zero(window);
}
constexpr int kLevel = 1;
constexpr int kMemLevel = 7;  // a hash of 16 K entries: plenty for a window of 32 KB or less

struct Stripe {
    int y0 = 0, y1 = 0;
    std::vector<std::uint8_t> deflated;
    uLong adler = 1;           // of this stripe's rows alone
    std::size_t rawBytes = 0;  // its rows with their filter bytes
};

// Appends rows [y0, y1) as the stream holds them: a filter byte (none) and the samples, 16-bit
// ones big-endian.
void appendRows(const Raster& raster, int y0, int y1, std::vector<std::uint8_t>& out) {
    const std::size_t rowBytes = raster.rowBytes();
    const bool swap = raster.type == SampleType::U16 && std::endian::native == std::endian::little;
    for (int y = y0; y < y1; ++y) {
        out.push_back(0);
        const std::uint8_t* row = raster.row(y);
        const std::size_t at = out.size();
        out.insert(out.end(), row, row + rowBytes);
        if (swap)
            for (std::size_t i = at; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    }
}

// Runs deflate until the input is used and, for a flush, all of it is out, growing the output.
void pump(z_stream& z, std::vector<std::uint8_t>& out, int flush) {
    for (;;) {
        if (z.avail_out == 0) {
            const std::size_t used = out.size();
            out.resize(used + used / 2 + 64);
            z.next_out = out.data() + used;
            z.avail_out = uInt(out.size() - used);
        }
        const int status = deflate(&z, flush);
        if (status == Z_STREAM_END) return;
        if (status != Z_OK && status != Z_BUF_ERROR) throw std::runtime_error("deflate failed");
        if (z.avail_in == 0 && z.avail_out != 0 && flush != Z_FINISH) return;
    }
}

// One thread's deflate state and row buffer, kept from stripe to stripe: a fresh state is up to
// a quarter of a megabyte of new pages to fault in, which cost more than deflating the stripe.
class Deflater {
  public:
    Deflater() = default;
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    ~Deflater() {
        if (ready_) deflateEnd(&z_);
    }

    void deflateStripe(const Raster& raster, Stripe& stripe, bool last) {
        const std::size_t lineBytes = raster.rowBytes() + 1;
        if (!ready_) {
            // Raw deflate (negative bits): the zlib header and checksum are put on by encode.
            if (deflateInit2(&z_, kLevel, Z_DEFLATED, -windowBits(lineBytes), kMemLevel,
                             Z_DEFAULT_STRATEGY) != Z_OK)
                throw std::bad_alloc();
            ready_ = true;
        } else if (deflateReset(&z_) != Z_OK) {
            throw std::runtime_error("deflate failed");
        }
        // The end of the rows above the stripe, as the stream holds them.
        const std::size_t wanted = std::size_t(1) << windowBits(lineBytes);
        const int before = std::min<int>(stripe.y0, int((wanted + lineBytes - 1) / lineBytes));
        if (before > 0) {
            rows_.clear();
            appendRows(raster, stripe.y0 - before, stripe.y0, rows_);
            const std::size_t dictionary = std::min(wanted, rows_.size());
            if (deflateSetDictionary(&z_, rows_.data() + rows_.size() - dictionary,
                                     uInt(dictionary)) != Z_OK)
                throw std::runtime_error("deflate failed");
        }
        // Room for a stripe of flat colour; noise makes the output grow.
        stripe.deflated.resize(std::size_t(stripe.y1 - stripe.y0) * lineBytes / 8 + 256);
        z_.next_out = stripe.deflated.data();
        z_.avail_out = uInt(stripe.deflated.size());
        stripe.adler = 1;
        // 8-bit rows go in from the raster itself, each after its filter byte; 16-bit ones are
        // put big-endian first.
        static constexpr std::uint8_t kNoFilter = 0;
        const bool copy =
            raster.type == SampleType::U16 && std::endian::native == std::endian::little;
        for (int y = stripe.y0; y < stripe.y1; ++y) {
            if (copy) {
                rows_.clear();
                appendRows(raster, y, y + 1, rows_);
                feed(rows_.data(), rows_.size(), stripe);
            } else {
                feed(&kNoFilter, 1, stripe);
                feed(raster.row(y), lineBytes - 1, stripe);
            }
        }
        pump(z_, stripe.deflated, last ? Z_FINISH : Z_SYNC_FLUSH);
        stripe.deflated.resize(stripe.deflated.size() - z_.avail_out);
        stripe.rawBytes = std::size_t(stripe.y1 - stripe.y0) * lineBytes;
    }

  private:
    void feed(const std::uint8_t* data, std::size_t size, Stripe& stripe) {
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = uInt(size);
        pump(z_, stripe.deflated, Z_NO_FLUSH);
        stripe.adler = adler32_z(stripe.adler, data, size);
    }

    z_stream z_{};
    bool ready_ = false;
    std::vector<std::uint8_t> rows_;
};

// PNG's integers are big-endian.
void store32(std::uint8_t* at, std::uint32_t v) {
    at[0] = std::uint8_t(v >> 24);
    at[1] = std::uint8_t(v >> 16);
    at[2] = std::uint8_t(v >> 8);
    at[3] = std::uint8_t(v);
}

// Writes a chunk at `at` and returns the end: length, type, data (the given parts in order), and
// the CRC of type and data.
std::uint8_t* putChunk(std::uint8_t* at, const char (&type)[5],
                       std::initializer_list<std::pair<const std::uint8_t*, std::size_t>> parts) {
    std::size_t length = 0;
    for (const auto& [data, size] : parts) length += size;
    store32(at, std::uint32_t(length));
    std::uint8_t* const start = at + 4;
    std::memcpy(start, type, 4);
    at = start + 4;
    for (const auto& [data, size] : parts) {
        if (size > 0) std::memcpy(at, data, size);
        at += size;
    }
    store32(at, std::uint32_t(crc32_z(0, start, std::size_t(at - start))));
    return at + 4;
}

// The whole file in memory: small beside the frame, and written with one call.
std::vector<std::uint8_t> encode(const Raster& raster, int colorType) {
    const std::size_t lineBytes = raster.rowBytes() + 1;
    const int rowsPerStripe = int(std::max<std::size_t>(1, kStripeBytes / lineBytes));
    std::vector<Stripe> stripes(std::size_t((raster.height + rowsPerStripe - 1) / rowsPerStripe));
    for (std::size_t i = 0; i < stripes.size(); ++i) {
        stripes[i].y0 = int(i) * rowsPerStripe;
        stripes[i].y1 = std::min(raster.height, stripes[i].y0 + rowsPerStripe);
    }
    const unsigned threads =
        unsigned(std::min<std::size_t>(availableCores(),
                                       stripes.size()));
    std::vector<Deflater> deflaters(threads);
    parallelFor(threads, stripes.size(), [&](std::size_t i, unsigned worker) {
        deflaters[worker].deflateStripe(raster, stripes[i], i + 1 == stripes.size());
    });

    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Size, depth, colour type, deflate, adaptive filtering (each row names its own), no
    // interlace.
    std::array<std::uint8_t, 13> header{};
    store32(&header[0], std::uint32_t(raster.width));
    store32(&header[4], std::uint32_t(raster.height));
    header[8] = raster.type == SampleType::U16 ? 16 : 8;
    header[9] = std::uint8_t(colorType);
    static constexpr std::uint8_t kPerceptual = 0;
    // The zlib header (deflate, 32 KB window, fastest) leads the first stripe; the Adler-32 of
    // all rows, put together from the stripes' own, closes the last.
    static constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x01};
    uLong adler = 1;
    for (const Stripe& s : stripes) adler = adler32_combine(adler, s.adler, z_off_t(s.rawBytes));
    std::uint8_t trailer[4];
    store32(trailer, std::uint32_t(adler));

    constexpr std::size_t kChunk = 12;  // length, type, CRC
    std::size_t size = sizeof kSignature + kChunk + header.size() + kChunk + 1 + 2 + 4 + kChunk;
    for (const Stripe& s : stripes) size += kChunk + s.deflated.size();
    std::vector<std::uint8_t> out(size);
    std::uint8_t* at = out.data();
    std::memcpy(at, kSignature, sizeof kSignature);
    at = putChunk(at + sizeof kSignature, "IHDR", {{header.data(), header.size()}});
    at = putChunk(at, "sRGB", {{&kPerceptual, 1}});
    for (std::size_t i = 0; i < stripes.size(); ++i) {
        const Stripe& s = stripes[i];
        at = putChunk(at, "IDAT",
                      {{kZlibHeader, i == 0 ? 2 : 0},
                       {s.deflated.data(), s.deflated.size()},
                       {trailer, i + 1 == stripes.size() ? 4 : 0}});
    }
    putChunk(at, "IEND", {});
    return out;
}

// Writes the bytes over what the file held, then cuts it to their length; returns 0 or the errno.
// Opening with O_TRUNC instead costs more than the whole frame on ext4, which flushes a file
// truncated to nothing when it is closed (its guard for programs that replace files that way):
// some 4 ms against 0.03 ms.
int writeOver(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += std::size_t(n);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    // A device or pipe the user named (/dev/stdout) has no length to cut.
    if (S_ISREG(st.st_mode) && ::ftruncate(fd, off_t(bytes.size())) != 0) return errno;
    return 0;
}

// PNG colour types.
constexpr int kGrey = 0, kRgb = 2, kRgba = 6;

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
    if (raster.width > std::numeric_limits<std::int32_t>::max() / 8) {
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
        colorType = kRgba;
    } else if (raster.channels == "RGB") {
        colorType = kRgb;
    } else if (raster.channels == "A") {
        colorType = kGrey;
    } else {
        error = path + ": PNG cannot hold the channels " + raster.channels;
        return false;
    }

    std::vector<std::uint8_t> bytes;
    try {
        bytes = encode(raster, colorType);
    } catch (const std::bad_alloc&) {
        error = path + ": cannot write: out of memory";
        return false;
    } catch (const std::runtime_error& e) {
        error = path + ": cannot write: " + e.what();
        return false;
    }

    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = path + ": cannot open for writing: " + systemReason(errno);
        return false;
    }
    const int writeErr = writeOver(fd, bytes);
    const int closeErr = ::close(fd) == 0 ? 0 : errno;
    if (writeErr != 0 || closeErr != 0) {
        error = path + ": cannot write: " + systemReason(writeErr != 0 ? writeErr : closeErr);
        // Drop the truncated file, but never a device or pipe the user named (/dev/stdout).
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
        return false;
    }
    return true;
}

}  // namespace rgl
