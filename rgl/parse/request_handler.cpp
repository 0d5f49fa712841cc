/*
 * Gives each RequestHandler method a body that ignores its arguments and returns, so a handler
 * that overrides only some requests still takes every other one as a no-op. Parameters are left
 * unnamed because no body reads them. Each signature must match its declaration in the header
 * exactly. request_signature.h derives a request's parse steps and its decoding from the parameter
 * types of the member pointer a table row names, so changing a type here and in the header also
 * changes what the parser reads for that request.
 */
#include "parse/request_handler.h"

namespace rgl {

// Defined out of line as the first virtual member, so on common C++ ABIs the class's virtual table
// lands in this translation unit. A derived handler should mark its methods override, since a
// slightly different signature adds an overload that dispatch never calls.
RequestHandler::~RequestHandler() = default;

void RequestHandler::version(const SourceLoc&, float) {}
void RequestHandler::declare(const SourceLoc&, std::string_view, std::string_view) {}
void RequestHandler::errorHandler(const SourceLoc&, std::string_view) {}
void RequestHandler::frameBegin(const SourceLoc&, int) {}
void RequestHandler::frameEnd(const SourceLoc&) {}
void RequestHandler::worldBegin(const SourceLoc&) {}
void RequestHandler::worldEnd(const SourceLoc&) {}
void RequestHandler::attributeBegin(const SourceLoc&) {}
void RequestHandler::attributeEnd(const SourceLoc&) {}
void RequestHandler::transformBegin(const SourceLoc&) {}
void RequestHandler::transformEnd(const SourceLoc&) {}
void RequestHandler::solidBegin(const SourceLoc&, std::string_view) {}
void RequestHandler::solidEnd(const SourceLoc&) {}
void RequestHandler::objectBegin(const SourceLoc&, HandleArg) {}
void RequestHandler::objectEnd(const SourceLoc&) {}
void RequestHandler::objectInstance(const SourceLoc&, HandleArg) {}
// times is a dynamic float span: reading it takes the next entry of the request's counts as its
// length, then that many floats, so MotionBegin [0 0.5 1] arrives as three times.
void RequestHandler::motionBegin(const SourceLoc&, std::span<const float>) {}
void RequestHandler::motionEnd(const SourceLoc&) {}
void RequestHandler::cropWindow(const SourceLoc&, float, float, float, float) {}
void RequestHandler::depthOfField(const SourceLoc&, float, float, float) {}
void RequestHandler::shutter(const SourceLoc&, float, float) {}
void RequestHandler::imager(const SourceLoc&, std::string_view, ParamList) {}
void RequestHandler::atmosphere(const SourceLoc&, std::string_view, ParamList) {}
void RequestHandler::format(const SourceLoc&, int, int, float) {}
void RequestHandler::frameAspectRatio(const SourceLoc&, float) {}
void RequestHandler::screenWindow(const SourceLoc&, float, float, float, float) {}
void RequestHandler::clipping(const SourceLoc&, float, float) {}
void RequestHandler::projection(const SourceLoc&, std::string_view, ParamList) {}
void RequestHandler::pixelSamples(const SourceLoc&, float, float) {}
void RequestHandler::pixelFilter(const SourceLoc&, std::string_view, float, float) {}
void RequestHandler::exposure(const SourceLoc&, float, float) {}
void RequestHandler::quantize(const SourceLoc&, std::string_view, int, int, int, float) {}
void RequestHandler::display(const SourceLoc&, std::string_view, std::string_view, std::string_view,
                             ParamList) {}
void RequestHandler::option(const SourceLoc&, std::string_view, ParamList) {}
void RequestHandler::identity(const SourceLoc&) {}
void RequestHandler::transform(const SourceLoc&, std::span<const float, 16>) {}
void RequestHandler::concatTransform(const SourceLoc&, std::span<const float, 16>) {}
void RequestHandler::translate(const SourceLoc&, float, float, float) {}
void RequestHandler::rotate(const SourceLoc&, float, float, float, float) {}
void RequestHandler::scale(const SourceLoc&, float, float, float) {}
void RequestHandler::skew(const SourceLoc&, float, float, float, float, float, float, float) {}
void RequestHandler::perspective(const SourceLoc&, float) {}
void RequestHandler::coordinateSystem(const SourceLoc&, std::string_view) {}
void RequestHandler::coordSysTransform(const SourceLoc&, std::string_view) {}
void RequestHandler::color(const SourceLoc&, std::span<const float, 3>) {}
void RequestHandler::opacity(const SourceLoc&, std::span<const float, 3>) {}
void RequestHandler::surface(const SourceLoc&, std::string_view, ParamList) {}
void RequestHandler::lightSource(const SourceLoc&, std::string_view, int, ParamList) {}
void RequestHandler::areaLightSource(const SourceLoc&, std::string_view, int, ParamList) {}
void RequestHandler::illuminate(const SourceLoc&, int, bool) {}
void RequestHandler::sides(const SourceLoc&, int) {}
void RequestHandler::orientation(const SourceLoc&, std::string_view) {}
void RequestHandler::reverseOrientation(const SourceLoc&) {}
void RequestHandler::attribute(const SourceLoc&, std::string_view, ParamList) {}
void RequestHandler::sphere(const SourceLoc&, float, float, float, float, ParamList) {}
void RequestHandler::cylinder(const SourceLoc&, float, float, float, float, ParamList) {}
void RequestHandler::cone(const SourceLoc&, float, float, float, ParamList) {}
void RequestHandler::disk(const SourceLoc&, float, float, float, ParamList) {}
// point1 and point2 are fixed three-float spans, so each is read as the Color kind: the request's
// first three floats are point1, the next three point2, then thetaMax.
void RequestHandler::hyperboloid(const SourceLoc&, std::span<const float, 3>,
                                 std::span<const float, 3>, float, ParamList) {}
void RequestHandler::paraboloid(const SourceLoc&, float, float, float, float, ParamList) {}
void RequestHandler::torus(const SourceLoc&, float, float, float, float, float, ParamList) {}
void RequestHandler::polygon(const SourceLoc&, ParamList) {}
void RequestHandler::generalPolygon(const SourceLoc&, std::span<const int>, ParamList) {}
void RequestHandler::pointsPolygons(const SourceLoc&, std::span<const int>, std::span<const int>,
                                    ParamList) {}
void RequestHandler::pointsGeneralPolygons(const SourceLoc&, std::span<const int>,
                                           std::span<const int>, std::span<const int>,
                                           ParamList) {}
// Six arrays each take one count, in declaration order. The four int arrays draw one after another
// on the same int list, so vertices starts right after the last int of nVertices, and tags follows
// scheme in the string list.
void RequestHandler::subdivisionMesh(const SourceLoc&, std::string_view, std::span<const int>,
                                     std::span<const int>, std::span<const std::string_view>,
                                     std::span<const int>, std::span<const int>,
                                     std::span<const float>, ParamList) {}
// Each BasisArg takes one count: 0 means a named basis taken from the next string, anything else
// sixteen explicit floats; uStep and vStep are plain ints.
void RequestHandler::basis(const SourceLoc&, BasisArg, int, BasisArg, int) {}
void RequestHandler::curves(const SourceLoc&, std::string_view, std::span<const int>,
                            std::string_view, ParamList) {}
void RequestHandler::points(const SourceLoc&, ParamList) {}
void RequestHandler::patch(const SourceLoc&, std::string_view, ParamList) {}
void RequestHandler::patchMesh(const SourceLoc&, std::string_view, int, std::string_view, int,
                               std::string_view, ParamList) {}
// Floats are taken in declaration order from one list. With a six-knot uKnot and a five-knot
// vKnot, uKnot is floats 0 to 5, uMin and uMax are 6 and 7, vKnot is 8 to 12, and vMin and vMax
// are 13 and 14. nu, uOrder, nv and vOrder come from the int list.
void RequestHandler::nuPatch(const SourceLoc&, int, int, std::span<const float>, float, float, int,
                             int, std::span<const float>, float, float, ParamList) {}
// Nine array parameters, so one TrimCurve uses nine counts, in the order nCurves, order, knot,
// min, max, n, u, v, w; int arrays and float arrays each draw on their own list.
void RequestHandler::trimCurve(const SourceLoc&, std::span<const int>, std::span<const int>,
                               std::span<const float>, std::span<const float>,
                               std::span<const float>, std::span<const int>,
                               std::span<const float>, std::span<const float>,
                               std::span<const float>) {}
void RequestHandler::readArchive(const SourceLoc&, std::string_view, ParamList) {}
void RequestHandler::procedural(const SourceLoc&, std::string_view,
                                std::span<const std::string_view>, std::span<const float>) {}
// nleaf is a plain int read before code, so the ints of code start after it in the int list;
// floats and strings take one count each.
void RequestHandler::blobby(const SourceLoc&, int, std::span<const int>, std::span<const float>,
                            std::span<const std::string_view>, ParamList) {}

}  // namespace rgl
