#ifndef RGL_SCENE_OBJECT_TABLE_H
#define RGL_SCENE_OBJECT_TABLE_H

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scene/scene.h"

namespace rgl {

// The retained objects of a stream (ObjectBegin ... ObjectEnd) by handle. A definition is kept
// once, shared by every frame that instances it. The undo log lets FrameEnd and WorldEnd
// forget the definitions made inside them, and bring back what a reused handle replaced.
class ObjectTable {
  public:
    using Definition = std::shared_ptr<const Scene>;

    void define(int handle, Definition definition);
    const Definition* find(int handle) const;

    std::size_t mark() const { return log_.size(); }
    void forgetSince(std::size_t mark);

  private:
    std::unordered_map<int, Definition> byHandle_;
    std::vector<std::pair<int, std::optional<Definition>>> log_;
};

}  // namespace rgl

#endif
