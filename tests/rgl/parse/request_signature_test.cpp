/*
 * Checks that rows built with request<> read each argument kind from RIB text in the order the
 * bound function takes them, and that a bad argument gives exactly one error at the right place
 * while parsing resumes. Each case parses a string through a Parser that holds only the probes()
 * table. The output goes into a RecordingHandler and a RecordingDiagnostics, and the test compares
 * the recorded lines and messages. The probe functions cast the handler back to RecordingHandler,
 * so they work only with the handler that parse() passes.
 */
#include "parse/request_signature.h"

#include <gtest/gtest.h>

#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "parse/parser.h"
#include "recording_diagnostics.h"
#include "recording_handler.h"

namespace rgl {
namespace {

// Rows for argument kinds that no standard request uses yet. Each probe records its
// arguments on the RecordingHandler the tests parse into.
void basisProbe(RequestHandler& h, const SourceLoc&, BasisArg u, int uStep, BasisArg v, int vStep) {
    // The downcast requires the handler to be the RecordingHandler that parse() creates; the
    // probes are reached only through that path.
    RecordingHandler::Line r(static_cast<RecordingHandler&>(h).lines, "basis");
    r.add(u);
    r.add(uStep);
    r.add(v);
    r.add(vStep);
}

// The "Mesh" row names only the two integer runs, so a following "P" and its array land in params
// and are recorded as "P=[...]".
void meshProbe(RequestHandler& h, const SourceLoc&, std::span<const int> nVertices,
               std::span<const int> vertices, ParamList params) {
    RecordingHandler::Line r(static_cast<RecordingHandler&>(h).lines, "mesh");
    r.add(nVertices);
    r.add(vertices);
    r.add(params);
}

// Every kind that reads a run of values, between single values, so that a value read from
// the wrong place shows.
void mixedProbe(RequestHandler& h, const SourceLoc&, float a, std::span<const int> ints, int b,
                BasisArg basis, std::span<const float> floats, std::string_view c,
                std::span<const float, 3> color) {
    RecordingHandler::Line r(static_cast<RecordingHandler&>(h).lines, "mixed");
    r.add(a);
    r.add(ints);
    r.add(b);
    r.add(basis);
    r.add(floats);
    r.add(c);
    // The fixed-size span accepts either three bare numbers or an array; the last Kinds case
    // passes "1 0 0" and gets "[1 0 0]" back.
    r.add(color);
}

// The function-local static builds the table once, on first use. WorldBegin is in it so that the
// error cases can show parsing picking up at the next request.
const RequestTable& probes() {
    static const RequestTable table({
        request<&basisProbe>("Basis", {"ubasis", "ustep", "vbasis", "vstep"}),
        request<&meshProbe>("Mesh", {"nverts", "vertices"}),
        request<&mixedProbe>("Mixed", {"a", "ints", "b", "basis", "floats", "c", "color"}),
        request<&RequestHandler::worldBegin>("WorldBegin"),
    });
    return table;
}

// Holds copies of the recorded output, so the handler and diagnostics local to parse() can be
// destroyed.
struct Parsed {
    std::vector<std::string> lines;
    std::vector<Message> messages;
};

// Each call gets a fresh handler, diagnostics and parser, so no state carries over between cases.
// The "t.rib" name is only the source name given to the lexer.
Parsed parse(const std::string& rib) {
    RecordingDiagnostics diag;
    RecordingHandler handler;
    Parser parser(diag, probes());
    std::istringstream in(rib);
    Lexer lexer(in, "t.rib");
    parser.parse(lexer, handler);
    return {handler.lines, diag.messages};
}

// Indents every recorded line and message so that a failing expectation shows everything the parse
// produced.
std::string dump(const Parsed& p) {
    std::ostringstream os;
    for (const auto& l : p.lines) os << "  " << l << '\n';
    for (const auto& m : p.messages) os << "  " << m << '\n';
    return os.str();
}

// Sixteen numbers, the count a basis given as numbers must have, as the error messages below
// require.
constexpr const char* kBezier = "-1 3 -3 1 3 -6 3 0 -3 3 0 0 1 0 0 0";

// For example, with("Basis [", "] 3 \"bezier\" 3") gives "Basis [-1 3 ... 0] 3 \"bezier\" 3".
std::string with(const char* before, const char* after) {
    return std::string(before) + kBezier + after;
}

struct LinesCase {
    const char* what;
    std::string rib;
    std::vector<std::string> lines;
};

// Makes gtest name a failing case by its description rather than by a byte dump of the struct.
void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.what; }

class RequestSignatureLinesTest : public testing::TestWithParam<LinesCase> {};

// A case passes only if nothing was reported and every line matches in order.
TEST_P(RequestSignatureLinesTest, DecodesInOrder) {
    const Parsed p = parse(GetParam().rib);
    EXPECT_TRUE(p.messages.empty()) << dump(p);
    EXPECT_EQ(p.lines, GetParam().lines) << GetParam().what << "\n" << dump(p);
}

// A basis given as numbers is recorded in brackets whether it arrived in brackets or as bare
// numbers.
const std::string kBezierOut = "[-1 3 -3 1 3 -6 3 0 -3 3 0 0 1 0 0 0]";

// The bare-number cases show that a run of 16 ends at the count, so the next name or integer is
// read as the following argument.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RequestSignatureLinesTest,
    testing::Values(LinesCase{"two names",
                              "Basis \"bezier\" 3 \"b-spline\" 1",
                              {"basis \"bezier\" 3 \"b-spline\" 1"}},
                    LinesCase{"an empty name is still a name",
                              "Basis \"\" 3 \"power\" 4",
                              {"basis \"\" 3 \"power\" 4"}},
                    LinesCase{"an array of 16",
                              with("Basis [", "] 3 \"bezier\" 3"),
                              {"basis " + kBezierOut + " 3 \"bezier\" 3"}},
                    LinesCase{"16 bare numbers, then a name",
                              with("Basis ", " 3 \"bezier\" 2"),
                              {"basis " + kBezierOut + " 3 \"bezier\" 2"}},
                    LinesCase{"a name, then 16 bare numbers",
                              with("Basis \"bezier\" 3 ", " 2"),
                              {"basis \"bezier\" 3 " + kBezierOut + " 2"}},
                    LinesCase{"integer arrays and a parameter list",
                              "Mesh [3 4] [0 1 2 0 2 3 4] \"P\" [0 0 0 1 0 0 1 1 0 0 1 0 2 2 0]",
                              {"mesh [3 4] [0 1 2 0 2 3 4] P=[0 0 0 1 0 0 1 1 0 0 1 0 2 2 0]"}},
                    LinesCase{"empty integer arrays", "Mesh [] []", {"mesh [] []"}},
                    LinesCase{
                        "runs of values between single ones, basis as numbers",
                        with("Mixed 1.5 [7 -8] 9 [", "] [2.5 3.5] \"c\" [.25 .5 .75]"),
                        {"mixed 1.5 [7 -8] 9 " + kBezierOut + " [2.5 3.5] \"c\" [0.25 0.5 0.75]"}},
                    LinesCase{"runs of values between single ones, basis by name",
                              "Mixed 1 [] 2 \"catmull-rom\" [] \"c\" 1 0 0",
                              {"mixed 1 [] 2 \"catmull-rom\" [] \"c\" [1 0 0]"}}));

// Bad arguments of the new kinds: the error's place and text, and what still gets through.
struct ErrorCase {
    const char* rib;
    // Line numbers start at 1, while columns count from 0 at the start of the line; in "Basis [1 0
    // 0 1]" the '[' is at column 6.
    int line;
    int column;
    const char* text;
    // Lines the handler still recorded: the failing request records nothing, and later requests
    // are decoded as usual.
    std::vector<std::string> lines;
};

// Names the case by its RIB text in failure output.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.rib; }

class RequestSignatureErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(RequestSignatureErrorTest, ReportsAndResumes) {
    const ErrorCase& c = GetParam();
    const Parsed p = parse(c.rib);
    // Asserting one message checks that a bad argument stops at its first error instead of
    // cascading.
    ASSERT_EQ(p.messages.size(), 1u) << dump(p);
    const Message& e = p.messages[0];
    EXPECT_EQ(e.severity, Severity::Error) << e;
    EXPECT_EQ(e.line, c.line) << e;
    EXPECT_EQ(e.column, c.column) << e;
    EXPECT_EQ(e.text, c.text) << e;
    EXPECT_EQ(p.lines, c.lines) << dump(p);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, RequestSignatureErrorTest,
    testing::Values(
        ErrorCase{"Basis [1 0 0 1] 3 \"bezier\" 3\nWorldBegin",
                  1,
                  6,
                  "Basis: expected 16 numbers in the array, found 4",
                  {"worldBegin"}},
        ErrorCase{"Basis \"bezier\" 3\n  [1 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 1] 3",
                  2,
                  2,
                  "Basis: expected 16 numbers in the array, found 17",
                  {}},
        ErrorCase{"Basis 1 0 0 1\n3 \"bezier\" 3",
                  2,
                  2,
                  "Basis: expected 16 numbers for ubasis, found 5",
                  {}},
        // Cut short by the next request: reported where the request starts.
        ErrorCase{"WorldBegin\nBasis 1 0 0 1\nWorldBegin",
                  2,
                  0,
                  "Basis: expected 16 numbers for ubasis, found 4",
                  {"worldBegin", "worldBegin"}},
        ErrorCase{"Basis \"bezier\" 3 ] 3",
                  1,
                  17,
                  "Basis: expected a basis name or 16 numbers for vbasis, found ']'",
                  {}},
        ErrorCase{"Basis [\"bezier\"] 3 \"bezier\" 3",
                  1,
                  6,
                  "Basis: expected numbers in the array, found strings",
                  {}},
        ErrorCase{"Mesh [3 1.5] [0 1 2]\nWorldBegin",
                  1,
                  5,
                  "Mesh: expected integers in the array, found 1.5",
                  {"worldBegin"}},
        ErrorCase{
            "Mesh [3] [\"a\"]", 1, 9, "Mesh: expected integers in the array, found strings", {}},
        ErrorCase{
            "Mesh 3 [0 1 2]", 1, 5, "Mesh: expected an array [ ... ] for nverts, found 3", {}},
        // A parser reads only the table it was given.
        ErrorCase{
            "Sphere 1 -1 1 360\nWorldBegin", 1, 0, "unknown request 'Sphere'", {"worldBegin"}}));

}  // namespace
}  // namespace rgl
