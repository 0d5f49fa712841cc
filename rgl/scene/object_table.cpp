#include "scene/object_table.h"

namespace rgl {

void ObjectTable::beginDefinition(const Report& r, int) {
    if (!warned_) {
        warned_ = true;
        r.warning(
            "ObjectBegin: object instancing is not supported; object definitions and "
            "ObjectInstance are skipped");
    }
    ++depth_;
}

void ObjectTable::instance(const Report& r, int) {
    if (!warned_) {
        warned_ = true;
        r.warning("ObjectInstance: object instancing is not supported; it is skipped");
    }
}

}  // namespace rgl
