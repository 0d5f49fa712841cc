// A small RIB reader for tests: splits ASCII RIB into requests with typed arguments.
#ifndef TESTS_RIBOUT_SUPPORT_RIB_TOKENIZER_H
#define TESTS_RIBOUT_SUPPORT_RIB_TOKENIZER_H

#include <string>
#include <string_view>
#include <vector>

namespace ribtest {

struct RibValue {
    enum class Kind { Integer, Real, String, Array };
    Kind kind = Kind::Integer;
    long long integer = 0;
    float real = 0;    // the number as an RtFloat (integers promoted)
    std::string text;  // the decoded string, or the number as written
    std::vector<RibValue> elements;
};

struct RibRequest {
    std::string name;
    std::vector<RibValue> args;
    int line = 0;
};

struct RibParse {
    std::vector<RibRequest> requests;
    std::vector<std::string> comments;  // text after '#', in order
    std::string error;                  // "line N: ..." for the first problem, else empty
};

// Reads text by the ASCII RIB rules: comments, escapes, arrays, integers and reals.
RibParse parseRib(std::string_view text);

// The names of the requests, in order.
std::vector<std::string> requestNames(const std::vector<RibRequest>& requests);

}  // namespace ribtest

#endif  // TESTS_RIBOUT_SUPPORT_RIB_TOKENIZER_H
