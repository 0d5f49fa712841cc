/* A 100-frame animation, each frame written to its own file by its own Display: a red ball
   that moves from left to right and turns blue on the way. Usage: flipbook [FILE.rib]; without
   a file the frames go to rgl. */
#include <ri.h>
#include <stdio.h>

int main(int argc, char *argv[]) {
    RtInt frame;
    char name[32];

    RiBegin(argc > 1 ? argv[1] : "rgl");
    for (frame = 1; frame <= 100; ++frame) {
        RtFloat t = (RtFloat)(frame - 1) / 99;
        RtColor color;
        color[0] = 1 - t;
        color[1] = 0;
        color[2] = t;
        sprintf(name, "flip.%03d.png", (int)frame);
        RiFrameBegin(frame);
        RiDisplay(name, RI_FILE, RI_RGBA, RI_NULL);
        RiFormat(64, 32, 1);
        RiPixelSamples(1, 1);
        RiScreenWindow(-2, 2, -1, 1);
        RiWorldBegin();
        RiSurface("constant", RI_NULL);
        RiColor(color);
        RiTranslate(-1.5f + 3 * t, 0, 5);
        RiSphere(0.4f, -0.4f, 0.4f, 360, RI_NULL);
        RiWorldEnd();
        RiFrameEnd();
    }
    RiEnd();
    return RiLastError == RIE_NOERROR ? 0 : 1;
}
