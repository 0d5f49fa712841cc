// Rows that must not compile: built once per REJECT case by CTest, which expects the compiler to
// stop at the named check. Not part of any target.
#include "parse/request_signature.h"

namespace rgl {

void paramsFirst(RequestHandler&, const SourceLoc&, ParamList, int) {}
void byReference(RequestHandler&, const SourceLoc&, const std::string&) {}

RequestSpec rejected() {
    using H = RequestHandler;
#if REJECT == 1
    return request<&H::translate>("Translate", {"dx", "dy"});
#elif REJECT == 2
    return request<&H::translate>("Translate");
#elif REJECT == 3
    return groupedRequest<&H::sphere>("Sphere", {"radius", "zmin", "zmax"});
#elif REJECT == 4
    return groupedRequest<&H::projection>("Projection", {"name"});
#elif REJECT == 5
    return request<&paramsFirst>("ParamsFirst", {"n"});
#elif REJECT == 6
    return request<&byReference>("ByReference", {"s"});
#endif
}

}  // namespace rgl
