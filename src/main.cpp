// drilled-ball: shows a ball with three drilled holes in the rgl previewer.
#include <ri.h>
#include "drilled_ball.h"

int main([[maybe_unused]] int argc, [[maybe_unused]] char* argv[], [[maybe_unused]] char* envp[]) {
    RtColor baseColor = {0.9f, 0.9f, 0.5f};

    RiBegin("rgl");
    RiProjection(RI_PERSPECTIVE, RI_NULL);
    RiLightSource("distantlight", RI_NULL);
    RiTranslate(0.0f, 0.0f, 1.0f);
    RiWorldBegin();
    RiRotate(150.0f, -1.0f, 0.0f, 0.0f);
    RiSurface("constant", RI_NULL);
    RiColor(baseColor);
    drawScene();
    RiWorldEnd();
    RiEnd();
    // No exit status of its own: falling off the end of main returns 0.
}
