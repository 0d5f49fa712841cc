// A Blobby drawn from RIB: two spheres melting together, measured in the picture against the
// field's own formula.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "parse/diagnostics.h"
#include "render/renderer.h"
#include "scene/scene_loader.h"

namespace rgl {
namespace {

// The soft-object falloff, from its definition, and the squared distance where it is `level`.
double soft(double s) {
    return s >= 1 ? 0 : 1 - 22.0 / 9 * s + 17.0 / 9 * s * s - 4.0 / 9 * s * s * s;
}
double softRoot(double level) {
    double lo = 0, hi = 1;
    for (int i = 0; i < 200; ++i) ((soft(0.5 * (lo + hi)) > level) ? lo : hi) = 0.5 * (lo + hi);
    return 0.5 * (lo + hi);
}

TEST(BlobbyPicture, TwoSpheresMeltWithTheNeckTheFieldGives) {
    // Orthographic, 0.0125 units a pixel, a pixel centre on x = 0 and on y = 0; coverage from
    // 4 x 4 samples under a one-pixel box filter.
    const double pixel = 0.0125;
    const int w = 321, h = 161;
    std::ostringstream rib;
    rib << "Format " << w << ' ' << h << " 1\nScreenWindow " << -w * pixel / 2 << ' '
        << w * pixel / 2 << ' ' << -h * pixel / 2 << ' ' << h * pixel / 2
        << "\nPixelSamples 4 4\nPixelFilter \"box\" 1 1\nTranslate 0 0 5\n"
           "WorldBegin\nSurface \"constant\"\n"
           "Blobby 2 [1001 0 1001 16 0 2 0 1] [1 0 0 0 0 1 0 0 0 0 1 0 -0.5 0 0 1 "
           "1 0 0 0 0 1 0 0 0 0 1 0 0.5 0 0 1] []\nWorldEnd\n";
    Diagnostics diagnostics;
    SceneLoader loader(diagnostics);
    std::istringstream in(rib.str());
    loader.read(in, "blobby.rib");
    std::vector<Scene> frames = loader.finish();
    ASSERT_EQ(diagnostics.errorCount(), 0u);
    ASSERT_EQ(frames.size(), 1u);
    const Image image = render(frames.front(), {.threads = 2});
    ASSERT_EQ(image.width, w);

    const auto coverage = [&](int x, int y) { return image.pixel(x, y)[3] / 255.0; };
    // Down the middle column: 2 soft(0.25 + y^2) = 0.5.
    double column = 0;
    for (int y = 0; y < h; ++y) column += coverage(w / 2, y);
    const double neck = 2 * std::sqrt(softRoot(0.25) - 0.25);
    EXPECT_NEAR(column * pixel, neck, 0.2 * pixel);
    // Along the middle row: each end half a reach beyond its centre.
    double row = 0;
    for (int x = 0; x < w; ++x) row += coverage(x, h / 2);
    EXPECT_NEAR(row * pixel, 2 * (0.5 + 0.5), 0.2 * pixel);
    // Narrower at the neck than through a centre, and nothing beyond the reach.
    double atCentre = 0;
    for (int y = 0; y < h; ++y) atCentre += coverage(w / 2 + 40, y);
    EXPECT_GT(atCentre * pixel, neck + 0.1);
    EXPECT_EQ(coverage(0, 0), 0);
}

}  // namespace
}  // namespace rgl
