#ifndef TESTS_RGL_E2E_PNG_READ_H
#define TESTS_RGL_E2E_PNG_READ_H

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Rgba {
    int r, g, b, a;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    Rgba at(int x, int y) const {
        const std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// Reads a PNG as 8-bit RGBA; an empty picture when the file is missing or not a PNG.
Picture readPng(const std::string& path);

}  // namespace e2e

#endif
