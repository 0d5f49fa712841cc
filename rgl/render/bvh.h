#ifndef RGL_RENDER_BVH_H
#define RGL_RENDER_BVH_H

#include "geometry/vec.h"

#include <array>
#include <cstdint>
#include <vector>

namespace rgl {

// A bounding volume hierarchy over boxes, built once by median splits. Nodes are stored depth
// first: an inner node's first child follows it, its second child is at `second`. A leaf lists
// items [first, first + count) of items().
class Bvh {
  public:
    struct Node {
        Bounds3 bounds;
        std::uint32_t first = 0;  // leaf: first item; inner: index of the second child
        std::uint32_t count = 0;  // leaf: number of items (> 0); inner: 0
        bool leaf() const { return count > 0; }
    };

    // Builds over boxes[i] for i in ids, each named once; empty boxes are left out (nothing can
    // hit them). On several threads the items' centres and the subtrees below the top levels
    // are made at once; the tree is the same, node for node, on any number.
    void build(const std::vector<Bounds3>& boxes, std::vector<std::uint32_t> ids,
               unsigned threads = 1);

    bool empty() const { return nodes_.empty(); }
    const std::vector<Node>& nodes() const { return nodes_; }
    const std::vector<std::uint32_t>& items() const { return items_; }

    // Deep enough for any tree that median splits make from 2^32 items.
    static constexpr int kMaxDepth = 64;
    static constexpr std::uint32_t kLeafSize = 2;

  private:
    // The subtree over items [begin, end) into the nodes from index on, depth first.
    void buildRange(const std::vector<Bounds3>& boxes, std::uint32_t index, std::uint32_t begin,
                    std::uint32_t end);
    // One node's split: its items' box (unless it is to be merged from its children's), and
    // for an inner node its items ordered about the middle one. The middle, or end for a leaf.
    std::uint32_t split(const std::vector<Bounds3>& boxes, std::uint32_t index,
                        std::uint32_t begin, std::uint32_t end);
    void finishInner(std::uint32_t index, std::uint32_t second);

    std::vector<Node> nodes_;
    std::vector<std::uint32_t> items_;
    // Scratch while building: per item id its box's centre, by axis; and whether a node's box
    // can be its children's merged.
    std::array<std::vector<double>, 3> centres_;
    bool mergeChildren_ = false;
};

}  // namespace rgl

#endif
