/*
 * Builds the limits text for a help screen: a heading, then one indented "label: value" line per
 * limit, appended in a fixed order through a local lambda, returned as one string.
 */
#include "parse/limits.h"

namespace rgl {

std::string describeLimits() {
    std::string text = "Limits of one RIB stream:\n";
    // Each line is two spaces, the label, a colon, a space and the value in decimal, then a
    // newline; kMaxArchiveDepth, for example, gives "  archives open one inside another: 64".
    auto line = [&text](const char* what, long long value) {
        text += "  ";
        text += what;
        text += ": ";
        text += std::to_string(value);
        text += '\n';
    };
    line("string length (bytes)", kMaxStringLength);
    line("name or number length (bytes)", kMaxTokenLength);
    line("array values in one request", kMaxArrayLength);
    line("string bytes in one request", kMaxRequestStringBytes);
    line("defined binary string bytes in one input", kMaxDefinedStringBytes);
    line("blocks open at once", kMaxNestingDepth);
    line("primitives per frame", kMaxPrimitives);
    line("lights per frame", kMaxLights);
    line("object instances per frame", kMaxInstances);
    line("image side (pixels)", kMaxImageSide);
    line("image size (pixels)", kMaxImagePixels);
    // These two limits are floats, so they are cast to match the lambda's long long parameter; 16
    // prints as 16.
    line("pixel samples per axis", static_cast<long long>(kMaxPixelSamples));
    line("pixel filter width (pixels)", static_cast<long long>(kMaxFilterWidth));
    line("times in one motion block", kMaxMotionTimes);
    line("moving transformations stacked", kMaxMotionFactors);
    line("archives open one inside another", kMaxArchiveDepth);
    line("archives read in one stream", kMaxArchiveReads);
    line("bytes in one answer of a procedural program", kMaxProceduralAnswerBytes);
    line("time a procedural program may take to answer (ms)", kProceduralTimeoutMs);
    return text;
}

}  // namespace rgl
