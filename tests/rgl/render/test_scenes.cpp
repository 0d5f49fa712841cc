/*
 * Builds Scene values directly, without reading RIB, for render tests. SceneMaker's attributes()
 * lists the lights present at the time of the call, so lights are pushed first; primitive()
 * captures the current worldFromObject, so callers apply or set the transform before adding shapes
 * and restore it afterwards. Solid nodes keep their children as a contiguous run of
 * scene.children. drilledBallScene and ballGridScene use addDrilledBall, which builds a sphere
 * minus the union of three countersunk holes.
 */
#include "test_scenes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace rgl::test {

std::uint32_t SceneMaker::attributes(Color color, SurfaceKind kind) {
    Attributes a;
    a.color = color;
    a.surface.kind = kind;
    // Only lights already in the scene are listed, by index; a light added later is not lit by
    // these attributes.
    for (std::uint32_t i = 0; i < scene.lights.size(); ++i) a.lights.push_back(i);
    scene.attributes.push_back(a);
    return std::uint32_t(scene.attributes.size() - 1);
}

std::uint32_t SceneMaker::primitive(const Shape& shape, std::uint32_t attributes) {
    Primitive p;
    // Each its own entry, as a scene made otherwise than by the builder may hold them.
    p.shape = std::uint32_t(scene.shapes.size());
    scene.shapes.push_back(shape);
    // A placement is reused only when the last one holds an equal matrix: three primitives added
    // with no apply between them share one, while going back to an earlier matrix adds a new
    // entry, since only the last is compared.
    if (scene.placements.empty() || !(scene.placements.back().worldFromObject == worldFromObject))
        scene.placements.push_back({worldFromObject});
    p.placement = std::uint32_t(scene.placements.size() - 1);
    p.attributes = attributes;
    scene.primitives.push_back(p);
    return std::uint32_t(scene.primitives.size() - 1);
}

std::uint32_t SceneMaker::node(SolidOp op, std::vector<std::uint32_t> children) {
    scene.nodes.push_back(
        {op, std::uint32_t(scene.children.size()), std::uint32_t(children.size())});
    scene.children.insert(scene.children.end(), children.begin(), children.end());
    return std::uint32_t(scene.nodes.size() - 1);
}

void SceneMaker::surface(const Shape& shape, std::uint32_t attributes) {
    scene.roots.push_back(node(SolidOp::Surface, {primitive(shape, attributes)}));
}

namespace {

// One hole: the union of a shaft and a countersink. The translation before the countersink
// ends with the hole's solid block.
std::uint32_t addHole(SceneMaker& m, std::uint32_t attributes) {
    const Matrix4 saved = m.worldFromObject;
    const std::uint32_t shaft =
        m.node(SolidOp::Primitive, {m.primitive(Cylinder{0.03, -0.3, -0.15, 360}, attributes),
                                    m.primitive(Disk{-0.15, 0.03, 360}, attributes),
                                    m.primitive(Disk{-0.3, 0.03, 360}, attributes)});
    // Only the tip's primitives take this translation, since the shaft's primitives were already
    // made with the earlier matrix.
    m.apply(Matrix4::translate({0, 0, -0.315}));
    const std::uint32_t tip =
        m.node(SolidOp::Primitive, {m.primitive(Cone{0.075, 0.045, 360}, attributes),
                                    m.primitive(Disk{0, 0.045, 360}, attributes)});
    m.worldFromObject = saved;
    return m.node(SolidOp::Union, {shaft, tip});
}

}  // namespace

std::uint32_t addDrilledBall(SceneMaker& m, std::uint32_t ballAttributes,
                             std::uint32_t holeAttributes) {
    const Matrix4 saved = m.worldFromObject;
    const std::uint32_t ball =
        m.node(SolidOp::Primitive, {m.primitive(Sphere{0.3, -0.3, 0.3, 360}, ballAttributes)});
    // The rotations compound: hole1 is turned 170 degrees about x, hole2 a further 30 about (-1,
    // 1, 0), and hole3 another 30 about x.
    m.apply(Matrix4::rotate(170, {1, 0, 0}));
    const std::uint32_t hole1 = addHole(m, holeAttributes);
    m.apply(Matrix4::rotate(30, {-1, 1, 0}));
    const std::uint32_t hole2 = addHole(m, holeAttributes);
    m.apply(Matrix4::rotate(30, {1, 0, 0}));
    const std::uint32_t hole3 = addHole(m, holeAttributes);
    const std::uint32_t rest = m.node(SolidOp::Union, {hole2, hole3});
    const std::uint32_t holes = m.node(SolidOp::Union, {hole1, rest});
    m.worldFromObject = saved;
    // The ball's primitive was made before any rotation, so it keeps the caller's transform while
    // the holes are turned.
    return m.node(SolidOp::Difference, {ball, holes});
}

namespace {

SceneMaker frame() {
    SceneMaker m;
    m.scene.camera.projection = ProjectionKind::Perspective;
    // The light is pushed before any attributes are made, which is what puts it in their light
    // lists.
    m.scene.lights.push_back(Light{});  // distantlight with its defaults, in camera space
    m.worldFromObject = Matrix4::translate({0, 0, 1});
    m.apply(Matrix4::rotate(150, {-1, 0, 0}));
    return m;
}

}  // namespace

Scene drilledBallScene(SurfaceKind kind) {
    SceneMaker m = frame();
    const std::uint32_t ball = m.attributes({0.2f, 0.5f, 0.9f}, kind);
    const std::uint32_t hole = m.attributes({1.0f, 1.0f, 0.9f}, kind);
    m.scene.roots.push_back(addDrilledBall(m, ball, hole));
    return std::move(m.scene);
}

// For count 12: columns = ceil(sqrt(16)) = 4, rows = 3, cell = min(0.667, 0.667) = 0.667, and
// scale = 0.667 / 0.6 * 0.9 = 1.0, so each ball, 0.6 across, fills 90% of its cell. A count of 0
// yields a scene with no roots.
Scene ballGridScene(int count) {
    SceneMaker m;
    m.scene.camera.projection = ProjectionKind::Perspective;
    m.scene.lights.push_back(Light{});
    const std::uint32_t ball = m.attributes({0.2f, 0.5f, 0.9f});
    const std::uint32_t hole = m.attributes({1.0f, 1.0f, 0.9f});
    // Columns and rows for the 4:3 frame, which spans x in [-4/3, 4/3] and y in [-1, 1] at the
    // world origin, one unit in front of the camera.
    const int columns = std::max(1, int(std::ceil(std::sqrt(count * 4.0 / 3.0))));
    const int rows = (count + columns - 1) / columns;
    const double cell = std::min(8.0 / 3.0 / columns, 2.0 / std::max(1, rows));
    const double scale = float(cell / 0.6 * 0.9);
    for (int i = 0; i < count; ++i) {
        const int row = i / columns, column = i % columns;
        // Reset for each ball so that the transforms of one ball never accumulate into the next.
        m.worldFromObject = Matrix4::translate({0, 0, 1});
        // Cells are centred on the frame: with 4 columns the offsets are -1.5, -0.5, 0.5 and 1.5
        // cells, and row 0 is at the top.
        m.apply(Matrix4::translate({float((column - (columns - 1) / 2.0) * cell),
                                    float(((rows - 1) / 2.0 - row) * cell), 0}));
        // Each ball is turned i * 37 degrees about y, modulo 360, so neighbouring balls show their
        // holes at different angles.
        m.apply(Matrix4::rotate(float(std::fmod(i * 37.0, 360.0)), {0, 1, 0}));
        m.apply(Matrix4::rotate(150, {-1, 0, 0}));
        m.apply(Matrix4::scale({scale, scale, scale}));
        m.scene.roots.push_back(addDrilledBall(m, ball, hole));
    }
    return std::move(m.scene);
}

}  // namespace rgl::test
