#include "output/image_writers.h"

#include "output/png_writer.h"

#include <algorithm>

namespace rgl {
namespace {

constexpr ImageWriter kImageWriters[] = {
    {".png", writePng},
    // Any other name is written as PNG, as it was when PNG was the only format. Once a second
    // format exists, an unknown extension should rather be refused, naming the formats there are.
    {"", writePng},
};

// The extension of the last path component, with its dot; empty when it has none.
std::string_view extensionOf(std::string_view path) {
    const std::string_view name = path.substr(path.find_last_of('/') + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
}

bool equalsLowerCase(std::string_view text, std::string_view lower) {
    return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
    });
}

}  // namespace

std::span<const ImageWriter> imageWriters() { return kImageWriters; }

const ImageWriter* chooseImageWriter(std::span<const ImageWriter> table, std::string_view path) {
    const std::string_view extension = extensionOf(path);
    const auto row = std::find_if(table.begin(), table.end(), [&](const ImageWriter& w) {
        return w.extension.empty() || equalsLowerCase(extension, w.extension);
    });
    return row == table.end() ? nullptr : &*row;
}

bool writeImage(const Image& image, const std::string& path, std::string& error) {
    const ImageWriter* writer = chooseImageWriter(imageWriters(), path);
    if (writer == nullptr) {
        error = path + ": no image format for this name";
        return false;
    }
    return writer->write(image, path, error);
}

}  // namespace rgl
