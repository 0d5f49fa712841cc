#ifndef RGL_SCENE_OBJECT_TABLE_H
#define RGL_SCENE_OBJECT_TABLE_H

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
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

    // Handles are keys of HandleArg::key(): numbers and names apart.
    void define(const std::string& handle, Definition definition);
    const Definition* find(const std::string& handle) const;

    std::size_t mark() const { return log_.size(); }
    void forgetSince(std::size_t mark);

  private:
    std::unordered_map<std::string, Definition> byHandle_;
    std::vector<std::pair<std::string, std::optional<Definition>>> log_;
};

}  // namespace rgl

#endif
