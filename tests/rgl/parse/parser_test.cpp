/*
 * Runs RIB text through a Lexer and Parser into a RecordingHandler, which records each request it
 * receives as one text line, while RecordingDiagnostics collects the errors and warnings. The
 * tests compare the recorded lines and messages. They cover written forms that must mean the same
 * thing, the line each request produces, where an error is reported and what still gets through,
 * warnings given once per name, declarations that outlive one input, and whether the quick readers
 * match the general one. They also cover the array limit, stop(), and a live stream that must not
 * be read before finished requests are handed on.
 */
#include "parse/parser.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "parse/limits.h"
#include "recording_diagnostics.h"
#include "recording_handler.h"

namespace rgl {
namespace {

// What one parse produced: the handler's lines in order, every message in order, and the error and
// warning counts.
struct Parsed {
    std::vector<std::string> lines;
    std::vector<Message> messages;
    std::size_t errors = 0;
    std::size_t warnings = 0;
};

// Uses a new parser and diagnostics on every call, so a Declare in one case never affects another;
// "t.rib" is the file name the error tests expect in each message.
Parsed parse(const std::string& rib) {
    RecordingDiagnostics diag;
    RecordingHandler handler;
    Parser parser(diag);
    std::istringstream in(rib);
    Lexer lexer(in, "t.rib");
    parser.parse(lexer, handler);
    return {handler.lines, diag.messages, diag.errorCount(), diag.warningCount()};
}

// Used only as failure output, showing the lines first and then the messages.
std::string dump(const Parsed& p) {
    std::ostringstream os;
    for (const auto& l : p.lines) os << "  " << l << '\n';
    for (const auto& m : p.messages) os << "  " << m << '\n';
    return os.str();
}

// ColorSamples takes an nRGB array and an RGBn array; afterwards colours have one component per
// sample and are handed on converted to RGB.
TEST(ParserTest, ColoursHaveAComponentPerColourSampleAndReachTheHandlerAsRgb) {
    // Two samples, each to a primary; one grey sample; the frame restores plain RGB.
    const Parsed p = parse(
        "FrameBegin 1\nColorSamples [1 0 0 0 1 0] [1 0 0 1 0 0]\nColor [0.5 0.25]\n"
        "Opacity 1 0.5\nSurface \"matte\" \"color tint\" [0.5 0.25] \"uniform color[2] pair\" "
        "[1 0 0 1]\nFrameEnd\nColor 1 0.5 0\nColorSamples [1 1 1] [0.25 0.5 0.25]\nColor 0.5\n");
    // Any message at all fails the test, warnings included.
    EXPECT_EQ(p.errors + p.warnings, 0u) << dump(p);
    // With samples mapped to red and green, [0.5 0.25] becomes [0.5 0.25 0]. The two-element
    // "color[2] pair" takes 4 values and comes out as 6. After FrameEnd, Color takes 3 values
    // again, and with the single grey sample 0.5 becomes [0.5 0.5 0.5].
    const std::vector<std::string> want = {
        "frameBegin 1",
        "color [0.5 0.25 0]",
        "opacity [1 0.5 0]",
        "surface \"matte\" tint=[0.5 0.25 0] pair=[1 0 0 0 1 0]",
        "frameEnd",
        "color [1 0.5 0]",
        "color [0.5 0.5 0.5]"};
    EXPECT_EQ(p.lines, want) << dump(p);
}

TEST(ParserTest, ColourSampleErrors) {
    struct Case {
        const char* rib;
        const char* fragment;
    };
    // The two arrays need 3 values per sample and the same number of samples, so lengths 3 and 6
    // fail, and so do 2 and 2. A missing RGBn fails. After a two-sample ColorSamples, a
    // three-value colour or colour parameter fails.
    const Case cases[] = {
        {"ColorSamples [1 1 1] [1 1 1 1 1 1]", "3 values per colour sample each, found 3 and 6"},
        {"ColorSamples [1 1] [1 1]", "3 values per colour sample each, found 2 and 2"},
        {"ColorSamples [1 1 1]", "ColorSamples: expected an array [ ... ] for RGBn"},
        {"ColorSamples [1 0 0 0 1 0] [1 0 0 1 0 0] Color [1 0 0]",
         "a colour needs 2 components, found 3"},
        {"ColorSamples [1 0 0 0 1 0] [1 0 0 1 0 0] Surface \"s\" \"color c\" [1 0 0]",
         "needs 2 values (2 colour components each), found 3"},
    };
    for (const Case& c : cases) {
        // The WorldEnd appended to each case shows that parsing carries on after the bad request.
        const Parsed p = parse(std::string(c.rib) + " WorldEnd");
        // Exactly one error: the bad request must not cause a second error from the tokens after
        // it.
        ASSERT_EQ(p.errors, 1u) << c.rib << "\n" << dump(p);
        EXPECT_NE(p.messages.back().text.find(c.fragment), std::string::npos) << dump(p);
        EXPECT_EQ(p.lines.back(), "worldEnd") << dump(p);
    }
}

// Pairs of streams that must mean exactly the same requests.
struct SameCase {
    // Label shown when the two forms differ.
    const char* what;
    const char* a;
    const char* b;
};

class ParserSameTest : public testing::TestWithParam<SameCase> {};

TEST_P(ParserSameTest, FormsAgree) {
    const SameCase& c = GetParam();
    const Parsed a = parse(c.a);
    const Parsed b = parse(c.b);
    EXPECT_EQ(a.errors + a.warnings, 0u) << dump(a);
    EXPECT_EQ(b.errors + b.warnings, 0u) << dump(b);
    // Guards against both forms producing nothing, which would pass trivially.
    EXPECT_FALSE(a.lines.empty());
    EXPECT_EQ(a.lines, b.lines) << c.what << "\n" << dump(a) << dump(b);
}

// Brackets around a bare argument list are accepted for these requests, integers equal their float
// spellings, and a bare parameter value equals a one-element array. Line breaks, comments and
// missing spaces around brackets change nothing, and an inline declaration that matches the
// standard type equals the plain name.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ParserSameTest,
    testing::Values(
        SameCase{"bracketed quadric", "Sphere 1 -1 1 360", "Sphere [1 -1 1 360]"},
        SameCase{"bracketed colour", "Color [.2 .3 .9]", "Color .2 .3 .9"},
        SameCase{"bracketed torus", "Torus 1 .25 0 360 360", "Torus [1 .25 0 360 360]"},
        SameCase{"bracketed skew", "Skew 45 0 1 0 1 0 0", "Skew [45 0 1 0 1 0 0]"},
        SameCase{"bracketed screen window", "ScreenWindow -1 1 -1 1", "ScreenWindow [-1 1 -1 1]"},
        SameCase{"bracketed hyperboloid", "Hyperboloid 1 0 0 0 1 1 360",
                 "Hyperboloid [1 0 0 0 1 1 360]"},
        SameCase{"integers promote to floats", "Rotate 90 0 0 1", "Rotate 90. 0.0 0e0 1.0"},
        SameCase{"bare parameter value", "Surface \"plastic\" \"Kd\" 0.5 \"texturename\" \"t\"",
                 "Surface \"plastic\" \"Kd\" [0.5] \"texturename\" [\"t\"]"},
        SameCase{"over several lines", "Sphere\n  1\n  -1 # radius and zmin\n\n  1 360\n",
                 "Sphere 1 -1 1 360"},
        SameCase{"no white space around brackets", "Color[1 0 0]Sphere[1 -1 1 360]",
                 "Color 1 0 0 Sphere 1 -1 1 360"},
        SameCase{"inline declaration", "Surface \"matte\" \"uniform float Kd\" [0.7]",
                 "Surface \"matte\" \"Kd\" [0.7]"},
        SameCase{"inline array declaration",
                 "Sphere 1 -1 1 360 \"varying float[2] st\" [0 0 1 0 0 1 1 1]",
                 "Sphere 1 -1 1 360 \"st\" [0 0 1 0 0 1 1 1]"},
        SameCase{"comments and structure hints",
                 "##RenderMan RIB-Structure 1.1\n##Scene x\nWorldBegin # go\nWorldEnd",
                 "WorldBegin WorldEnd"}));

// What the handler receives, line by line.
struct LinesCase {
    // The RIB text to parse.
    const char* rib;
    // Every line the handler must record, in order; the case also requires no errors.
    std::vector<std::string> lines;
};

class ParserLinesTest : public testing::TestWithParam<LinesCase> {};

// Only errors fail these cases; warnings are allowed.
TEST_P(ParserLinesTest, HandsOnRequests) {
    const Parsed p = parse(GetParam().rib);
    EXPECT_EQ(p.errors, 0u) << dump(p);
    EXPECT_EQ(p.lines, GetParam().lines) << dump(p);
}

// Illuminate's 0 and 1 show as off and on. "Cropwindow" is read as CropWindow, while "sphere" in
// the error cases is unknown. DepthOfField with no arguments becomes "inf 0 0", and a motion block
// hands on each of its requests between motionBegin and motionEnd.
INSTANTIATE_TEST_SUITE_P(
    Requests, ParserLinesTest,
    testing::Values(
        LinesCase{"version 3.03 Format 640 480 1", {"version 3.03", "format 640 480 1"}},
        LinesCase{"Projection \"perspective\" \"fov\" [45]",
                  {"projection \"perspective\" fov=[45]"}},
        LinesCase{"LightSource \"spotlight\" 2 \"from\" [0 0 -1] \"coneangle\" .5",
                  {"lightSource \"spotlight\" 2 from=[0 0 -1] coneangle=[0.5]"}},
        LinesCase{"Illuminate 1 0 Illuminate 1 1", {"illuminate 1 off", "illuminate 1 on"}},
        LinesCase{"Declare \"mycolor\" \"uniform color\"\nSurface \"x\" \"mycolor\" [1 0 0]",
                  {"declare \"mycolor\" \"uniform color\"", "surface \"x\" mycolor=[1 0 0]"}},
        LinesCase{"Polygon \"P\" [0 0 0 1 0 0 1 1 0] \"Cs\" [1 0 0 0 1 0 0 0 1]",
                  {"polygon P=[0 0 0 1 0 0 1 1 0] Cs=[1 0 0 0 1 0 0 0 1]"}},
        LinesCase{"Blobby 2 [1001 0 1003 0 16 0 2 0 1] [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 .4 .01 .3 "
                  ".08] [\"flat.zfile\"] \"Cs\" [1 0 0 0 1 0]",
                  {"blobby 2 [1001 0 1003 0 16 0 2 0 1] [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 0.4 0.01 "
                   "0.3 0.08] [\"flat.zfile\"] Cs=[1 0 0 0 1 0]"}},
        LinesCase{"Option \"limits\" \"gridsize\" [16] \"bucketsize\" [8 8]",
                  {"option \"limits\" gridsize=[16] bucketsize=[8 8]"}},
        LinesCase{"Display \"out.tif\" \"file\" \"rgba\" \"origin\" [0 0]",
                  {"display \"out.tif\" \"file\" \"rgba\" origin=[0 0]"}},
        LinesCase{"Transform [1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1]",
                  {"transform [1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1]"}},
        LinesCase{"Quantize \"rgba\" 255 0 255 0.5 Exposure 1 2.2",
                  {"quantize \"rgba\" 255 0 255 0.5", "exposure 1 2.2"}},
        LinesCase{"SolidBegin \"difference\" SolidEnd", {"solidBegin \"difference\"", "solidEnd"}},
        LinesCase{"Attribute \"identifier\" \"name\" \"ball\"",
                  {"attribute \"identifier\" name=[\"ball\"]"}},
        // A motion block hands on every copy, between its two ends.
        LinesCase{"MotionBegin [0 1] Translate 1 0 0 Translate 2 0 0 MotionEnd Scale 1 2 3",
                  {"motionBegin [0 1]", "translate 1 0 0", "translate 2 0 0", "motionEnd",
                   "scale 1 2 3"}},
        LinesCase{"CropWindow [0 .5 .25 1] Cropwindow 0 1 0 1 Shutter 0 1",
                  {"cropWindow 0 0.5 0.25 1", "cropWindow 0 1 0 1", "shutter 0 1"}},
        // Without arguments DepthOfField asks for a pinhole.
        LinesCase{"DepthOfField 2 1 10 DepthOfField",
                  {"depthOfField 2 1 10", "depthOfField inf 0 0"}},
        LinesCase{
            "Imager \"background\" \"background\" [1 0 0] Atmosphere \"fog\" \"distance\" 2",
            {"imager \"background\" background=[1 0 0]", "atmosphere \"fog\" distance=[2]"}}));

// Bad requests: the first error's location and text, and what still gets through.
struct ErrorCase {
    // The RIB text to parse.
    const char* rib;
    // Line of the error, counted from 1.
    int line;
    // Column of the error, counted from 0; it is 0 when the error is reported at the request's own
    // place.
    int column;
    // Text that must appear somewhere in the error message.
    const char* fragment;
    std::vector<std::string> lines;  // the requests handed on despite the error
};

class ParserErrorTest : public testing::TestWithParam<ErrorCase> {};

// Finds the last message of Error severity; the ASSERT above makes sure there is exactly one, so e
// is never null below.
TEST_P(ParserErrorTest, ReportsAndResumes) {
    const ErrorCase& c = GetParam();
    const Parsed p = parse(c.rib);
    ASSERT_EQ(p.errors, 1u) << dump(p);
    const Message* e = nullptr;
    for (const Message& m : p.messages)
        if (m.severity == Severity::Error) e = &m;
    EXPECT_EQ(e->file, "t.rib");
    EXPECT_EQ(e->line, c.line) << *e;
    EXPECT_EQ(e->column, c.column) << *e;
    EXPECT_NE(e->text.find(c.fragment), std::string::npos) << *e;
    EXPECT_EQ(p.lines, c.lines) << dump(p);
}

// The error points at the token that is wrong, or at the request itself when an argument is
// missing. In "Sphere 1 -1 1 \"x\"" the string starts at column 14, after 7 + 2 + 3 + 2
// characters, but "Sphere 1 -1 1\nWorldBegin" reports at column 0. Translate refuses brackets even
// though Sphere accepts them. A varying Cs on a sphere needs 4 x 3 = 12 values, and on a
// three-vertex polygon 3 x 3 = 9.
INSTANTIATE_TEST_SUITE_P(
    Errors, ParserErrorTest,
    testing::Values(
        ErrorCase{"Spher 1 -1 1 360\nWorldBegin", 1, 0, "unknown request 'Spher'", {"worldBegin"}},
        ErrorCase{"sphere 1 -1 1 360", 1, 0, "unknown request 'sphere'", {}},
        ErrorCase{"Sphere 1 -1 1\nWorldBegin",
                  1,
                  0,
                  "Sphere: expected a number for thetamax, found 'WorldBegin'",
                  {"worldBegin"}},
        ErrorCase{"Sphere 1 -1 1 \"x\" WorldBegin",
                  1,
                  14,
                  "expected a number for thetamax, found the string \"x\"",
                  {"worldBegin"}},
        ErrorCase{"Sphere 1 -1 nan 360", 1, 12, "expected a number for zmax, found 'nan'", {}},
        ErrorCase{"Sphere 1 -1 01a3 360 WorldBegin",
                  1,
                  12,
                  "Sphere: invalid number '01a3'",
                  {"worldBegin"}},
        ErrorCase{"Sphere 1 -1 1e39 360", 1, 12, "'1e39' is out of range", {}},
        ErrorCase{"Translate [1 2 3]", 1, 10, "written without brackets", {}},
        ErrorCase{"Translate 1 2 3 4\nWorldEnd",
                  1,
                  16,
                  "Translate: unexpected 4 after its 3 arguments",
                  {"worldEnd"}},
        // A request with nothing to read acts before its next token is read.
        ErrorCase{"WorldBegin 1", 1, 11, "unexpected 1 after its 0 arguments", {"worldBegin"}},
        ErrorCase{"Color [.5 1] WorldBegin",
                  1,
                  6,
                  "a colour needs 3 components, found 2",
                  {"worldBegin"}},
        ErrorCase{
            "Color .5 1\nWorldBegin", 1, 0, "a colour needs 3 components, found 2", {"worldBegin"}},
        ErrorCase{"Opacity [.5 1 1 1]", 1, 8, "a colour needs 3 components, found 4", {}},
        ErrorCase{
            "Format 640.5 480 1", 1, 7, "expected an integer for xresolution, found 640.5", {}},
        ErrorCase{"FrameBegin \"one\"", 1, 11, "expected an integer for frame", {}},
        ErrorCase{"Sphere [0 1 0 \"oops\"]", 1, 14, "numbers or strings, never both", {}},
        ErrorCase{"Transform [1 0 0 1]", 1, 10, "expected 16 numbers in the array, found 4", {}},
        ErrorCase{"Transform 1 0 0 1", 1, 10, "expected an array [ ... ] for transform", {}},
        ErrorCase{"Sphere [1 -1 1 360\nWorldBegin",
                  1,
                  7,
                  "the array starting here is not closed",
                  {"worldBegin"}},
        ErrorCase{"Sphere [1 [2]] WorldBegin", 1, 10, "arrays do not nest", {"worldBegin"}},
        ErrorCase{"Surface \"plastic\" \"Kd\" \"high\"",
                  1,
                  18,
                  "parameter \"Kd\" (uniform float) takes numbers, not strings",
                  {}},
        ErrorCase{"Surface \"plastic\" \"Kd\" [1 2]", 1, 18, "needs 1 value, found 2", {}},
        ErrorCase{"Surface \"plastic\" \"specularcolor\" [1 1]",
                  1,
                  18,
                  "needs 3 values (3 colour components each), found 2",
                  {}},
        ErrorCase{"Option \"limits\" \"gridsize\" [1.5]", 1, 16, "takes integers", {}},
        ErrorCase{"Projection \"perspective\" \"fov\" 45 60",
                  1,
                  34,
                  "expected a parameter name (a quoted string), found 60",
                  {}},
        ErrorCase{"Surface \"plastic\" \"Kd\"", 1, 0, "parameter \"Kd\" has no value", {}},
        ErrorCase{"Sphere 1 -1 1 360 \"Cs\" [1 0 0 1 0 0]",
                  1,
                  18,
                  "parameter \"Cs\" (varying color) needs 12 values here, found 6",
                  {}},
        ErrorCase{"Polygon \"P\" [0 0 0 1 0 0 1 1 0] \"Cs\" [1 0 0]",
                  1,
                  32,
                  "needs 9 values here, found 3",
                  {}},
        ErrorCase{"Surface \"plastic\" \"uniform flot Kd\" 1",
                  1,
                  18,
                  "cannot read the inline declaration",
                  {}},
        ErrorCase{"Declare \"foo\" \"uniform flot\" WorldBegin",
                  1,
                  0,
                  "Declare: cannot read the declaration \"uniform flot\"",
                  {"worldBegin"}},
        ErrorCase{
            "Surface \"pla\nSphere 1 -1 1 360\n", 1, 8, "string starting here is not closed", {}},
        ErrorCase{"WorldBegin\n\xd1\x81 junk WorldEnd",
                  2,
                  0,
                  "invalid binary token (byte 0xD1)",
                  {"worldBegin", "worldEnd"}},
        ErrorCase{"MotionEnd", 1, 0, "MotionEnd without a matching MotionBegin", {}},
        ErrorCase{"DepthOfField 2 1\nWorldBegin",
                  1,
                  0,
                  "DepthOfField: expected a number for focaldistance",
                  {"worldBegin"}},
        ErrorCase{"Shutter 0 1 2", 1, 12, "Shutter: unexpected 2 after its 2 arguments", {}},
        // A request that cannot move is dropped; the block goes on.
        ErrorCase{"MotionBegin [0 1]\nSides 1\nScale 1 1 1 Scale 2 2 2 MotionEnd",
                  2,
                  0,
                  "Sides: cannot be part of a motion block (MotionBegin at line 1); the request "
                  "is ignored",
                  {"motionBegin [0 1]", "scale 1 1 1", "scale 2 2 2", "motionEnd"}},
        // A block request ends the motion block it would overlap.
        ErrorCase{"MotionBegin [0 1]\nScale 1 1 1\nAttributeEnd",
                  3,
                  0,
                  "AttributeEnd: cannot be part of a motion block (MotionBegin at line 1); the "
                  "motion block ends here",
                  {"motionBegin [0 1]", "scale 1 1 1", "motionEnd", "attributeEnd"}},
        ErrorCase{"MotionBegin [0 1] MotionBegin [0 1] MotionEnd",
                  1,
                  18,
                  "MotionBegin: a motion block is already open (MotionBegin at line 1)",
                  {"motionBegin [0 1]", "motionEnd"}},
        ErrorCase{"MotionBegin [0 1] Scale 1 1 1",
                  1,
                  0,
                  "MotionBegin is not closed by a MotionEnd before the end of the input",
                  {"motionBegin [0 1]", "scale 1 1 1", "motionEnd"}},
        ErrorCase{"5 WorldBegin", 1, 0, "expected a request name, found 5", {"worldBegin"}},
        ErrorCase{
            "] \"s\" [ WorldBegin", 1, 0, "expected a request name, found ']'", {"worldBegin"}}));

// Three errors: the Sphere with x, which is dropped together with its remaining arguments and
// parameters without any further error; the Translate missing its third value; and the unknown
// Cylindr. Every other request is still handed on.
TEST(ParserTest, OneBadRequestCostsOnlyItself) {
    const Parsed p = parse(
        "WorldBegin\n"
        "Sphere 1 -1 x 360 \"Kd\" [1]\n"  // a bad word inside: dropped with what follows it
        "Cone 1 1 360\n"
        "Translate 1 2\n"
        "Disk 0 1 360\n"
        "Cylindr 1 0 1 360\n"
        "Torus 1 .2 0 360 360\n"
        "WorldEnd\n");
    // Exactly three errors, so skipping the Sphere's leftover tokens adds none.
    EXPECT_EQ(p.errors, 3u) << dump(p);
    const std::vector<std::string> expected = {"worldBegin", "cone 1 1 360", "disk 0 1 360",
                                               "torus 1 0.2 0 360 360", "worldEnd"};
    EXPECT_EQ(p.lines, expected) << dump(p);
    const int lines[] = {2, 4, 6};  // the truncated Translate is reported on its own line
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(p.messages[i].line, lines[i]) << dump(p);
}

TEST(ParserTest, SkippedRequestsWarnOncePerName) {
    const Parsed p = parse(
        "Hider \"hidden\"\n"
        "ShadingRate 1\n"
        "Hider \"raytrace\"\n"
        "Matte 1\n"
        "Sphere 1 -1 1 360\n"
        "ShadingRate 2\n");
    EXPECT_EQ(p.errors, 0u) << dump(p);
    ASSERT_EQ(p.warnings, 3u) << dump(p);
    EXPECT_NE(p.messages[0].text.find("Hider is not supported"), std::string::npos);
    EXPECT_EQ(p.messages[1].line, 2);
    EXPECT_EQ(p.messages[2].line, 4);
    EXPECT_EQ(p.lines, std::vector<std::string>{"sphere 1 -1 1 360"});
}

// An undeclared parameter warns once per name and is left out, while the declared parameters next
// to it are kept. The second Surface is handed on with no parameters and no new warning.
TEST(ParserTest, UndeclaredParametersWarnOnceAndAreDropped) {
    const Parsed p = parse(
        "Surface \"plastic\" \"Kdd\" [1] \"Kd\" [.3]\n"
        "Surface \"plastic\" \"Kdd\" [2]\n");
    EXPECT_EQ(p.errors, 0u);
    ASSERT_EQ(p.warnings, 1u) << dump(p);
    EXPECT_NE(p.messages[0].text.find("\"Kdd\" is not declared"), std::string::npos);
    const std::vector<std::string> expected = {"surface \"plastic\" Kd=[0.3]",
                                               "surface \"plastic\""};
    EXPECT_EQ(p.lines, expected);
}

TEST(ParserTest, DeclareSetsTheTypeForLaterRequestsAndInputs) {
    RecordingDiagnostics diag;
    RecordingHandler handler;
    Parser parser(diag);
    std::istringstream first("Declare \"bumps\" \"varying float\"");
    Lexer a(first, "a.rib");
    parser.parse(a, handler);
    std::istringstream second(
        "Sphere 1 -1 1 360 \"bumps\" [1 2 3 4]\nSphere 1 -1 1 360 \"bumps\" [1]");
    Lexer b(second, "b.rib");
    parser.parse(b, handler);
    ASSERT_EQ(diag.errorCount(), 1u);
    EXPECT_EQ(diag.messages[0].file, "b.rib");
    EXPECT_EQ(diag.messages[0].line, 2);
    EXPECT_EQ(handler.lines.back(), "sphere 1 -1 1 360 bumps=[1 2 3 4]");
}

TEST(ParserTest, NumbersTakenInRunsMeanWhatTheirTokensMean) {
    // After a single space the numbers of a run of float arguments, of a bare group and of an
    // array are read without a token each; after a tab each comes as a token. The handler and
    // the messages (text and place) must not tell the two apart, good input or bad.
    const char* const cases[] = {
        "Translate 1 2 3\nRotate 30 0 1 0\nScale 1 -2 .5\nWorldEnd",
        "Sphere 1 -1 1 360\nSphere [1 -1 1 360]\nDisk 0 1 360\nCone 0.075 0.045 360",
        "Sphere 1 -1 [1] 360\nWorldEnd",
        "Translate 1 2\nWorldEnd",
        "Translate 1 2 3 4\nWorldEnd",
        "Translate 1 2 3e400\nWorldEnd",
        "Translate 1 2.5 12345678901 Rotate 1e1 -0. 1 +0",
        "Translate 1 \"2\" 3\nWorldEnd",
        "Color [0.2 0.5 0.9]\nColor [1 2]\nColor [1 \"a\" 2]\nColor 1 0.5",
        "Points \"P\" [0 0 0 1 1 1]\nPoints \"P\" [0 0 0 1 1]",
        "PointsPolygons [3] [0 1 2] \"P\" [0 0 0 1 0 0 0 1 0]",
        "PointsPolygons [3] [0 1.5 2] \"P\" [0 0 0 1 0 0 0 1 0]",
        "Surface \"plastic\" \"Kd\" [0.7] \"Ks\" 0.5\nSurface \"plastic\" \"Kd\" [0.7 [1]]",
    };
    // Every space becomes a tab, which sends each number through the token-by-token path the
    // comment above describes; no case has a space inside a string.
    for (const char* rib : cases) {
        std::string tabs = rib;
        for (char& c : tabs)
            if (c == ' ') c = '\t';
        const Parsed quick = parse(rib);
        const Parsed full = parse(tabs);
        EXPECT_EQ(quick.lines, full.lines) << rib << "\n" << dump(quick) << dump(full);
        // Sizes must match before the messages are indexed pair by pair.
        ASSERT_EQ(quick.messages.size(), full.messages.size()) << rib << "\n" << dump(quick);
        for (std::size_t i = 0; i < quick.messages.size(); ++i) {
            const Message& a = quick.messages[i];
            const Message& b = full.messages[i];
            EXPECT_EQ(a.text, b.text) << rib;
            EXPECT_EQ(a.line, b.line) << rib << ": " << a.text;
            EXPECT_EQ(a.column, b.column) << rib << ": " << a.text;
        }
    }
}

TEST(ParserTest, QuickRequestsReadAsTheGeneralReaderDoes) {
    // Requests of bare floats and strings (Translate, Sphere, SolidBegin) are read into locals
    // and handed on from there; a table without quick reads sends every request the general
    // way. Calls and messages (text and place) must be the same whatever the input holds where
    // a value should be: good input, errors inside a request, numbers the quick readers turn
    // down, binary tokens, the input's end, and numbers cut by the end of the lexer's block.
    std::vector<RequestSpec> specs(standardRequests().specs().begin(),
                                   standardRequests().specs().end());
    // A table built from the same specs with false, so that every request is read the general way.
    const RequestTable general(std::move(specs), false);
    // Like parse, but with a chosen request table.
    auto parseWith = [](const RequestTable& table, const std::string& rib) {
        RecordingDiagnostics diag;
        RecordingHandler handler;
        Parser parser(diag, table);
        std::istringstream in(rib);
        Lexer lexer(in, "t.rib");
        parser.parse(lexer, handler);
        return Parsed{handler.lines, diag.messages, diag.errorCount(), diag.warningCount()};
    };
    // Builds a binary number token: the byte 0xA4 followed by the float's 32 bits, most
    // significant byte first.
    auto binaryFloat = [](float f) {
        const auto bits = std::bit_cast<std::uint32_t>(f);
        std::string out = "\xA4";
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(bits >> shift);
        return out;
    };
    // Good input, errors inside requests, numbers the quick readers refuse, binary tokens, and
    // input ending in the middle of a request.
    std::vector<std::string> cases = {
        "Sphere 1 -1 1 360\nCylinder 0.03 -0.3 -0.15 360 Disk -0.15 0.03 360\n"
        "Cone 0.075 0.045 360\nTranslate 0 0 -0.315\nRotate 30 -1 1 0\nScale 1 -2 .5\n"
        "SolidBegin \"union\"\nSolidEnd\nShadingRate 1\nShadingInterpolation \"smooth\"\nWorldEnd",
        "Sphere [1 -1 1 360]\nSphere 1 -1 [1] 360\nSphere 1 [-1 1 360]\nWorldEnd",
        "Declare \"foo\" \"uniform float\"\nSphere 1 -1 1 360 \"foo\" 2\n"
        "Sphere 1 -1 1 360 \"Kd\" 0.5\nSphere 1 -1 1 360 \"foo\" \"x\"\nDisk 0 1 360 \"foo\"",
        "Sphere 1 -1 x 360\nWorldBegin\nSphere 1 -1\nWorldBegin\nSphere 1 -1 1 360 7\nWorldEnd",
        "Sphere 1 -1 01a3 360 WorldBegin Cone 1 1e400 360 WorldEnd",
        "Translate 1 2\nSphere 1 2 3 4\nTranslate 1 [2] 3\nTranslate [1 2 3]\nTranslate 1 2 3e400",
        "SolidBegin 5\nSolidBegin\nSolidBegin \"a\" \"b\"\nSolidBegin [\"a\"]\nWorldEnd",
        "Translate 1.5e3 12345678.5 -0.0\nRotate\t30 0\t1 0\nTranslate 1 # note\n 2\n3\n"
        "Disk 0 1 360 # the end",
        "Sphere 1\n-1\n1\n360\nTranslate 1\n2\n3\nRotate 1 2 3 x\nSolidBegin\n\"x\"\nDisk 1",
        "Display \"a.png\" \"file\" \"rgb\"\nDisplay \"a\" \"b\"\nWorldEnd",
        "MotionBegin [0 1]\nTranslate 1 0 0\nTranslate 2 0 0\nMotionEnd\n"
        "MotionBegin [0 1]\nSphere 1 -1 1 360\nSolidBegin \"union\"\nMotionEnd",
        "Translate 1 " + binaryFloat(2.5f) + " 3\nSphere \x80\x01 -1 1 " + binaryFloat(360) +
            "\nSolidBegin \x95union\nTranslate 1 2 " + binaryFloat(std::numeric_limits<float>::infinity()) + "\nWorldEnd",
        "Translate 1 2", "Sphere 1 -1 1", "SolidBegin", "SolidBegin \"open", "Rotate 45 0 0 1"};
    // Numbers, strings and names across the block's end, at every offset a short one can have.
    std::string body;
    // The body is built to more than 2^16 + 256 bytes from a block of four requests, and is then
    // shifted below.
    while (body.size() < (1u << 16) + 256)
        body += "Translate 1.25 -2.5 3.75\nSphere 0.3 -0.3 0.3 360\nSolidBegin \"primitive\"\n"
                "Disk -0.15 1234567.1234567 360\n";
    // Each shift adds one more x to a leading comment line, moving every later token one byte
    // further on; 48 shifts place each kind of token at each offset across a fixed position.
    for (std::size_t shift = 0; shift < 48; ++shift) {
        // Built in place: GCC 12 sees a false overlap in "literal" + std::string here.
        std::string rib = "#";
        // The final Rotate with x makes sure every shifted case also ends with an error to
        // compare.
        rib.append(shift, 'x').append("\n").append(body).append("Rotate 1 2 x 4\n");
        cases.push_back(std::move(rib));
    }
    // Besides the lines, severity, line, column and byte of every message must match between the
    // quick and the general table.
    for (const std::string& rib : cases) {
        const Parsed quick = parseWith(standardRequests(), rib);
        const Parsed full = parseWith(general, rib);
        // Failure output shows only the first 80 characters of each case.
        const std::string shown = rib.substr(0, 80);
        EXPECT_EQ(quick.lines, full.lines) << shown << "\n" << dump(quick) << dump(full);
        ASSERT_EQ(quick.messages.size(), full.messages.size())
            << shown << "\n" << dump(quick) << dump(full);
        for (std::size_t i = 0; i < quick.messages.size(); ++i) {
            const Message& a = quick.messages[i];
            const Message& b = full.messages[i];
            EXPECT_EQ(a.text, b.text) << shown;
            EXPECT_EQ(std::tie(a.severity, a.line, a.column, a.byte),
                      std::tie(b.severity, b.line, b.column, b.byte))
                << shown << ": " << a.text;
        }
    }
}

TEST(ParserTest, HugeArrayIsRefusedWithBoundedWork) {
    std::string rib = "Polygon \"P\" [";
    // About two characters per value plus room to spare, so the string is not reallocated while it
    // is built.
    rib.reserve(kMaxArrayLength * 2 + 4096);
    for (std::size_t i = 0; i < kMaxArrayLength + 9; ++i) rib += "0 ";
    rib += "]\nWorldBegin";
    const Parsed p = parse(rib);
    ASSERT_EQ(p.errors, 1u) << dump(p);
    EXPECT_EQ(p.messages[0].line, 1);
    EXPECT_NE(p.messages[0].text.find("too many values"), std::string::npos);
    EXPECT_EQ(p.lines, std::vector<std::string>{"worldBegin"});
}

// stop() is called from inside the worldBegin handler; the WorldEnd after it is never handed on,
// so parsing ends once the current request's call returns.
TEST(ParserTest, StopEndsParsingAfterTheCurrentRequest) {
    struct Stopper : RecordingHandler {
        // Set before parse runs, so that worldBegin can call stop() on it.
        Parser* parser = nullptr;
        void worldBegin(const SourceLoc& loc) override {
            RecordingHandler::worldBegin(loc);
            parser->stop();
        }
    } handler;
    RecordingDiagnostics diag;
    Parser parser(diag);
    handler.parser = &parser;
    std::istringstream in("Format 1 1 1 WorldBegin WorldEnd");
    Lexer lexer(in, "t.rib");
    parser.parse(lexer, handler);
    // format and worldBegin are recorded, but not worldEnd.
    EXPECT_EQ(handler.lines, (std::vector<std::string>{"format 1 1 1", "worldBegin"}));
}

TEST(ParserTest, RequestsWithNothingToReadActBeforeMoreInputIsAskedFor) {
    // A live program's stream: what it has written so far ends with WorldEnd or FrameEnd, and
    // the next read would block. The frame must be complete before that read.
    struct LiveInput : std::streambuf {
        // The whole input, served by the first read.
        std::string text;
        // The handler's lines, copied at every read.
        const std::vector<std::string>* seen = nullptr;
        // One snapshot of the handler's lines per read; index 1 is the read made after all the
        // text has been served.
        std::vector<std::vector<std::string>> seenAtEachRead;
        bool served = false;
        // Like a pipe: each read returns what has been written so far, or waits.
        std::streamsize xsgetn(char* out, std::streamsize n) override {
            // Records what the handler has received before this read returns anything.
            seenAtEachRead.push_back(*seen);
            // After the first read every read returns 0, which ends the input.
            if (served) return 0;
            served = true;
            const std::size_t k = std::min(text.size(), std::size_t(n));
            text.copy(out, k);
            return std::streamsize(k);
        }
    };
    for (const char* last : {"WorldEnd", "FrameEnd"}) {
        RecordingDiagnostics diag;
        RecordingHandler handler;
        LiveInput input;
        // In the FrameEnd case, FrameEnd is the last request written; otherwise WorldEnd is.
        input.text = std::string("FrameBegin 1 WorldBegin Sphere 1 -1 1 360 ") +
                     (std::string(last) == "FrameEnd" ? "WorldEnd\nFrameEnd\n" : "WorldEnd\n");
        input.seen = &handler.lines;
        std::istream in(&input);
        Lexer lexer(in, "t.rib");
        Parser parser(diag);
        parser.parse(lexer, handler);
        // There must be a second read, or the parser's state before it cannot be checked.
        ASSERT_GE(input.seenAtEachRead.size(), 2u) << last;
        const std::vector<std::string>& before = input.seenAtEachRead[1];
        ASSERT_FALSE(before.empty()) << last;
        // By the second read the last request written must already be with the handler.
        EXPECT_EQ(before.back(), std::string(last) == "FrameEnd" ? "frameEnd" : "worldEnd");
        EXPECT_EQ(diag.errorCount(), 0u);
    }
}

}  // namespace
}  // namespace rgl
