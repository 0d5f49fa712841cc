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

// The one-dimensional factor of a separable filter at distance d from the centre.
double factor(FilterKind kind, double d, double half) {
    switch (kind) {
        case FilterKind::Box:
            return 1;
        case FilterKind::Triangle:
            return half > 0 ? 1 - d / half : 1;
        case FilterKind::Gaussian: {
            const double u = half > 0 ? d / half : 0;
            return std::exp(-2 * u * u);
        }
        case FilterKind::Sinc:
            return sinc(d);
        case FilterKind::CatmullRom:
            break;
    }
    return 1;
}

}  // namespace

PixelFilter::PixelFilter(FilterKind kind, double xWidth, double yWidth)
    : kind_(kind), halfX_(halfWidth(xWidth)), halfY_(halfWidth(yWidth)) {
    radiusX_ = radius(halfX_);
    radiusY_ = radius(halfY_);
    if (kind_ == FilterKind::CatmullRom) {
        tableX_.resize(kTableSize + 2);
        scaleX_ = kTableSize / 2.0;
        for (int i = 0; i <= kTableSize + 1; ++i) tableX_[i] = catmullRom(i / scaleX_);
        return;
    }
    auto fill = [&](std::vector<double>& table, double& scale, double half) {
        table.resize(kTableSize + 2);
        scale = half > 0 ? kTableSize / half : 0;
        for (int i = 0; i <= kTableSize + 1; ++i)
            table[i] = factor(kind_, half > 0 ? i / scale : 0, half);
    };
    fill(tableX_, scaleX_, halfX_);
    fill(tableY_, scaleY_, halfY_);
}

double PixelFilter::exact(double x, double y) const {
    x = std::abs(x), y = std::abs(y);
    if (!(x <= halfX_ && y <= halfY_)) return 0;
    if (kind_ == FilterKind::CatmullRom) return catmullRom(std::sqrt(x * x + y * y));
    return factor(kind_, x, halfX_) * factor(kind_, y, halfY_);
}

}  // namespace rgl
