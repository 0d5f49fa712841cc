/*
 * Declares the callback interface the RIB parser drives: one virtual method per request, each
 * taking the location first and then the request's arguments in stream order. The parameter types
 * double as the parse schema, since request_signature.h turns a method pointer's types into
 * argument steps and decodes values back into them. Only float, int, bool, std::string_view, spans
 * of exactly 3 or 16 floats, dynamic spans of float, int or string_view, BasisArg, HandleArg and a
 * trailing ParamList are accepted; anything else fails to compile. A handler subclasses this and
 * overrides the requests it wants.
 */
#ifndef RGL_PARSE_REQUEST_HANDLER_H
#define RGL_PARSE_REQUEST_HANDLER_H

#include <span>
#include <string_view>

#include "parse/basis_arg.h"
#include "parse/handle_arg.h"
#include "parse/param_list.h"
#include "parse/source_loc.h"

namespace rgl {

// Receives the requests of a RIB stream, one call per request, in stream order, each with the
// location of its name. The parser has already checked the syntax, the argument count and
// types and the parameter value counts; what the values mean is the handler's to check.
// Strings, spans and parameter lists are valid only during the call. Every method does
// nothing by default, so a handler overrides only what it needs.
class RequestHandler {
  public:
    virtual ~RequestHandler();

    // Structure.
    virtual void version(const SourceLoc& loc, float version);
    virtual void declare(const SourceLoc& loc, std::string_view name, std::string_view declaration);
    virtual void errorHandler(const SourceLoc& loc, std::string_view name);
    virtual void frameBegin(const SourceLoc& loc, int frame);
    virtual void frameEnd(const SourceLoc& loc);
    virtual void worldBegin(const SourceLoc& loc);
    virtual void worldEnd(const SourceLoc& loc);
    virtual void attributeBegin(const SourceLoc& loc);
    virtual void attributeEnd(const SourceLoc& loc);
    virtual void transformBegin(const SourceLoc& loc);
    virtual void transformEnd(const SourceLoc& loc);
    virtual void solidBegin(const SourceLoc& loc, std::string_view operation);
    virtual void solidEnd(const SourceLoc& loc);
    // HandleArg takes one count: 0 means the handle is the next int, any other value the next
    // string, so both int and string handles reach this method; objectInstance reads the same way.
    virtual void objectBegin(const SourceLoc& loc, HandleArg handle);
    virtual void objectEnd(const SourceLoc& loc);
    virtual void objectInstance(const SourceLoc& loc, HandleArg handle);
    // The parser has checked that motion blocks neither nest nor hold requests that cannot
    // move; every copy inside one comes to the handler between these two.
    virtual void motionBegin(const SourceLoc& loc, std::span<const float> times);
    virtual void motionEnd(const SourceLoc& loc);

    // Options.
    virtual void format(const SourceLoc& loc, int xResolution, int yResolution, float pixelAspect);
    virtual void frameAspectRatio(const SourceLoc& loc, float aspect);
    virtual void screenWindow(const SourceLoc& loc, float left, float right, float bottom,
                              float top);
    virtual void clipping(const SourceLoc& loc, float nearClip, float farClip);
    virtual void projection(const SourceLoc& loc, std::string_view name, ParamList params);
    virtual void pixelSamples(const SourceLoc& loc, float xSamples, float ySamples);
    virtual void pixelFilter(const SourceLoc& loc, std::string_view name, float xWidth,
                             float yWidth);
    virtual void exposure(const SourceLoc& loc, float gain, float gamma);
    // type comes from the string list, one, min and max from the int list in that order, and
    // ditherAmplitude from the float list; each kind keeps its own position, so order matters only
    // within a kind.
    virtual void quantize(const SourceLoc& loc, std::string_view type, int one, int min, int max,
                          float ditherAmplitude);
    virtual void display(const SourceLoc& loc, std::string_view name, std::string_view type,
                         std::string_view mode, ParamList params);
    virtual void option(const SourceLoc& loc, std::string_view name, ParamList params);
    virtual void cropWindow(const SourceLoc& loc, float xMin, float xMax, float yMin, float yMax);
    // Without arguments in the stream the f-stop arrives infinite (a pinhole), the rest 0.
    virtual void depthOfField(const SourceLoc& loc, float fStop, float focalLength,
                              float focalDistance);
    virtual void shutter(const SourceLoc& loc, float open, float close);
    virtual void imager(const SourceLoc& loc, std::string_view name, ParamList params);

    // Transformations.
    virtual void identity(const SourceLoc& loc);
    // The fixed extent matters: std::span<const float, 16> is the Matrix kind, exactly sixteen
    // floats, while a span without an extent would be read as a float array of any length.
    virtual void transform(const SourceLoc& loc, std::span<const float, 16> matrix);
    virtual void concatTransform(const SourceLoc& loc, std::span<const float, 16> matrix);
    virtual void translate(const SourceLoc& loc, float dx, float dy, float dz);
    virtual void rotate(const SourceLoc& loc, float angle, float dx, float dy, float dz);
    virtual void scale(const SourceLoc& loc, float sx, float sy, float sz);
    // Seven floats read in order: the angle, then the first direction, then the second.
    virtual void skew(const SourceLoc& loc, float angle, float dx1, float dy1, float dz1, float dx2,
                      float dy2, float dz2);
    virtual void perspective(const SourceLoc& loc, float fov);
    virtual void coordinateSystem(const SourceLoc& loc, std::string_view space);
    virtual void coordSysTransform(const SourceLoc& loc, std::string_view space);

    // Attributes, shading and lights.
    virtual void color(const SourceLoc& loc, std::span<const float, 3> rgb);
    // Like color, a fixed three-float span read as the Color kind, so exactly three floats in rgb
    // order.
    virtual void opacity(const SourceLoc& loc, std::span<const float, 3> rgb);
    virtual void surface(const SourceLoc& loc, std::string_view name, ParamList params);
    // handle is a plain int, read as the Int kind rather than as a HandleArg, so this method never
    // receives a string handle.
    virtual void lightSource(const SourceLoc& loc, std::string_view name, int handle,
                             ParamList params);
    virtual void areaLightSource(const SourceLoc& loc, std::string_view name, int handle,
                                 ParamList params);
    // on arrives as true for any nonzero int, so Illuminate 1 2 turns light 1 on.
    virtual void illuminate(const SourceLoc& loc, int handle, bool on);
    virtual void sides(const SourceLoc& loc, int sides);
    virtual void orientation(const SourceLoc& loc, std::string_view orientation);
    virtual void reverseOrientation(const SourceLoc& loc);
    virtual void attribute(const SourceLoc& loc, std::string_view name, ParamList params);
    virtual void atmosphere(const SourceLoc& loc, std::string_view name, ParamList params);

    // Geometry.
    virtual void sphere(const SourceLoc& loc, float radius, float zMin, float zMax, float thetaMax,
                        ParamList params);
    // Each quadric's floats come first, in declaration order, and its parameter list last; a
    // ParamList may only be the final parameter, which the request table checks at compile time.
    virtual void cylinder(const SourceLoc& loc, float radius, float zMin, float zMax,
                          float thetaMax, ParamList params);
    virtual void cone(const SourceLoc& loc, float height, float radius, float thetaMax,
                      ParamList params);
    virtual void disk(const SourceLoc& loc, float height, float radius, float thetaMax,
                      ParamList params);
    virtual void hyperboloid(const SourceLoc& loc, std::span<const float, 3> point1,
                             std::span<const float, 3> point2, float thetaMax, ParamList params);
    virtual void paraboloid(const SourceLoc& loc, float rMax, float zMin, float zMax,
                            float thetaMax, ParamList params);
    virtual void torus(const SourceLoc& loc, float majorRadius, float minorRadius, float phiMin,
                       float phiMax, float thetaMax, ParamList params);
    // With no positional arguments, all of a polygon's data lies in params, and its table row
    // takes no argument names.
    virtual void polygon(const SourceLoc& loc, ParamList params);
    // type and wrap are two strings taken in that order; nVertices takes one count and that many
    // ints.
    virtual void curves(const SourceLoc& loc, std::string_view type,
                        std::span<const int> nVertices, std::string_view wrap, ParamList params);
    virtual void points(const SourceLoc& loc, ParamList params);
    virtual void generalPolygon(const SourceLoc& loc, std::span<const int> nVertices,
                                ParamList params);
    // nVertices and vertices take one count each, nVertices first, and draw on one int list, so
    // vertices begins right after the last vertex count.
    virtual void pointsPolygons(const SourceLoc& loc, std::span<const int> nVertices,
                                std::span<const int> vertices, ParamList params);
    // Three int arrays, three counts, read as nLoops, nVertices, vertices from the same int list.
    virtual void pointsGeneralPolygons(const SourceLoc& loc, std::span<const int> nLoops,
                                       std::span<const int> nVertices,
                                       std::span<const int> vertices, ParamList params);
    virtual void subdivisionMesh(const SourceLoc& loc, std::string_view scheme,
                                 std::span<const int> nVertices, std::span<const int> vertices,
                                 std::span<const std::string_view> tags,
                                 std::span<const int> nArgs, std::span<const int> intArgs,
                                 std::span<const float> floatArgs, ParamList params);

    // Patches: Basis sets the current bases, TrimCurve the trim loops of the NuPatches after it.
    virtual void basis(const SourceLoc& loc, BasisArg uBasis, int uStep, BasisArg vBasis,
                       int vStep);
    // Only type is positional; the rest of the patch reaches the method through params.
    virtual void patch(const SourceLoc& loc, std::string_view type, ParamList params);
    // type, uWrap and vWrap are strings 0 to 2, and nu and nv are ints 0 and 1; each kind is
    // counted on its own.
    virtual void patchMesh(const SourceLoc& loc, std::string_view type, int nu,
                           std::string_view uWrap, int nv, std::string_view vWrap,
                           ParamList params);
    virtual void nuPatch(const SourceLoc& loc, int nu, int uOrder, std::span<const float> uKnot,
                         float uMin, float uMax, int nv, int vOrder, std::span<const float> vKnot,
                         float vMin, float vMax, ParamList params);
    virtual void trimCurve(const SourceLoc& loc, std::span<const int> nCurves,
                           std::span<const int> order, std::span<const float> knot,
                           std::span<const float> min, std::span<const float> max,
                           std::span<const int> n, std::span<const float> u,
                           std::span<const float> v, std::span<const float> w);

    // Archives and procedurals. Reading an archive feeds its requests to this same handler
    // before ReadArchive returns, so the handler must copy the name before it does.
    virtual void readArchive(const SourceLoc& loc, std::string_view name, ParamList params);
    // args and bound take one count each, args first, so a procedural with two strings and a
    // six-float bound uses counts 2 and 6.
    virtual void procedural(const SourceLoc& loc, std::string_view name,
                            std::span<const std::string_view> args, std::span<const float> bound);
    virtual void blobby(const SourceLoc& loc, int nleaf, std::span<const int> code,
                        std::span<const float> floats, std::span<const std::string_view> strings,
                        ParamList params);
};

}  // namespace rgl

#endif
