#ifndef RGL_SCENE_SCENE_BUILDER_H
#define RGL_SCENE_SCENE_BUILDER_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parse/diagnostics.h"
#include "parse/request_handler.h"
#include "scene/block_stack.h"
#include "scene/graphics_state.h"
#include "scene/object_table.h"
#include "scene/scene.h"

namespace rgl {

// What the stream asked for with ErrorHandler.
enum class ErrorPolicy { Print, Ignore, Abort };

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
    void objectBegin(const SourceLoc& loc, int handle) override;
    void objectEnd(const SourceLoc& loc) override;
    void objectInstance(const SourceLoc& loc, int handle) override;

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

    void identity(const SourceLoc& loc) override;
    void transform(const SourceLoc& loc, std::span<const float, 16> matrix) override;
    void concatTransform(const SourceLoc& loc, std::span<const float, 16> matrix) override;
    void translate(const SourceLoc& loc, float dx, float dy, float dz) override;
    void rotate(const SourceLoc& loc, float angle, float dx, float dy, float dz) override;
    void scale(const SourceLoc& loc, float sx, float sy, float sz) override;
    void skew(const SourceLoc& loc, float angle, float dx1, float dy1, float dz1, float dx2,
              float dy2, float dz2) override;
    void perspective(const SourceLoc& loc, float fov) override;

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
    void blobby(const SourceLoc& loc, int nleaf, std::span<const int> code,
                std::span<const float> floats, std::span<const std::string_view> strings,
                ParamList params) override;

  private:
    void error(const SourceLoc& loc, std::string_view message);
    void warning(const SourceLoc& loc, std::string_view message);
    bool optionsAllowed(const SourceLoc& loc, std::string_view request);
    // Opens a block, saving what its End restores.
    Block& pushBlock(BlockKind kind, const SourceLoc& loc, bool refused = false);
    void popBlock(const SourceLoc& loc);
    void endWorld();
    void endSolid(const Block& block, const SourceLoc& loc);

    void setTransform(const Matrix4& m);
    void concat(const SourceLoc& loc, const Matrix4& m);
    void attributesChanged() {
        state_.attributesIndex = -1;
        state_.attributesSerial = nextSerial_++;
    }
    // The matrices from the current space to camera space and back; null when the current
    // transformation has no inverse or is not finite.
    const Matrix4* cameraFromCurrent();
    bool leftHanded();

    void addPrimitive(const SourceLoc& loc, std::string_view request, Shape&& shape,
                      ParamList params);
    std::uint32_t currentAttributes(ParamList params);

    Diagnostics& diag_;
    ErrorPolicy errorPolicy_ = ErrorPolicy::Print;
    CameraOptions options_;
    GraphicsState state_;
    BlockStack blocks_;
    ObjectTable objects_;
    int innermostSolid_ = -1;  // index of blocks_, or -1 outside every solid
    bool inWorld_ = false;
    bool warnedPrimitiveLimit_ = false;
    std::uint64_t nextSerial_ = 1;
    std::uint64_t expectedBytes_ = 0;

    Matrix4 cameraFromWorld_ = Matrix4::identity();
    std::uint64_t worldSerial_ = 0;  // counts WorldBegins, so the cache never mixes worlds
    bool cacheValid_ = false;
    std::uint64_t cachedSerial_ = 0;
    std::uint64_t cachedWorld_ = 0;
    std::optional<Matrix4> cached_;  // camera from the current space, when it is invertible
    // The placement in scene_ for the current transformation, once a primitive has used it.
    static constexpr std::uint32_t kNoPlacement = 0xffffffffu;
    std::uint32_t placement_ = kNoPlacement;

    // The lights of the frame, each in the space of its request; handles map stream numbers to
    // indices, and the undo log lets FrameEnd and WorldEnd forget the handles defined inside them.
    std::vector<Light> lights_;
    std::unordered_map<int, std::uint32_t> handles_;
    std::vector<std::pair<int, std::optional<std::uint32_t>>> handleLog_;

    Scene scene_;                               // the world being built
    std::vector<std::uint32_t> solidChildren_;  // operands of the open solids, innermost last
    std::vector<Scene> done_;
    std::function<void(Scene&&)> frameSink_;
};

}  // namespace rgl

#endif
