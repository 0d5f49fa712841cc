/*
 * Collects the messages a parse reports so tests can check their severity, place and text. Each
 * report is passed to the base Diagnostics first and then copied into a Message. Message has a
 * one-line printed form that test failure output uses.
 */
#ifndef TESTS_RGL_PARSE_RECORDING_DIAGNOSTICS_H
#define TESTS_RGL_PARSE_RECORDING_DIAGNOSTICS_H

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "parse/diagnostics.h"

namespace rgl {

struct Message {
    Severity severity;
    std::string file;
    int line;
    int column;
    std::string text;
    // -1 means the location has no byte offset, and operator<< then leaves the ":byte N" part out.
    long long byte = -1;  // for a binary-encoded token
};

// Prints, for example, "error f.rib:2:5: text", or "warning f.rib:2:5:byte 12: text" when byte is
// 0 or more.
inline std::ostream& operator<<(std::ostream& os, const Message& m) {
    return os << (m.severity == Severity::Error ? "error " : "warning ") << m.file << ':' << m.line
              << ':' << m.column << (m.byte >= 0 ? ":byte " + std::to_string(m.byte) : "") << ": "
              << m.text;
}

// Keeps every message for the test to inspect.
class RecordingDiagnostics : public Diagnostics {
  public:
    std::vector<Message> messages;

    void report(Severity severity, const SourceLoc& loc, std::string_view message) override {
        // Calling the base first keeps its own handling of the report intact, so tests can still
        // use its warningCount and errorCount.
        Diagnostics::report(severity, loc, message);
        messages.push_back({severity, std::string(loc.file), loc.line, loc.column,
                            std::string(message), loc.byte});
    }

    // Returns copies of the Error messages only, in the order they were reported.
    std::vector<Message> errors() const {
        std::vector<Message> out;
        for (const Message& m : messages)
            if (m.severity == Severity::Error) out.push_back(m);
        return out;
    }
};

}  // namespace rgl

#endif
