#ifndef RGL_APP_CAMERA_NAVIGATION_H
#define RGL_APP_CAMERA_NAVIGATION_H

#include "geometry/transform.h"
#include "geometry/vec.h"
#include "scene/scene.h"

#include <array>

namespace rgl {

// The maths of moving a viewer's camera, on plain values. Camera space is the renderer's: eye
// at the origin looking along +z, +y up, +x to the right of the picture; raster y grows
// downwards.

// A box in world space that holds every primitive of the scene; empty for a scene without any.
Bounds3 worldBounds(const Scene& scene);

// The point the camera turns about: the centre of the world bound, or, for an empty scene, the
// point one unit in front of the camera.
Vec3 orbitCentre(const Scene& scene, const Matrix4& cameraFromWorld);

// The screen window the camera shows (left right bottom top), the default one worked out from
// the frame aspect ratio when the stream gave none.
std::array<double, 4> effectiveScreenWindow(const CameraOptions& camera);

// The stream's camera seen from cameraFromWorld in a view of width x height pixels. The picture
// keeps the stream's screen window at its centre and shows more on the sides (or above and
// below) that the view's shape adds; an orthographic zoom above 1 shows less. At the stream's
// own size and a zoom of 1 every option but cameraFromWorld is the stream's.
CameraOptions viewCamera(const CameraOptions& stream, const Matrix4& cameraFromWorld, double zoom,
                         int width, int height);

// The same view in a picture of 1 / block of its size in each direction (rounded up), which
// covers the same screen window: drawn stretched to the view, each of its pixels covers a
// block x block square.
CameraOptions blockCamera(const CameraOptions& view, int block);

// Turns the camera about centre (a world point) as if the scene turned about the centre's
// vertical and horizontal camera axes: yaw > 0 moves the near side of the scene to the right,
// pitch > 0 moves it down. The centre stays where the picture had it.
Matrix4 orbit(const Matrix4& cameraFromWorld, Vec3 centre, double yawDegrees, double pitchDegrees);

// Moves the camera sideways so that the picture moves by (dx, dy) camera-space units (x right,
// y up).
Matrix4 pan(const Matrix4& cameraFromWorld, double dx, double dy);

// Camera-space units per raster pixel at the depth of centre, for pan: what makes the scene at
// that depth follow the pointer.
double unitsPerPixel(const CameraOptions& view, Vec3 centre);

// Moves a perspective camera towards centre along the line between them, so the centre stays
// where the picture has it: each notch takes kDollyStep of the distance (negative notches move
// away). A centre at or behind the eye is taken to be one unit in front.
Matrix4 dolly(const Matrix4& cameraFromWorld, Vec3 centre, double notches);
inline constexpr double kDollyStep = 0.15;
// The orthographic zoom after notches of the wheel (the same step).
double zoomed(double zoom, double notches);

// The eye of a camera in world space.
Vec3 eyeInWorld(const Matrix4& cameraFromWorld);

// How a user moves the camera: drags relative to where they began, the wheel by notches. The
// result depends only on where a drag began and where the pointer is now, never on the path.
class Navigation {
  public:
    enum class Drag { None, Orbit, Pan };
    static constexpr double kDegreesPerPixel = 0.5;

    // Starts a drag at (x, y) from the current camera; view is the camera the picture shows now
    // and centre the point to turn about.
    void beginDrag(Drag kind, int x, int y, const CameraOptions& view, Vec3 centre);
    // Moves the drag's end; returns false when no drag is in progress.
    bool dragTo(int x, int y);
    void endDrag() { drag_ = Drag::None; }
    Drag dragging() const { return drag_; }
    // Dollies (perspective) or zooms (orthographic) by the wheel's notches.
    void wheel(double notches, const CameraOptions& view, Vec3 centre);
    // Goes back to the stream's own camera.
    void reset();

    // Whether the user has moved the camera away from the stream's.
    bool moved() const { return moved_; }
    // The view of a stream camera: the stream's own until the user moves it.
    CameraOptions view(const CameraOptions& stream, int width, int height) const;

  private:
    bool moved_ = false;
    Matrix4 cameraFromWorld_ = Matrix4::identity();
    double zoom_ = 1;
    Drag drag_ = Drag::None;
    int startX_ = 0, startY_ = 0;
    Matrix4 startCameraFromWorld_ = Matrix4::identity();
    Vec3 centre_;
    double unitsPerPixel_ = 0;
};

}  // namespace rgl

#endif
