// mesh-scene: writes a torus that fills the default frame, as a polygon mesh of about N
// triangles (several PointsPolygons requests, each within rgl's limit of values per request)
// or as a Catmull-Clark control mesh of about N quads (one SubdivisionMesh); with a third
// argument, the same triangles as a POV-Ray mesh2 scene seen through the same camera. With
// "instances", N instances of one object, a torus of about 1,000 triangles, in a square grid.
// The POV-Ray scene of the subdivision mesh is its control mesh cut into triangles.
// Usage: mesh-scene triangles|subdivision|instances N FILE.rib [FILE.pov]

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct Torus {
    long columns = 0, rows = 0;  // around the tube's ring and around the tube
    double major = 1.0, minor = 0.45;

    // The point of grid vertex (i, j), with the ring in the x-y plane tilted towards the camera.
    void point(long i, long j, double p[3]) const {
        const double u = 2 * std::numbers::pi * double(i % columns) / double(columns);
        const double v = 2 * std::numbers::pi * double(j % rows) / double(rows);
        const double r = major + minor * std::cos(v);
        const double x = r * std::cos(u), y = r * std::sin(u), z = minor * std::sin(v);
        // Tilt by 60 degrees about x, then 4 units in front of the camera.
        const double c = 0.5, s = std::sqrt(3.0) / 2;
        p[0] = x;
        p[1] = y * c - z * s;
        p[2] = y * s + z * c + 4;
    }
};

constexpr double kTanHalfFov = 0.41421356237;  // a 45 degree view over the frame's height

void writeHeader(std::FILE* f) {
    std::fprintf(f,
                 "Format 640 480 1\nPixelSamples 2 2\nProjection \"perspective\" \"fov\" 45\n"
                 "WorldBegin\nLightSource \"distantlight\" 1 \"from\" [-1 1 -1] \"to\" [0 0 0]\n"
                 "LightSource \"ambientlight\" 2 \"intensity\" 0.2\n"
                 "Surface \"matte\"\nColor 0.9 0.6 0.3\n");
}

void writeRow(std::FILE* f, const Torus& t, long j0, long j1) {
    std::fprintf(f, "\"P\" [");
    double p[3];
    for (long j = j0; j <= j1; ++j)
        for (long i = 0; i < t.columns; ++i) {
            t.point(i, j, p);
            std::fprintf(f, "%.6g %.6g %.6g ", p[0], p[1], p[2]);
        }
    std::fprintf(f, "]\n");
}

// Quads (i, j) of rows j0 <= j < j1, as indices into the band's own points (rows j0..j1).
template <class Face>
void forEachQuad(const Torus& t, long j0, long j1, Face&& face) {
    for (long j = j0; j < j1; ++j)
        for (long i = 0; i < t.columns; ++i) {
            const long a = (j - j0) * t.columns + i, b = (j - j0) * t.columns + (i + 1) % t.columns;
            face(a, b, a + t.columns, b + t.columns);
        }
}

void writeTriangles(std::FILE* f, const Torus& t) {
    // Bands of rows: each request's arrays stay well within a million values.
    const long band = std::max(1L, 80000 / t.columns);
    for (long j0 = 0; j0 < t.rows; j0 += band) {
        const long j1 = std::min(t.rows, j0 + band);
        std::fprintf(f, "PointsPolygons [");
        for (long k = 0; k < 2 * (j1 - j0) * t.columns; ++k) std::fprintf(f, "3 ");
        std::fprintf(f, "]\n[");
        forEachQuad(t, j0, j1, [&](long a, long b, long c, long d) {
            std::fprintf(f, "%ld %ld %ld %ld %ld %ld ", a, c, b, b, c, d);
        });
        std::fprintf(f, "]\n");
        writeRow(f, t, j0, j1);
    }
}

void writeSubdivision(std::FILE* f, const Torus& t) {
    std::fprintf(f, "SubdivisionMesh \"catmull-clark\" [");
    for (long k = 0; k < t.rows * t.columns; ++k) std::fprintf(f, "4 ");
    std::fprintf(f, "]\n[");
    for (long j = 0; j < t.rows; ++j)
        for (long i = 0; i < t.columns; ++i) {
            const long a = j * t.columns + i, b = j * t.columns + (i + 1) % t.columns;
            const long c = ((j + 1) % t.rows) * t.columns + i;
            const long d = ((j + 1) % t.rows) * t.columns + (i + 1) % t.columns;
            std::fprintf(f, "%ld %ld %ld %ld ", a, c, d, b);
        }
    std::fprintf(f, "] [] [] [] []\n");
    writeRow(f, t, 0, t.rows - 1);
}

// One torus of about a thousand triangles defined as an object, and n instances of it in a
// square grid over the frame, each its own colour.
Torus instanceTorus() {
    Torus t;
    t.rows = 16;
    t.columns = 31;
    return t;
}

void writeInstances(std::FILE* f, long n) {
    const Torus t = instanceTorus();
    std::fprintf(f, "ObjectBegin 1\nTranslate 0 0 -4\n");
    writeTriangles(f, t);
    std::fprintf(f, "ObjectEnd\n");
    const long side = std::max(1L, std::lround(std::ceil(std::sqrt(double(n)))));
    const double step = 3.2 / double(side), scale = step / 3.0;
    for (long k = 0; k < n; ++k) {
        const long i = k % side, j = k / side;
        std::fprintf(f,
                     "AttributeBegin\nColor %.3g %.3g 0.5\nTranslate %.6g %.6g 4\n"
                     "Scale %.6g %.6g %.6g\nObjectInstance 1\nAttributeEnd\n",
                     double(i) / double(side), double(j) / double(side),
                     (double(i) + 0.5) * step - 1.6, (double(j) + 0.5) * step - 1.6, scale, scale,
                     scale);
    }
}

void writePovHeader(std::FILE* f) {
    std::fprintf(f,
                 "#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n"
                 "camera { perspective location <0, 0, 0> direction <0, 0, 1>\n"
                 "  up <0, %.9g, 0> right <%.9g, 0, 0> }\n"
                 "light_source { <-1000, 1000, -1000> color rgb 1 parallel point_at <0, 0, 0> }\n",
                 2 * kTanHalfFov, 2 * kTanHalfFov * 4 / 3);
}

// The torus as a mesh2 of two triangles a quad; without a texture when the caller gives one.
void writePovMesh(std::FILE* f, const Torus& t, bool textured) {
    std::fprintf(f, "mesh2 {\n  vertex_vectors { %ld", t.rows * t.columns);
    double p[3];
    for (long j = 0; j < t.rows; ++j)
        for (long i = 0; i < t.columns; ++i) {
            t.point(i, j, p);
            std::fprintf(f, ",\n<%.6g, %.6g, %.6g>", p[0], p[1], p[2]);
        }
    std::fprintf(f, " }\n  face_indices { %ld", 2 * t.rows * t.columns);
    for (long j = 0; j < t.rows; ++j)
        for (long i = 0; i < t.columns; ++i) {
            const long a = j * t.columns + i, b = j * t.columns + (i + 1) % t.columns;
            const long c = ((j + 1) % t.rows) * t.columns + i;
            const long d = ((j + 1) % t.rows) * t.columns + (i + 1) % t.columns;
            std::fprintf(f, ",\n<%ld, %ld, %ld>, <%ld, %ld, %ld>", a, c, b, b, c, d);
        }
    std::fprintf(f, " }\n");
    if (textured)
        std::fprintf(f,
                     "  pigment { color rgb <0.9, 0.6, 0.3> }\n"
                     "  finish { ambient 0.2 diffuse 0.8 specular 0 }\n");
    std::fprintf(f, "}\n");
}

void writePov(std::FILE* f, const Torus& t) {
    writePovHeader(f);
    writePovMesh(f, t, true);
}

// The instances of writeInstances: the torus declared once, placed as each instance is.
void writePovInstances(std::FILE* f, long n) {
    writePovHeader(f);
    std::fprintf(f, "#declare Torus = ");
    writePovMesh(f, instanceTorus(), false);
    const long side = std::max(1L, std::lround(std::ceil(std::sqrt(double(n)))));
    const double step = 3.2 / double(side), scale = step / 3.0;
    for (long k = 0; k < n; ++k) {
        const long i = k % side, j = k / side;
        std::fprintf(f,
                     "object { Torus translate <0, 0, -4> scale %.6g translate <%.6g, %.6g, 4>\n"
                     "  pigment { color rgb <%.3g, %.3g, 0.5> } finish { ambient 0.2 diffuse 0.8 "
                     "specular 0 } }\n",
                     scale, (double(i) + 0.5) * step - 1.6, (double(j) + 0.5) * step - 1.6,
                     double(i) / double(side), double(j) / double(side));
    }
}

}  // namespace

int main(int argc, char** argv) {
    long n = 0;
    const bool triangles = argc >= 2 && std::strcmp(argv[1], "triangles") == 0;
    const bool subdivision = argc >= 2 && std::strcmp(argv[1], "subdivision") == 0;
    const bool instances = argc >= 2 && std::strcmp(argv[1], "instances") == 0;
    if ((argc != 4 && argc != 5) || (!triangles && !subdivision && !instances) ||

        std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), n).ec != std::errc() || n < 8) {
        std::fprintf(stderr,
                     "usage: mesh-scene triangles|subdivision N FILE.rib [FILE.pov]\n"
                     "       mesh-scene instances N FILE.rib [FILE.pov]\n");
        return 2;
    }
    Torus t;
    // Twice as many columns as rows: quads about as long as they are wide.
    const double quads = triangles ? double(n) / 2 : double(n);
    t.rows = std::max(2L, std::lround(std::sqrt(quads / 2)));
    t.columns = std::max(4L, std::lround(quads / double(t.rows)));
    std::FILE* rib = std::fopen(argv[3], "w");
    if (!rib) {
        std::perror(argv[3]);
        return 1;
    }
    writeHeader(rib);
    if (instances)
        writeInstances(rib, n);
    else if (triangles)
        writeTriangles(rib, t);
    else
        writeSubdivision(rib, t);
    std::fprintf(rib, "WorldEnd\n");
    if (std::fclose(rib) != 0) return 1;
    if (argc == 5) {
        std::FILE* pov = std::fopen(argv[4], "w");
        if (!pov) {
            std::perror(argv[4]);
            return 1;
        }
        if (instances)
            writePovInstances(pov, n);
        else
            writePov(pov, t);
        if (std::fclose(pov) != 0) return 1;
    }
    return 0;
}
