#ifndef RGL_GEOMETRY_SHAPES_BLOBBY_H
#define RGL_GEOMETRY_SHAPES_BLOBBY_H

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "geometry/surface.h"
#include "geometry/surfaces/blobby.h"

namespace rgl {

struct BlobbyForm {
    std::shared_ptr<const BlobbyField> field;
};

// An implicit surface: the checked program of a "Blobby" request. Held by pointer, so that
// every other shape's entry in the list stays as small as it was.
struct Blobby {
    std::shared_ptr<const BlobbyField> field;

    using Form = BlobbyForm;
    static constexpr std::string_view kName = "Blobby";
};

std::optional<Prepared<BlobbyForm>> prepare(const Blobby& s);
bool closedAlone(const Blobby& s);

[[maybe_unused]] static void intersect(const BlobbyForm& f, const Line& l, Vec3,
                                       std::vector<Crossing>& out) {
    const std::size_t first = out.size();
    f.field->intersect(l.o, l.d, out);
    for (std::size_t i = first; i < out.size(); ++i) out[i].t += l.base;
}

static_assert(ShapeKind<Blobby>);

}  // namespace rgl

#endif
