/* A spiral of particles with a size and a colour each, and a blob made of two ellipsoids.
   Usage: points FILE.rib */
#include <math.h>
#include <ri.h>
#include <stddef.h>

/* Sizes each of the three per-point arrays and is also the count given to RiPoints. */
#define COUNT 64

int main(int argc, char *argv[]) {
    RtPoint positions[COUNT];
    RtFloat widths[COUNT];
    RtColor colors[COUNT];
    /* Eight ints of code and 32 floats of fields, matching the counts passed to RiBlobby along
       with its two leaves. The fields are two 16-float matrices, and the second is translated by
       1.5 in x. */
    RtInt code[8] = {1001, 0, 1001, 16, 0, 2, 0, 1};
    RtFloat fields[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0,    0, 0, 1,
                          1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.5f, 0, 0, 1};
    RtInt i;

    for (i = 0; i < COUNT; ++i) {
        /* A spiral: the angle grows 0.3 radians and the radius 0.05 per point. For example, point
           10 is at radius 0.5 and angle 3 radians. */
        RtFloat a = 0.3f * (RtFloat)i;
        positions[i][0] = 0.05f * (RtFloat)i * (RtFloat)cos(a);
        positions[i][1] = 0.05f * (RtFloat)i * (RtFloat)sin(a);
        positions[i][2] = 0;
        widths[i] = 0.05f + 0.002f * (RtFloat)i;
        /* Red rises and blue falls across the points, from 0 to 63/64 and from 1 down to 1/64. */
        colors[i][0] = (RtFloat)i / COUNT;
        colors[i][1] = 0.5f;
        colors[i][2] = 1 - (RtFloat)i / COUNT;
    }

    RiBegin(argc > 1 ? argv[1] : RI_NULL);
    RiFormat(160, 120, 1);
    RiProjection(RI_PERSPECTIVE, RI_NULL);
    RiTranslate(0, 0, 8);
    RiWorldBegin();
    /* P, width and Cs each give one value per point, so every array has COUNT entries. */
    RiPoints(COUNT, RI_P, (RtPointer)positions, RI_WIDTH, (RtPointer)widths, RI_CS,
             (RtPointer)colors, RI_NULL);
    RiBlobby(2, 8, code, 32, fields, 0, NULL, RI_NULL);
    RiWorldEnd();
    RiEnd();
    return RiLastError == RIE_NOERROR ? 0 : 1;
}
