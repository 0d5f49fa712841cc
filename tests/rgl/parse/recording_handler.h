/*
 * Turns each RequestHandler callback into one line of text appended to `lines`, so a test can
 * compare a whole parse against a list of strings. Every override makes a Line named after the
 * callback, adds its arguments in parameter order and returns. The Line destructor then pushes the
 * finished text. The add overloads decide how each argument type is written: numbers bare, strings
 * quoted, arrays bracketed, parameters as name=[values]. The SourceLoc every callback receives is
 * never written, so the same requests laid out differently give the same lines.
 */
#ifndef TESTS_RGL_PARSE_RECORDING_HANDLER_H
#define TESTS_RGL_PARSE_RECORDING_HANDLER_H

#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "parse/basis_arg.h"
#include "parse/request_handler.h"

namespace rgl {

// Records every request as one line of text: the method name, then each argument, then each
// parameter as name=[values]. Two streams that mean the same give the same lines.
class RecordingHandler : public RequestHandler {
  public:
    // One entry per callback, in call order. Tests compare the whole vector, so any extra or
    // missing callback fails them.
    std::vector<std::string> lines;

    // Builds one recorded line and holds a reference into the handler's vector, so a Line must not
    // outlive it. Each override uses exactly one Line, which lives on its stack.
    class Line {
      public:
        // Writes the name with no leading space, and each add then puts its own space before the
        // value.
        Line(std::vector<std::string>& out, const char* name) : out_(out) { s_ << name; }
        // The push happens here, when the override's local Line goes out of scope, so the line is
        // recorded only after every argument has been added.
        ~Line() { out_.push_back(s_.str()); }
        // Locations are dropped on purpose, so lines do not depend on where a request sat in the
        // input.
        void add(const SourceLoc&) {}
        // Default ostream formatting, so 1.0 prints as "1" and .1 as "0.1". The tests' expected
        // lines rely on this.
        void add(float v) { s_ << ' ' << v; }
        void add(int v) { s_ << ' ' << v; }
        // Booleans print as on and off, not 1 and 0, so they cannot be mistaken for integer
        // arguments.
        void add(bool v) { s_ << ' ' << (v ? "on" : "off"); }
        // The quotes let a name such as "bezier" be told apart from a number in the recorded line.
        void add(std::string_view v) { s_ << " \"" << v << '"'; }
        // Each element is quoted and one space separates them, so {"crease"} gives ["crease"] and
        // an empty span gives [].
        void add(std::span<const std::string_view> v) {
            s_ << " [";
            // The quote opens every element. Only elements after the first get a space before it.
            for (std::size_t i = 0; i < v.size(); ++i) s_ << (i ? " \"" : "\"") << v[i] << '"';
            s_ << ']';
        }
        // Covers numeric spans of any extent: dynamic int and float arrays, and the fixed 3- and
        // 16-float spans. For string_view spans the non-template overload above wins, because a
        // non-template is preferred on an equal match.
        template <class T, std::size_t N>
        void add(std::span<const T, N> v) {
            s_ << " [";
            // Times {0, 1} record as "[0 1]", and an empty span records as "[]".
            for (std::size_t i = 0; i < v.size(); ++i) s_ << (i ? " " : "") << v[i];
            s_ << ']';
        }
        // A named basis records as a quoted string and any other basis as its matrix, so "bezier"
        // and a 16-number array give different lines.
        void add(const BasisArg& v) {
            if (v.named())
                add(v.name());
            else
                add(v.matrix());
        }
        // Each parameter becomes " name=[values]" with an unquoted name. The tests expect the
        // handler to get the bare name, so "uniform color Cs" records as Cs=[...].
        void add(ParamList params) {
            // Parameters are written in the order the list gives them.
            for (const Param& p : params) {
                s_ << ' ' << p.name << "=[";
                bool first = true;
                // Puts a space before every value but the first across all three lists, so a
                // parameter holding several kinds still gets single spaces. A parameter with no
                // values prints "name=[]".
                auto sep = [&] {
                    if (!first) s_ << ' ';
                    first = false;
                };
                // The comma operator runs sep before each value is printed. Floats come first,
                // then ints, then strings, whichever of them are present.
                for (float f : p.floats) sep(), s_ << f;
                for (int i : p.ints) sep(), s_ << i;
                // String values are quoted, as plain string arguments are.
                for (std::string_view v : p.strings) sep(), s_ << '"' << v << '"';
                s_ << ']';
            }
        }

      private:
        std::vector<std::string>& out_;
        std::ostringstream s_;
    };

    // Like every override below, this records the callback name in lower camel case and then the
    // arguments in parameter order. Here, version 3.03 records as "version 3.03".
    void version(const SourceLoc&, float version) override {
        Line r(lines, "version");
        r.add(version);
    }
    // Both the name and the declaration text are quoted, for example "declare "Kd" "uniform
    // float"".
    void declare(const SourceLoc&, std::string_view name, std::string_view declaration) override {
        Line r(lines, "declare");
        r.add(name);
        r.add(declaration);
    }
    void errorHandler(const SourceLoc&, std::string_view name) override {
        Line r(lines, "errorHandler");
        r.add(name);
    }
    void frameBegin(const SourceLoc&, int frame) override {
        Line r(lines, "frameBegin");
        r.add(frame);
    }
    // Requests without arguments record just their name, so the test expectations "worldBegin" and
    // "worldEnd" come from these.
    void frameEnd(const SourceLoc&) override { Line r(lines, "frameEnd"); }
    void worldBegin(const SourceLoc&) override { Line r(lines, "worldBegin"); }
    void worldEnd(const SourceLoc&) override { Line r(lines, "worldEnd"); }
    void attributeBegin(const SourceLoc&) override { Line r(lines, "attributeBegin"); }
    void attributeEnd(const SourceLoc&) override { Line r(lines, "attributeEnd"); }
    void transformBegin(const SourceLoc&) override { Line r(lines, "transformBegin"); }
    void transformEnd(const SourceLoc&) override { Line r(lines, "transformEnd"); }
    void solidBegin(const SourceLoc&, std::string_view operation) override {
        Line r(lines, "solidBegin");
        r.add(operation);
    }
    void solidEnd(const SourceLoc&) override { Line r(lines, "solidEnd"); }
    // A named handle records quoted and a numbered one bare, so objectBegin "a" and objectBegin 1
    // give different lines. Both branches of the conditional are void calls.
    void objectBegin(const SourceLoc&, HandleArg handle) override {
        Line r(lines, "objectBegin");
        handle.named() ? r.add(handle.name()) : r.add(handle.number());
    }
    void objectEnd(const SourceLoc&) override { Line r(lines, "objectEnd"); }
    // Same encoding as objectBegin, so a matching begin and instance record the same handle text.
    void objectInstance(const SourceLoc&, HandleArg handle) override {
        Line r(lines, "objectInstance");
        handle.named() ? r.add(handle.name()) : r.add(handle.number());
    }
    // Two integers, then the aspect as a float, for example "format 640 480 1".
    void format(const SourceLoc&, int xResolution, int yResolution, float pixelAspect) override {
        Line r(lines, "format");
        r.add(xResolution);
        r.add(yResolution);
        r.add(pixelAspect);
    }
    void frameAspectRatio(const SourceLoc&, float aspect) override {
        Line r(lines, "frameAspectRatio");
        r.add(aspect);
    }
    void screenWindow(const SourceLoc&, float left, float right, float bottom, float top) override {
        Line r(lines, "screenWindow");
        r.add(left);
        r.add(right);
        r.add(bottom);
        r.add(top);
    }
    void clipping(const SourceLoc&, float nearClip, float farClip) override {
        Line r(lines, "clipping");
        r.add(nearClip);
        r.add(farClip);
    }
    // The name is quoted, then the parameters in the name=[values] form.
    void projection(const SourceLoc&, std::string_view name, ParamList params) override {
        Line r(lines, "projection");
        r.add(name);
        r.add(params);
    }
    void pixelSamples(const SourceLoc&, float xSamples, float ySamples) override {
        Line r(lines, "pixelSamples");
        r.add(xSamples);
        r.add(ySamples);
    }
    void pixelFilter(const SourceLoc&, std::string_view name, float xWidth, float yWidth) override {
        Line r(lines, "pixelFilter");
        r.add(name);
        r.add(xWidth);
        r.add(yWidth);
    }
    void exposure(const SourceLoc&, float gain, float gamma) override {
        Line r(lines, "exposure");
        r.add(gain);
        r.add(gamma);
    }
    // The type string, then three integers and one float, in declaration order.
    void quantize(const SourceLoc&, std::string_view type, int one, int min, int max,
                  float ditherAmplitude) override {
        Line r(lines, "quantize");
        r.add(type);
        r.add(one);
        r.add(min);
        r.add(max);
        r.add(ditherAmplitude);
    }
    // Three quoted strings, then the parameters.
    void display(const SourceLoc&, std::string_view name, std::string_view type,
                 std::string_view mode, ParamList params) override {
        Line r(lines, "display");
        r.add(name);
        r.add(type);
        r.add(mode);
        r.add(params);
    }
    void option(const SourceLoc&, std::string_view name, ParamList params) override {
        Line r(lines, "option");
        r.add(name);
        r.add(params);
    }
    void cropWindow(const SourceLoc&, float xMin, float xMax, float yMin, float yMax) override {
        Line r(lines, "cropWindow");
        r.add(xMin);
        r.add(xMax);
        r.add(yMin);
        r.add(yMax);
    }
    void depthOfField(const SourceLoc&, float fStop, float focalLength,
                      float focalDistance) override {
        Line r(lines, "depthOfField");
        r.add(fStop);
        r.add(focalLength);
        r.add(focalDistance);
    }
    void shutter(const SourceLoc&, float open, float close) override {
        Line r(lines, "shutter");
        r.add(open);
        r.add(close);
    }
    void imager(const SourceLoc&, std::string_view name, ParamList params) override {
        Line r(lines, "imager");
        r.add(name);
        r.add(params);
    }
    void atmosphere(const SourceLoc&, std::string_view name, ParamList params) override {
        Line r(lines, "atmosphere");
        r.add(name);
        r.add(params);
    }
    // A dynamic float span goes through the template add, so MotionBegin [0 1] records as
    // "motionBegin [0 1]", as the tests expect.
    void motionBegin(const SourceLoc&, std::span<const float> times) override {
        Line r(lines, "motionBegin");
        r.add(times);
    }
    void motionEnd(const SourceLoc&) override { Line r(lines, "motionEnd"); }
    void identity(const SourceLoc&) override { Line r(lines, "identity"); }
    // The fixed 16-element span deduces N = 16 in the template add, giving 16 bracketed numbers.
    void transform(const SourceLoc&, std::span<const float, 16> matrix) override {
        Line r(lines, "transform");
        r.add(matrix);
    }
    // The same encoding as transform, so the two are distinguished only by their names.
    void concatTransform(const SourceLoc&, std::span<const float, 16> matrix) override {
        Line r(lines, "concatTransform");
        r.add(matrix);
    }
    void translate(const SourceLoc&, float dx, float dy, float dz) override {
        Line r(lines, "translate");
        r.add(dx);
        r.add(dy);
        r.add(dz);
    }
    void rotate(const SourceLoc&, float angle, float dx, float dy, float dz) override {
        Line r(lines, "rotate");
        r.add(angle);
        r.add(dx);
        r.add(dy);
        r.add(dz);
    }
    void scale(const SourceLoc&, float sx, float sy, float sz) override {
        Line r(lines, "scale");
        r.add(sx);
        r.add(sy);
        r.add(sz);
    }
    void skew(const SourceLoc&, float angle, float dx1, float dy1, float dz1, float dx2, float dy2,
              float dz2) override {
        Line r(lines, "skew");
        r.add(angle);
        r.add(dx1);
        r.add(dy1);
        r.add(dz1);
        r.add(dx2);
        r.add(dy2);
        r.add(dz2);
    }
    void perspective(const SourceLoc&, float fov) override {
        Line r(lines, "perspective");
        r.add(fov);
    }
    // Three bracketed numbers via the fixed-extent template, for example "color [1 0 0]".
    void color(const SourceLoc&, std::span<const float, 3> rgb) override {
        Line r(lines, "color");
        r.add(rgb);
    }
    void opacity(const SourceLoc&, std::span<const float, 3> rgb) override {
        Line r(lines, "opacity");
        r.add(rgb);
    }
    void surface(const SourceLoc&, std::string_view name, ParamList params) override {
        Line r(lines, "surface");
        r.add(name);
        r.add(params);
    }
    // The light handle is an int and records bare, between the name and the parameters.
    void lightSource(const SourceLoc&, std::string_view name, int handle,
                     ParamList params) override {
        Line r(lines, "lightSource");
        r.add(name);
        r.add(handle);
        r.add(params);
    }
    void areaLightSource(const SourceLoc&, std::string_view name, int handle,
                         ParamList params) override {
        Line r(lines, "areaLightSource");
        r.add(name);
        r.add(handle);
        r.add(params);
    }
    // The handle is recorded bare, followed by on or off.
    void illuminate(const SourceLoc&, int handle, bool on) override {
        Line r(lines, "illuminate");
        r.add(handle);
        r.add(on);
    }
    void sides(const SourceLoc&, int sides) override {
        Line r(lines, "sides");
        r.add(sides);
    }
    void orientation(const SourceLoc&, std::string_view orientation) override {
        Line r(lines, "orientation");
        r.add(orientation);
    }
    void reverseOrientation(const SourceLoc&) override { Line r(lines, "reverseOrientation"); }
    void attribute(const SourceLoc&, std::string_view name, ParamList params) override {
        Line r(lines, "attribute");
        r.add(name);
        r.add(params);
    }
    // Sphere 1 -1 1 360 with no parameters records as "sphere 1 -1 1 360". An empty list adds
    // nothing.
    void sphere(const SourceLoc&, float radius, float zMin, float zMax, float thetaMax,
                ParamList params) override {
        Line r(lines, "sphere");
        r.add(radius);
        r.add(zMin);
        r.add(zMax);
        r.add(thetaMax);
        r.add(params);
    }
    void cylinder(const SourceLoc&, float radius, float zMin, float zMax, float thetaMax,
                  ParamList params) override {
        Line r(lines, "cylinder");
        r.add(radius);
        r.add(zMin);
        r.add(zMax);
        r.add(thetaMax);
        r.add(params);
    }
    void cone(const SourceLoc&, float height, float radius, float thetaMax,
              ParamList params) override {
        Line r(lines, "cone");
        r.add(height);
        r.add(radius);
        r.add(thetaMax);
        r.add(params);
    }
    void disk(const SourceLoc&, float height, float radius, float thetaMax,
              ParamList params) override {
        Line r(lines, "disk");
        r.add(height);
        r.add(radius);
        r.add(thetaMax);
        r.add(params);
    }
    // Each point records as its own three-number bracket ahead of thetaMax.
    void hyperboloid(const SourceLoc&, std::span<const float, 3> point1,
                     std::span<const float, 3> point2, float thetaMax, ParamList params) override {
        Line r(lines, "hyperboloid");
        r.add(point1);
        r.add(point2);
        r.add(thetaMax);
        r.add(params);
    }
    void paraboloid(const SourceLoc&, float rMax, float zMin, float zMax, float thetaMax,
                    ParamList params) override {
        Line r(lines, "paraboloid");
        r.add(rMax);
        r.add(zMin);
        r.add(zMax);
        r.add(thetaMax);
        r.add(params);
    }
    void torus(const SourceLoc&, float majorRadius, float minorRadius, float phiMin, float phiMax,
               float thetaMax, ParamList params) override {
        Line r(lines, "torus");
        r.add(majorRadius);
        r.add(minorRadius);
        r.add(phiMin);
        r.add(phiMax);
        r.add(thetaMax);
        r.add(params);
    }
    // Only the parameter list records, so the vertex data shows up as P=[...].
    void polygon(const SourceLoc&, ParamList params) override {
        Line r(lines, "polygon");
        r.add(params);
    }
    // Vertex counts record as a bracket, for example "generalPolygon [4 3] P=[...]".
    void generalPolygon(const SourceLoc&, std::span<const int> nVertices,
                        ParamList params) override {
        Line r(lines, "generalPolygon");
        r.add(nVertices);
        r.add(params);
    }
    // The counts and then the indices record as two separate brackets, before the parameters.
    void pointsPolygons(const SourceLoc&, std::span<const int> nVertices,
                        std::span<const int> vertices, ParamList params) override {
        Line r(lines, "pointsPolygons");
        r.add(nVertices);
        r.add(vertices);
        r.add(params);
    }
    void pointsGeneralPolygons(const SourceLoc&, std::span<const int> nLoops,
                               std::span<const int> nVertices, std::span<const int> vertices,
                               ParamList params) override {
        Line r(lines, "pointsGeneralPolygons");
        r.add(nLoops);
        r.add(nVertices);
        r.add(vertices);
        r.add(params);
    }
    // Each tag array records as a bracket even when empty, so a mesh given no tags records "[] []
    // [] []", matching the tests.
    void subdivisionMesh(const SourceLoc&, std::string_view scheme, std::span<const int> nVertices,
                         std::span<const int> vertices, std::span<const std::string_view> tags,
                         std::span<const int> nArgs, std::span<const int> intArgs,
                         std::span<const float> floatArgs, ParamList params) override {
        Line r(lines, "subdivisionMesh");
        r.add(scheme);
        r.add(nVertices);
        r.add(vertices);
        r.add(tags);
        r.add(nArgs);
        r.add(intArgs);
        r.add(floatArgs);
        r.add(params);
    }
    // Each basis goes through the BasisArg add, which writes a quoted name or a bracketed matrix,
    // and each step records bare.
    void basis(const SourceLoc&, BasisArg uBasis, int uStep, BasisArg vBasis,
               int vStep) override {
        Line r(lines, "basis");
        r.add(uBasis);
        r.add(uStep);
        r.add(vBasis);
        r.add(vStep);
    }
    // The type and wrap strings are quoted, with the bracketed counts between them.
    void curves(const SourceLoc&, std::string_view type, std::span<const int> nVertices,
                std::string_view wrap, ParamList params) override {
        Line r(lines, "curves");
        r.add(type);
        r.add(nVertices);
        r.add(wrap);
        r.add(params);
    }
    void points(const SourceLoc&, ParamList params) override {
        Line r(lines, "points");
        r.add(params);
    }
    void patch(const SourceLoc&, std::string_view type, ParamList params) override {
        Line r(lines, "patch");
        r.add(type);
        r.add(params);
    }
    // The counts record bare between the quoted wrap modes.
    void patchMesh(const SourceLoc&, std::string_view type, int nu, std::string_view uWrap, int nv,
                   std::string_view vWrap, ParamList params) override {
        Line r(lines, "patchMesh");
        r.add(type);
        r.add(nu);
        r.add(uWrap);
        r.add(nv);
        r.add(vWrap);
        r.add(params);
    }
    // Knot vectors record as brackets and the other arguments bare, in parameter order.
    void nuPatch(const SourceLoc&, int nu, int uOrder, std::span<const float> uKnot, float uMin,
                 float uMax, int nv, int vOrder, std::span<const float> vKnot, float vMin,
                 float vMax, ParamList params) override {
        Line r(lines, "nuPatch");
        r.add(nu);
        r.add(uOrder);
        r.add(uKnot);
        r.add(uMin);
        r.add(uMax);
        r.add(nv);
        r.add(vOrder);
        r.add(vKnot);
        r.add(vMin);
        r.add(vMax);
        r.add(params);
    }
    // All nine trim arrays record as brackets, in the order they are received.
    void trimCurve(const SourceLoc&, std::span<const int> nCurves, std::span<const int> order,
                   std::span<const float> knot, std::span<const float> min,
                   std::span<const float> max, std::span<const int> n, std::span<const float> u,
                   std::span<const float> v, std::span<const float> w) override {
        Line r(lines, "trimCurve");
        r.add(nCurves);
        r.add(order);
        r.add(knot);
        r.add(min);
        r.add(max);
        r.add(n);
        r.add(u);
        r.add(v);
        r.add(w);
    }
    // The leaf count records bare, then the code, float and string arrays, then the parameters.
    void blobby(const SourceLoc&, int nleaf, std::span<const int> code,
                std::span<const float> floats, std::span<const std::string_view> strings,
                ParamList params) override {
        Line r(lines, "blobby");
        r.add(nleaf);
        r.add(code);
        r.add(floats);
        r.add(strings);
        r.add(params);
    }
};

}  // namespace rgl

#endif
