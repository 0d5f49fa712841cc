// A scene keeps its world apart from its camera: rendered through another camera it gives the
// picture of a stream that had that camera from the start.

#include "render/renderer.h"
#include "scene/scene_loader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "../parse/recording_diagnostics.h"

namespace rgl {
namespace {

Scene load(const std::string& rib) {
    RecordingDiagnostics diag;
    SceneLoader loader(diag);
    std::istringstream in(rib);
    loader.read(in, "w.rib");
    std::vector<Scene> scenes = loader.finish();
    EXPECT_EQ(diag.errorCount(), 0u);
    EXPECT_EQ(scenes.size(), 1u);
    return scenes.empty() ? Scene{} : std::move(scenes[0]);
}

// A headlight given with the camera, a light placed in the world, a solid and a surface.
std::string stream(const std::string& camera) {
    return "Format 96 72 1\nProjection \"perspective\" \"fov\" [40]\n"
           "LightSource \"pointlight\" 1 \"from\" [0 0 0] \"intensity\" [4]\n" +
           camera +
           "\nWorldBegin\n"
           "LightSource \"distantlight\" 2 \"from\" [1 2 -1] \"to\" [0 0 0]\n"
           "Surface \"plastic\"\n"
           "AttributeBegin Color [0.9 0.3 0.2] Translate -0.6 0 0 Rotate 40 1 0 0\n"
           "SolidBegin \"difference\"\n"
           "SolidBegin \"primitive\" Sphere 0.5 -0.5 0.5 360 SolidEnd\n"
           "SolidBegin \"primitive\" Translate 0 0 0.4 Sphere 0.3 -0.3 0.3 360 SolidEnd\n"
           "SolidEnd AttributeEnd\n"
           "AttributeBegin Color [0.2 0.5 0.9] Translate 0.7 0 0.3 Rotate -90 1 0 0 "
           "Cone 0.8 0.35 360 AttributeEnd\n"
           "WorldEnd\n";
}

TEST(WorldSpaceTest, AnotherCameraGivesThePictureOfAStreamWithThatCamera) {
    const Scene front = load(stream("Translate 0 0 4"));
    const Scene side = load(stream("Rotate 35 1 0 0 Rotate 120 0 1 0 Translate 0.2 0 4.5"));
    ASSERT_FALSE(front.primitives.empty());

    const Image asRead = render(side, {.threads = 1});
    const Image moved = render(front, side.camera, {.threads = 1});
    const Image unmoved = render(front, {.threads = 1});
    ASSERT_EQ(moved.width, asRead.width);
    ASSERT_EQ(moved.height, asRead.height);
    EXPECT_TRUE(moved.rgba == asRead.rgba);
    EXPECT_FALSE(unmoved.rgba == asRead.rgba);  // the camera did move
}

}  // namespace
}  // namespace rgl
