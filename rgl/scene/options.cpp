/*
 * Validates the camera and image requests and stores them in CameraOptions. Each function checks
 * its arguments first; on a fault it reports an error through the Report and returns with the
 * options unchanged. A few requests instead warn and substitute a default: an unknown projection,
 * imager or display type. Comparisons are written in negated form, such as !(x > 0), so that NaN
 * arguments fail them too.
 */
#include "scene/options.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "parse/limits.h"
#include "scene/param_values.h"

namespace rgl::options {

void format(CameraOptions& o, const Report& r, int xResolution, int yResolution,
            float pixelAspect) {
    // Non-positive resolutions take the 640 by 480 default before the limits are checked.
    const int x = xResolution > 0 ? xResolution : 640;
    const int y = yResolution > 0 ? yResolution : 480;
    // The product is taken in long long so two sides near kMaxImageSide cannot overflow int before
    // the comparison with kMaxImagePixels.
    if (x > kMaxImageSide || y > kMaxImageSide || static_cast<long long>(x) * y > kMaxImagePixels) {
        r.error("Format: " + std::to_string(x) + "x" + std::to_string(y) +
                " is beyond the limit of " + std::to_string(kMaxImageSide) + " pixels a side and " +
                std::to_string(kMaxImagePixels) + " pixels in all; the request is ignored");
        return;
    }
    o.xResolution = x;
    o.yResolution = y;
    // A rejected size leaves the pixel aspect unchanged too, since the return comes before any
    // field is set.
    o.pixelAspect = pixelAspect > 0 ? pixelAspect : 1;
}

void frameAspectRatio(CameraOptions& o, const Report& r, float aspect) {
    if (!(aspect > 0)) {
        r.error("FrameAspectRatio: the ratio must be positive; the request is ignored");
        return;
    }
    o.frameAspect = aspect;
}

void screenWindow(CameraOptions& o, const Report& r, float left, float right, float bottom,
                  float top) {
    // Only a window with equal edges is refused; left above right or bottom above top is stored as
    // given.
    if (left == right || bottom == top) {
        r.error("ScreenWindow: the window has no area; the request is ignored");
        return;
    }
    o.screenWindow = std::array<float, 4>{left, right, bottom, top};
}

void clipping(CameraOptions& o, const Report& r, float nearClip, float farClip) {
    if (!(nearClip >= 1e-10f) || !(farClip > nearClip)) {
        r.error("Clipping: near must be at least 1e-10 and less than far; the request is ignored");
        return;
    }
    o.nearClip = nearClip;
    o.farClip = farClip;
}

void projection(CameraOptions& o, const Report& r, std::string_view name, ParamList params) {
    if (name == "perspective") {
        o.projection = ProjectionKind::Perspective;
        const float fov = paramFloat(params, "fov", 90);
        // An out-of-range fov still switches to perspective, with 90 degrees in place of the given
        // value.
        if (fov > 0 && fov < 180) {
            o.fov = fov;
        } else {
            r.error("Projection: \"fov\" must lie between 0 and 180 degrees; 90 is used");
            o.fov = 90;
        }
    } else if (name == "orthographic") {
        o.projection = ProjectionKind::Orthographic;
    } else {
        r.warning("Projection: unknown projection " + quoted(name) +
                  "; an orthographic projection is used");
        // The fov already stored is kept, since only the perspective branch sets it.
        o.projection = ProjectionKind::Orthographic;
    }
}

void pixelSamples(CameraOptions& o, const Report& r, float xSamples, float ySamples) {
    // NaN rates fail the check and are refused; zero or negative rates pass and become 1.
    if (!(xSamples <= kMaxPixelSamples) || !(ySamples <= kMaxPixelSamples)) {
        r.error("PixelSamples: more than " + std::to_string(int(kMaxPixelSamples)) +
                " samples along an axis (the limit); the request is ignored");
        return;
    }
    o.xSamples = std::max(1.0f, xSamples);  // rates below 1 are raised to 1
    o.ySamples = std::max(1.0f, ySamples);
}

void pixelFilter(CameraOptions& o, const Report& r, std::string_view name, float xWidth,
                 float yWidth) {
    struct Named {
        std::string_view name;
        FilterKind kind;
    };
    static constexpr Named kFilters[] = {{"box", FilterKind::Box},
                                         {"triangle", FilterKind::Triangle},
                                         {"catmull-rom", FilterKind::CatmullRom},
                                         {"gaussian", FilterKind::Gaussian},
                                         {"sinc", FilterKind::Sinc}};
    // Names match exactly and case-sensitively against the five entries.
    const auto found = std::find_if(std::begin(kFilters), std::end(kFilters),
                                    [&](const Named& f) { return f.name == name; });
    if (found == std::end(kFilters)) {
        r.error("PixelFilter: unknown filter " + quoted(name) +
                " (expected \"box\", \"triangle\", \"catmull-rom\", \"gaussian\" or "
                "\"sinc\"); the request is ignored");
        return;
    }
    // Widths are checked only once the name is known, so an unknown name with bad widths reports
    // just the name.
    if (!(xWidth > 0 && xWidth <= kMaxFilterWidth && yWidth > 0 && yWidth <= kMaxFilterWidth)) {
        r.error("PixelFilter: the widths must be positive and at most " +
                std::to_string(int(kMaxFilterWidth)) +
                " pixels (the limit); the request is ignored");
        return;
    }
    o.filter = found->kind;
    o.filterXWidth = xWidth;
    o.filterYWidth = yWidth;
}

void exposure(CameraOptions& o, const Report& r, float gain, float gamma) {
    // A gain of zero is accepted; the gamma must be strictly positive.
    if (!(gain >= 0) || !(gamma > 0)) {
        r.error(
            "Exposure: the gain must not be negative and the gamma must be positive; the "
            "request is ignored");
        return;
    }
    o.gain = gain;
    o.gamma = gamma;
}

void quantize(CameraOptions& o, const Report& r, std::string_view type, int one, int min, int max,
              float ditherAmplitude) {
    if (type != "rgba" && type != "z") {
        r.error("Quantize: unknown type " + quoted(type) + " (expected \"rgba\" or \"z\")");
        return;
    }
    // A min equal to max passes; only min above max is refused.
    if (one < 0 || min > max || !(ditherAmplitude >= 0)) {
        r.error(
            "Quantize: one and the dither amplitude must not be negative, and min must not "
            "exceed max; the request is ignored");
        return;
    }
    // "z" fills depthQuantize as one group, while "rgba" sets the four separate fields, so each
    // type keeps its own settings.
    if (type == "z") {
        o.depthQuantize = {one, min, max, ditherAmplitude};
        return;
    }
    o.quantizeOne = one;
    o.quantizeMin = min;
    o.quantizeMax = max;
    o.ditherAmplitude = ditherAmplitude;
}

void cropWindow(CameraOptions& o, const Report& r, float xMin, float xMax, float yMin, float yMax) {
    // Bounds must form a non-empty sub-rectangle of the unit square: {0, 0.5, 0.25, 1} passes,
    // while xmin equal to xmax fails.
    if (!(xMin >= 0 && xMin < xMax && xMax <= 1 && yMin >= 0 && yMin < yMax && yMax <= 1)) {
        r.error(
            "CropWindow: each bound must lie between 0 and 1, with xmin below xmax and ymin "
            "below ymax; the request is ignored");
        return;
    }
    o.cropWindow = {xMin, xMax, yMin, yMax};
}

void depthOfField(CameraOptions& o, const Report& r, float fStop, float focalLength,
                  float focalDistance) {
    // Positive infinity stands for a pinhole: only fStop is stored, and the focal length and
    // distance keep their previous values without being checked.
    if (std::isinf(fStop) && fStop > 0) {  // a pinhole
        o.fStop = fStop;
        return;
    }
    if (!(fStop > 0) || !(focalLength > 0) || !(focalDistance > 0) || !std::isfinite(focalLength) ||
        !std::isfinite(focalDistance)) {
        r.error(
            "DepthOfField: the f-stop, the focal length and the focal distance must be positive; "
            "the request is ignored");
        return;
    }
    o.fStop = fStop;
    o.focalLength = focalLength;
    o.focalDistance = focalDistance;
}

void shutter(CameraOptions& o, const Report& r, float open, float close) {
    // An open time equal to the close time passes, giving a shutter interval of zero length.
    if (!std::isfinite(open) || !std::isfinite(close) || close < open) {
        r.error(
            "Shutter: the close time must be finite and not before the open time; the "
            "request is ignored");
        return;
    }
    o.shutterOpen = open;
    o.shutterClose = close;
}

void imager(CameraOptions& o, const Report& r, std::string_view name, ParamList params) {
    if (name == "background") {
        // The standard imager's colour defaults to white [unverified: not in our notes].
        o.imagerBackground = paramColor(params, "background", Color{1, 1, 1});
    } else if (name == "null" || name.empty()) {
        // An empty name acts like "null" and removes any background colour set earlier.
        o.imagerBackground.reset();
    } else {
        // An unknown imager leaves the current background in place.
        r.warning("Imager: unknown imager " + quoted(name) +
                  " (only \"background\" and \"null\" are known); it is ignored");
    }
}

void display(CameraOptions& o, const Report& r, std::string_view name, std::string_view type,
             std::string_view mode) {
    static constexpr std::string_view kModes[] = {"rgb", "rgba", "z", "rgbz", "rgbaz", "a", "az"};
    if (std::find(std::begin(kModes), std::end(kModes), mode) == std::end(kModes)) {
        r.error("Display: unknown mode " + quoted(mode) +
                " (expected \"rgb\", \"rgba\", \"z\", \"rgbz\", \"rgbaz\", \"a\" or "
                "\"az\"); the request is ignored");
        return;
    }
    // A leading '+' appends this display to the list; without it the new display replaces every
    // earlier one, through the clear below.
    const bool add = name.starts_with('+');
    if (add) name.remove_prefix(1);
    std::string kind(type);
    if (type != "file" && type != "tiff" && type != "framebuffer") {
        r.warning("Display: unknown type " + quoted(type) +
                  " (expected \"file\", \"tiff\" or \"framebuffer\"); the frame is shown as "
                  "on a framebuffer");
        // Falling back to a framebuffer means such a display passes the file-name check below even
        // with an empty name.
        kind = "framebuffer";
    }
    if (kind != "framebuffer" && name.empty()) {
        r.error("Display: a file display needs a file name; the request is ignored");
        return;
    }
    if (!add) o.displays.clear();
    // Each display records its mode text and the source location of the request as r.loc.str()
    // gives it.
    o.displays.push_back({std::string(name), std::move(kind), std::string(mode), r.loc.str()});
}

}  // namespace rgl::options
