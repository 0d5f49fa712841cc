#include "render/bvh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

// Built on several threads the tree is the one a single thread builds, node for node and item
// for item: its layout (each subtree's place) depends on the item count alone. Sizes about
// where the build starts splitting the work, odd and even, boxes that merge and boxes that
// do not (a negative zero makes each node's box come from its items).
TEST(BvhTest, TheSameTreeOnAnyNumberOfThreads) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(-100, 100);
    for (const std::size_t n : {std::size_t(4095), std::size_t(4096), std::size_t(6001),
                                std::size_t(20000), std::size_t(65537)}) {
        for (const bool merging : {true, false}) {
            std::vector<Bounds3> boxes(n);
            for (Bounds3& b : boxes) {
                b.grow(Vec3{coordinate(random), coordinate(random), coordinate(random)});
                b.grow(Vec3{coordinate(random), coordinate(random), coordinate(random)});
            }
            if (!merging) boxes[n / 3].lo.z = -0.0;
            for (std::size_t i = 5; i < n; i += 97) boxes[i] = Bounds3();  // left out
            std::vector<std::uint32_t> ids(n);
            for (std::uint32_t i = 0; i < n; ++i) ids[i] = i;
            Bvh one, many;
            one.build(boxes, ids, 1);
            for (const unsigned threads : {2u, 7u}) {
                many.build(boxes, ids, threads);
                const std::string what = std::to_string(n) + (merging ? " merging" : " not merging") +
                                         ", " + std::to_string(threads) + " threads";
                ASSERT_EQ(many.items(), one.items()) << what;
                ASSERT_EQ(many.nodes().size(), one.nodes().size()) << what;
                for (std::size_t k = 0; k < one.nodes().size(); ++k) {
                    const Bvh::Node &a = one.nodes()[k], &b = many.nodes()[k];
                    ASSERT_TRUE(std::memcmp(&a.bounds, &b.bounds, sizeof a.bounds) == 0 &&
                                a.first == b.first && a.count == b.count)
                        << what << ", node " << k;
                }
                std::vector<int> seen(n, 0);
                itemBounds(many, boxes, 0, seen);
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_EQ(seen[i], boxes[i].empty() ? 0 : 1) << what << ", item " << i;
            }
        }
    }
}

}  // namespace
}  // namespace rgl
