#ifndef RGL_RENDER_CAMERA_H
#define RGL_RENDER_CAMERA_H

#include "geometry/vec.h"
#include "scene/scene.h"

#include <optional>

namespace rgl {

// A point of the image plane in raster units: (0,0) is the upper-left corner of the frame,
// (xres, yres) the lower-right one.
struct RasterPoint {
    double x = 0, y = 0;
};

// A rectangle of screen space (after projection, before the screen window).
struct ScreenRect {
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    bool contains(double x, double y) const {
        return x >= xMin && x <= xMax && y >= yMin && y <= yMax;
    }
};

// Maps raster positions to camera rays and camera points back to raster positions; knows where
// the camera is in the world.
// Every ray has direction.z == 1 (perspective rays leave the eye, orthographic ones the z = 0
// plane), so the ray parameter of a point is its camera z and the clipping range is a range of t.
class Camera {
  public:
    explicit Camera(const CameraOptions& options);

    // False when the options describe no picture (a field of view outside (0, 180), non-finite
    // values): every sample is then background.
    bool valid() const { return valid_; }

    // Where the camera is in the world.
    const Matrix4& cameraFromWorld() const { return cameraFromWorld_; }

    int width() const { return width_; }
    int height() const { return height_; }
    bool perspective() const { return perspective_; }
    double nearClip() const { return near_; }
    double farClip() const { return far_; }

    // The screen position of a raster position; nothing outside the part of the display that
    // the frame occupies (it is shrunk to the frame aspect ratio, anchored at the upper left).
    std::optional<Vec3> screenFromRaster(RasterPoint p) const;
    // The ray through a screen position.
    Ray rayThroughScreen(double xs, double ys) const {
        if (perspective_) return {{0, 0, 0}, {xs * tanHalfFov_, ys * tanHalfFov_, 1}};
        return {{xs, ys, 0}, {0, 0, 1}};
    }
    // The thin lens of DepthOfField, for a perspective camera; radius 0 is a pinhole (an
    // orthographic camera always is one).
    double lensRadius() const { return lensRadius_; }
    double focalDistance() const { return focalDistance_; }
    // The ray from the lens point (lx, ly, 0) through the point in focus that the pinhole ray
    // through screen position (xs, ys) meets: every point of the plane z = focalDistance is
    // sharp, a point at depth z spreads over a disc of screen radius
    // lensRadius * |1/z - 1/focalDistance| / tan(fov/2). As every camera ray, direction.z == 1.
    Ray rayThroughLens(double xs, double ys, double lx, double ly) const {
        const double k = 1 / focalDistance_;
        return {{lx, ly, 0}, {xs * tanHalfFov_ - lx * k, ys * tanHalfFov_ - ly * k, 1}};
    }
    // The screen position of a raster position inside the frame: as screenFromRaster, with the
    // frame test left to inFrame.
    double screenX(double rasterX) const { return left_ + rasterX * xScale_; }
    double screenY(double rasterY) const { return top_ - rasterY * yScale_; }
    bool inFrame(double rasterX, double rasterY) const {
        return !(activeWidth_ < width_ && rasterX > activeWidth_) &&
               !(activeHeight_ < height_ && rasterY > activeHeight_);
    }
    // The raster position of a camera-space point; nothing for a point the projection cannot
    // place (at or behind the eye for a perspective camera).
    std::optional<RasterPoint> rasterFromCamera(Vec3 p) const;

    // The screen rectangle that holds the projection of the part of a camera-space box between
    // the clipping planes. Unbounded when that part reaches the eye plane; nothing when no part of
    // the box lies between the planes. With a lens the rectangle holds the screen position of
    // every ray through the lens that meets the box, not only its pinhole projection (and so
    // for projectBall).
    std::optional<ScreenRect> projectBounds(const Bounds3& box) const;
    // The screen rectangle that holds the projection of a camera-space ball; unbounded when the
    // ball reaches the eye plane.
    ScreenRect projectBall(Vec3 centre, double radius) const;
    // Whether the other camera places and projects camera space as this one: the same
    // placement, projection, lens and clipping planes, whatever the raster and screen window.
    bool projectsAs(const Camera& other) const {
        return cameraFromWorld_ == other.cameraFromWorld_ && perspective_ == other.perspective_ &&
               tanHalfFov_ == other.tanHalfFov_ && near_ == other.near_ && far_ == other.far_ &&
               lensRadius_ == other.lensRadius_ && focalDistance_ == other.focalDistance_;
    }
    // The screen rectangle covered by a rectangle of raster space.
    ScreenRect screenFromRasterRect(double x0, double y0, double x1, double y1) const;

  private:
    Matrix4 cameraFromWorld_ = Matrix4::identity();
    bool valid_ = true;
    bool perspective_ = false;
    int width_ = 0, height_ = 0;
    double activeWidth_ = 0, activeHeight_ = 0;  // raster size of the frame inside the display
    double left_ = 0, right_ = 0, bottom_ = 0, top_ = 0;
    double xScale_ = 0, yScale_ = 0;  // screen units per raster unit
    double tanHalfFov_ = 1;
    double near_ = 0, far_ = 0;
    double lensRadius_ = 0, focalDistance_ = 1;

    // How far from its pinhole projection a lens ray's screen position can be for a point at
    // depths from z0 to z1 (0 < z0 <= z1).
    double lensSpread(double z0, double z1) const;
};

}  // namespace rgl

#endif
