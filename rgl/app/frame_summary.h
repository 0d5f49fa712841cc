#ifndef RGL_APP_FRAME_SUMMARY_H
#define RGL_APP_FRAME_SUMMARY_H

#include "scene/scene.h"

#include <string>

namespace rgl {

// One line about a frame, for --check: its number, the primitives by request, the lights, the
// top-level solids, and the camera (projection, resolution, field of view), e.g.
// "frame 1: 16 primitives (Sphere 1, Cylinder 3, Disk 9, Cone 3), 1 light, 1 solid;
// perspective 640x480, fov 90". No newline.
std::string summarizeFrame(const Scene& scene, int number);

}  // namespace rgl

#endif
