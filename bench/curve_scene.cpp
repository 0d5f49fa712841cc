// curve-scene: writes a head of N hairs (cubic B-spline curves of three segments, tapering, on
// the upper part of a sphere) or a cloud of N points (discs of varying widths in a ball), each
// filling the default frame at 640x480 with 2x2 samples; with a fourth argument, the same
// scene for POV-Ray through the same camera (each hair a b_spline sphere_sweep, each point a
// sphere). Requests are split so that every array stays within rgl's limit of values.
// Usage: curve-scene hair|points N FILE.rib [FILE.pov]

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr double kTanHalfFov = 0.41421356237;  // a 45 degree view over the frame's height
constexpr double kDepth = 4;                      // the centre of the head or cloud
constexpr int kHairPoints = 6;                    // control points per hair: 3 segments
// Hairs or points per request: as many as rgl's limit of 1,048,576 values a request allows,
// in round numbers (23 values a hair, 4 a point).
constexpr long kHairsPerRequest = 40000, kPointsPerRequest = 250000;

// splitmix64: the same scene on every run.
struct Random {
    std::uint64_t s;
    double next() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return double((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
    }
};

struct Hair {
    double p[kHairPoints][3];
    double width[kHairPoints - 2];  // at the segment ends
};

// A hair rooted on the unit sphere's upper part, growing out along the normal and drooping.
Hair hair(Random& r) {
    double x, y, z;
    do {
        const double u = 2 * r.next() - 1, phi = 2 * std::numbers::pi * r.next();
        y = u;
        x = std::sqrt(1 - u * u) * std::cos(phi);
        z = std::sqrt(1 - u * u) * std::sin(phi);
    } while (y < -0.2 || z < -0.9);  // not on the face
    Hair h;
    const double length = 0.3 + 0.2 * r.next();
    for (int i = 0; i < kHairPoints; ++i) {
        const double s = length * double(i - 1) / double(kHairPoints - 3);
        h.p[i][0] = x * (1 + s);
        h.p[i][1] = y * (1 + s) - 2.5 * s * s;
        h.p[i][2] = z * (1 + s) + kDepth;
    }
    for (int i = 0; i < kHairPoints - 2; ++i) h.width[i] = 0.006 * (1 - 0.25 * i);
    return h;
}

void point(Random& r, double p[3], double& width) {
    double x, y, z;
    do {
        x = 2 * r.next() - 1, y = 2 * r.next() - 1, z = 2 * r.next() - 1;
    } while (x * x + y * y + z * z > 1);
    p[0] = 1.4 * x, p[1] = 1.4 * y, p[2] = 1.4 * z + kDepth;
    width = 0.004 + 0.006 * r.next();
}

void writeHeader(std::FILE* f) {
    std::fprintf(f,
                 "Format 640 480 1\nPixelSamples 2 2\nProjection \"perspective\" \"fov\" 45\n"
                 "WorldBegin\nLightSource \"distantlight\" 1 \"from\" [-1 1 -1] \"to\" [0 0 0]\n"
                 "LightSource \"ambientlight\" 2 \"intensity\" 0.2\nSurface \"matte\"\n");
}

void writePovHeader(std::FILE* f) {
    std::fprintf(f,
                 "#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n"
                 "camera { perspective location <0, 0, 0> direction <0, 0, 1>\n"
                 "  up <0, %.9g, 0> right <%.9g, 0, 0> }\n"
                 "light_source { <-1000, 1000, -1000> color rgb 1 parallel point_at <0, 0, 0> }\n",
                 2 * kTanHalfFov, 2 * kTanHalfFov * 4 / 3);
}

void writeHair(std::FILE* rib, std::FILE* pov, long n) {
    Random r{1};
    writeHeader(rib);
    std::fprintf(rib, "Color 0.9 0.8 0.7\nTranslate 0 0 %g\nSphere 0.98 -0.98 0.98 360\n"
                      "Translate 0 0 %g\nColor 0.35 0.2 0.1\nBasis \"bezier\" 3 \"b-spline\" 1\n",
                 kDepth, -kDepth);
    if (pov)
        std::fprintf(pov,
                     "sphere { <0, 0, %g>, 0.98 pigment { color rgb <0.9, 0.8, 0.7> } }\n"
                     "#declare Hair = texture { pigment { color rgb <0.35, 0.2, 0.1> } "
                     "finish { ambient 0.2 diffuse 0.8 } }\n",
                     kDepth);
    for (long first = 0; first < n; first += kHairsPerRequest) {
        const long count = std::min(kHairsPerRequest, n - first);
        std::vector<Hair> hairs;
        for (long k = 0; k < count; ++k) hairs.push_back(hair(r));
        std::fprintf(rib, "Curves \"cubic\" [");
        for (long k = 0; k < count; ++k) std::fprintf(rib, "%d ", kHairPoints);
        std::fprintf(rib, "] \"nonperiodic\"\n\"P\" [");
        for (const Hair& h : hairs)
            for (const auto& p : h.p) std::fprintf(rib, "%.5g %.5g %.5g ", p[0], p[1], p[2]);
        std::fprintf(rib, "]\n\"width\" [");
        for (const Hair& h : hairs)
            for (double w : h.width) std::fprintf(rib, "%.4g ", w);
        std::fprintf(rib, "]\n");
        if (pov)
            for (const Hair& h : hairs) {
                // Radii per control point, from the widths at the segment ends.
                std::fprintf(pov, "sphere_sweep { b_spline %d", kHairPoints);
                for (int i = 0; i < kHairPoints; ++i) {
                    const double w = h.width[std::min(std::max(i - 1, 0), kHairPoints - 3)];
                    std::fprintf(pov, ", <%.5g, %.5g, %.5g>, %.4g", h.p[i][0], h.p[i][1],
                                 h.p[i][2], w / 2);
                }
                std::fprintf(pov, " texture { Hair } }\n");
            }
    }
    std::fprintf(rib, "WorldEnd\n");
}

void writePoints(std::FILE* rib, std::FILE* pov, long n) {
    Random r{2};
    writeHeader(rib);
    std::fprintf(rib, "Color 0.3 0.6 0.9\n");
    if (pov)
        std::fprintf(pov, "#declare Dot = texture { pigment { color rgb <0.3, 0.6, 0.9> } "
                          "finish { ambient 0.2 diffuse 0.8 } }\n");
    double p[3], w;
    for (long first = 0; first < n; first += kPointsPerRequest) {
        const long count = std::min(kPointsPerRequest, n - first);
        std::vector<double> values;
        for (long k = 0; k < count; ++k) {
            point(r, p, w);
            values.insert(values.end(), {p[0], p[1], p[2], w});
        }
        std::fprintf(rib, "Points \"P\" [");
        for (long k = 0; k < count; ++k)
            std::fprintf(rib, "%.5g %.5g %.5g ", values[4 * k], values[4 * k + 1], values[4 * k + 2]);
        std::fprintf(rib, "]\n\"width\" [");
        for (long k = 0; k < count; ++k) std::fprintf(rib, "%.4g ", values[4 * k + 3]);
        std::fprintf(rib, "]\n");
        if (pov)
            for (long k = 0; k < count; ++k)
                std::fprintf(pov, "sphere { <%.5g, %.5g, %.5g>, %.4g texture { Dot } }\n",
                             values[4 * k], values[4 * k + 1], values[4 * k + 2],
                             values[4 * k + 3] / 2);
    }
    std::fprintf(rib, "WorldEnd\n");
}

}  // namespace

int main(int argc, char** argv) {
    long n = 0;
    const bool hairs = argc >= 2 && std::strcmp(argv[1], "hair") == 0;
    const bool points = argc >= 2 && std::strcmp(argv[1], "points") == 0;
    if ((argc != 4 && argc != 5) || (!hairs && !points) ||
        std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), n).ec != std::errc() || n < 1) {
        std::fprintf(stderr, "usage: curve-scene hair|points N FILE.rib [FILE.pov]\n");
        return 2;
    }
    std::FILE* rib = std::fopen(argv[3], "w");
    if (!rib) {
        std::perror(argv[3]);
        return 1;
    }
    std::FILE* pov = nullptr;
    if (argc == 5) {
        pov = std::fopen(argv[4], "w");
        if (!pov) {
            std::perror(argv[4]);
            return 1;
        }
        writePovHeader(pov);
    }
    if (hairs)
        writeHair(rib, pov, n);
    else
        writePoints(rib, pov, n);
    if (std::fclose(rib) != 0) return 1;
    if (pov && std::fclose(pov) != 0) return 1;
    return 0;
}
