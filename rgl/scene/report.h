#ifndef RGL_SCENE_REPORT_H
#define RGL_SCENE_REPORT_H

#include <string>
#include <string_view>

#include "parse/diagnostics.h"

namespace rgl {

// Where the messages about one request go: the sink and the request's place in the stream.
struct Report {
    Diagnostics& diag;
    const SourceLoc& loc;

    void error(std::string_view message) const { diag.report(Severity::Error, loc, message); }
    void warning(std::string_view message) const { diag.report(Severity::Warning, loc, message); }
};

// A name from the stream as messages quote it: in double quotes, cut to 40 bytes.
inline std::string quoted(std::string_view s) {
    std::string out(1, '"');
    out += s.substr(0, 40);
    out += '"';
    return out;
}

}  // namespace rgl

#endif
