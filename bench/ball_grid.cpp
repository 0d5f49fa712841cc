// ball-grid: writes a RIB scene of N drilled balls in a square grid that fills the default
// frame, each in its own attribute block and turned about y by its own angle. With --instanced
// the ball is defined once as a retained object and each place instances it. With a .pov file
// name it also writes the same frame as a POV-Ray scene (CSG of the same quadrics, the same
// placements as matrices), for side-by-side timing.
// Usage: ball-grid N FILE.rib [--instanced] [FILE.pov]

#include "drilled_ball.h"

#include <ri.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string_view>

namespace {

// An affine map for row vectors (p' = p M): three rows of the linear part, then the translation.
struct Affine {
    double m[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

    // a then b, as a point meets them.
    friend Affine operator*(const Affine& a, const Affine& b) {
        Affine r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                            (i == 3 ? b.m[3][j] : 0);
        return r;
    }
};

Affine translate(double x, double y, double z) {
    Affine a;
    a.m[3][0] = x, a.m[3][1] = y, a.m[3][2] = z;
    return a;
}

Affine scale(double s) {
    Affine a;
    for (int i = 0; i < 3; ++i) a.m[i][i] = s;
    return a;
}

// Rotate's matrix as the interface's row vectors take it: about the unit axis, by degrees.
Affine rotate(double degrees, double x, double y, double z) {
    const double l = std::sqrt(x * x + y * y + z * z);
    x /= l, y /= l, z /= l;
    const double r = degrees * std::numbers::pi / 180;
    const double c = std::cos(r), s = std::sin(r), k = 1 - c;
    Affine a;
    const double rows[3][3] = {{k * x * x + c, k * x * y + s * z, k * x * z - s * y},
                               {k * x * y - s * z, k * y * y + c, k * y * z + s * x},
                               {k * x * z + s * y, k * y * z - s * x, k * z * z + c}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a.m[i][j] = rows[i][j];
    return a;
}

void writeMatrix(std::FILE* f, const Affine& a) {
    std::fprintf(f, " matrix <");
    for (int i = 0; i < 4; ++i)
        std::fprintf(f, "%s%.9g, %.9g, %.9g", i ? ", " : "", a.m[i][0], a.m[i][1], a.m[i][2]);
    std::fprintf(f, ">");
}

// The hole of drawHole: the closed shaft and the closed cone below it, at the given placement.
void writePovHole(std::FILE* f, const Affine& at) {
    std::fprintf(f, "  union { cylinder { <0, 0, -0.3>, <0, 0, -0.15>, 0.03 }\n");
    std::fprintf(f, "    cone { <0, 0, 0>, 0.045, <0, 0, 0.075>, 0");
    writeMatrix(f, translate(0, 0, -0.315));
    std::fprintf(f, " }\n    pigment { rgb <1, 1, 0.9> }");
    writeMatrix(f, at);
    std::fprintf(f, " }\n");
}

// The scene of main below. The camera space of both is left-handed with y up; the default 90
// degree view spans y in [-1, 1] at depth 1. Surface "constant" is a finish of ambient light
// only.
void writePov(std::FILE* f, long n, long columns, long rows, double cell, double ballScale) {
    std::fprintf(f,
                 "#version 3.7;\nglobal_settings { assumed_gamma 1.0 ambient_light 1 }\n"
                 "camera { perspective location <0, 0, 0> direction <0, 0, 1>\n"
                 "  up <0, 2, 0> right <%.9g, 0, 0> }\n"
                 "light_source { <0, 0, -1000> color rgb 1 parallel point_at <0, 0, 0> }\n"
                 "#default { finish { ambient 1 diffuse 0 specular 0 } }\n",
                 8.0 / 3.0);
    // drawBall's solid: the sphere minus the union of three holes.
    const Affine first = rotate(170, 1, 0, 0);
    const Affine second = rotate(30, -1, 1, 0) * first;
    const Affine third = rotate(30, 1, 0, 0) * second;
    std::fprintf(f, "#declare Ball = difference {\n  sphere { <0, 0, 0>, 0.3 pigment { rgb <0.2, "
                    "0.5, 0.9> } }\n  union {\n");
    writePovHole(f, first);
    writePovHole(f, second);
    writePovHole(f, third);
    std::fprintf(f, "  }\n}\n");
    const Affine camera = translate(0, 0, 1);
    for (long i = 0; i < n; ++i) {
        const long row = i / columns, column = i % columns;
        const double x = (double(column) - double(columns - 1) / 2.0) * cell;
        const double y = (double(rows - 1) / 2.0 - double(row)) * cell;
        const Affine place = scale(float(ballScale)) * rotate(150, -1, 0, 0) *
                             rotate(float(std::fmod(double(i) * 37.0, 360.0)), 0, 1, 0) *
                             translate(float(x), float(y), 0) * camera;
        std::fprintf(f, "object { Ball");
        writeMatrix(f, place);
        std::fprintf(f, " }\n");
    }
}

bool endsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

int main(int argc, char** argv) {
    long n = 0;
    bool instanced = false, usage = argc < 3;
    const char* pov = nullptr;
    for (int a = 3; a < argc; ++a) {
        if (std::strcmp(argv[a], "--instanced") == 0 && !instanced)
            instanced = true;
        else if (endsWith(argv[a], ".pov") && !pov)
            pov = argv[a];
        else
            usage = true;
    }
    if (usage || std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), n).ec != std::errc() ||
        n < 1) {
        std::fprintf(stderr, "usage: ball-grid N FILE.rib [--instanced] [FILE.pov]   (N >= 1)\n");
        return 2;
    }
    // Columns and rows for a 4:3 frame; the world origin is one unit in front of the camera,
    // where the default 90 degree view spans x in [-4/3, 4/3] and y in [-1, 1].
    const long columns = std::lround(std::ceil(std::sqrt(double(n) * 4.0 / 3.0)));
    const long rows = (n + columns - 1) / columns;
    const double cell = std::min(8.0 / 3.0 / double(columns), 2.0 / double(rows));
    const float scale = float(cell / 0.6 * 0.8);

    if (pov) {
        std::FILE* f = std::fopen(pov, "w");
        if (!f) {
            std::perror(pov);
            return 1;
        }
        writePov(f, n, columns, rows, cell, scale);
        if (std::fclose(f) != 0) {
            std::perror(pov);
            return 1;
        }
    }

    RtColor baseColor = {0.9f, 0.9f, 0.5f};
    RiBegin(argv[2]);
    RiProjection(RI_PERSPECTIVE, RI_NULL);
    RiLightSource("distantlight", RI_NULL);
    RiTranslate(0.0f, 0.0f, 1.0f);
    RiWorldBegin();
    RiSurface("constant", RI_NULL);
    RiColor(baseColor);
    RtObjectHandle ball = nullptr;
    if (instanced) {
        ball = RiObjectBegin();
        drawBall();
        RiObjectEnd();
    }
    for (long i = 0; i < n; ++i) {
        const long row = i / columns, column = i % columns;
        const double x = (double(column) - double(columns - 1) / 2.0) * cell;
        const double y = (double(rows - 1) / 2.0 - double(row)) * cell;
        RiAttributeBegin();
        RiTranslate(float(x), float(y), 0.0f);
        RiRotate(float(std::fmod(double(i) * 37.0, 360.0)), 0.0f, 1.0f, 0.0f);
        RiRotate(150.0f, -1.0f, 0.0f, 0.0f);
        RiScale(scale, scale, scale);
        if (instanced)
            RiObjectInstance(ball);
        else
            drawBall();
        RiAttributeEnd();
    }
    RiWorldEnd();
    RiEnd();
    return 0;
}
