#ifndef RGL_SCENE_OBJECT_TABLE_H
#define RGL_SCENE_OBJECT_TABLE_H

#include <cstddef>

#include "scene/report.h"

namespace rgl {

// The retained objects of a stream (ObjectBegin ... ObjectEnd, ObjectInstance). Definitions are
// not kept yet: what they hold is skipped, and the first use of either request says so once.
// Whether a definition is open is what the rest of the builder asks: attributes, lights and
// geometry inside one are skipped with it.
class ObjectTable {
  public:
    void beginDefinition(const Report& r, int handle);
    void endDefinition() { --depth_; }
    void instance(const Report& r, int handle);

    bool defining() const { return depth_ > 0; }

  private:
    std::size_t depth_ = 0;  // definitions open, one inside another
    bool warned_ = false;
};

}  // namespace rgl

#endif
