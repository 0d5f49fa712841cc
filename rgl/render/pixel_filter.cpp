#include "render/pixel_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rgl {

namespace {

double halfWidth(double width) {
    if (!(width > 0)) return 0;  // also NaN
    return std::min(width, PixelFilter::kMaxWidth) / 2;
}

// Samples of pixel q lie in [q, q + 1); the centre of pixel p is p + 1/2, so pixel p - k can
// hold samples within half of its centre when k < half + 1/2.
int radius(double half) { return std::max(0, int(std::ceil(half - 0.5))); }

double sinc(double s) {
    if (s == 0) return 1;
    const double a = std::numbers::pi * s;
    return std::sin(a) / a;
}

double catmullRom(double r) {
    if (r < 1) return 1.5 * r * r * r - 2.5 * r * r + 1;
    if (r < 2) return -0.5 * r * r * r + 2.5 * r * r - 4 * r + 2;
    return 0;
}

}  // namespace

PixelFilter::PixelFilter(FilterKind kind, double xWidth, double yWidth)
    : kind_(kind), halfX_(halfWidth(xWidth)), halfY_(halfWidth(yWidth)) {
    radiusX_ = radius(halfX_);
    radiusY_ = radius(halfY_);
}

double PixelFilter::weight(double x, double y) const {
    if (!(std::abs(x) <= halfX_ && std::abs(y) <= halfY_)) return 0;
    switch (kind_) {
        case FilterKind::Box:
            return 1;
        case FilterKind::Triangle:
            return halfX_ > 0 && halfY_ > 0
                       ? (1 - std::abs(x) / halfX_) * (1 - std::abs(y) / halfY_)
                       : 1;
        case FilterKind::Gaussian: {
            const double u = halfX_ > 0 ? x / halfX_ : 0;
            const double v = halfY_ > 0 ? y / halfY_ : 0;
            return std::exp(-2 * (u * u + v * v));
        }
        case FilterKind::CatmullRom:
            return catmullRom(std::sqrt(x * x + y * y));
        case FilterKind::Sinc:
            return sinc(x) * sinc(y);
    }
    return 0;
}

}  // namespace rgl
