#ifndef RGL_PARSE_SOURCE_LOC_H
#define RGL_PARSE_SOURCE_LOC_H

#include <string>
#include <string_view>

namespace rgl {

// Where a token or request starts. Lines count from 1 and columns (bytes) from 0. The file name
// is a view of a string owned by whoever reads the input (SceneLoader keeps every name it was
// given alive for its own lifetime), so copying a location costs nothing. A token read from
// binary-encoded bytes has no meaningful line, so it also carries its byte offset in the
// (decompressed) input, and messages name that instead.
struct SourceLoc {
    std::string_view file;
    int line = 1;
    int column = 0;
    long long byte = -1;  // the offset of a binary-encoded token; -1 for ASCII

    bool binary() const { return byte >= 0; }
    // "line N", or "byte N" for a binary-encoded token.
    std::string place() const {
        // Appended piece by piece: GCC 12 sees a false overlap in "literal" + std::string.
        std::string s = binary() ? "byte " : "line ";
        s.append(std::to_string(binary() ? byte : line));
        return s;
    }
    // Formats as FILE:LINE (FILE:byte N for a binary-encoded token), the form messages use.
    std::string str() const {
        std::string s(file);
        s.append(binary() ? ":byte " : ":");
        s.append(std::to_string(binary() ? byte : line));
        return s;
    }
};

}  // namespace rgl

#endif
