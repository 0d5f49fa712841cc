#include "geometry/shapes/blobby.h"

namespace rgl {

std::optional<Prepared<BlobbyForm>> prepare(const Blobby& s) {
    if (!s.field || s.field->bounds().empty()) return std::nullopt;
    return Prepared<BlobbyForm>{{s.field}, s.field->bounds()};
}

// The solid is where the field is above the threshold: its boundary always closes.
bool closedAlone(const Blobby& s) { return s.field && !s.field->bounds().empty(); }

}  // namespace rgl
