#ifndef RGL_SCENE_OPTIONS_H
#define RGL_SCENE_OPTIONS_H

#include <string_view>

#include "parse/param_list.h"
#include "scene/report.h"
#include "scene/scene.h"

namespace rgl {

// The option requests and their checks. Each applies its values to the options, or reports why
// it cannot and leaves them as they were (where a fallback is named, that is applied instead).
// Whether options may be given at this point of the stream is the caller's to check.
namespace options {

// A resolution that is not positive keeps that side at its default; beyond the image limits the
// request is refused.
void format(CameraOptions& o, const Report& r, int xResolution, int yResolution, float pixelAspect);
void frameAspectRatio(CameraOptions& o, const Report& r, float aspect);
void screenWindow(CameraOptions& o, const Report& r, float left, float right, float bottom,
                  float top);
void clipping(CameraOptions& o, const Report& r, float nearClip, float farClip);
// An unknown projection, or a field of view outside (0, 180), falls back with a message.
void projection(CameraOptions& o, const Report& r, std::string_view name, ParamList params);
void pixelSamples(CameraOptions& o, const Report& r, float xSamples, float ySamples);
void pixelFilter(CameraOptions& o, const Report& r, std::string_view name, float xWidth,
                 float yWidth);
void exposure(CameraOptions& o, const Report& r, float gain, float gamma);
void quantize(CameraOptions& o, const Report& r, std::string_view type, int one, int min, int max,
              float ditherAmplitude);
// A mode that is not a concatenation of "rgb", "a" and "z" in that order, or a file display
// with no name, is refused; an unknown type is shown as a framebuffer, with a warning.
void display(CameraOptions& o, const Report& r, std::string_view name, std::string_view type,
             std::string_view mode);

// Each bound of the crop window must lie in [0, 1], min below max.
void cropWindow(CameraOptions& o, const Report& r, float xMin, float xMax, float yMin, float yMax);
// A positive f-stop, focal length and focal distance make a thin lens; an infinite f-stop is a
// pinhole.
void depthOfField(CameraOptions& o, const Report& r, float fStop, float focalLength,
                  float focalDistance);
void shutter(CameraOptions& o, const Report& r, float open, float close);
// "background" (with its "background" colour) or "null"; another name is ignored with a warning.
void imager(CameraOptions& o, const Report& r, std::string_view name, ParamList params);

}  // namespace options

}  // namespace rgl

#endif
