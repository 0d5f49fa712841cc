#include "render/renderer.h"

#include "parse/limits.h"

#include "render/camera.h"
#include "render/pixel_filter.h"
#include "render/shading.h"
#include "render/solid_tree.h"
#include "render/thread_pool.h"
#include "render/tracer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace rgl {

namespace {

constexpr int kTileSize = 32;
// Sample rates above this per axis are held to it.

// A well-mixed 64-bit hash (the splitmix64 finaliser): jitter and dither come from hashes of
// the pixel, never from a shared generator, so no order of work can change them.
std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

std::uint64_t pixelSeed(int x, int y) {
    return mix((std::uint64_t(std::uint32_t(x)) << 32) | std::uint32_t(y));
}

std::uint64_t pixelHash(std::uint64_t seed, std::uint32_t index, std::uint32_t stream) {
    return mix(seed ^ ((std::uint64_t(index) << 8) | stream));
}

constexpr std::uint32_t kJitterStream = 1;
constexpr std::uint32_t kDitherStream = 2;

int sampleRate(float rate) {
    if (!(rate >= 1)) return 1;  // also NaN
    return int(std::min<double>(kMaxPixelSamples, std::round(rate)));
}

struct Sample {
    float r = 0, g = 0, b = 0, a = 0;  // colour premultiplied by coverage, coverage
    friend bool operator==(const Sample&, const Sample&) = default;
};

// Whether each of the n samples has the bits of first: a test without branches per sample,
// which the compiler can vectorise. (Bits, not values: a -0 beside a 0 takes the weighted path,
// which gives the same value.)
bool sameBits(const Sample* samples, std::size_t n, const Sample& first) {
    static_assert(sizeof(Sample) == 2 * sizeof(std::uint64_t));
    std::uint64_t f[2];
    std::memcpy(f, &first, sizeof f);
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t v[2];
        std::memcpy(v, &samples[i], sizeof v);
        differ |= (v[0] ^ f[0]) | (v[1] ^ f[1]);
    }
    return differ == 0;
}

// Everything the tiles share, read-only.
struct Frame {
    const Scene& scene;
    const std::vector<Light>& lights;  // camera space
    const CameraOptions& options;
    const Camera& camera;
    const Tracer& tracer;
    PixelFilter filter;
    int xSamples, ySamples;
};

// Per-thread storage, reused from tile to tile.
struct Worker {
    Tracer::Scratch scratch;
    Tracer::Region region;
    std::vector<Sample> samples;  // region pixels x samples per pixel
    // Per sample, where it lies in its pixel (x, y in [0, 1)), for the filter; per region pixel,
    // whether its samples' entries are filled in yet.
    std::vector<float> offsets;
    std::vector<std::uint8_t> offsetsReady;
};

// Where sample (i, j) of pixel (x, y) lies within its pixel, in [0, 1)^2: its stratum, jittered.
void sampleOffset(std::uint64_t seed, int i, int j, int xSamples, int ySamples, double& ox,
                  double& oy) {
    const std::uint64_t h = pixelHash(seed, std::uint32_t(j * xSamples + i), kJitterStream);
    ox = (i + double(h >> 40) * 0x1.0p-24) / xSamples;
    oy = (j + double((h >> 16) & 0xffffff) * 0x1.0p-24) / ySamples;
}

std::uint8_t quantize(double v, const CameraOptions& o, double dither) {
    if (std::isnan(v)) v = 0;
    if (o.quantizeOne == 0) return std::uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    double q = std::round(o.quantizeOne * v + o.ditherAmplitude * dither);
    q = std::min(std::max(q, double(o.quantizeMin)), double(o.quantizeMax));
    if (o.quantizeOne != 255) q = std::round(q * 255.0 / o.quantizeOne);
    if (!std::isfinite(q)) q = q > 0 ? 255 : 0;
    return std::uint8_t(std::clamp(q, 0.0, 255.0));
}

double expose(double c, const CameraOptions& o) {
    c = std::max(0.0, c) * o.gain;
    if (o.gamma != 1 && o.gamma > 0) c = std::pow(c, 1.0 / o.gamma);
    return c;
}

void writePixel(Image& image, int x, int y, double r, double g, double b, double a,
                const CameraOptions& o) {
    a = std::clamp(std::isnan(a) ? 0.0 : a, 0.0, 1.0);
    if (a > 0) {
        r = expose(r / a, o), g = expose(g / a, o), b = expose(b / a, o);
    } else {
        r = g = b = 0;
    }
    std::uint8_t* px = image.pixel(x, y);
    const double channels[4] = {r, g, b, a};
    // One hash gives each of the four channels 16 bits of dither.
    const std::uint64_t h = pixelHash(pixelSeed(x, y), 0, kDitherStream);
    for (int c = 0; c < 4; ++c) {
        const double dither = double((h >> (16 * c)) & 0xffff) * 0x1.0p-15 - 1;  // [-1, 1)
        px[c] = quantize(channels[c], o, dither);
    }
}

// Traces the samples of the region pixels [x0, x1) x [y0, y1) that lie in one block.
void traceBlock(const Frame& f, int x0, int y0, int x1, int y1, int regionX, int regionY,
                int regionW, const Tracer::Region& region, Worker& w) {
    const int perPixel = f.xSamples * f.ySamples;
    TraceHit hit;
    for (int qy = y0; qy < y1; ++qy) {
        for (int qx = x0; qx < x1; ++qx) {
            const std::size_t pixel = std::size_t(qy - regionY) * regionW + (qx - regionX);
            std::size_t k = pixel * perPixel;
            w.offsetsReady[pixel] = 1;
            const std::uint64_t seed = pixelSeed(qx, qy);
            for (int j = 0; j < f.ySamples; ++j) {
                for (int i = 0; i < f.xSamples; ++i, ++k) {
                    double ox, oy;
                    sampleOffset(seed, i, j, f.xSamples, f.ySamples, ox, oy);
                    w.offsets[2 * k] = float(ox);
                    w.offsets[2 * k + 1] = float(oy);
                    if (!f.camera.inFrame(qx + ox, qy + oy)) continue;
                    const double xs = f.camera.screenX(qx + ox);
                    const double ys = f.camera.screenY(qy + oy);
                    if (!f.tracer.mayHit(region, xs, ys)) continue;
                    if (!f.tracer.trace(xs, ys, region, w.scratch, hit)) continue;
                    const Attributes& attributes = f.scene.attributes[f.tracer.attributesOf(hit)];
                    if (attributes.surface.kind == SurfaceKind::Constant) {
                        // Ci = Os Cs needs no normal and no light (and rounds as shade() does).
                        const Color& cs = attributes.color;
                        const Color& os = attributes.opacity;
                        w.samples[k] = {os.r * cs.r, os.g * cs.g, os.b * cs.b,
                                        (os.r + os.g + os.b) / 3};
                        continue;
                    }
                    const Ray ray = f.camera.rayThroughScreen(xs, ys);
                    const Vec3 normal = f.tracer.cameraNormal(hit);
                    const Shaded s =
                        shade(attributes, f.lights, {ray.at(hit.t), normal, ray.direction});
                    w.samples[k] = {s.color.r, s.color.g, s.color.b,
                                    (s.opacity.r + s.opacity.g + s.opacity.b) / 3};
                }
            }
        }
    }
}

void renderTile(const Frame& f, Image& image, int tileX, int tileY, Worker& w) {
    const int x0 = tileX * kTileSize, y0 = tileY * kTileSize;
    const int x1 = std::min(x0 + kTileSize, image.width);
    const int y1 = std::min(y0 + kTileSize, image.height);
    const int rx = f.filter.radiusX(), ry = f.filter.radiusY();
    // The samples this tile's pixels filter: its own and those of a border of pixels.
    const int qx0 = x0 - rx, qy0 = y0 - ry;
    const int regionW = x1 - x0 + 2 * rx, regionH = y1 - y0 + 2 * ry;
    const int perPixel = f.xSamples * f.ySamples;

    if (!f.tracer.seesAnything(qx0, qy0, qx0 + regionW, qy0 + regionH))
        return;  // nothing there: the pixels stay transparent black

    w.samples.assign(std::size_t(regionW) * regionH * perPixel, Sample{});
    w.offsets.resize(2 * w.samples.size());
    w.offsetsReady.assign(std::size_t(regionW) * regionH, 0);
    // Blocks that no object reaches keep background samples.
    f.tracer.forEachBlock(qx0, qy0, qx0 + regionW, qy0 + regionH, w.region,
                          [&](int bx0, int by0, int bx1, int by1, const Tracer::Region& region) {
                              traceBlock(f, bx0, by0, bx1, by1, qx0, qy0, regionW, region, w);
                          });

    const CameraOptions& options = f.options;
    auto sampleAt = [&](int qx, int qy) {
        return (std::size_t(qy - qy0) * regionW + (qx - qx0)) * perPixel;
    };
    const std::size_t rowLength = std::size_t(2 * rx + 1) * perPixel;
    for (int py = y0; py < y1; ++py) {
        for (int px = x0; px < x1; ++px) {
            // Where every sample the filter can reach agrees, the weights do not matter.
            const Sample first = w.samples[sampleAt(px - rx, py - ry)];
            bool uniform = true;
            for (int qy = py - ry; qy <= py + ry && uniform; ++qy)
                uniform = sameBits(&w.samples[sampleAt(px - rx, qy)], rowLength, first);
            if (uniform) {
                if (first.a > 0 || first.r != 0 || first.g != 0 || first.b != 0)
                    writePixel(image, px, py, first.r, first.g, first.b, first.a, options);
                continue;
            }
            double r = 0, g = 0, b = 0, a = 0, weights = 0, magnitude = 0;
            for (int qy = py - ry; qy <= py + ry; ++qy) {
                for (int qx = px - rx; qx <= px + rx; ++qx) {
                    const std::size_t base = sampleAt(qx, qy);
                    const std::size_t pixel = base / perPixel;
                    if (!w.offsetsReady[pixel]) {  // a pixel of a block that traced nothing
                        const std::uint64_t seed = pixelSeed(qx, qy);
                        for (int s = 0; s < perPixel; ++s) {
                            double ox, oy;
                            sampleOffset(seed, s % f.xSamples, s / f.xSamples, f.xSamples,
                                         f.ySamples, ox, oy);
                            w.offsets[2 * (base + s)] = float(ox);
                            w.offsets[2 * (base + s) + 1] = float(oy);
                        }
                        w.offsetsReady[pixel] = 1;
                    }
                    for (int s = 0; s < perPixel; ++s) {
                        const double ox = w.offsets[2 * (base + s)];
                        const double oy = w.offsets[2 * (base + s) + 1];
                        const double wt = f.filter.weight(qx - px + ox - 0.5, qy - py + oy - 0.5);
                        if (wt == 0) continue;
                        const Sample& v = w.samples[base + s];
                        r += wt * v.r, g += wt * v.g, b += wt * v.b, a += wt * v.a;
                        weights += wt;
                        magnitude += std::abs(wt);
                    }
                }
            }
            if (!(std::abs(weights) > 1e-6 * magnitude) || magnitude == 0) {
                // A filter that weighs nothing here: the pixel's own samples, unweighted.
                r = g = b = a = 0;
                const std::size_t base = sampleAt(px, py);
                for (int s = 0; s < perPixel; ++s) {
                    const Sample& v = w.samples[base + s];
                    r += v.r, g += v.g, b += v.b, a += v.a;
                }
                weights = perPixel;
            }
            writePixel(image, px, py, r / weights, g / weights, b / weights, a / weights, options);
        }
    }
}

}  // namespace

Image render(const Scene& scene, const RenderSettings& settings) {
    return render(scene, scene.camera, settings);
}

Image render(const Scene& given, const CameraOptions& options, const RenderSettings& settings) {
    const Scene& scene = given;  // its instances are the tracer's to draw
    const Camera camera(options);
    if (std::size_t(camera.width()) * std::size_t(camera.height()) > std::size_t(kMaxImagePixels))
        throw std::invalid_argument("frame of " + std::to_string(camera.width()) + "x" +
                                    std::to_string(camera.height()) +
                                    " pixels is larger than the renderer allows");
    Image image(camera.width(), camera.height());
    if (!camera.valid()) return image;

    const SolidTree tree(scene, camera, settings.accelerate);
    const Tracer tracer(tree, camera);
    std::vector<Light> lights;
    lights.reserve(scene.lights.size());
    for (const Light& light : scene.lights)
        lights.push_back(lightInCamera(light, camera.cameraFromWorld()));
    const Frame frame{scene,
                      lights,
                      options,
                      camera,
                      tracer,
                      PixelFilter(options.filter, options.filterXWidth, options.filterYWidth),
                      sampleRate(options.xSamples),
                      sampleRate(options.ySamples)};

    const int tilesX = (image.width + kTileSize - 1) / kTileSize;
    const int tilesY = (image.height + kTileSize - 1) / kTileSize;
    const std::size_t tiles = std::size_t(tilesX) * tilesY;
    unsigned threads = settings.threads;
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = unsigned(std::min<std::size_t>(threads, tiles));

    std::vector<Worker> workers(threads);
    for (Worker& w : workers) w.scratch = tracer.makeScratch();
    parallelFor(threads, tiles, [&](std::size_t index, unsigned worker) {
        renderTile(frame, image, int(index % tilesX), int(index / tilesX), workers[worker]);
    });
    return image;
}

}  // namespace rgl
