/*
 * Reads a RIB stream through rgl's lexer and parser and turns each request into one line of text,
 * and builds the same kind of line from the requests of the tests' own tokenizer, so the two
 * readings can be compared. recordingTable copies the standard request specs and points each
 * dispatch entry at recordAt<k>. recordAt<k> casts the handler back to a Recorder and calls
 * record(k, args). record walks the spec's argument steps, drawing values from the floats, ints,
 * strings and counts of the arguments through four separate cursors. Numbers and strings go
 * through putFloat and putString on both sides, so equal values give equal text.
 */
#include "recorder.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <sstream>
#include <utility>

#include "parse/lexer.h"
#include "parse/parser.h"
#include "parse/request_table.h"

namespace roundtrip {

namespace {

// std::to_chars with no format argument gives the shortest text that reads back to the same float.
// For example, 0.5f gives "0.5" and 3.4028235e38f gives "3.4028235e+38". The end pointer it
// returns marks how much of buf to append.
void putFloat(std::string& out, float value) {
    char buf[32];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

// No escaping is done, so a quote or newline inside value appears raw. The lines match only if
// both readings hand over the decoded string text.
void putString(std::string& out, std::string_view value) {
    out += '"';
    out += value;
    out += '"';
}

// Declared ahead because record looks up its spec in recordingTable, and the table's dispatch
// entries name Recorder through recordAt.
class Recorder;
const rgl::RequestTable& recordingTable();

// Hands every request of the table, by its index, to the recorder.
class Recorder : public rgl::RequestHandler {
  public:
    // Holds one line per recorded request, in the order the parser dispatched them.
    std::vector<std::string> lines;

    // index is the spec's position in recordingTable, fixed into recordAt<index>. The version
    // request that opens the header is dropped, so the lines start with the first written request.
    // Cursors f, i, s and c each advance through their own array, so the steps must be consumed in
    // the order the parser filled those arrays.
    void record(std::size_t index, const rgl::RequestArgs& args) {
        const rgl::RequestSpec& spec = recordingTable().specs()[index];
        if (spec.name == "version") return;
        std::string line(spec.name);
        std::size_t f = 0, i = 0, s = 0, c = 0;
        // Writes n floats from the float cursor, separated by spaces, with a leading space.
        // Brackets are added only for matrices and arrays. For example, a Color step of count 3
        // gives " 1 0.5 0", and a Matrix step gives " [" followed by 16 values and "]".
        auto floats = [&](std::size_t n, bool bracketed) {
            line += bracketed ? " [" : " ";
            for (std::size_t k = 0; k < n; ++k) {
                if (k > 0) line += ' ';
                putFloat(line, args.floats[f++]);
            }
            if (bracketed) line += ']';
        };
        for (const rgl::ArgStep& step : spec.steps) {
            switch (step.kind) {
                case rgl::ArgKind::Float:
                    floats(1, false);
                    break;
                case rgl::ArgKind::Int:
                    line += ' ';
                    line += std::to_string(args.ints[i++]);
                    break;
                case rgl::ArgKind::String:
                    line += ' ';
                    putString(line, args.strings[s++]);
                    break;
                case rgl::ArgKind::Group:
                case rgl::ArgKind::Color:
                    // Fixed-size groups are written bare. For example, Bound's six floats become
                    // "-1 1 -2 2 0 3".
                    floats(step.count, false);
                    break;
                case rgl::ArgKind::Matrix:
                    floats(step.count, true);
                    break;
                case rgl::ArgKind::FloatArray:
                    // An array's length is not in the spec, so each array step takes the next
                    // entry of counts.
                    floats(args.counts[c++], true);
                    break;
                case rgl::ArgKind::IntArray: {
                    const std::uint32_t n = args.counts[c++];
                    line += " [";
                    for (std::uint32_t k = 0; k < n; ++k) {
                        if (k > 0) line += ' ';
                        line += std::to_string(args.ints[i++]);
                    }
                    line += ']';
                    break;
                }
                case rgl::ArgKind::StringArray: {
                    const std::uint32_t n = args.counts[c++];
                    line += " [";
                    for (std::uint32_t k = 0; k < n; ++k) {
                        if (k > 0) line += ' ';
                        putString(line, args.strings[s++]);
                    }
                    line += ']';
                    break;
                }
                // A count of 0 means the handle came as an integer and is read from ints.
                // Otherwise it is the next string. "ObjectInstance 2" takes the integer path.
                case rgl::ArgKind::Handle:  // a number, or a string
                    line += ' ';
                    if (args.counts[c++] == 0)
                        line += std::to_string(args.ints[i++]);
                    else
                        putString(line, args.strings[s++]);
                    break;
                // A count of 0 means the basis was given by name, so one string is read. Otherwise
                // n floats are read in brackets. "Basis \"power\" 4 [..16 values..] 2" takes both
                // paths in one request.
                case rgl::ArgKind::Basis: {
                    const std::uint32_t n = args.counts[c++];
                    if (n == 0) {
                        line += ' ';
                        putString(line, args.strings[s++]);
                    } else {
                        floats(n, true);
                    }
                    break;
                }
            }
        }
        // Each parameter is written after the positional values as its quoted name and one
        // bracket. Inside the bracket come its floats, then its ints, then its strings, so a
        // parameter holding only ints gives "\"origin\" [10 -20]".
        for (const rgl::Param& p : args.params) {
            line += ' ';
            putString(line, p.name);
            line += " [";
            bool first = true;
            // Puts a space before every value except the first, whatever array that value came
            // from.
            auto sep = [&] {
                if (!first) line += ' ';
                first = false;
            };
            for (float v : p.floats) sep(), putFloat(line, v);
            for (int v : p.ints) sep(), line += std::to_string(v);
            for (std::string_view v : p.strings) sep(), putString(line, v);
            line += ']';
        }
        lines.push_back(std::move(line));
    }
};

template <std::size_t I>
void recordAt(rgl::RequestHandler& handler, const rgl::RequestArgs& args) {
    static_cast<Recorder&>(handler).record(I, args);
}

template <std::size_t... I>
constexpr std::array<rgl::Dispatch, sizeof...(I)> recorders(std::index_sequence<I...>) {
    return {&recordAt<I>...};
}

// The standard requests, each handed to the recorder; motion blocks become plain requests, so
// that every request inside one is recorded too.
const rgl::RequestTable& recordingTable() {
    // Built once, on the first call, from the lambda's vector of specs. Every later call returns
    // the same table.
    static const rgl::RequestTable table([] {
        // Makes 250 dispatch functions at compile time. at(k) throws std::out_of_range if the
        // standard table holds more specs than that.
        static constexpr auto kRecorders = recorders(std::make_index_sequence<250>());
        const auto standard = rgl::standardRequests().specs();
        // A copy, so the standard table keeps its own dispatch and roles.
        std::vector<rgl::RequestSpec> specs(standard.begin(), standard.end());
        for (std::size_t k = 0; k < specs.size(); ++k) {
            specs[k].dispatch = kRecorders.at(k);
            // Only the role changes. Name and steps stay, so the motion requests still come out as
            // lines such as "MotionBegin [0 1]".
            if (specs[k].role == rgl::RequestRole::MotionBegin ||
                specs[k].role == rgl::RequestRole::MotionEnd)
                specs[k].role = rgl::RequestRole::Plain;
        }
        return specs;
    }());
    return table;
}

// Keeps each diagnostic as "LOCATION: message" after passing it to the base class, so the normal
// reporting still happens.
class Messages : public rgl::Diagnostics {
  public:
    std::vector<std::string> lines;
    void report(rgl::Severity severity, const rgl::SourceLoc& loc,
                std::string_view message) override {
        Diagnostics::report(severity, loc, message);
        lines.push_back(loc.str() + ": " + std::string(message));
    }
};

// Mirrors putFloat and putString for the tokenizer's values. Arrays recurse, and they get brackets
// with no space inside the brackets. For example, Integer 10 and Integer -20 in an array give "[10
// -20]".
void putValue(std::string& line, const ribtest::RibValue& v) {
    switch (v.kind) {
        case ribtest::RibValue::Kind::Integer:
            line += std::to_string(v.integer);
            break;
        case ribtest::RibValue::Kind::Real:
            putFloat(line, v.real);
            break;
        case ribtest::RibValue::Kind::String:
            putString(line, v.text);
            break;
        case ribtest::RibValue::Kind::Array:
            line += '[';
            for (std::size_t k = 0; k < v.elements.size(); ++k) {
                if (k > 0) line += ' ';
                putValue(line, v.elements[k]);
            }
            line += ']';
            break;
    }
}

}  // namespace

Reading readWithRgl(const std::string& stream) {
    // The lexer reads from a stream, so the RIB text is wrapped in an istringstream. It may be
    // ASCII, binary or gzip bytes.
    std::istringstream in(stream);
    Messages messages;
    Recorder recorder;
    rgl::Parser parser(messages, recordingTable());
    // "roundtrip.rib" is the source name that appears in the location of each message.
    rgl::Lexer lexer(in, "roundtrip.rib");
    parser.parse(lexer, recorder);
    // Both collectors are local, so their lines are moved out into the returned Reading.
    return {std::move(recorder.lines), std::move(messages.lines)};
}

// A string argument that is followed by an array is taken as a parameter name. Only its text after
// the last space or tab is kept. For example, "uniform color tint" becomes "tint" and "float[8]
// awkward" becomes "awkward", while "DelayedReadArchive" has no space and stays whole.
std::vector<std::string> canonicalLines(const std::vector<ribtest::RibRequest>& requests) {
    std::vector<std::string> lines;
    for (const ribtest::RibRequest& request : requests) {
        std::string line = request.name;
        for (std::size_t k = 0; k < request.args.size(); ++k) {
            // A copy, so trimming the name leaves the caller's requests unchanged.
            ribtest::RibValue v = request.args[k];
            const bool named = k + 1 < request.args.size() &&
                               request.args[k + 1].kind == ribtest::RibValue::Kind::Array;
            if (named && v.kind == ribtest::RibValue::Kind::String) {
                // "uniform color tint" names the parameter tint.
                const std::size_t space = v.text.find_last_of(" \t");
                if (space != std::string::npos) v.text = v.text.substr(space + 1);
            }
            line += ' ';
            putValue(line, v);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace roundtrip
