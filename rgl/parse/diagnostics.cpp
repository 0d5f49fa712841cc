/*
 * Counts every report by severity in the base class, and in StreamDiagnostics prints each one as a
 * line until that severity's count passes the limit.
 */
#include "parse/diagnostics.h"

#include <ostream>

namespace rgl {

Diagnostics::~Diagnostics() = default;

void Diagnostics::report(Severity severity, const SourceLoc&, std::string_view) {
    if (severity == Severity::Error) {
        ++errors_;
    } else {
        ++warnings_;
    }
}

StreamDiagnostics::StreamDiagnostics(std::ostream& out, std::size_t maxPrinted)
    : out_(out), maxPrinted_(maxPrinted) {}

void StreamDiagnostics::report(Severity severity, const SourceLoc& loc, std::string_view message) {
    Diagnostics::report(severity, loc, message);
    const bool error = severity == Severity::Error;
    const std::size_t count = error ? errorCount() : warningCount();
    // The count already includes this message: with maxPrinted 100, the 101st message of a
    // severity prints the notice once and later ones print nothing; with maxPrinted 0 the first
    // message prints the notice.
    if (count > maxPrinted_ + 1) return;
    if (count == maxPrinted_ + 1) {
        out_ << "rgl: " << (error ? "too many errors" : "too many warnings")
             << "; further ones are not shown\n";
        return;
    }
    out_ << "rgl: " << loc.str() << ": " << (error ? "" : "warning: ") << message << '\n';
}

}  // namespace rgl
