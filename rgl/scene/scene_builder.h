#ifndef RGL_SCENE_SCENE_BUILDER_H
#define RGL_SCENE_SCENE_BUILDER_H

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parse/diagnostics.h"
#include "parse/request_handler.h"
#include "scene/block_stack.h"
#include "scene/graphics_state.h"
#include "scene/object_table.h"
#include "scene/patch_decoding.h"
#include "scene/procedural_programs.h"
#include "scene/scene.h"
#include "scene/search_paths.h"

namespace rgl {

// What the stream asked for with ErrorHandler.
enum class ErrorPolicy { Print, Ignore, Abort };

// Reads more RIB into the builder in place, in the middle of a request: archives and the
// answers of procedurals. The scene loader is one; the parser it drives takes up the outer
// input again when the inner one is done.
class NestedInput {
  public:
    virtual ~NestedInput();
    // Reads the file at path (found already) as part of the stream, its messages naming path;
    // problems (it cannot be opened, archives nest too deep) are reported at loc.
    virtual void readFile(const SourceLoc& loc, std::string_view request,
                          const std::string& path) = 0;
    // Reads RIB held in memory, its messages naming it name.
    virtual void readText(const SourceLoc& loc, std::string_view request, const std::string& name,
                          const std::string& text) = 0;
};

// Interprets requests: keeps the options, the graphics-state stack and the block structure,
// checks the mode rules (options only before WorldBegin, geometry only in a world, solid
// nesting), and turns each world block into a Scene in camera space. Problems go to the
// diagnostics sink with the request's location; a bad request is dropped and the state stays
// as it was.
class SceneBuilder : public RequestHandler {
  public:
    explicit SceneBuilder(Diagnostics& diagnostics);

    // Closes every block still open, reporting each where it was opened; a world still open is
    // completed. Call once at the end of the input.
    void finish();
    // Hands over the frames completed so far, one per WorldEnd.
    std::vector<Scene> takeScenes();
    // From now on each frame goes to sink the moment its WorldEnd is read, instead of being
    // kept for takeScenes: a long stream is shown frame by frame as it arrives.
    void onFrame(std::function<void(Scene&&)> sink) { frameSink_ = std::move(sink); }
    ErrorPolicy errorPolicy() const { return errorPolicy_; }
    // Tells how many bytes of RIB are still to come, when that is known, so that the next
    // world can reserve room for its primitives at once instead of growing step by step.
    void expectBytes(std::uint64_t bytes) { expectedBytes_ = bytes; }
    // Where ReadArchive and the procedurals read their RIB; without one, they are errors.
    void setNestedInput(NestedInput* input) { nested_ = input; }
    // Whether Procedural "RunProgram" and "DynamicLoad" may run what the stream names. Off by
    // default: a stream is untrusted input.
    void allowProcedurals(bool allow) { allowProcedurals_ = allow; }
    void setProceduralTimeout(int ms) { programs_.setTimeout(ms); }
    // The program that runs DynamicLoad libraries for rgl (rgl-procedural-host); by default the
    // one beside the running program.
    void setProceduralHost(std::string path) { proceduralHost_ = std::move(path); }

    void version(const SourceLoc& loc, float version) override;
    void errorHandler(const SourceLoc& loc, std::string_view name) override;
    void frameBegin(const SourceLoc& loc, int frame) override;
    void frameEnd(const SourceLoc& loc) override;
    void worldBegin(const SourceLoc& loc) override;
    void worldEnd(const SourceLoc& loc) override;
    void attributeBegin(const SourceLoc& loc) override;
    void attributeEnd(const SourceLoc& loc) override;
    void transformBegin(const SourceLoc& loc) override;
    void transformEnd(const SourceLoc& loc) override;
    void solidBegin(const SourceLoc& loc, std::string_view operation) override;
    void solidEnd(const SourceLoc& loc) override;
    void objectBegin(const SourceLoc& loc, HandleArg handle) override;
    void objectEnd(const SourceLoc& loc) override;
    void objectInstance(const SourceLoc& loc, HandleArg handle) override;
    void motionBegin(const SourceLoc& loc, std::span<const float> times) override;
    void motionEnd(const SourceLoc& loc) override;

    void format(const SourceLoc& loc, int xResolution, int yResolution, float pixelAspect) override;
    void frameAspectRatio(const SourceLoc& loc, float aspect) override;
    void screenWindow(const SourceLoc& loc, float left, float right, float bottom,
                      float top) override;
    void clipping(const SourceLoc& loc, float nearClip, float farClip) override;
    void projection(const SourceLoc& loc, std::string_view name, ParamList params) override;
    void pixelSamples(const SourceLoc& loc, float xSamples, float ySamples) override;
    void pixelFilter(const SourceLoc& loc, std::string_view name, float xWidth,
                     float yWidth) override;
    void exposure(const SourceLoc& loc, float gain, float gamma) override;
    void quantize(const SourceLoc& loc, std::string_view type, int one, int min, int max,
                  float ditherAmplitude) override;
    void display(const SourceLoc& loc, std::string_view name, std::string_view type,
                 std::string_view mode, ParamList params) override;
    void option(const SourceLoc& loc, std::string_view name, ParamList params) override;
    void cropWindow(const SourceLoc& loc, float xMin, float xMax, float yMin, float yMax) override;
    void depthOfField(const SourceLoc& loc, float fStop, float focalLength,
                      float focalDistance) override;
    void shutter(const SourceLoc& loc, float open, float close) override;
    void imager(const SourceLoc& loc, std::string_view name, ParamList params) override;

    void identity(const SourceLoc& loc) override;
    void transform(const SourceLoc& loc, std::span<const float, 16> matrix) override;
    void concatTransform(const SourceLoc& loc, std::span<const float, 16> matrix) override;
    void translate(const SourceLoc& loc, float dx, float dy, float dz) override;
    void rotate(const SourceLoc& loc, float angle, float dx, float dy, float dz) override;
    void scale(const SourceLoc& loc, float sx, float sy, float sz) override;
    void skew(const SourceLoc& loc, float angle, float dx1, float dy1, float dz1, float dx2,
              float dy2, float dz2) override;
    void perspective(const SourceLoc& loc, float fov) override;
    void coordinateSystem(const SourceLoc& loc, std::string_view space) override;
    void coordSysTransform(const SourceLoc& loc, std::string_view space) override;

    void color(const SourceLoc& loc, std::span<const float, 3> rgb) override;
    void opacity(const SourceLoc& loc, std::span<const float, 3> rgb) override;
    void surface(const SourceLoc& loc, std::string_view name, ParamList params) override;
    void lightSource(const SourceLoc& loc, std::string_view name, int handle,
                     ParamList params) override;
    void areaLightSource(const SourceLoc& loc, std::string_view name, int handle,
                         ParamList params) override;
    void illuminate(const SourceLoc& loc, int handle, bool on) override;
    void sides(const SourceLoc& loc, int sides) override;
    void orientation(const SourceLoc& loc, std::string_view orientation) override;
    void reverseOrientation(const SourceLoc& loc) override;
    void attribute(const SourceLoc& loc, std::string_view name, ParamList params) override;
    void atmosphere(const SourceLoc& loc, std::string_view name, ParamList params) override;

    void sphere(const SourceLoc& loc, float radius, float zMin, float zMax, float thetaMax,
                ParamList params) override;
    void cylinder(const SourceLoc& loc, float radius, float zMin, float zMax, float thetaMax,
                  ParamList params) override;
    void cone(const SourceLoc& loc, float height, float radius, float thetaMax,
              ParamList params) override;
    void disk(const SourceLoc& loc, float height, float radius, float thetaMax,
              ParamList params) override;
    void hyperboloid(const SourceLoc& loc, std::span<const float, 3> point1,
                     std::span<const float, 3> point2, float thetaMax, ParamList params) override;
    void paraboloid(const SourceLoc& loc, float rMax, float zMin, float zMax, float thetaMax,
                    ParamList params) override;
    void torus(const SourceLoc& loc, float majorRadius, float minorRadius, float phiMin,
               float phiMax, float thetaMax, ParamList params) override;
    void polygon(const SourceLoc& loc, ParamList params) override;
    void curves(const SourceLoc& loc, std::string_view type, std::span<const int> nVertices,
                std::string_view wrap, ParamList params) override;
    void points(const SourceLoc& loc, ParamList params) override;
    void generalPolygon(const SourceLoc& loc, std::span<const int> nVertices,
                        ParamList params) override;
    void pointsPolygons(const SourceLoc& loc, std::span<const int> nVertices,
                        std::span<const int> vertices, ParamList params) override;
    void pointsGeneralPolygons(const SourceLoc& loc, std::span<const int> nLoops,
                               std::span<const int> nVertices, std::span<const int> vertices,
                               ParamList params) override;
    void subdivisionMesh(const SourceLoc& loc, std::string_view scheme,
                         std::span<const int> nVertices, std::span<const int> vertices,
                         std::span<const std::string_view> tags, std::span<const int> nArgs,
                         std::span<const int> intArgs, std::span<const float> floatArgs,
                         ParamList params) override;
    void basis(const SourceLoc& loc, BasisArg uBasis, int uStep, BasisArg vBasis,
               int vStep) override;
    void patch(const SourceLoc& loc, std::string_view type, ParamList params) override;
    void patchMesh(const SourceLoc& loc, std::string_view type, int nu, std::string_view uWrap,
                   int nv, std::string_view vWrap, ParamList params) override;
    void nuPatch(const SourceLoc& loc, int nu, int uOrder, std::span<const float> uKnot,
                 float uMin, float uMax, int nv, int vOrder, std::span<const float> vKnot,
                 float vMin, float vMax, ParamList params) override;
    void trimCurve(const SourceLoc& loc, std::span<const int> nCurves, std::span<const int> order,
                   std::span<const float> knot, std::span<const float> min,
                   std::span<const float> max, std::span<const int> n, std::span<const float> u,
                   std::span<const float> v, std::span<const float> w) override;

    void readArchive(const SourceLoc& loc, std::string_view name, ParamList params) override;
    void procedural(const SourceLoc& loc, std::string_view name,
                    std::span<const std::string_view> args, std::span<const float> bound) override;
    void blobby(const SourceLoc& loc, int nleaf, std::span<const int> code,
                std::span<const float> floats, std::span<const std::string_view> strings,
                ParamList params) override;

  private:
    void error(const SourceLoc& loc, std::string_view message);
    void warning(const SourceLoc& loc, std::string_view message);
    bool optionsAllowed(const SourceLoc& loc, std::string_view request);
    // Opens a block, saving what its End restores.
    Block& pushBlock(BlockKind kind, const SourceLoc& loc, bool refused = false);
    void saveFrameOptions(Block& b);
    void popBlock(const SourceLoc& loc);
    void endWorld();
    void endSolid(const Block& block, const SourceLoc& loc);

    void setTransform(const Matrix4& m);
    void saveTransform(Block& b);
    void restoreTransform(const TransformState& saved);
    void concat(const SourceLoc& loc, const Matrix4& m);
    const Matrix4& rotation(float angle, float dx, float dy, float dz);
    void attributesChanged() {
        attrs_.index = -1;
        attrs_.serial = nextSerial_++;
    }
    // Whether the current transformation can place geometry in camera space: not when it has
    // no inverse or is not finite (Singular), nor when it is a perspective one.
    enum class Placing : std::uint8_t { Drawable, Perspective, Singular };
    Placing placing() {
        if (cacheValid_ && cachedSerial_ == xform_.serial && cachedWorld_ == worldSerial_)
            return cachedPlacing_;
        return newPlacing();
    }
    Placing newPlacing();  // for a transformation not seen yet
    bool leftHanded();
    // The current shared attributes, to read, and to change (which may copy them).
    const SharedAttributes& shared() const { return shared_[attrs_.shared]; }
    SharedAttributes& editShared() {
        ++sharedEdits_;
        return shared_.edit(attrs_.shared);
    }

    // Each kind of shape is put in place as itself, never moved as a Shape on the way.
    template <class S>
    void addPrimitive(const SourceLoc& loc, std::string_view request, S&& shape,
                      ParamList params) {
        if (motion_) return addMovingPrimitive(loc, request, Shape(std::forward<S>(shape)), params);
        if (Primitive* p = newPrimitive(loc, request, params, std::nullopt)) {
            if constexpr (std::is_trivially_copyable_v<std::decay_t<S>>) {
                p->shape = shapes_.add(scene_.shapes, static_cast<const std::decay_t<S>&>(shape));
            } else {
                p->shape = shapes_.add(scene_.shapes, Shape(std::forward<S>(shape)));
            }
        }
    }
    void addMovingPrimitive(const SourceLoc& loc, std::string_view request, Shape&& shape,
                            ParamList params);
    // Puts a primitive in the scene, all but its shape, with the attributes given (or, when
    // none are, those of the parameters and the state); null when it cannot be drawn.
    Primitive* newPrimitive(const SourceLoc& loc, std::string_view request, ParamList params,
                            std::optional<std::uint32_t> attributes);

    // Motion blocks: each copy of a request is kept until MotionEnd; false when the block has
    // been refused (the copy is then dropped).
    bool motionCopy(const SourceLoc& loc, std::string_view request);
    void moveTransform(const SourceLoc& loc, std::string_view request, MotionKind kind,
                       std::span<const float> values);
    // True for the first copy of a shading request, which is the one used.
    bool firstShadingCopy(const SourceLoc& loc, std::string_view request);
    void endMotionTransform(const SourceLoc& loc);
    void endMotionPrimitive(const SourceLoc& loc);
    void addPolygonMesh(const SourceLoc& loc, std::string_view request,
                        std::span<const int> nLoops, std::span<const int> nVertices,
                        std::span<const int> vertices, ParamList params);
    std::uint32_t currentAttributes(ParamList params);
    // Where a patch read now is cut (patches.cpp).
    PatchContext patchContext();
    void trimAttribute(const SourceLoc& loc, ParamList params);
    // The index in scene_.placements of the current transformation.
    std::uint32_t currentPlacement();
    // Whether geometry may be given here; reports why not.
    bool geometryAllowed(const SourceLoc& loc, std::string_view request);
    bool geometryAllowedOutOfLine(const SourceLoc& loc, std::string_view request);
    // Whether the current transformation can place geometry; reports why not.
    bool placeable(const SourceLoc& loc, std::string_view request, std::string_view what);

    // Archives and procedurals.
    void readArchiveFile(const SourceLoc& loc, std::string_view request, std::string_view name);
    // Reads the RIB of a procedural inside a block of its own.
    template <class Read>
    void expandProcedural(const SourceLoc& loc, Read&& read);
    void runProgram(const SourceLoc& loc, std::span<const std::string_view> args);
    void dynamicLoad(const SourceLoc& loc, std::span<const std::string_view> args);
    void askProgram(const SourceLoc& loc, std::string_view request,
                    const std::vector<std::string>& argv, std::string_view data,
                    const std::string& name);

    // Object definitions: the scene being built is set aside while one is open.
    void endDefinition(const Block& block);

    Diagnostics& diag_;
    ErrorPolicy errorPolicy_ = ErrorPolicy::Print;
    CameraOptions options_;
    TransformState xform_;
    AttributeState attrs_;
    SharedAttributeStack shared_;
    BlockStack blocks_;
    ObjectTable objects_;
    // While an object definition is open: its handle, and the scene and placement it set aside.
    bool defining_ = false;
    std::size_t skippedDefinitions_ = 0;  // refused definitions open: what they hold is skipped
    bool warnedDefinitionAttributes_ = false;
    std::string definitionHandle_;
    Scene outerScene_;
    ShapeSet outerShapes_;
    std::uint32_t outerPlacement_ = 0;
    // The definitions this frame draws, by address, as indices of scene_.definitions.
    std::unordered_map<const Scene*, std::uint32_t> frameDefinitions_;
    bool warnedInstanceLimit_ = false;
    // Named coordinate systems (CoordinateSystem): the map from each to camera space, as the
    // camera was when it was named.
    std::unordered_map<std::string, Matrix4> coordinateSystems_;
    NestedInput* nested_ = nullptr;
    bool allowProcedurals_ = false;
    std::string proceduralHost_;
    SearchPaths searchPaths_;
    // What each open frame restores at its end, innermost last.
    struct FrameSave {
        CameraOptions options;
        SearchPaths searchPaths;
    };
    std::vector<FrameSave> frameSaves_;
    ProgramRunner programs_;
    int innermostSolid_ = -1;  // index of blocks_, or -1 outside every solid
    bool inWorld_ = false;
    std::optional<int> frameNumber_;  // of the open frame block
    bool warnedPrimitiveLimit_ = false;
    // The latest attribute sets currentAttributes found or made, by what they were made of.
    struct AttributeMemo {
        Color color, opacity;
        std::uint32_t shared = 0;
        std::uint64_t sharedEdits = 0, world = 0;
        std::size_t lights = 0;
        std::uint32_t index = 0xffffffffu;  // none
    };
    std::array<AttributeMemo, 4> attributeMemo_{};
    std::size_t nextMemo_ = 0;
    std::uint64_t sharedEdits_ = 0;  // counts the changes of shared entries
    std::uint64_t nextSerial_ = 1;
    std::uint64_t expectedBytes_ = 0;

    Matrix4 cameraFromWorld_ = Matrix4::identity();
    std::uint64_t worldSerial_ = 0;  // counts WorldBegins, so the cache never mixes worlds
    bool cacheValid_ = false;
    std::uint64_t cachedSerial_ = 0;
    std::uint64_t cachedWorld_ = 0;
    Placing cachedPlacing_ = Placing::Drawable;
    AffineBounds cameraBounds_ = affineBounds(Matrix4::identity());  // of cameraFromWorld_
    // The rotations met so far, by the four floats of their request, compared bit for bit, in
    // a table of one slot per hash (a stream turns its objects by a few hundred angles at most,
    // over and over); made at the first Rotate.
    struct KeptRotation {
        std::array<float, 4> key{};
        bool used = false;
        Matrix4 matrix = Matrix4::identity();
    };
    static constexpr std::size_t kKeptRotations = 1024;
    std::vector<KeptRotation> rotations_;
    // The placement in scene_ for the current transformation, once a primitive has used it.
    static constexpr std::uint32_t kNoPlacement = 0xffffffffu;
    std::uint32_t placement_ = kNoPlacement;

    // The lights of the frame, each in the space of its request; handles map stream numbers to
    // indices, and the undo log lets FrameEnd and WorldEnd forget the handles defined inside them.
    std::vector<Light> lights_;
    std::unordered_map<int, std::uint32_t> handles_;
    std::vector<std::pair<int, std::optional<std::uint32_t>>> handleLog_;

    // The motion block being read: its times and the copies so far, all of one request.
    struct OpenMotion {
        SourceLoc loc;
        std::vector<float> times;
        std::string request;  // of the first copy
        std::size_t copies = 0;
        bool refused = false;
        MotionKind kind = MotionKind::Fixed;  // a transformation
        std::vector<float> values;            // its numbers, per copy
        std::vector<Shape> shapes;            // a primitive, per copy
        std::optional<std::uint32_t> attributes;
        SourceLoc firstLoc;
    };
    std::optional<OpenMotion> motion_;
    std::vector<MotionPath> paths_;  // the moving transformations, by TransformState::motion
    bool warnedShadingMotion_ = false;

    Scene scene_;                               // the world being built
    ShapeSet shapes_;                           // scene_.shapes, found by value
    std::vector<std::uint32_t> solidChildren_;  // operands of the open solids, innermost last
    std::vector<Scene> done_;
    std::function<void(Scene&&)> frameSink_;
};

}  // namespace rgl

#endif
