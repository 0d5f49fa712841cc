/* Hair: cubic Bezier curves with a width per segment end, and linear periodic loops of constant
   width. Usage: curves FILE.rib */
#include <ri.h>

int main(int argc, char *argv[]) {
    /* Two nonperiodic cubic curves of 4 and 7 control points, 11 points in all. With the default
       Bezier step of 3, they have 1 and 2 segments. */
    RtInt cubic[2] = {4, 7};
    RtPoint points[11] = {{0, 0, 0},    {0.2f, 1, 0}, {-0.2f, 2, 0}, {0, 3, 0},
                          {1, 0, 0},    {1.3f, 1, 0}, {0.8f, 2, 0},  {1, 3, 0},
                          {1.2f, 4, 0}, {0.9f, 5, 0}, {1, 6, 0}};
    /* A width at each segment end: 1 + 1 = 2 for the first curve and 2 + 1 = 3 for the second, so
       5 widths. */
    RtFloat widths[2 + 3] = {0.1f, 0.02f, 0.1f, 0.06f, 0.01f};
    /* One periodic linear curve of 5 points: a closed pentagon with one constant width for the
       whole curve. */
    RtInt loop[1] = {5};
    RtPoint pentagon[5] = {
        {0, 1, 0}, {0.95f, 0.31f, 0}, {0.59f, -0.81f, 0}, {-0.59f, -0.81f, 0}, {-0.95f, 0.31f, 0}};
    RtFloat width = 0.05f;

    RiBegin(argc > 1 ? argv[1] : RI_NULL);
    RiFormat(160, 120, 1);
    RiProjection(RI_PERSPECTIVE, RI_NULL);
    RiTranslate(0, -2, 10);
    RiWorldBegin();
    RiCurves(RI_CUBIC, 2, cubic, RI_NONPERIODIC, RI_P, (RtPointer)points, RI_WIDTH,
             (RtPointer)widths, RI_NULL);
    RiCurves(RI_LINEAR, 1, loop, RI_PERIODIC, RI_P, (RtPointer)pentagon, RI_CONSTANTWIDTH,
             (RtPointer)&width, RI_NULL);
    RiWorldEnd();
    RiEnd();
    return RiLastError == RIE_NOERROR ? 0 : 1;
}
