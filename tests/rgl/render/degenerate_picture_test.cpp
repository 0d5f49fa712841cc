// Degenerate geometry and views read from RIB: each gives a defined picture, either nothing at
// all or exactly the picture of a well-formed stream that means the same; a view that cannot be
// is an error, and the default is used.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "parse/diagnostics.h"
#include "render/renderer.h"
#include "scene/scene_loader.h"

namespace rgl {
namespace {

// A small frame looking at the origin from z = -5, constant shading so that a surface whose
// normal is reversed looks the same as before.
const std::string kFrame =
    "Format 48 36 1\nPixelSamples 1 1\nPixelFilter \"box\" 1 1\nQuantize \"rgba\" 255 0 255 0\n";
const std::string kCamera = "Projection \"perspective\" \"fov\" 40\nTranslate 0 0 5\n";

std::string world(const std::string& body) {
    return "WorldBegin\nSurface \"constant\"\nColor 0.2 0.5 0.9\n" + body + "WorldEnd\n";
}

struct Rendered {
    Image image;
    std::size_t errors = 0;
};

Rendered renderRib(const std::string& rib) {
    Diagnostics diagnostics;
    SceneLoader loader(diagnostics);
    std::istringstream in(rib);
    loader.read(in, "degenerate.rib");
    std::vector<Scene> frames = loader.finish();
    Rendered out;
    out.errors = diagnostics.errorCount();
    if (!frames.empty()) out.image = render(frames.front(), {.threads = 1});
    return out;
}

bool blank(const Image& image) {
    for (std::uint8_t v : image.rgba)
        if (v != 0) return false;
    return true;
}

struct Case {
    const char* what;
    std::string rib;
    std::string sameAs;  // empty: nothing may be drawn
    bool error = false;  // the stream is refused in part
};

TEST(DegeneratePictures, NothingOrTheWellFormedEquivalent) {
    const std::string ball = "Sphere 1 -1 1 360\n";
    const std::string seen = kFrame + kCamera + world(ball);
    const Case cases[] = {
        {"zero radius", kFrame + kCamera + world("Sphere 0 -1 1 360\n"), ""},
        {"negative radius", kFrame + kCamera + world("Sphere -1 -1 1 360\n"), ""},
        {"cylinder of zero radius", kFrame + kCamera + world("Cylinder 0 -1 1 360\n"), ""},
        {"cone of zero height", kFrame + kCamera + world("Cone 0 1 360\n"), ""},
        {"disk of zero radius", kFrame + kCamera + world("Disk 0 0 360\n"), ""},
        {"thetamax 0", kFrame + kCamera + world("Sphere 1 -1 1 0\n"), ""},
        {"zmin above zmax", kFrame + kCamera + world("Sphere 1 1 -1 360\n"), seen},
        {"thetamax beyond 360", kFrame + kCamera + world("Sphere 1 -1 1 720\n"), seen},
        {"thetamax -360", kFrame + kCamera + world("Sphere 1 -1 1 -360\n"), seen},
        {"singular transform", kFrame + kCamera + world("Scale 0 1 1\n" + ball), ""},
        {"transform not finite",
         kFrame + kCamera + world("Scale 1e38 1e38 1e38\nScale 1e38 1 1\n" + ball), ""},
        {"zero-size format: the default size", "Format 0 0 1\n" + kCamera + world(ball),
         kCamera + world(ball)},
        {"field of view 0",
         kFrame + "Projection \"perspective\" \"fov\" 0\n" + "Translate 0 0 5\n" + world(ball),
         kFrame + "Projection \"perspective\" \"fov\" 90\n" + "Translate 0 0 5\n" + world(ball),
         true},
        {"field of view 180",
         kFrame + "Projection \"perspective\" \"fov\" 180\n" + "Translate 0 0 5\n" + world(ball),
         kFrame + "Projection \"perspective\" \"fov\" 90\n" + "Translate 0 0 5\n" + world(ball),
         true},
        {"screen window of no area", kFrame + "ScreenWindow 0 0 0 0\n" + kCamera + world(ball),
         seen, true},
        {"empty solid", kFrame + kCamera + world("SolidBegin \"union\"\nSolidEnd\n"), ""},
        {"difference from an empty solid",
         kFrame + kCamera +
             world("SolidBegin \"difference\"\nSolidBegin \"union\"\nSolidEnd\n"
                   "SolidBegin \"primitive\"\n" +
                   ball + "SolidEnd\nSolidEnd\n"),
         ""},
        {"difference taking an empty solid away",
         kFrame + kCamera +
             world("SolidBegin \"difference\"\nSolidBegin \"primitive\"\n" + ball +
                   "SolidEnd\nSolidBegin \"intersection\"\nSolidEnd\nSolidEnd\n"),
         seen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rendered got = renderRib(c.rib);
        EXPECT_EQ(got.errors > 0, c.error);
        ASSERT_FALSE(got.image.rgba.empty());  // a frame, not the lack of one
        if (c.sameAs.empty()) {
            EXPECT_TRUE(blank(got.image));
            continue;
        }
        const Rendered expected = renderRib(c.sameAs);
        ASSERT_EQ(expected.errors, 0u);
        ASSERT_FALSE(blank(expected.image));
        EXPECT_EQ(got.image.width, expected.image.width);
        EXPECT_EQ(got.image.height, expected.image.height);
        EXPECT_TRUE(got.image.rgba == expected.image.rgba);
    }
}

}  // namespace
}  // namespace rgl
