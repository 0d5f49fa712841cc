#ifndef TESTS_RGL_SUPPORT_IMAGE_READ_H
#define TESTS_RGL_SUPPORT_IMAGE_READ_H

#include <string>
#include <vector>

namespace testimg {

// A file read back with its own library: every sample as a float (integers as they are stored,
// not scaled), channels interleaved, and what the file says about itself.
struct Read {
    int width = 0, height = 0, channels = 0;
    int bits = 0;          // bits per sample
    bool floats = false;   // the samples are floating point
    std::string names;     // OpenEXR channel names in the file's order ("ABGRZ"); empty otherwise
    std::vector<float> samples;
    std::string error;     // why it could not be read; empty when it was

    float at(int x, int y, int c) const {
        return samples[(std::size_t(y) * width + x) * channels + c];
    }
};

Read readTiff(const std::string& path);
// PNG of any bit depth, channels as stored (grey, RGB, RGBA).
Read readPngFile(const std::string& path);
// OpenEXR channels as float, in the order the file lists them (alphabetical).
Read readExr(const std::string& path);

}  // namespace testimg

#endif
