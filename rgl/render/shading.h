#ifndef RGL_RENDER_SHADING_H
#define RGL_RENDER_SHADING_H

#include "geometry/vec.h"
#include "scene/scene.h"

#include <optional>
#include <vector>

namespace rgl {

// What a surface shader sees at one point, all in camera space.
struct ShadingPoint {
    Vec3 position;
    Vec3 normal;    // any length and either side; the shaders normalise and face it forward
    Vec3 incident;  // from the eye towards the point (I)
    // The primitive's own Cs and Os there, when it has them; otherwise the attributes' colour
    // and opacity. s and t are the texture coordinates (no standard shader here reads them).
    std::optional<Color> color{}, opacity{};
    float s = 0, t = 0;
};

// Colour and opacity of a shaded point; like Ci, the colour is already multiplied by Oi.
struct Shaded {
    Color color{0, 0, 0};
    Color opacity{0, 0, 0};
};

// Runs the surface shader of the attributes with the lights the attributes switch on.
//
// Our default surface, used when no known shader was chosen, in shading-language source:
//
//     surface defaultsurface(float Ka = 0.2, Kd = 0.8) {
//         normal Nn = normalize(N);
//         vector In = normalize(I);
//         Oi = Os;
//         Ci = Os * Cs * (Ka + Kd * abs(Nn . In));
//     }
//
// It needs no light, so an unlit scene still shows its shapes. The specular term of metal and
// plastic uses max(0, N.H)^(1/roughness), H = normalize(L + V); roughness is held at 1e-4 or
// more so the power stays finite.
Shaded shade(const Attributes& attributes, const std::vector<Light>& lights,
             const ShadingPoint& point);

}  // namespace rgl

#endif
