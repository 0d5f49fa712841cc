#ifndef RGL_RENDER_PIXEL_FILTER_H
#define RGL_RENDER_PIXEL_FILTER_H

#include "scene/scene.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace rgl {

// The pixel filter: weight of a sample by its offset from the pixel centre, in pixels. Zero
// outside [-xWidth/2, xWidth/2] x [-yWidth/2, yWidth/2]; weights are normalised by the caller.
//   box:         1
//   triangle:    (1 - |x| / (xWidth/2)) (1 - |y| / (yWidth/2))
//   gaussian:    exp(-2 (u^2 + v^2)) with u = 2x / xWidth, v = 2y / yWidth
//   catmull-rom: the cubic on the radius r in pixels, support r < 2, cut by the widths
//   sinc:        sinc(x) sinc(y), sinc(s) = sin(pi s) / (pi s), cut by the widths
// Gaussian and triangle stretch with the widths; catmull-rom and sinc keep their lobes one
// pixel apart and the widths only say how many lobes count. weight() reads tables made once
// (per axis for the separable filters, over r for catmull-rom) and is within 1e-6 of the
// formulas; exact() evaluates them.
class PixelFilter {
  public:
    PixelFilter(FilterKind kind, double xWidth, double yWidth);

    // Inline: the renderer asks for a weight per sample and pixel it reaches.
    double weight(double x, double y) const {
        x = std::abs(x), y = std::abs(y);
        if (!(x <= halfX_ && y <= halfY_)) return 0;
        if (kind_ == FilterKind::Box) return 1;
        if (kind_ == FilterKind::CatmullRom) {
            const double r2 = x * x + y * y;
            return r2 < 4 ? lookup(tableX_, scaleX_, std::sqrt(r2)) : 0;
        }
        return lookup(tableX_, scaleX_, x) * lookup(tableY_, scaleY_, y);
    }
    double exact(double x, double y) const;

    // A separable filter's weight is factorX(x) * factorY(y) wherever both factors are
    // nonzero (the very product weight() forms), and zero elsewhere: a caller that meets each
    // sample at several pixels can look each factor up once.
    bool separable() const { return kind_ != FilterKind::CatmullRom; }
    double factorX(double x) const { return tableFactor(tableX_, scaleX_, halfX_, x); }
    double factorY(double y) const { return tableFactor(tableY_, scaleY_, halfY_, y); }

    // How many pixels on each side of a pixel can hold samples inside its filter.
    int radiusX() const { return radiusX_; }
    int radiusY() const { return radiusY_; }

    // Widths beyond this many pixels are cut to it: a previewer has no use for wider filters,
    // and the cost grows with the square of the width.
    static constexpr double kMaxWidth = 16;

  private:
    static constexpr int kTableSize = 4096;
    static double lookup(const std::vector<double>& table, double scale, double v) {
        const double position = v * scale;
        const int i = std::min(int(position), kTableSize);
        const double f = position - i;
        return table[i] + (table[i + 1] - table[i]) * f;
    }

    double tableFactor(const std::vector<double>& table, double scale, double half,
                       double v) const {
        v = std::abs(v);
        if (!(v <= half)) return 0;
        if (kind_ == FilterKind::Box) return 1;
        return lookup(table, scale, v);
    }

    FilterKind kind_;
    double halfX_, halfY_;
    int radiusX_ = 0, radiusY_ = 0;
    // Separable filters: f(|x|) and f(|y|) over [0, half]. Catmull-rom: f(r) over [0, 2].
    std::vector<double> tableX_, tableY_;
    double scaleX_ = 0, scaleY_ = 0;  // table index per unit of the looked-up value
};

}  // namespace rgl

#endif
