#include "targets.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "parse/diagnostics.h"
#include "render/renderer.h"
#include "scene/instancing.h"
#include "scene/scene_loader.h"

namespace dbfuzz {

namespace {

constexpr std::string_view kSourceName = "fuzz.rib";

// Prints what broke and aborts, which the fuzzer records as a crash.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz target: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// What a gzip-compressed input inflates to, as far as it inflates.
std::string inflated(std::string_view input) {
    std::string out;
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    char buf[65536];
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        const int r = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
        if (r == Z_STREAM_END && z.avail_in > 0) {
            inflateReset(&z);  // another member follows
        } else if (r != Z_OK) {
            break;
        }
    }
    inflateEnd(&z);
    return out;
}

// Drops every message, after checking that it says where: the input's own name, and a line
// that exists in it (the lexer counts LF, CR and CR LF as line ends) or, for a binary-encoded
// token, a byte offset inside it. Compressed input is checked against what it inflates to.
class CheckingDiagnostics : public rgl::Diagnostics {
  public:
    explicit CheckingDiagnostics(std::string_view input) {
        std::string text;
        if (input.size() >= 2 && input[0] == '\x1f' && input[1] == '\x8b') {
            text = inflated(input);
            input = text;
        }
        int lines = 1;
        for (std::size_t i = 0; i < input.size(); ++i) {
            if (input[i] == '\n' ||
                (input[i] == '\r' && (i + 1 == input.size() || input[i + 1] != '\n')))
                ++lines;
        }
        lastLine_ = lines;
        size_ = static_cast<long long>(input.size());
    }

    void report(rgl::Severity severity, const rgl::SourceLoc& loc,
                std::string_view message) override {
        Diagnostics::report(severity, loc, message);
        if (loc.file != kSourceName || loc.line < 1 || loc.line > lastLine_ || loc.column < 0 ||
            loc.byte > size_)
            fail("message at " + std::string(loc.file) + ":" + std::to_string(loc.line) + ":" +
                 std::to_string(loc.column) + " byte " + std::to_string(loc.byte) +
                 " (the input has " + std::to_string(lastLine_) + " lines, " +
                 std::to_string(size_) + " bytes): " + std::string(message));
        if (message.empty()) fail("empty message at line " + std::to_string(loc.line));
    }

  private:
    int lastLine_ = 1;
    long long size_ = 0;
};

std::vector<rgl::Scene> load(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CheckingDiagnostics diagnostics(input);
    rgl::SceneLoader loader(diagnostics);
    // The input alone decides what happens: no file it names is read, and no program or
    // library it names is run (both are refused with a message at the request).
    loader.allowArchives(false);
    loader.allowProcedurals(false);
    std::istringstream in{std::string(input)};
    loader.read(in, std::string(kSourceName));
    return loader.finish();
}

}  // namespace

int loadRib(const std::uint8_t* data, std::size_t size) {
    load(data, size);
    return 0;
}

int renderRib(const std::uint8_t* data, std::size_t size) {
    std::vector<rgl::Scene> frames = load(data, size);
    if (frames.empty()) return 0;
    rgl::Scene& scene = frames.front();
    rgl::CameraOptions& camera = scene.camera;
    camera.xResolution = std::clamp(camera.xResolution, 1, kMaxFuzzWidth);
    camera.yResolution = std::clamp(camera.yResolution, 1, kMaxFuzzHeight);
    camera.xSamples = 1;
    camera.ySamples = 1;
    const rgl::Image image = rgl::render(scene, {.threads = 1});
    if (image.width != camera.xResolution || image.height != camera.yResolution ||
        image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
        fail("rendered " + std::to_string(image.width) + "x" + std::to_string(image.height) +
             " for a frame of " + std::to_string(camera.xResolution) + "x" +
             std::to_string(camera.yResolution));
    // Bounds, hierarchies and early exits only save work: without them every ray evaluates
    // every solid, and the picture must not change by a single byte.
    const rgl::Image plain = rgl::render(scene, {.threads = 1, .accelerate = false});
    if (plain.rgba != image.rgba) {
        std::size_t pixels = 0;
        int firstX = -1, firstY = -1;
        for (std::size_t i = 0; i < image.rgba.size() / 4; ++i) {
            bool same = true;
            for (std::size_t c = 0; c < 4; ++c)
                same = same && image.rgba[4 * i + c] == plain.rgba[4 * i + c];
            if (same) continue;
            if (pixels++ == 0) {
                firstX = int(i % std::size_t(image.width));
                firstY = int(i / std::size_t(image.width));
            }
        }
        fail(std::to_string(pixels) +
             " pixels differ between the accelerated and the plain "
             "render, the first at " +
             std::to_string(firstX) + "," + std::to_string(firstY));
    }
    // Instances drawn from their one definition give the picture of their copies. Rays reach
    // an instance through its placement and a copy's surfaces are placed themselves, so where
    // two objects' surfaces coincide which one shows is a tie of rounding: then the surfaces
    // seen must still stand at the same depths everywhere. (The picture tables check the
    // instances' colours.)
    if (!scene.instances.empty()) {
        const rgl::Scene copies = rgl::expandInstances(scene);
        const rgl::Image copied = rgl::render(copies, {.threads = 1});
        const auto sameDepths = [&] {
            rgl::FloatImage a, b;
            rgl::render(scene, {.threads = 1, .floats = &a});
            rgl::render(copies, {.threads = 1, .floats = &b});
            if (a.depth.size() != b.depth.size()) return false;
            for (std::size_t i = 0; i < a.depth.size(); ++i) {
                const float x = a.depth[i], y = b.depth[i];
                if (x == y) continue;
                if (!(std::abs(x - y) <= 1e-5f * std::max(std::abs(x), std::abs(y)))) return false;
            }
            return true;
        };
        if (copied.rgba != image.rgba && !sameDepths()) {
            std::size_t differ = 0;
            for (std::size_t i = 0; i < image.rgba.size(); i += 4)
                differ += std::memcmp(&image.rgba[i], &copied.rgba[i], 4) != 0;
            fail("instances and their copies render differently in " + std::to_string(differ) +
                 " of " + std::to_string(image.rgba.size() / 4) + " pixels");
        }
    }
    return 0;
}

}  // namespace dbfuzz
