/* Four frames of a sphere moving right, each frame with its own image name. Usage: animation
   FILE.rib */
#include <ri.h>
#include <stdio.h>

int main(int argc, char *argv[]) {
    RtInt frame;
    char name[32];
    RtColor orange = {1, 0.5f, 0};

    RiBegin(argc > 1 ? argv[1] : RI_NULL);
    for (frame = 1; frame <= 4; ++frame) {
        sprintf(name, "frame%02d.png", (int)frame);
        RiFrameBegin(frame);
        RiDisplay(name, RI_FILE, RI_RGBA, RI_NULL);
        RiFormat(96, 72, 1);
        RiProjection(RI_PERSPECTIVE, RI_NULL);
        RiTranslate(0, 0, 6);
        RiWorldBegin();
        RiLightSource(RI_AMBIENTLIGHT, RI_NULL);
        RiColor(orange);
        RiTranslate(0.5f * (RtFloat)(frame - 2), 0, 0);
        RiSphere(1, -1, 1, 360, RI_NULL);
        RiWorldEnd();
        RiFrameEnd();
    }
    RiEnd();
    return RiLastError == RIE_NOERROR ? 0 : 1;
}
