#include "render/renderer.h"

#include "parse/limits.h"

#include "render/camera.h"
#include "render/camera_effects.h"
#include "render/mesh_scene.h"
#include "render/pixel_filter.h"
#include "render/shading.h"
#include "render/solid_tree.h"
#include "render/thread_pool.h"
#include "render/tracer.h"
#include "scene/instancing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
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
constexpr std::uint32_t kTimeStream = 3;
constexpr std::uint32_t kLensStream = 4;

int sampleRate(float rate) {
    if (!(rate >= 1)) return 1;  // also NaN
    return int(std::min<double>(kMaxPixelSamples, std::round(rate)));
}

struct Sample {
    float r = 0, g = 0, b = 0, a = 0;  // colour premultiplied by coverage, coverage
};

// What the filter gathers for one pixel: its samples' colours and coverage by weight, the
// weights, and the sum of their magnitudes.
struct WeightedSum {
    double r = 0, g = 0, b = 0, a = 0, weights = 0, magnitude = 0;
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
    // The camera effects (lens, shutter, atmosphere, imager, crop); only frames that ask for
    // one take the effects path.
    const ShutterViews* views = nullptr;
    PixelRect crop;
    FloatImage* floats;  // null: 8 bits only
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
    // On the effects path, per view of the shutter: its scratch, the region of the block being
    // traced, and whether anything of the view can be seen in the block; per pixel the strata
    // of time and lens in shuffled order.
    std::vector<Tracer::Scratch> viewScratch;
    std::vector<Tracer::Region> viewRegions;
    std::vector<std::uint8_t> viewReaches;
    std::vector<int> timeOrder, lensOrder;
    std::vector<float> depths;  // per sample, camera z of its hit; only with Frame::floats
    std::vector<std::uint8_t> ownUniform;  // per region pixel: its samples all alike
    // Per tile pixel: whether its samples are weighed by the filter (not all alike), and
    // their weighted sums; a separable filter's factors of one sample, per pixel it reaches.
    std::vector<std::uint8_t> weighed;
    std::vector<WeightedSum> sums;
    std::vector<double> factorsX, factorsY;
    std::vector<int> reachX, reachY;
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

// kFloats: the frame keeps its pixels before quantization too (Frame::floats). A template
// argument, so the 8-bit path is compiled as if the floats did not exist.
template <bool kFloats>
void writePixel(Image& image, int x, int y, double r, double g, double b, double a,
                const CameraOptions& o, FloatImage* floats) {
    a = std::clamp(std::isnan(a) ? 0.0 : a, 0.0, 1.0);
    if (a > 0) {
        r = expose(r / a, o), g = expose(g / a, o), b = expose(b / a, o);
    } else {
        r = g = b = 0;
    }
    if constexpr (kFloats) {
        float* f = floats->pixel(x, y);
        f[0] = float(r), f[1] = float(g), f[2] = float(b), f[3] = float(a);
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

// A hit on a mesh: its own variables (Cs, Os, N, s, t) where it has them. A mesh bounding a
// solid is found again first, for where on it the hit lies.
Sample shadeMesh(const Tracer& tracer, const std::vector<Light>& lights,
                 const Attributes& attributes, const Ray& ray, TraceHit& hit) {
    const Vec3 geometric = tracer.cameraNormal(hit);
    const MeshShading m = tracer.meshes()->shading(hit, geometric);
    ShadingPoint point{ray.at(hit.t), m.normal ? *m.normal : geometric, ray.direction};
    point.color = m.color;
    point.opacity = m.opacity;
    point.s = m.s;
    point.t = m.t;
    const Shaded s = shade(attributes, lights, point);
    return {s.color.r, s.color.g, s.color.b, (s.opacity.r + s.opacity.g + s.opacity.b) / 3};
}

// True when the hit lies on a mesh (locating it on a mesh operand of a solid first).
bool onMesh(const Tracer& tracer, const Ray& ray, TraceHit& hit) {
    if (!hit.mesh && tracer.meshes() && tracer.meshes()->solidOperand(hit.surface))
        tracer.meshes()->locate(hit.surface, ray, hit);
    return hit.mesh;
}

// What a sample sees at a hit: a mesh's own variables, the constant surface's colour, or the
// surface shader. makeRay gives the sample's ray, built only when a shader needs it.
template <class MakeRay>
[[gnu::always_inline]] inline Sample shadeHit(const Tracer& tracer,
                                              const std::vector<Light>& lights,
                                              const Attributes& attributes, TraceHit& hit,
                                              MakeRay&& makeRay) {
    if (tracer.meshes()) {
        const Ray ray = makeRay();
        if (onMesh(tracer, ray, hit)) return shadeMesh(tracer, lights, attributes, ray, hit);
    }
    if (attributes.surface.kind == SurfaceKind::Constant) {
        // Ci = Os Cs needs no normal and no light (and rounds as shade() does).
        const Color& cs = attributes.color;
        const Color& os = attributes.opacity;
        return {os.r * cs.r, os.g * cs.g, os.b * cs.b, (os.r + os.g + os.b) / 3};
    }
    const Ray ray = makeRay();
    const Shaded s =
        shade(attributes, lights, {ray.at(hit.t), tracer.cameraNormal(hit), ray.direction});
    return {s.color.r, s.color.g, s.color.b, (s.opacity.r + s.opacity.g + s.opacity.b) / 3};
}

// Traces the samples of the region pixels [x0, x1) x [y0, y1) that lie in one block.
template <bool kFloats>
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
            const std::uint32_t reach = region.reach(qx, qy);
            for (int j = 0; j < f.ySamples; ++j) {
                for (int i = 0; i < f.xSamples; ++i, ++k) {
                    double ox, oy;
                    sampleOffset(seed, i, j, f.xSamples, f.ySamples, ox, oy);
                    w.offsets[2 * k] = float(ox);
                    w.offsets[2 * k + 1] = float(oy);
                    if (reach == 0 || !f.camera.inFrame(qx + ox, qy + oy)) continue;
                    const double xs = f.camera.screenX(qx + ox);
                    const double ys = f.camera.screenY(qy + oy);
                    if (!f.tracer.mayHit(region, xs, ys)) continue;
                    if (!f.tracer.trace(xs, ys, region, reach, w.scratch, hit)) continue;
                    if constexpr (kFloats) w.depths[k] = float(hit.t);  // t is camera z here
                    const Attributes& attributes = f.scene.attributes[f.tracer.attributesOf(hit)];
                    w.samples[k] = shadeHit(f.tracer, f.lights, attributes, hit,
                                            [&] { return f.camera.rayThroughScreen(xs, ys); });
                }
            }
        }
    }
}

// The imager "background": what the pixel's coverage leaves uncovered shows the colour, and the
// pixel becomes opaque (Ci += (1 - alpha) * background; alpha = 1). It runs on the filtered
// pixel, before exposure and quantization [unverified: the order is not in our notes].
template <bool kFloats>
void writeOver(Image& image, int x, int y, double r, double g, double b, double a,
               const CameraOptions& o, FloatImage* floats) {
    if (o.imagerBackground) {
        a = std::clamp(std::isnan(a) ? 0.0 : a, 0.0, 1.0);
        const Color& bg = *o.imagerBackground;
        r += (1 - a) * bg.r, g += (1 - a) * bg.g, b += (1 - a) * bg.b;
        a = 1;
    }
    writePixel<kFloats>(image, x, y, r, g, b, a, o, floats);
}

// The n strata of a pixel in an order of its own, so that a sample's time or lens point is not
// tied to where in the pixel the sample lies.
void shuffledStrata(std::uint64_t seed, std::uint32_t stream, int n, std::vector<int>& order) {
    order.resize(std::size_t(n));
    std::iota(order.begin(), order.end(), 0);
    for (int i = n - 1; i > 0; --i)
        std::swap(order[std::size_t(i)],
                  order[pixelHash(seed, std::uint32_t(i), stream) % std::uint64_t(i + 1)]);
}

// A value in [stratum, stratum + 1) / n, jittered by a hash.
double jittered(int stratum, int n, std::uint64_t h) {
    return (stratum + double(h >> 40) * 0x1.0p-24) / n;
}

// traceBlock for a frame with camera effects: each sample takes a time in the shutter and a
// point of the lens, each stratified over the pixel's samples, sees the nearest of the still
// objects and the moving ones at its instant, and its colour goes through the atmosphere.
void traceBlockEffects(const Frame& f, int x0, int y0, int x1, int y1, int regionX, int regionY,
                       int regionW, Worker& w) {
    const int perPixel = f.xSamples * f.ySamples;
    const ShutterViews& shutter = *f.views;
    const std::span<const SceneView> views = shutter.views();
    const bool lens = f.camera.lensRadius() > 0;
    const bool moving = shutter.instants() > 0;
    const double lensRadius = f.camera.lensRadius();
    const double nearClip = f.camera.nearClip(), farClip = f.camera.farClip();
    TraceHit hit, candidate;
    for (int qy = y0; qy < y1; ++qy) {
        for (int qx = x0; qx < x1; ++qx) {
            const std::size_t pixel = std::size_t(qy - regionY) * regionW + (qx - regionX);
            std::size_t k = pixel * perPixel;
            w.offsetsReady[pixel] = 1;
            const std::uint64_t seed = pixelSeed(qx, qy);
            if (moving) shuffledStrata(seed, kTimeStream, perPixel, w.timeOrder);
            if (lens) shuffledStrata(seed, kLensStream, perPixel, w.lensOrder);
            for (int j = 0; j < f.ySamples; ++j) {
                for (int i = 0; i < f.xSamples; ++i, ++k) {
                    double ox, oy;
                    sampleOffset(seed, i, j, f.xSamples, f.ySamples, ox, oy);
                    w.offsets[2 * k] = float(ox);
                    w.offsets[2 * k + 1] = float(oy);
                    if (!f.camera.inFrame(qx + ox, qy + oy)) continue;
                    const double xs = f.camera.screenX(qx + ox);
                    const double ys = f.camera.screenY(qy + oy);
                    const std::uint32_t s = std::uint32_t(j * f.xSamples + i);
                    double lx = 0, ly = 0;
                    if (lens) {
                        const int stratum = w.lensOrder[s];
                        const std::uint64_t h = pixelHash(seed, s, kLensStream + 8);
                        double dx, dy;
                        squareToDisc(jittered(stratum % f.xSamples, f.xSamples, h),
                                     jittered(stratum / f.xSamples, f.ySamples, h << 24), dx, dy);
                        lx = lensRadius * dx, ly = lensRadius * dy;
                    }
                    const SceneView* seen = nullptr;
                    auto look = [&](std::size_t v) {
                        if (!w.viewReaches[v]) return;
                        const Tracer& tracer = *views[v].tracer;
                        const Tracer::Region& region = w.viewRegions[v];
                        if (!tracer.mayHit(region, xs, ys)) return;
                        const bool found =
                            lens ? tracer.traceLens(xs, ys, lx, ly, region, w.viewScratch[v],
                                                    candidate)
                                 : tracer.trace(xs, ys, region, w.viewScratch[v], candidate);
                        if (found && (!seen || candidate.t < hit.t))
                            hit = candidate, seen = &views[v];
                    };
                    look(0);
                    if (moving) {
                        const double u =
                            jittered(w.timeOrder[s], perPixel, pixelHash(seed, s, kTimeStream + 8));
                        look(1 + shutter.instantAt(u));
                    }
                    if (!seen) continue;
                    if (f.floats) w.depths[k] = float(hit.t);  // t is camera z here
                    const Scene& scene = *seen->scene;
                    const Attributes& attributes =
                        scene.attributes[seen->tracer->attributesOf(hit)];
                    const Ray ray = lens ? f.camera.rayThroughLens(xs, ys, lx, ly)
                                         : f.camera.rayThroughScreen(xs, ys);
                    Sample v =
                        shadeHit(*seen->tracer, seen->lights ? *seen->lights : f.lights,
                                 attributes, hit, [&] { return ray; });
                    if (attributes.atmosphere.kind != AtmosphereKind::None) {
                        // Camera rays advance one unit of depth per unit of t.
                        const double distance = hit.t * length(ray.direction);
                        const double depth = (hit.t - nearClip) / (farClip - nearClip);
                        applyAtmosphere(attributes.atmosphere, distance, depth, v.r, v.g, v.b, v.a);
                    }
                    w.samples[k] = v;
                }
            }
        }
    }
}

// Whether any view of the shutter can be seen in the raster rectangle.
bool viewsSeeAnything(const Frame& f, int x0, int y0, int x1, int y1) {
    for (const SceneView& v : f.views->views())
        if (v.tracer->seesAnything(x0, y0, x1, y1)) return true;
    return false;
}

// Tracer::forEachBlock over every view of the shutter: the blocks where some view can be
// seen, each with the regions of all views found.
void traceBlocksEffects(const Frame& f, int x0, int y0, int x1, int y1, Worker& w) {
    const std::span<const SceneView> views = f.views->views();
    for (int by = y0; by < y1; by += Tracer::kBlockSize) {
        const int by1 = std::min(by + Tracer::kBlockSize, y1);
        for (int bx = x0; bx < x1; bx += Tracer::kBlockSize) {
            const int bx1 = std::min(bx + Tracer::kBlockSize, x1);
            const ScreenRect rect = f.camera.screenFromRasterRect(bx, by, bx1, by1);
            bool any = false;
            for (std::size_t v = 0; v < views.size(); ++v) {
                w.viewReaches[v] = views[v].tracer->findRegion(rect, w.viewRegions[v]);
                any = any || w.viewReaches[v];
            }
            if (any) traceBlockEffects(f, bx, by, bx1, by1, x0, y0, x1 - x0, w);
        }
    }
}

template <bool kEffects, bool kFloats>
[[gnu::noinline]] void renderTile(const Frame& f, Image& image, int tileX, int tileY, Worker& w) {
    const int tx0 = tileX * kTileSize, ty0 = tileY * kTileSize;
    const int tx1 = std::min(tx0 + kTileSize, image.width);
    const int ty1 = std::min(ty0 + kTileSize, image.height);
    // Only the crop window is rendered; the rest of the frame stays empty.
    const int x0 = kEffects ? std::max(tx0, f.crop.x0) : tx0;
    const int y0 = kEffects ? std::max(ty0, f.crop.y0) : ty0;
    const int x1 = kEffects ? std::min(tx1, f.crop.x1) : tx1;
    const int y1 = kEffects ? std::min(ty1, f.crop.y1) : ty1;
    if (kEffects && (x0 >= x1 || y0 >= y1)) return;
    auto put = [&](int px, int py, double r, double g, double b, double a) {
        if constexpr (kEffects) {
            writeOver<kFloats>(image, px, py, r, g, b, a, f.options, f.floats);
        } else {
            writePixel<kFloats>(image, px, py, r, g, b, a, f.options, f.floats);
        }
    };
    const int rx = f.filter.radiusX(), ry = f.filter.radiusY();
    // The samples this tile's pixels filter: its own and those of a border of pixels.
    const int qx0 = x0 - rx, qy0 = y0 - ry;
    const int regionW = x1 - x0 + 2 * rx, regionH = y1 - y0 + 2 * ry;
    const int perPixel = f.xSamples * f.ySamples;

    if constexpr (kEffects) {
        if (!viewsSeeAnything(f, qx0, qy0, qx0 + regionW, qy0 + regionH)) {
            if (f.options.imagerBackground)
                for (int py = y0; py < y1; ++py)
                    for (int px = x0; px < x1; ++px) put(px, py, 0, 0, 0, 0);
            return;
        }
    } else {
        if (!f.tracer.seesAnything(qx0, qy0, qx0 + regionW, qy0 + regionH))
            return;  // nothing there: the pixels stay transparent black
    }

    w.samples.assign(std::size_t(regionW) * regionH * perPixel, Sample{});
    w.offsets.resize(2 * w.samples.size());
    w.offsetsReady.assign(std::size_t(regionW) * regionH, 0);
    if constexpr (kFloats)
        w.depths.assign(w.samples.size(), std::numeric_limits<float>::infinity());
    // Blocks that no object reaches keep background samples.
    if constexpr (kEffects) {
        traceBlocksEffects(f, qx0, qy0, qx0 + regionW, qy0 + regionH, w);
    } else {
        f.tracer.forEachBlock(
            qx0, qy0, qx0 + regionW, qy0 + regionH, w.region,
            [&](int bx0, int by0, int bx1, int by1, const Tracer::Region& region) {
                traceBlock<kFloats>(f, bx0, by0, bx1, by1, qx0, qy0, regionW, region, w);
            });
    }

    const CameraOptions& options = f.options;
    auto sampleAt = [&](int qx, int qy) {
        return (std::size_t(qy - qy0) * regionW + (qx - qx0)) * perPixel;
    };
    if constexpr (kFloats) {
        // Depth is not filtered: a pixel's is the nearest of its own samples' hits.
        for (int py = y0; py < y1; ++py)
            for (int px = x0; px < x1; ++px) {
                const float* d = &w.depths[sampleAt(px, py)];
                f.floats->depth[std::size_t(py) * image.width + px] =
                    *std::min_element(d, d + perPixel);
            }
    }
    // Per region pixel, whether its samples all have the bits of its first: each pixel's
    // filter reaches (2 rx + 1) x (2 ry + 1) of them, and asks each once instead of again
    // for every pixel beside it.
    w.ownUniform.resize(std::size_t(regionW) * regionH);
    for (std::size_t q = 0; q < w.ownUniform.size(); ++q) {
        const Sample* own = &w.samples[q * perPixel];
        w.ownUniform[q] = sameBits(own, std::size_t(perPixel), own[0]);
    }
    auto sameSample = [](const Sample& a, const Sample& b) { return sameBits(&a, 1, b); };
    const int tileW = x1 - x0;
    auto tilePixel = [&](int px, int py) { return std::size_t(py - y0) * tileW + (px - x0); };
    w.weighed.assign(std::size_t(tileW) * (y1 - y0), 0);
    bool anyWeighed = false;
    for (int py = y0; py < y1; ++py) {
        for (int px = x0; px < x1; ++px) {
            // Where every sample the filter can reach agrees, the weights do not matter.
            const Sample first = w.samples[sampleAt(px - rx, py - ry)];
            bool uniform = true;
            for (int qy = py - ry; qy <= py + ry && uniform; ++qy)
                for (int qx = px - rx; qx <= px + rx && uniform; ++qx) {
                    const std::size_t base = sampleAt(qx, qy);
                    uniform = w.ownUniform[base / perPixel] && sameSample(w.samples[base], first);
                }
            if (uniform) {
                if (first.a > 0 || first.r != 0 || first.g != 0 || first.b != 0 ||
                    (kEffects && options.imagerBackground))
                    put(px, py, first.r, first.g, first.b, first.a);
                continue;
            }
            w.weighed[tilePixel(px, py)] = 1;
            anyWeighed = true;
        }
    }
    if (!anyWeighed) return;

    // The samples of region pixel (qx, qy), at base, where they lie in it.
    auto offsetsOf = [&](int qx, int qy, std::size_t base) {
        const std::size_t pixel = base / perPixel;
        if (w.offsetsReady[pixel]) return;  // else a pixel of a block that traced nothing
        const std::uint64_t seed = pixelSeed(qx, qy);
        for (int s = 0; s < perPixel; ++s) {
            double ox, oy;
            sampleOffset(seed, s % f.xSamples, s / f.xSamples, f.xSamples, f.ySamples, ox, oy);
            w.offsets[2 * (base + s)] = float(ox);
            w.offsets[2 * (base + s) + 1] = float(oy);
        }
        w.offsetsReady[pixel] = 1;
    };
    w.sums.assign(w.weighed.size(), WeightedSum{});
    auto add = [](WeightedSum& sum, double wt, const Sample& v) {
        sum.r += wt * v.r, sum.g += wt * v.g, sum.b += wt * v.b, sum.a += wt * v.a;
        sum.weights += wt;
        sum.magnitude += std::abs(wt);
    };
    if (f.filter.separable()) {
        // Sample by sample in the order of the region, each meeting the weighed pixels it can
        // reach. Each pixel still meets its samples row by row, column by column, sample by
        // sample, so its sums are those of weighing it alone, and each factor of a sample is
        // looked up once, not once per pixel.
        // Per sample, the pixels it reaches with a nonzero factor: their offsets from the
        // first pixel of the tile's row and column, and the factors.
        w.factorsX.resize(std::size_t(2 * rx + 1));
        w.factorsY.resize(std::size_t(2 * ry + 1));
        w.reachX.resize(std::size_t(2 * rx + 1));
        w.reachY.resize(std::size_t(2 * ry + 1));
        double* const fx = w.factorsX.data();
        double* const fy = w.factorsY.data();
        int* const ix = w.reachX.data();
        int* const iy = w.reachY.data();
        const std::uint8_t* const weighed = w.weighed.data();
        WeightedSum* const sums = w.sums.data();
        for (int qy = qy0; qy < qy0 + regionH; ++qy) {
            const int pyLo = std::max(y0, qy - ry), pyHi = std::min(y1 - 1, qy + ry);
            for (int qx = qx0; qx < qx0 + regionW; ++qx) {
                const int pxLo = std::max(x0, qx - rx), pxHi = std::min(x1 - 1, qx + rx);
                bool reaches = false;
                for (int py = pyLo; py <= pyHi && !reaches; ++py)
                    for (int px = pxLo; px <= pxHi && !reaches; ++px)
                        reaches = weighed[tilePixel(px, py)];
                if (!reaches) continue;
                const std::size_t base = sampleAt(qx, qy);
                offsetsOf(qx, qy, base);
                for (int s = 0; s < perPixel; ++s) {
                    const double ox = w.offsets[2 * (base + s)];
                    const double oy = w.offsets[2 * (base + s) + 1];
                    // The arguments weight() would take.
                    int ny = 0, nx = 0;
                    for (int py = pyLo; py <= pyHi; ++py) {
                        const double v = f.filter.factorY(qy - py + oy - 0.5);
                        if (v != 0) fy[ny] = v, iy[ny++] = (py - y0) * tileW;
                    }
                    if (ny == 0) continue;
                    for (int px = pxLo; px <= pxHi; ++px) {
                        const double v = f.filter.factorX(qx - px + ox - 0.5);
                        if (v != 0) fx[nx] = v, ix[nx++] = px - x0;
                    }
                    const Sample& v = w.samples[base + s];
                    for (int j = 0; j < ny; ++j)
                        for (int i = 0; i < nx; ++i) {
                            const std::size_t p = std::size_t(iy[j] + ix[i]);
                            if (!weighed[p]) continue;
                            const double wt = fx[i] * fy[j];
                            if (wt != 0) add(sums[p], wt, v);
                        }
                }
            }
        }
    } else {
        for (int py = y0; py < y1; ++py)
            for (int px = x0; px < x1; ++px) {
                const std::size_t p = tilePixel(px, py);
                if (!w.weighed[p]) continue;
                for (int qy = py - ry; qy <= py + ry; ++qy)
                    for (int qx = px - rx; qx <= px + rx; ++qx) {
                        const std::size_t base = sampleAt(qx, qy);
                        offsetsOf(qx, qy, base);
                        for (int s = 0; s < perPixel; ++s) {
                            const double ox = w.offsets[2 * (base + s)];
                            const double oy = w.offsets[2 * (base + s) + 1];
                            const double wt =
                                f.filter.weight(qx - px + ox - 0.5, qy - py + oy - 0.5);
                            if (wt != 0) add(w.sums[p], wt, w.samples[base + s]);
                        }
                    }
            }
    }
    for (int py = y0; py < y1; ++py) {
        for (int px = x0; px < x1; ++px) {
            const std::size_t p = tilePixel(px, py);
            if (!w.weighed[p]) continue;
            double r = w.sums[p].r, g = w.sums[p].g, b = w.sums[p].b, a = w.sums[p].a;
            double weights = w.sums[p].weights;
            const double magnitude = w.sums[p].magnitude;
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
            put(px, py, r / weights, g / weights, b / weights, a / weights);
        }
    }
}

// The tree of a plain frame: from the renderer's store when there is one, else its own.
struct TreeStore {
    const Scene& scene;
    std::shared_ptr<const PreparedScene>* prepared = nullptr;
    std::unique_ptr<SolidTree>* tree = nullptr;
    std::optional<SolidTree> own;

    const SolidTree& treeFor(const Camera& camera, bool accelerate, unsigned threads) {
        if (!tree) return own.emplace(scene, camera, accelerate, threads);
        std::unique_ptr<SolidTree>& kept = *tree;
        if (kept && kept->accelerated() == accelerate) {
            if (!kept->projectsAs(camera)) {
                try {
                    kept->reproject(camera, threads);
                } catch (...) {  // half projected: of no camera
                    kept.reset();
                    throw;
                }
            }
            return *kept;
        }
        if (!*prepared) *prepared = std::make_shared<const PreparedScene>(scene, threads);
        kept.reset();
        kept = std::make_unique<SolidTree>(*prepared, camera, accelerate, threads);
        return *kept;
    }
};

Image renderWith(TreeStore& store, const CameraOptions& options, const RenderSettings& settings) {
    const Scene& scene = store.scene;
    const Camera camera(options);
    if (std::size_t(camera.width()) * std::size_t(camera.height()) > std::size_t(kMaxImagePixels))
        throw std::invalid_argument("frame of " + std::to_string(camera.width()) + "x" +
                                    std::to_string(camera.height()) +
                                    " pixels is larger than the renderer allows");
    Image image(camera.width(), camera.height());
    if (FloatImage* floats = settings.floats) {
        floats->width = image.width;
        floats->height = image.height;
        floats->rgba.assign(std::size_t(image.width) * image.height * 4, 0.0f);
        floats->depth.assign(std::size_t(image.width) * image.height,
                             std::numeric_limits<float>::infinity());
    }
    if (!camera.valid()) return image;
    if (settings.cancel && settings.cancel->load(std::memory_order_relaxed)) return image;

    const int tilesX = (image.width + kTileSize - 1) / kTileSize;
    const int tilesY = (image.height + kTileSize - 1) / kTileSize;
    const std::size_t tiles = std::size_t(tilesX) * tilesY;
    unsigned threads = settings.threads;
    if (threads == 0) threads = availableCores();
    const unsigned treeThreads = threads;
    threads = unsigned(std::min<std::size_t>(threads, tiles));

    // A frame with camera effects sees the scene through the views of its shutter; a plain
    // one builds its one tree and takes the plain path. Embree is loaded, and its device
    // started, only for a frame that holds a mesh.
    const bool effects = hasCameraEffects(scene, options, camera);
    // The shutter's views copy the scene's objects apart into still and moving parts; they
    // take instances as the copies they stand for.
    std::optional<Scene> expanded;
    if (effects && (scene.moves() || cameraMoves(options)) && !scene.instances.empty())
        expanded = expandInstances(scene);
    std::optional<ShutterViews> views;
    std::optional<MeshScene> plainMeshes;
    std::optional<Tracer> plainTracer;
    if (effects) {
        views.emplace(expanded ? *expanded : scene, camera, options, settings.accelerate,
                      settings.threads);
    } else {
        const SolidTree& tree = store.treeFor(camera, settings.accelerate, treeThreads);
        if (tree.holdsMeshes()) plainMeshes.emplace(tree, camera, settings.threads);
        plainTracer.emplace(tree, camera, plainMeshes ? &*plainMeshes : nullptr, treeThreads);
    }
    const Tracer& tracer = effects ? *views->still().tracer : *plainTracer;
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
                      sampleRate(settings.samples > 0 ? settings.samples : options.xSamples),
                      sampleRate(settings.samples > 0 ? settings.samples : options.ySamples),
                      effects ? &*views : nullptr,
                      cropPixels(options, image.width, image.height),
                      settings.floats};

    std::vector<Worker> workers(threads);
    for (Worker& w : workers) {
        w.scratch = tracer.makeScratch();
        if (effects) {
            for (const SceneView& v : views->views())
                w.viewScratch.push_back(v.tracer->makeScratch());
            w.viewRegions.resize(views->views().size());
            w.viewReaches.resize(views->views().size());
        }
    }
    RenderProgress* progress = settings.progress;
    if (progress) progress->total.store(tiles, std::memory_order_relaxed);
    parallelFor(threads, tiles, [&](std::size_t index, unsigned worker) {
        if (settings.cancel && settings.cancel->load(std::memory_order_relaxed)) return;
        const int tx = int(index % tilesX), ty = int(index / tilesX);
        Worker& w = workers[worker];
        if (effects) {
            if (frame.floats)
                renderTile<true, true>(frame, image, tx, ty, w);
            else
                renderTile<true, false>(frame, image, tx, ty, w);
        } else {
            if (frame.floats)
                renderTile<false, true>(frame, image, tx, ty, w);
            else
                renderTile<false, false>(frame, image, tx, ty, w);
        }
        if (progress) progress->done.fetch_add(1, std::memory_order_relaxed);
    });
    return image;
}

}  // namespace

Image render(const Scene& scene, const RenderSettings& settings) {
    return render(scene, scene.camera, settings);
}

Image render(const Scene& scene, const CameraOptions& options, const RenderSettings& settings) {
    TreeStore store{scene, nullptr, nullptr, std::nullopt};
    return renderWith(store, options, settings);
}

SceneRenderer::SceneRenderer(const Scene& scene) : scene_(scene) {}
SceneRenderer::~SceneRenderer() = default;

Image SceneRenderer::render(const CameraOptions& camera, const RenderSettings& settings) {
    TreeStore store{scene_, &prepared_, &tree_, std::nullopt};
    return renderWith(store, camera, settings);
}

}  // namespace rgl
