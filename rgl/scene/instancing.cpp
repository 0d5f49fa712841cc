/*
 * Flattens instancing. appendInstance copies one object definition's shapes, placements,
 * primitives and solid nodes onto the end of a scene, shifting each index by the size the target's
 * arrays had before the copy. expandInstances rebuilds a scene by calling it once per instance. It
 * merges each instance's roots into the scene's own roots in stream order.
 */
#include "scene/instancing.h"

#include <stdexcept>
#include <string>

namespace rgl {

void appendInstance(Scene& into, const Scene& definition, const Matrix4& worldFromInstance,
                    std::uint32_t attributes, bool flip, std::vector<std::uint32_t>& roots) {
    // The bases are taken before anything is appended, so a definition index i maps to base + i:
    // placement 2 of a definition copied into a scene of 10 placements becomes 12.
    const auto placementBase = static_cast<std::uint32_t>(into.placements.size());
    const auto primitiveBase = static_cast<std::uint32_t>(into.primitives.size());
    const auto nodeBase = static_cast<std::uint32_t>(into.nodes.size());
    const auto shapeBase = static_cast<std::uint32_t>(into.shapes.size());
    into.shapes.insert(into.shapes.end(), definition.shapes.begin(), definition.shapes.end());
    for (const Placement& p : definition.placements)
        into.placements.push_back(Placement{p.worldFromObject * worldFromInstance});
    for (const Primitive& p : definition.primitives) {
        if (p.placement >= definition.placements.size())
            throw std::invalid_argument(
                "an object definition's primitive refers to missing "
                "placement " +
                std::to_string(p.placement));
        if (p.shape >= definition.shapes.size())
            throw std::invalid_argument(
                "an object definition's primitive refers to missing shape " +
                std::to_string(p.shape));
        Primitive& copy = into.primitives.emplace_back(p);
        copy.shape = shapeBase + p.shape;
        copy.placement = placementBase + p.placement;
        copy.attributes = attributes;
        // Flips compose as exclusive-or: a flipped primitive in a flipped instance comes out
        // unflipped.
        copy.flipNormal = p.flipNormal != flip;
    }
    for (const SolidNode& n : definition.nodes) {
        // Surface and Primitive nodes list primitive indices as children, while other nodes list
        // node indices, so each takes its own offset.
        const bool listsPrimitives = n.op == SolidOp::Surface || n.op == SolidOp::Primitive;
        const std::uint32_t base = listsPrimitives ? primitiveBase : nodeBase;
        into.nodes.push_back(
            SolidNode{n.op, static_cast<std::uint32_t>(into.children.size()), n.count});
        for (std::uint32_t c : definition.childrenOf(n)) into.children.push_back(base + c);
    }
    for (std::uint32_t r : definition.roots) roots.push_back(nodeBase + r);
}

Scene expandInstances(const Scene& scene) {
    Scene out = scene;
    if (scene.instances.empty()) return out;
    out.instances.clear();
    out.definitions.clear();
    out.roots.clear();
    std::size_t nextRoot = 0;
    for (const Instance& instance : scene.instances) {
        if (instance.definition >= scene.definitions.size() ||
            instance.placement >= scene.placements.size() ||
            instance.attributes >= scene.attributes.size())
            throw std::invalid_argument(
                "an instance refers to a missing definition, placement "
                "or attributes");
        // rootsBefore counts the scene roots that precede this instance, clamped to those that
        // exist; they are emitted first so that the instance's roots fall between them and the
        // rest.
        const std::size_t before = std::min<std::size_t>(instance.rootsBefore, scene.roots.size());
        for (; nextRoot < before; ++nextRoot) out.roots.push_back(scene.roots[nextRoot]);
        appendInstance(out, *scene.definitions[instance.definition],
                       scene.placements[instance.placement].worldFromObject, instance.attributes,
                       instance.flipNormal, out.roots);
    }
    // The roots after the last instance.
    for (; nextRoot < scene.roots.size(); ++nextRoot) out.roots.push_back(scene.roots[nextRoot]);
    return out;
}

}  // namespace rgl
