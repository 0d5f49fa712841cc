#ifndef TESTS_RGL_RENDER_RIB_PICTURE_H
#define TESTS_RGL_RENDER_RIB_PICTURE_H

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "parse/diagnostics.h"
#include "render/renderer.h"
#include "scene/scene_loader.h"

namespace rgl::test {

// The one frame of a RIB stream, read without an error and drawn on two threads; an empty
// image when there is no frame.
inline Image renderRib(const std::string& rib) {
    Diagnostics diagnostics;
    SceneLoader loader(diagnostics);
    std::istringstream in(rib);
    loader.read(in, "picture.rib");
    std::vector<Scene> frames = loader.finish();
    EXPECT_EQ(diagnostics.errorCount(), 0u);
    EXPECT_EQ(frames.size(), 1u);
    if (frames.empty()) return {};
    return render(frames.front(), {.threads = 2});
}

}  // namespace rgl::test

#endif
