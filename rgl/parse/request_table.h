#ifndef RGL_PARSE_REQUEST_TABLE_H
#define RGL_PARSE_REQUEST_TABLE_H

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "parse/param_list.h"
#include "parse/request_handler.h"
#include "parse/source_loc.h"

namespace rgl {

// One positional argument, or a run of them, of a request.
enum class ArgKind : std::uint8_t {
    Float,       // a number; an integer is promoted
    Int,         // an integer
    String,      // a quoted string
    Group,       // count floats, written bare or as one bracketed array
    Color,       // three floats, bare or bracketed; a wrong count is a colour error
    Matrix,      // one bracketed array of 16 floats
    FloatArray,  // one bracketed array of floats of any length
};

struct ArgStep {
    ArgKind kind;
    std::uint8_t count;                   // values the step yields
    std::vector<std::string_view> names;  // one per value, for messages
};

// How many items a varying or vertex parameter must have.
enum class VaryingItems : std::uint8_t { Any, Four, PerVertex };

// Requests the parser itself acts on besides handing them on.
enum class RequestRole : std::uint8_t { Plain, Declare, MotionBegin, MotionEnd };

// The positional values of one request in order, split by type, and its parameter list.
struct RequestArgs {
    SourceLoc loc;
    std::span<const float> floats;
    std::span<const int> ints;
    std::span<const std::string_view> strings;
    ParamList params;
};

using Dispatch = void (*)(RequestHandler&, const RequestArgs&);

struct RequestSpec {
    std::string_view name;
    std::vector<ArgStep> steps;
    bool takesParams = false;
    VaryingItems varying = VaryingItems::Any;
    RequestRole role = RequestRole::Plain;
    Dispatch dispatch = nullptr;  // null: a standard request that this reader skips
    std::size_t index = 0;        // position in the table, for per-request bookkeeping

    bool skipped() const { return dispatch == nullptr && role == RequestRole::Plain; }
};

// Returns the request of that exact (case-sensitive) name, or null for a word that is no
// standard request.
const RequestSpec* findRequest(std::string_view name);
// The number of requests in the table; RequestSpec::index is below it.
std::size_t requestCount();

}  // namespace rgl

#endif
