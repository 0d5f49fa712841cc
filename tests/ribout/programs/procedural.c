/* Procedurals: a delayed archive (written as its RIB form, the data freed by RiProcFree) and a
   subdivide function of the program's own, expanded at once. Usage: procedural FILE.rib */
#include <ri.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static RtVoid ring(RtPointer data, RtFloat detail) {
    RtInt count = *(RtInt *)data, i;
    (void)detail;
    for (i = 0; i < count; ++i) {
        RiTransformBegin();
        RiRotate(360.0f * (RtFloat)i / (RtFloat)count, 0, 0, 1);
        RiTranslate(2, 0, 0);
        RiSphere(0.3f, -0.3f, 0.3f, 360, RI_NULL);
        RiTransformEnd();
    }
}

int main(int argc, char *argv[]) {
    RtBound everywhere = {-3, 3, -3, 3, -1, 1};
    RtString *archive = malloc(sizeof(RtString));
    RtInt spheres = 6;
    RtColor green = {0.2f, 0.8f, 0.3f};
    /* The archive the delayed procedural names, beside the stream: the previewer reads it. */
    FILE *delayed = fopen("delayed-archive.rib", "w");
    if (delayed == NULL) return 1;
    fputs("Sphere 0.5 -0.5 0.5 360\n", delayed);
    fclose(delayed);

    RiBegin(argc > 1 ? argv[1] : RI_NULL);
    RiFormat(160, 120, 1);
    RiProjection(RI_PERSPECTIVE, RI_NULL);
    RiTranslate(0, 0, 10);
    RiWorldBegin();
    RiLightSource(RI_AMBIENTLIGHT, RI_NULL);
    RiColor(green);
    archive[0] = "delayed-archive.rib";
    RiProcedural((RtPointer)archive, everywhere, RiProcDelayedReadArchive, RiProcFree);
    RiProcedural((RtPointer)&spheres, everywhere, ring, NULL);
    RiGeometry("teapot", RI_NULL);
    RiWorldEnd();
    RiEnd();
    return RiLastError == RIE_NOERROR ? 0 : 1;
}
