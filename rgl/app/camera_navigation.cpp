/*
 * Builds the camera an interactive viewer draws with, starting from the stream's camera, and moves
 * it with mouse drags and wheel notches. worldBounds carries each primitive's shape bounds into
 * world space, and orbitCentre takes their middle as the pivot. viewCamera widens the screen
 * window to fit a window of another aspect and applies zoom; blockCamera derives a coarser camera
 * covering the same frame. Navigation keeps the camera as it was when a drag began, and each
 * dragTo recomputes from that camera rather than from the last event. wheel dollies a perspective
 * camera and zooms an orthographic one, and view returns the stream's own camera until something
 * has moved.
 */
#include "app/camera_navigation.h"

#include "geometry/intersect.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace rgl {
namespace {

// NaN fails the comparison, so NaN, zero, negatives and infinity all count as unusable.
bool positiveFinite(double v) { return v > 0 && std::isfinite(v); }

double pixelAspectOf(const CameraOptions& c) {
    return positiveFinite(c.pixelAspect) ? c.pixelAspect : 1.0;
}

// The frame aspect ratio as the camera takes it.
double frameAspectOf(const CameraOptions& c) {
    if (c.frameAspect && positiveFinite(*c.frameAspect)) return *c.frameAspect;
    if (c.xResolution <= 0 || c.yResolution <= 0) return 1;
    // For example, 640 by 480 with pixel aspect 1 gives 1.333.
    return c.xResolution * pixelAspectOf(c) / c.yResolution;
}

Vec3 cameraPoint(Vec3 world, const Matrix4& cameraFromWorld) {
    return cameraFromWorld.applyPoint(world);
}

}  // namespace

Bounds3 worldBounds(const Scene& scene) {
    // Grids repeat a few shapes many times: each of the scene's shapes is prepared once.
    std::vector<Bounds3> shapeBounds;
    shapeBounds.reserve(scene.shapes.size());
    for (const Shape& shape : scene.shapes) shapeBounds.push_back(PreparedShape(shape).bounds());
    Bounds3 world;
    for (const Primitive& p : scene.primitives) {
        // Primitives whose shape or placement index is out of range are skipped.
        if (p.shape >= shapeBounds.size() || p.placement >= scene.placements.size()) continue;
        const Bounds3& object = shapeBounds[p.shape];
        if (object.empty()) continue;
        const Matrix4& worldFromObject = scene.placements[p.placement].worldFromObject;
        for (int corner = 0; corner < 8; ++corner) {
            // The three low bits of corner choose lo or hi per axis: corner 5 (binary 101) is
            // (hi.x, lo.y, hi.z).
            const Vec3 c{corner & 1 ? object.hi.x : object.lo.x,
                         corner & 2 ? object.hi.y : object.lo.y,
                         corner & 4 ? object.hi.z : object.lo.z};
            const Vec3 w = worldFromObject.applyPoint(c);
            // Corners that transform to non-finite points are left out of the bounds.
            if (std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z)) world.grow(w);
        }
    }
    return world;
}

Vec3 orbitCentre(const Scene& scene, const Matrix4& cameraFromWorld) {
    const Bounds3 bounds = worldBounds(scene);
    if (!bounds.empty()) return (bounds.lo + bounds.hi) * 0.5;
    // With nothing to bound, the pivot is one unit in front of the eye, or the origin if the
    // camera cannot be inverted.
    const std::optional<Matrix4> worldFromCamera = cameraFromWorld.inverse();
    return worldFromCamera ? worldFromCamera->applyPoint({0, 0, 1}) : Vec3{0, 0, 0};
}

std::array<double, 4> effectiveScreenWindow(const CameraOptions& c) {
    if (c.screenWindow) {
        const auto& w = *c.screenWindow;
        return {w[0], w[1], w[2], w[3]};
    }
    const double aspect = frameAspectOf(c);
    // The shorter side spans -1 to 1: aspect 1.5 gives {-1.5, 1.5, -1, 1}, and aspect 0.5 gives
    // {-1, 1, -2, 2}.
    if (aspect >= 1) return {-aspect, aspect, -1, 1};
    return {-1, 1, -1 / aspect, 1 / aspect};
}

CameraOptions viewCamera(const CameraOptions& stream, const Matrix4& cameraFromWorld, double zoom,
                         int width, int height) {
    CameraOptions view = stream;
    view.cameraFromWorld = cameraFromWorld;
    // The stream's own motion belongs to the stream's camera, not to one the user moved.
    if (!(cameraFromWorld == stream.cameraFromWorld)) view.cameraMotion = {};
    // Same size and no zoom keep the stream's window, resolution and aspect untouched.
    if (width == stream.xResolution && height == stream.yResolution && zoom == 1) return view;
    const double pixelAspect = pixelAspectOf(stream);
    const double streamAspect = frameAspectOf(stream);
    const double viewAspect = width * pixelAspect / std::max(1, height);
    const std::array<double, 4> w = effectiveScreenWindow(stream);
    const double cx = (w[0] + w[1]) / 2, cy = (w[2] + w[3]) / 2;
    double hx = (w[1] - w[0]) / 2, hy = (w[3] - w[2]) / 2;
    // Only one half-extent grows, so the stream's whole frame stays visible. For example, a stream
    // window {-1.333, 1.333, -1, 1} shown at 1920 by 1080 (aspect 1.778) gets hx = 1.778 and keeps
    // hy = 1.
    if (viewAspect > streamAspect) {
        hx *= viewAspect / streamAspect;
    } else {
        hy *= streamAspect / viewAspect;
    }
    if (positiveFinite(zoom)) hx /= zoom, hy /= zoom;
    view.xResolution = width;
    view.yResolution = height;
    view.frameAspect = float(viewAspect);
    view.screenWindow =
        std::array<float, 4>{float(cx - hx), float(cx + hx), float(cy - hy), float(cy + hy)};
    return view;
}

CameraOptions blockCamera(const CameraOptions& view, int block) {
    if (block <= 1) return view;
    CameraOptions small = view;
    // Rounds up: 641 pixels in blocks of 8 give 81.
    small.xResolution = std::max(1, (view.xResolution + block - 1) / block);
    small.yResolution = std::max(1, (view.yResolution + block - 1) / block);
    const std::array<double, 4> w = effectiveScreenWindow(view);
    small.screenWindow = std::array<float, 4>{float(w[0]), float(w[1]), float(w[2]), float(w[3])};
    small.frameAspect = float(frameAspectOf(view));
    // Pixels whose shape keeps the view's display aspect, so the frame fills the same part.
    const double displayAspect =
        view.xResolution * pixelAspectOf(view) / std::max(1, view.yResolution);
    // For example, a 641 by 480 view (display aspect 1.335) in blocks of 8 becomes 81 by 60, with
    // pixel aspect 1.335 * 60 / 81, about 0.989.
    small.pixelAspect = float(displayAspect * small.yResolution / small.xResolution);
    return small;
}

Matrix4 orbit(const Matrix4& cameraFromWorld, Vec3 centre, double yawDegrees, double pitchDegrees) {
    const Vec3 c = cameraPoint(centre, cameraFromWorld);
    // Rotating about +y takes +z to +x, so the near side (-z) goes right for a negative angle.
    const Matrix4 turn =
        Matrix4::rotate(-yawDegrees, {0, 1, 0}) * Matrix4::rotate(-pitchDegrees, {1, 0, 0});
    // The rotation sits between translations by -c and c, so it pivots on the centre's
    // camera-space point.
    return cameraFromWorld * Matrix4::translate(-c) * turn * Matrix4::translate(c);
}

Matrix4 pan(const Matrix4& cameraFromWorld, double dx, double dy) {
    return cameraFromWorld * Matrix4::translate({dx, dy, 0});
}

double unitsPerPixel(const CameraOptions& view, Vec3 centre) {
    const std::array<double, 4> w = effectiveScreenWindow(view);
    // This is screen-window height per raster row; perspective then scales it by depth times the
    // tangent of half the field of view, so a 90-degree view at depth 10, with window height 2
    // over 500 rows, gives 0.04 units per pixel.
    const double screenPerPixel = (w[3] - w[2]) / std::max(1, view.yResolution);
    if (view.projection == ProjectionKind::Orthographic) return screenPerPixel;
    double depth = cameraPoint(centre, view.cameraFromWorld).z;
    if (!positiveFinite(depth)) depth = 1;
    return screenPerPixel * depth * std::tan(view.fov * std::numbers::pi / 360.0);
}

Matrix4 dolly(const Matrix4& cameraFromWorld, Vec3 centre, double notches) {
    Vec3 c = cameraPoint(centre, cameraFromWorld);
    // If the centre is behind the eye or not finite, the move runs along the view axis instead.
    if (!(c.z > 0) || !std::isfinite(length(c))) c = {0, 0, 1};
    // Along the line from the eye to the centre, so the centre stays where the picture has it.
    const double kept = std::pow(1 - kDollyStep, notches);
    // Moving by c * (kept - 1) leaves the centre at kept * c. For instance, a step of 0.1 and 2
    // notches give kept = 0.81.
    return cameraFromWorld * Matrix4::translate(c * (kept - 1));
}

// This divides by the same factor dolly keeps, so orthographic zoom follows perspective dolly
// notch for notch.
double zoomed(double zoom, double notches) { return zoom / std::pow(1 - kDollyStep, notches); }

Vec3 eyeInWorld(const Matrix4& cameraFromWorld) {
    const std::optional<Matrix4> worldFromCamera = cameraFromWorld.inverse();
    return worldFromCamera ? worldFromCamera->applyPoint({0, 0, 0}) : Vec3{};
}

void Navigation::beginDrag(Drag kind, int x, int y, const CameraOptions& view, Vec3 centre) {
    drag_ = kind;
    startX_ = x, startY_ = y;
    startCameraFromWorld_ = view.cameraFromWorld;
    centre_ = centre;
    // The pan scale is fixed for the whole drag, measured at the pivot's depth when the drag
    // starts.
    unitsPerPixel_ = unitsPerPixel(view, centre);
}

bool Navigation::dragTo(int x, int y) {
    const double dx = x - startX_, dy = y - startY_;
    switch (drag_) {
        case Drag::None:
            return false;
        case Drag::Orbit:
            cameraFromWorld_ =
                orbit(startCameraFromWorld_, centre_, dx * kDegreesPerPixel, dy * kDegreesPerPixel);
            break;
        case Drag::Pan:
            // Raster y grows downwards, camera y upwards.
            cameraFromWorld_ =
                pan(startCameraFromWorld_, dx * unitsPerPixel_, -dy * unitsPerPixel_);
            break;
    }
    moved_ = true;
    return true;
}

void Navigation::wheel(double notches, const CameraOptions& view, Vec3 centre) {
    if (view.projection == ProjectionKind::Perspective) {
        cameraFromWorld_ = dolly(view.cameraFromWorld, centre, notches);
    } else {
        // The camera is still copied, because view reads cameraFromWorld_ once moved_ is set.
        cameraFromWorld_ = view.cameraFromWorld;
        zoom_ = zoomed(zoom_, notches);
    }
    moved_ = true;
}

void Navigation::reset() {
    // cameraFromWorld_ is left as it is; view ignores it while moved_ is false.
    moved_ = false;
    zoom_ = 1;
    drag_ = Drag::None;
}

CameraOptions Navigation::view(const CameraOptions& stream, int width, int height) const {
    return viewCamera(stream, moved_ ? cameraFromWorld_ : stream.cameraFromWorld,
                      moved_ ? zoom_ : 1.0, width, height);
}

}  // namespace rgl
