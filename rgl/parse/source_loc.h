#ifndef RGL_PARSE_SOURCE_LOC_H
#define RGL_PARSE_SOURCE_LOC_H

#include <string>
#include <string_view>

namespace rgl {

// Where a token or request starts. Lines count from 1 and columns (bytes) from 0. The file name
// is a view of a string owned by whoever reads the input (SceneLoader keeps every name it was
// given alive for its own lifetime), so copying a location costs nothing.
struct SourceLoc {
    std::string_view file;
    int line = 1;
    int column = 0;

    // Formats as FILE:LINE, the form messages use.
    std::string str() const { return std::string(file) + ":" + std::to_string(line); }
};

}  // namespace rgl

#endif
