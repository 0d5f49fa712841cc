// ball-grid: writes a RIB scene of N drilled balls in a square grid that fills the default
// frame, each in its own attribute block and turned about y by its own angle. With --instanced
// the ball is defined once as a retained object and each place instances it.
// Usage: ball-grid N FILE.rib [--instanced]

#include "drilled_ball.h"

#include <ri.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    long n = 0;
    const bool instanced = argc == 4 && std::strcmp(argv[3], "--instanced") == 0;
    if ((argc != 3 && !instanced) ||
        std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), n).ec != std::errc() || n < 1) {
        std::fprintf(stderr, "usage: ball-grid N FILE.rib [--instanced]   (N >= 1)\n");
        return 2;
    }
    // Columns and rows for a 4:3 frame; the world origin is one unit in front of the camera,
    // where the default 90 degree view spans x in [-4/3, 4/3] and y in [-1, 1].
    const long columns = std::lround(std::ceil(std::sqrt(double(n) * 4.0 / 3.0)));
    const long rows = (n + columns - 1) / columns;
    const double cell = std::min(8.0 / 3.0 / double(columns), 2.0 / double(rows));
    const float scale = float(cell / 0.6 * 0.8);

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
