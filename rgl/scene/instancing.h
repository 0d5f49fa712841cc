#ifndef RGL_SCENE_INSTANCING_H
#define RGL_SCENE_INSTANCING_H

#include <cstdint>
#include <vector>

#include "geometry/transform.h"
#include "scene/scene.h"

namespace rgl {

// Copies the primitives and solids of an object definition into a scene as one instance:
// each of its placements put in front of worldFromInstance, every primitive given the
// attributes `attributes` of `into` and its orientation reversed when flip is set. The nodes
// of the definition's roots, now in into.nodes, are appended to roots.
void appendInstance(Scene& into, const Scene& definition, const Matrix4& worldFromInstance,
                    std::uint32_t attributes, bool flip, std::vector<std::uint32_t>& roots);

// The scene with every instance replaced by a copy of its definition, the roots in stream
// order. The scene is returned unchanged when it holds no instances. The tracer draws
// instances without copies; this is the picture it must agree with (the render fuzzer checks).
Scene expandInstances(const Scene& scene);

}  // namespace rgl

#endif
