#ifndef TESTS_RGL_RENDER_TEST_SCENES_H
#define TESTS_RGL_RENDER_TEST_SCENES_H

#include "geometry/transform.h"
#include "scene/scene.h"

#include <cstdint>
#include <vector>

namespace rgl::test {

// Builds Scenes the way the scene builder does: a current object-to-world transform that
// model transforms are applied to, and primitives and solid nodes appended in stream order.
class SceneMaker {
  public:
    Scene scene;
    // The scene's camera stays at the world's origin, so world space is camera space here.
    Matrix4 worldFromObject = Matrix4::identity();

    std::uint32_t attributes(Color color, SurfaceKind kind = SurfaceKind::Constant);
    // Applies a model transform the way Translate/Rotate/Scale do: before the current one.
    void apply(const Matrix4& m) { worldFromObject = m * worldFromObject; }
    std::uint32_t primitive(const Shape& shape, std::uint32_t attributes);
    std::uint32_t node(SolidOp op, std::vector<std::uint32_t> children);
    // A plain surface as a top-level object.
    void surface(const Shape& shape, std::uint32_t attributes);
};

// The drilled ball: a sphere of radius 0.3 minus the union of three holes, each a shaft
// (cylinder closed by two disks) and a countersink (cone closed by its base). Placed by the
// maker's current transform, which it leaves as it found it; returns the difference node.
std::uint32_t addDrilledBall(SceneMaker& maker, std::uint32_t ballAttributes,
                             std::uint32_t holeAttributes);

// The whole frame around it: perspective with the default field of view, one default distant
// light, camera one unit in front of the world, world turned 150 degrees about -x.
Scene drilledBallScene(SurfaceKind kind = SurfaceKind::Constant);

// count drilled balls in a square grid filling the default frame, each turned about y by its
// own angle.
Scene ballGridScene(int count);

}  // namespace rgl::test

#endif
