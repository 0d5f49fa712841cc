#include "render/camera.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace rgl {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool positiveFinite(double v) { return std::isfinite(v) && v > 0; }

// Widens a projected interval by far more than the rounding of a projection, so that a ray
// whose hit lies in the box always falls inside the rectangle.
void pad(double& lo, double& hi) {
    const double margin = 1e-7 * std::max(std::abs(lo), std::abs(hi)) + 1e-200;
    lo -= margin;
    hi += margin;
}

}  // namespace

Camera::Camera(const CameraOptions& options) : cameraFromWorld_(options.cameraFromWorld) {
    width_ = std::max(0, options.xResolution);
    height_ = std::max(0, options.yResolution);
    if (width_ == 0 || height_ == 0) {
        valid_ = false;
        return;
    }
    const double pixelAspect = positiveFinite(options.pixelAspect) ? options.pixelAspect : 1.0;
    const double displayAspect = width_ * pixelAspect / height_;
    double aspect = displayAspect;
    if (options.frameAspect && positiveFinite(*options.frameAspect)) aspect = *options.frameAspect;

    // A frame narrower or wider than the display keeps the display's upper-left corner and as
    // much of its size as the frame aspect ratio allows.
    activeWidth_ = width_;
    activeHeight_ = height_;
    if (aspect > displayAspect) activeHeight_ = height_ * displayAspect / aspect;
    if (aspect < displayAspect) activeWidth_ = width_ * aspect / displayAspect;

    if (aspect >= 1) {
        left_ = -aspect, right_ = aspect, bottom_ = -1, top_ = 1;
    } else {
        left_ = -1, right_ = 1, bottom_ = -1 / aspect, top_ = 1 / aspect;
    }
    if (options.screenWindow) {
        const auto& w = *options.screenWindow;
        if (std::all_of(w.begin(), w.end(), [](float v) { return std::isfinite(v); })) {
            left_ = w[0], right_ = w[1], bottom_ = w[2], top_ = w[3];
        } else {
            valid_ = false;
        }
    }

    xScale_ = (right_ - left_) / activeWidth_;
    yScale_ = (top_ - bottom_) / activeHeight_;

    perspective_ = options.projection == ProjectionKind::Perspective;
    if (perspective_) {
        const double fov = options.fov;
        if (!(fov > 0 && fov < 180)) valid_ = false;
        tanHalfFov_ = std::tan(fov * std::numbers::pi / 360.0);
        if (!positiveFinite(tanHalfFov_)) valid_ = false;
    }
    if (perspective_ && options.fStop > 0 && std::isfinite(options.fStop) &&
        positiveFinite(options.focalLength) && positiveFinite(options.focalDistance)) {
        lensRadius_ = options.focalLength / (2.0 * options.fStop);
        focalDistance_ = options.focalDistance;
        if (!positiveFinite(lensRadius_) || !positiveFinite(1 / focalDistance_))
            lensRadius_ = 0, focalDistance_ = 1;  // beyond what doubles hold: a pinhole
    }
    near_ = std::max(0.0, double(options.nearClip));
    far_ = options.farClip;
    if (std::isnan(options.nearClip) || std::isnan(options.farClip)) valid_ = false;
}

double Camera::lensSpread(double z0, double z1) const {
    const double k = 1 / focalDistance_;
    return lensRadius_ / tanHalfFov_ * std::max(std::abs(1 / z0 - k), std::abs(1 / z1 - k));
}

std::optional<Vec3> Camera::screenFromRaster(RasterPoint p) const {
    if (!inFrame(p.x, p.y)) return std::nullopt;
    return Vec3{screenX(p.x), screenY(p.y), 0};
}

std::optional<RasterPoint> Camera::rasterFromCamera(Vec3 p) const {
    double xs = p.x, ys = p.y;
    if (perspective_) {
        if (!(p.z > 0)) return std::nullopt;
        xs = p.x / (p.z * tanHalfFov_);
        ys = p.y / (p.z * tanHalfFov_);
    }
    if (right_ == left_ || top_ == bottom_) return std::nullopt;
    return RasterPoint{(xs - left_) / (right_ - left_) * activeWidth_,
                       (top_ - ys) / (top_ - bottom_) * activeHeight_};
}

std::optional<ScreenRect> Camera::projectBounds(const Bounds3& box) const {
    Bounds3 clipped = box;
    clipped.lo.z = std::max(clipped.lo.z, near_);
    clipped.hi.z = std::min(clipped.hi.z, far_);
    if (clipped.empty()) return std::nullopt;
    ScreenRect r;
    if (!perspective_) {
        r = {clipped.lo.x, clipped.hi.x, clipped.lo.y, clipped.hi.y};
    } else if (!(clipped.lo.z > 0) || !std::isfinite(clipped.hi.x - clipped.lo.x) ||
               !std::isfinite(clipped.hi.y - clipped.lo.y)) {
        return ScreenRect{-kInfinity, kInfinity, -kInfinity, kInfinity};
    } else {
        // A box in front of the eye projects inside the hull of its projected corners; x / z
        // over the box is extreme at the corners. An infinite far side projects onto the axis.
        r = {kInfinity, -kInfinity, kInfinity, -kInfinity};
        for (double z : {clipped.lo.z, clipped.hi.z}) {
            for (double x : {clipped.lo.x, clipped.hi.x}) {
                const double xs = std::isfinite(z) ? x / (z * tanHalfFov_) : 0.0;
                r.xMin = std::min(r.xMin, xs), r.xMax = std::max(r.xMax, xs);
            }
            for (double y : {clipped.lo.y, clipped.hi.y}) {
                const double ys = std::isfinite(z) ? y / (z * tanHalfFov_) : 0.0;
                r.yMin = std::min(r.yMin, ys), r.yMax = std::max(r.yMax, ys);
            }
        }
        if (lensRadius_ > 0) {
            const double spread = lensSpread(clipped.lo.z, clipped.hi.z);
            r.xMin -= spread, r.xMax += spread, r.yMin -= spread, r.yMax += spread;
        }
    }
    pad(r.xMin, r.xMax);
    pad(r.yMin, r.yMax);
    return r;
}

ScreenRect Camera::projectBall(Vec3 c, double r) const {
    ScreenRect rect{c.x - r, c.x + r, c.y - r, c.y + r};
    if (perspective_) {
        // The lines through the eye that touch the ball, in the xz and the yz plane: x = k z with
        // k^2 (z^2 - r^2) - 2 x z k + x^2 - r^2 = 0.
        const double d = c.z * c.z - r * r;
        if (!(c.z > r) || !(d > 0) || !std::isfinite(d))
            return ScreenRect{-kInfinity, kInfinity, -kInfinity, kInfinity};
        const double sx = r * std::sqrt(c.x * c.x + d), sy = r * std::sqrt(c.y * c.y + d);
        const double scale = 1 / (d * tanHalfFov_);
        rect = {(c.x * c.z - sx) * scale, (c.x * c.z + sx) * scale, (c.y * c.z - sy) * scale,
                (c.y * c.z + sy) * scale};
        if (lensRadius_ > 0) {
            const double spread = lensSpread(c.z - r, c.z + r);
            rect.xMin -= spread, rect.xMax += spread, rect.yMin -= spread, rect.yMax += spread;
        }
    }
    pad(rect.xMin, rect.xMax);
    pad(rect.yMin, rect.yMax);
    return rect;
}

ScreenRect Camera::screenFromRasterRect(double x0, double y0, double x1, double y1) const {
    const double xa = screenX(x0), xb = screenX(x1);
    const double ya = screenY(y0), yb = screenY(y1);
    ScreenRect r{std::min(xa, xb), std::max(xa, xb), std::min(ya, yb), std::max(ya, yb)};
    pad(r.xMin, r.xMax);
    pad(r.yMin, r.yMax);
    return r;
}

}  // namespace rgl
