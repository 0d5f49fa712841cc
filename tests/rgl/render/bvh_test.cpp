#include "render/bvh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace rgl {
namespace {

// The box of the items below a node, grown one by one.
Bounds3 itemBounds(const Bvh& bvh, const std::vector<Bounds3>& boxes, std::uint32_t node,
                   std::vector<int>& seen) {
    const Bvh::Node& n = bvh.nodes()[node];
    Bounds3 b;
    if (n.leaf()) {
        EXPECT_LE(n.count, Bvh::kLeafSize);
        for (std::uint32_t i = n.first; i < n.first + n.count; ++i) {
            b.grow(boxes[bvh.items()[i]]);
            ++seen[bvh.items()[i]];
        }
        return b;
    }
    b = itemBounds(bvh, boxes, node + 1, seen);
    b.grow(itemBounds(bvh, boxes, n.first, seen));
    return b;
}

// Every node's box is the box of the items below it, whether it is made from its items or
// from its children's boxes; every item with a box is in one leaf, and an empty box in none.
TEST(BvhTest, EachNodeBoundsExactlyItsItems) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-10, 10);
    auto randomBoxes = [&](std::size_t n) {
        std::vector<Bounds3> boxes(n);
        for (Bounds3& b : boxes) {
            b.grow(Vec3{coordinate(random), coordinate(random), coordinate(random)});
            b.grow(Vec3{coordinate(random), coordinate(random), coordinate(random)});
        }
        return boxes;
    };
    struct Case {
        std::string name;
        std::vector<Bounds3> boxes;
    };
    std::vector<Case> cases = {{"random", randomBoxes(1000)}, {"one", randomBoxes(1)},
                               {"three", randomBoxes(3)}};
    Case same{"all alike", std::vector<Bounds3>(64, Bounds3{{0, 0, 0}, {1, 1, 1}})};
    cases.push_back(same);
    Case infinite{"infinite and empty", randomBoxes(200)};
    for (std::size_t i = 0; i < infinite.boxes.size(); i += 7) infinite.boxes[i].hi.x = kInf;
    for (std::size_t i = 3; i < infinite.boxes.size(); i += 11) infinite.boxes[i] = Bounds3();
    cases.push_back(infinite);
    Case zeros{"signed zeros", randomBoxes(100)};
    for (std::size_t i = 0; i < zeros.boxes.size(); i += 5) zeros.boxes[i].lo.y = -0.0;
    for (std::size_t i = 2; i < zeros.boxes.size(); i += 5) zeros.boxes[i].lo.y = 0.0;
    cases.push_back(zeros);

    for (const Case& c : cases) {
        std::vector<std::uint32_t> ids(c.boxes.size());
        for (std::uint32_t i = 0; i < ids.size(); ++i) ids[i] = i;
        Bvh bvh;
        bvh.build(c.boxes, ids);
        ASSERT_FALSE(bvh.empty()) << c.name;
        std::vector<int> seen(c.boxes.size(), 0);
        itemBounds(bvh, c.boxes, 0, seen);
        for (std::uint32_t node = 0; node < bvh.nodes().size(); ++node) {
            std::vector<int> below(c.boxes.size(), 0);
            const Bounds3 b = itemBounds(bvh, c.boxes, node, below);
            const Bounds3& n = bvh.nodes()[node].bounds;
            ASSERT_TRUE(n.lo == b.lo && n.hi == b.hi) << c.name << ", node " << node;
        }
        for (std::size_t i = 0; i < c.boxes.size(); ++i)
            EXPECT_EQ(seen[i], c.boxes[i].empty() ? 0 : 1) << c.name << ", item " << i;
    }
}

}  // namespace
}  // namespace rgl
