// patch-scene: writes a torus that fills the default frame as one NuPatch of about N bicubic
// patches (a closed uniform cubic B-spline surface: its first three control rows and columns
// repeated at the end); with a third argument, the same surface for POV-Ray, each patch
// converted to its Bezier control points as a bicubic_patch, seen through the same camera.
// Usage: patch-scene N FILE.rib [FILE.pov]

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

struct Point {
    double x, y, z;
};
Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point operator*(double s, Point a) { return {s * a.x, s * a.y, s * a.z}; }

// The control points of a torus, columns around the ring and rows around the tube, tilted
// towards the camera and 4 units in front of it (as mesh-scene's torus).
struct Torus {
    long columns = 0, rows = 0;
    double major = 1.0, minor = 0.45;

    Point at(long i, long j) const {
        const double u = 2 * std::numbers::pi * double(i % columns) / double(columns);
        const double v = 2 * std::numbers::pi * double(j % rows) / double(rows);
        const double r = major + minor * std::cos(v);
        const double x = r * std::cos(u), y = r * std::sin(u), z = minor * std::sin(v);
        const double c = 0.5, s = std::sqrt(3.0) / 2;
        return {x, y * c - z * s, y * s + z * c + 4};
    }
};

constexpr double kTanHalfFov = 0.41421356237;  // a 45 degree view over the frame's height

void writeRib(std::FILE* f, const Torus& t) {
    std::fprintf(f,
                 "Format 640 480 1\nPixelSamples 2 2\nProjection \"perspective\" \"fov\" 45\n"
                 "WorldBegin\nLightSource \"distantlight\" 1 \"from\" [-1 1 -1] \"to\" [0 0 0]\n"
                 "LightSource \"ambientlight\" 2 \"intensity\" 0.2\n"
                 "Surface \"matte\"\nColor 0.9 0.6 0.3\n");
    const long nu = t.columns + 3, nv = t.rows + 3;
    auto knots = [f](long n) {
        std::fprintf(f, "[");
        for (long k = 0; k < n + 4; ++k) std::fprintf(f, "%ld ", k);
        std::fprintf(f, "]");
    };
    std::fprintf(f, "NuPatch %ld 4 ", nu);
    knots(nu);
    std::fprintf(f, " 3 %ld %ld 4 ", nu, nv);
    knots(nv);
    std::fprintf(f, " 3 %ld\n\"P\" [", nv);
    for (long j = 0; j < nv; ++j)
        for (long i = 0; i < nu; ++i) {
            const Point p = t.at(i, j);
            std::fprintf(f, "%.7g %.7g %.7g ", p.x, p.y, p.z);
        }
    std::fprintf(f, "]\nWorldEnd\n");
}

// A uniform cubic B-spline segment's control points in Bezier form.
void toBezier(const Point b[4], Point out[4]) {
    out[0] = (1.0 / 6) * (b[0] + 4.0 * b[1] + b[2]);
    out[1] = (1.0 / 3) * (2.0 * b[1] + b[2]);
    out[2] = (1.0 / 3) * (b[1] + 2.0 * b[2]);
    out[3] = (1.0 / 6) * (b[1] + 4.0 * b[2] + b[3]);
}

void writePov(std::FILE* f, const Torus& t) {
    std::fprintf(f,
                 "#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n"
                 "camera { perspective location <0, 0, 0> direction <0, 0, 1>\n"
                 "  up <0, %.9g, 0> right <%.9g, 0, 0> }\n"
                 "light_source { <-1000, 1000, -1000> color rgb 1 parallel point_at <0, 0, 0> }\n"
                 "#declare Skin = texture { pigment { color rgb <0.9, 0.6, 0.3> }\n"
                 "  finish { ambient 0.2 diffuse 0.8 specular 0 } }\n"
                 "union {\n",
                 2 * kTanHalfFov, 2 * kTanHalfFov * 4 / 3);
    for (long b = 0; b < t.rows; ++b)
        for (long a = 0; a < t.columns; ++a) {
            // Convert along u for each of the 4 rows, then along v for each column.
            Point rows[4][4], grid[4][4];
            for (int j = 0; j < 4; ++j) {
                const Point g[4] = {t.at(a, b + j), t.at(a + 1, b + j), t.at(a + 2, b + j),
                                    t.at(a + 3, b + j)};
                toBezier(g, rows[j]);
            }
            for (int i = 0; i < 4; ++i) {
                const Point g[4] = {rows[0][i], rows[1][i], rows[2][i], rows[3][i]};
                Point c[4];
                toBezier(g, c);
                for (int j = 0; j < 4; ++j) grid[j][i] = c[j];
            }
            // Two pieces a side: finer than rgl's own cut of this surface, which the tenth of a
            // pixel already leaves at one piece a patch.
            std::fprintf(f, "bicubic_patch { type 1 flatness 0 u_steps 1 v_steps 1\n");
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    std::fprintf(f, "%s<%.7g, %.7g, %.7g>", i + j ? ", " : "  ", grid[j][i].x,
                                 grid[j][i].y, grid[j][i].z);
            std::fprintf(f, " }\n");
        }
    std::fprintf(f, "texture { Skin } }\n");
}

}  // namespace

int main(int argc, char** argv) {
    long n = 0;
    if ((argc != 3 && argc != 4) ||
        std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), n).ec != std::errc() || n < 8) {
        std::fprintf(stderr, "usage: patch-scene N FILE.rib [FILE.pov]\n");
        return 2;
    }
    Torus t;
    t.rows = std::max(2L, std::lround(std::sqrt(double(n) / 2)));
    t.columns = std::max(4L, std::lround(double(n) / double(t.rows)));
    std::FILE* rib = std::fopen(argv[2], "w");
    if (!rib) {
        std::perror(argv[2]);
        return 1;
    }
    writeRib(rib, t);
    if (std::fclose(rib) != 0) return 1;
    if (argc == 4) {
        std::FILE* pov = std::fopen(argv[3], "w");
        if (!pov) {
            std::perror(argv[3]);
            return 1;
        }
        writePov(pov, t);
        if (std::fclose(pov) != 0) return 1;
    }
    return 0;
}
