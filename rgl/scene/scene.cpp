#include "scene/scene.h"

namespace rgl {

Matrix4 unitW(Matrix4 m) {
    auto& c = m.m;
    if (c[0][3] == 0 && c[1][3] == 0 && c[2][3] == 0 && c[3][3] != 0 && c[3][3] != 1) {
        const double w = c[3][3];
        for (auto& row : c)
            for (auto& v : row) v /= w;
    }
    return m;
}

Light lightInCamera(const Light& light, const Matrix4& cameraFromWorld) {
    const Matrix4 m = light.fixedToCamera ? unitW(light.placement)
                                          : cameraFromSpace(light.placement, cameraFromWorld);
    Light out = light;
    out.from = m.applyPoint(light.from);
    out.to = m.applyPoint(light.to);
    out.fixedToCamera = true;
    out.placement = Matrix4::identity();
    return out;
}

}  // namespace rgl
