/*
 * Writes a rendered frame to an image file whose writer is chosen from the path's name. planFor
 * settles the writer, the display mode's channels and one sample type for all of them, and both
 * needsFloats and writeDisplayFile use it so they agree. writeDisplayFile checks that a writer
 * exists, that it holds depth and floats when asked, and that the frame has the samples the file
 * needs, then builds a raster and hands it to the writer.
 */
#include "output/display_file.h"

#include "output/image_writers.h"

namespace rgl {
namespace {

struct Plan {
    const ImageWriter* writer = nullptr;
    std::string channels;
    SampleType type = SampleType::U8;
};

Plan planFor(const CameraOptions& o, const std::string& path, std::string_view mode) {
    Plan plan;
    plan.writer = chooseImageWriter(imageWriters(), path);
    plan.channels = channelsOfMode(mode);
    if (plan.writer == nullptr) return plan;
    const bool depth = plan.channels.find('Z') != std::string::npos;
    const bool colour = plan.channels != "Z";
    const SampleType colourType =
        sampleTypeFor({o.quantizeOne, o.quantizeMin, o.quantizeMax, o.ditherAmplitude});
    const SampleType depthType = sampleTypeFor(o.depthQuantize);
    // One sample type serves the whole raster: a writer that takes only floats, or colour and
    // depth quantized to differing types, falls back to 32-bit floats.
    if (plan.writer->onlyFloats || (colour && depth && colourType != depthType)) {
        plan.type = SampleType::F32;
    } else {
        plan.type = colour ? colourType : depthType;
    }
    return plan;
}

}  // namespace

bool needsFloats(const CameraOptions& options, const std::string& path, std::string_view mode) {
    const Plan plan = planFor(options, path, mode);
    // With no writer this answers true; otherwise floats are needed whenever fromEightBits rejects
    // these channels, type and alpha.
    return plan.writer == nullptr ||
           !fromEightBits(options, plan.channels, plan.type, plan.writer->alpha);
}

bool writeDisplayFile(const RenderedFrame& frame, const std::string& path, std::string_view mode,
                      std::string& error) {
    const Plan plan = planFor(frame.options, path, mode);
    if (plan.writer == nullptr) {
        error = path + ": no image format for this name";
        return false;
    }
    const std::string format(plan.writer->format);
    if (plan.channels.find('Z') != std::string::npos && !plan.writer->depth) {
        error = path + ": " + format + " holds no depth (display mode \"" + std::string(mode) +
                "\"); name a .tif or .exr file for it";
        return false;
    }
    if (plan.type == SampleType::F32 && !plan.writer->floats) {
        error = path + ": " + format +
                " holds no floating-point samples (Quantize asks for floats); name a .tif or "
                ".exr file for them";
        return false;
    }
    // A frame without float samples is written only when fromEightBits accepts the plan.
    if (frame.floats == nullptr &&
        !fromEightBits(frame.options, plan.channels, plan.type, plan.writer->alpha)) {
        error = path + ": the frame was rendered without the samples this file needs";
        return false;
    }
    const Raster raster = makeRaster(frame, plan.channels, plan.type, plan.writer->alpha);
    return plan.writer->write(raster, path, error);
}

}  // namespace rgl
