/*
 * Builds the one-line --check summary of a frame. summarizeFrame first tallies primitives by shape
 * name in order of first appearance and counts the top-level solids. It then appends the light and
 * solid counts and the camera, with counted choosing the singular or plural noun.
 */
#include "app/frame_summary.h"

#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace rgl {
namespace {

std::string counted(std::size_t n, const char* one, const char* many) {
    // counted(1, "light", "lights") gives "1 light", while 0 and 2 take the plural.
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string summarizeFrame(const Scene& scene, int number) {
    // By request, in the order each first appears.
    std::vector<std::pair<std::string_view, std::size_t>> kinds;
    for (const Primitive& p : scene.primitives) {
        const std::string_view name = shapeName(scene.shapeOf(p));
        auto it = kinds.begin();
        while (it != kinds.end() && it->first != name) ++it;
        if (it == kinds.end()) {
            kinds.emplace_back(name, 1);
        } else {
            ++it->second;
        }
    }
    std::size_t solids = 0;
    // A root counts as a solid unless its node's op is Surface; the bool adds 0 or 1.
    for (std::uint32_t root : scene.roots) solids += scene.nodes[root].op != SolidOp::Surface;

    std::string line = "frame " + std::to_string(number) + ": " +
                       counted(scene.primitives.size(), "primitive", "primitives");
    // With no primitives, the parenthesised list is left out entirely.
    if (!kinds.empty()) {
        line += " (";
        for (std::size_t i = 0; i < kinds.size(); ++i)
            line += (i ? ", " : "") + std::string(kinds[i].first) + " " +
                    std::to_string(kinds[i].second);
        line += ")";
    }
    const CameraOptions& c = scene.camera;
    line += ", " + counted(scene.lights.size(), "light", "lights") + ", " +
            counted(solids, "solid", "solids") + "; ";
    line += c.projection == ProjectionKind::Perspective ? "perspective" : "orthographic";
    // Appended piece by piece: GCC 12 sees a false overlap in "literal" + std::string.
    line += ' ';
    line += std::to_string(c.xResolution);
    line += 'x';
    line += std::to_string(c.yResolution);
    if (c.projection == ProjectionKind::Perspective) {
        char fov[32];
        // %g drops trailing zeros, so a fov of 90 prints as "90"; snprintf truncates to the
        // 32-byte buffer.
        std::snprintf(fov, sizeof fov, ", fov %g", double(c.fov));
        line += fov;
    }
    return line;
}

}  // namespace rgl
