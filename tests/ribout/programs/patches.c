/* Patches: a bilinear one, a Bezier bicubic one, and a B-spline mesh that wraps in u, with the
   basis set inside an attribute block. Usage: patches FILE.rib */
#include <ri.h>

int main(int argc, char *argv[]) {
    RtPoint square[4] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
    RtPoint bump[16];
    RtPoint tube[7 * 4];
    RtFloat heights[4] = {0, 0.5f, 0.25f, 1};
    RtInt i, j;

    for (j = 0; j < 4; ++j) {
        for (i = 0; i < 4; ++i) {
            bump[4 * j + i][0] = (RtFloat)i - 1.5f;
            bump[4 * j + i][1] = (RtFloat)j - 1.5f;
            bump[4 * j + i][2] = (i == 1 || i == 2) && (j == 1 || j == 2) ? 1.0f : 0.0f;
        }
    }
    for (j = 0; j < 4; ++j) {
        for (i = 0; i < 7; ++i) {
            static const RtFloat c[7] = {1, 0.62f, -0.22f, -0.9f, -0.9f, -0.22f, 0.62f};
            static const RtFloat s[7] = {0, 0.78f, 0.97f, 0.43f, -0.43f, -0.97f, -0.78f};
            tube[7 * j + i][0] = c[i];
            tube[7 * j + i][1] = s[i];
            tube[7 * j + i][2] = (RtFloat)j;
        }
    }

    RiBegin(argc > 1 ? argv[1] : RI_NULL);
    RiFormat(160, 120, 1);
    RiProjection(RI_PERSPECTIVE, RI_NULL);
    RiTranslate(0, 0, 10);
    RiWorldBegin();
    RiLightSource(RI_DISTANTLIGHT, RI_NULL);
    RiPatch(RI_BILINEAR, RI_P, (RtPointer)square, RI_NULL);
    RiPatch(RI_BILINEAR, RI_PZ, (RtPointer)heights, RI_NULL);
    RiPatch(RI_BICUBIC, RI_P, (RtPointer)bump, RI_NULL);
    RiAttributeBegin();
    RiBasis(RiBSplineBasis, RI_BSPLINESTEP, RiBSplineBasis, RI_BSPLINESTEP);
    RiPatchMesh(RI_BICUBIC, 7, RI_PERIODIC, 4, RI_NONPERIODIC, RI_P, (RtPointer)tube, RI_NULL);
    RiAttributeEnd();
    /* Back to Bezier steps: a 7 x 4 nonperiodic mesh is 2 x 1 patches. */
    RiPatchMesh(RI_BICUBIC, 7, RI_NONPERIODIC, 4, RI_NONPERIODIC, RI_P, (RtPointer)tube, RI_NULL);
    RiWorldEnd();
    RiEnd();
    return RiLastError == RIE_NOERROR ? 0 : 1;
}
