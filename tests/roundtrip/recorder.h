// Reads RIB through rgl's lexer and parser and records every request as one line of text, the
// requests rgl does not draw and every request of a motion block included.
#ifndef TESTS_ROUNDTRIP_RECORDER_H
#define TESTS_ROUNDTRIP_RECORDER_H

#include <string>
#include <string_view>
#include <vector>

#include "support/rib_tokenizer.h"

namespace roundtrip {

struct Reading {
    std::vector<std::string> requests;  // one canonical line per request
    std::vector<std::string> messages;  // every diagnostic, "LOCATION: text"
};

// The stream as rgl reads it: name, positional values, then "name" [values] per parameter, with
// each float in its shortest exact form. The version request of the header is left out.
Reading readWithRgl(const std::string& stream);

// The same lines for the ASCII text, read by the tests' own tokenizer rather than by rgl. A
// parameter written with an in-line declaration is named by its bare name, as rgl hands it on.
std::vector<std::string> canonicalLines(const std::vector<ribtest::RibRequest>& requests);

}  // namespace roundtrip

#endif  // TESTS_ROUNDTRIP_RECORDER_H
