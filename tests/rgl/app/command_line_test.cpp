/*
 * Checks that parseCommandLine turns an argument list and a given environment into either Options
 * or the first UsageError, that usageText prints the exact help, and that processEnvironment reads
 * RGL_OUTPUT and RGL_ALLOW_PROCEDURALS. Each ParseCase row holds the arguments after the program
 * name, the environment values to pass and the expected variant, and the Accepted and Refused
 * suites feed those rows to one parameterised test. The environment tests change the real process
 * environment and put back any value that was there before.
 */
#include "app/command_line.h"

#include "parse/limits.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace rgl {

// Failures print the whole value, not its bytes.
void PrintTo(const Options& o, std::ostream* os) {
    *os << "Options{check: " << o.check << ", frames: "
        << (o.frames ? std::to_string(o.frames->first) + "-" +
                           (o.frames->last ? std::to_string(*o.frames->last) : "")
                     : "none")
        << ", size: " << (o.size ? std::to_string(o.size->width) + "x" + std::to_string(o.size->height) : "none")
        << ", samples: " << (o.samples ? std::to_string(*o.samples) : "none") << ", inputs:";
    // Each input is quoted, so an empty file name shows as "" in a failure, as in
    // EmptyArgumentIsAFile, and cannot be mistaken for no input.
    for (const std::string& input : o.inputs) *os << " \"" << input << '"';
    *os << ", output: " << (o.output ? '"' + *o.output + '"' : "none") << ", threads: " << o.threads
        << ", help: " << o.help << ", version: " << o.version << ", watch: " << o.watch << '}';
}
// gtest finds PrintTo overloads by argument-dependent lookup, so these two sit in namespace rgl
// beside Options and UsageError, not in the anonymous namespace below.
void PrintTo(const UsageError& e, std::ostream* os) {
    *os << "UsageError{\"" << e.message << "\"}";
}

namespace {

using Parsed = std::variant<Options, UsageError>;

// One table row. args leaves out the program name: the Nothing row passes an empty list and
// expects default Options. envAllowProcedurals comes last with a default of false, so rows that
// are not about it can omit it.
struct ParseCase {
    const char* label;
    std::vector<std::string> args;
    // Passed as the environment's output. Empty means unset. A non-empty value fills
    // Options.output only when no -o or --output is given and --watch is absent.
    std::string envOutput;  // RGL_OUTPUT
    // Either the whole expected Options or the expected error; EXPECT_EQ on the variant also fails
    // when the parser returns the other alternative.
    Parsed expected;
    bool envAllowProcedurals = false;  // RGL_ALLOW_PROCEDURALS=1
};

// Prints only the label, so a failing row is named rather than dumped byte by byte.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

// Each error builder repeats the option's fixed message and quotes the raw argument as given, so
// ThreadsLeadingSpace expects ' 3' with its space and ThreadsEmpty expects ''.
UsageError threadsError(const std::string& value) {
    return {"--threads takes a whole number from 1 to 256, not '" + value + "'"};
}

// Frames accepts N, N-M and N-. A backwards range such as 7-3 is refused with its own message, not
// this one, while 0-0 is a range of one frame.
UsageError framesError(const std::string& value) {
    return {"--frames takes a frame number N, a range N-M or N- (from N on), not '" + value + "'"};
}
// 16384x4096 reaches the area limit exactly, since 16384 times 4096 is 67108864, and
// SizeAtTheLimit accepts it. 16384x16384 keeps each side in range but is four times that area, so
// SizeAreaOverTheLimit refuses it.
UsageError sizeError(const std::string& value) {
    return {"--size takes WIDTHxHEIGHT, each from 1 to 16384 and at most 67108864 pixels in all, "
            "not '" + value + "'"};
}
// Samples must be a whole number from 1 to 16: 16 is accepted, while 0, 17 and 1.5 are not.
UsageError samplesError(const std::string& value) {
    return {"--samples takes a whole number from 1 to 16, not '" + value + "'"};
}

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, GivesTheOptionsOrTheError) {
    const ParseCase& c = GetParam();
    // The environment is handed in as a value built from the row, so these cases never touch the
    // process environment and can run in any order.
    EXPECT_EQ(parseCommandLine(c.args,
                               {.output = c.envOutput, .allowProcedurals = c.envAllowProcedurals}),
              c.expected);
}

// Built from kMaxThreads so the boundary rows follow that constant: ThreadsAtTheLimit passes kTop
// and ThreadsOverTheLimit passes one more.
const std::string kTop = std::to_string(kMaxThreads);
const std::string kOverTop = std::to_string(kMaxThreads + 1);

// The accepted rows pin down these rules. Files and "-" keep their order among options. The
// argument after -o, --output or --threads is its value even if it starts with a dash. Only long
// options take =value, split at the first =. A later --output replaces an earlier one. The first
// "--" ends option parsing, and a second one is a file name. -o beats RGL_OUTPUT.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"Nothing", {}, "", Options{}},
        ParseCase{"Files", {"a.rib", "b.rib"}, "", Options{.inputs = {"a.rib", "b.rib"}}},
        ParseCase{
            "DashIsStandardInput", {"-", "a.rib", "-"}, "", Options{.inputs = {"-", "a.rib", "-"}}},
        // An empty argument is a file name; opening it fails later, naming it.
        ParseCase{"EmptyArgumentIsAFile", {""}, "", Options{.inputs = {""}}},
        ParseCase{"ShortOutput", {"-o", "x.png"}, "", Options{.output = "x.png"}},
        ParseCase{"LongOutput", {"--output", "x.png"}, "", Options{.output = "x.png"}},
        ParseCase{"LongOutputInline", {"--output=x.png"}, "", Options{.output = "x.png"}},
        ParseCase{
            "InlineValueKeepsLaterEquals", {"--output=a=b.png"}, "", Options{.output = "a=b.png"}},
        ParseCase{"InlineValueMayBeEmpty", {"--output="}, "", Options{.output = ""}},
        // The next argument is the value whatever it looks like.
        ParseCase{"ValueMayStartWithDash", {"-o", "-h"}, "", Options{.output = "-h"}},
        ParseCase{
            "LaterOutputWins", {"-o", "a.png", "--output=b.png"}, "", Options{.output = "b.png"}},
        ParseCase{"Threads", {"--threads", "4"}, "", Options{.threads = 4}},
        ParseCase{"AllowProcedurals",
                  {"a.rib", "--allow-procedurals"},
                  "",
                  Options{.inputs = {"a.rib"}, .allowProcedurals = true}},
        ParseCase{
            "AllowProceduralsFromTheEnvironment", {}, "", Options{.allowProcedurals = true}, true},
        ParseCase{"ThreadsInline", {"--threads=1"}, "", Options{.threads = 1}},
        ParseCase{"ThreadsAtTheLimit", {"--threads", kTop}, "", Options{.threads = kMaxThreads}},
        ParseCase{"Help", {"--help"}, "", Options{.help = true}},
        ParseCase{"HelpShort", {"-h"}, "", Options{.help = true}},
        ParseCase{"Version", {"--version"}, "", Options{.version = true}},
        ParseCase{"DoubleDashEndsOptions",
                  {"--", "-o", "--help", "-"},
                  "",
                  Options{.inputs = {"-o", "--help", "-"}}},
        ParseCase{"SecondDoubleDashIsAFile", {"--", "--"}, "", Options{.inputs = {"--"}}},
        ParseCase{
            "OptionsAmongFiles",
            {"a.rib", "-o", "x.png", "b.rib", "--threads=2", "-h"},
            "",
            Options{.inputs = {"a.rib", "b.rib"}, .output = "x.png", .threads = 2, .help = true}},
        ParseCase{"Check", {"--check", "a.rib"}, "", Options{.inputs = {"a.rib"}, .check = true}},
        ParseCase{"FrameRange", {"--frames", "3-7"}, "", Options{.frames = FrameRange{3, 7}}},
        ParseCase{"OneFrame", {"--frames=5"}, "", Options{.frames = FrameRange{5, 5}}},
        ParseCase{"FramesFromOn", {"--frames", "3-"}, "", Options{.frames = FrameRange{3, {}}}},
        ParseCase{"RangeOfOne", {"--frames", "0-0"}, "", Options{.frames = FrameRange{0, 0}}},
        ParseCase{"Size", {"--size", "320x240"}, "", Options{.size = FrameSize{320, 240}}},
        ParseCase{"SizeAtTheLimit",
                  {"--size=16384x4096"},
                  "",
                  Options{.size = FrameSize{16384, 4096}}},
        ParseCase{"Samples", {"--samples", "4"}, "", Options{.samples = 4}},
        ParseCase{"SamplesAtTheLimit", {"--samples=16"}, "", Options{.samples = 16}},
        ParseCase{"EnvironmentGivesOutput",
                  {"a.rib"},
                  "env.png",
                  Options{.inputs = {"a.rib"}, .output = "env.png"}},
        ParseCase{"OutputOptionBeatsEnvironment",
                  {"-o", "x.png"},
                  "env.png",
                  Options{.output = "x.png"}},
        ParseCase{"Watch", {"--watch", "a.rib"}, "", Options{.inputs = {"a.rib"}, .watch = true}},
        // An exported RGL_OUTPUT does not turn a watching window into a file.
        ParseCase{"WatchIgnoresTheEnvironment",
                  {"a.rib", "--watch"},
                  "env.png",
                  Options{.inputs = {"a.rib"}, .watch = true}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.label); });

// The refused rows fix the error rules. An unknown option is quoted whole, =value included. An
// option that needs a value fails when none follows. Flags refuse any =value, even an empty one.
// Numbers must be plain digits, with no sign, space, trailing text or overflow. --watch needs
// exactly one named file and no output. The first error is the one reported, and an earlier --help
// does not hide it.
INSTANTIATE_TEST_SUITE_P(
    Refused, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"UnknownLong", {"--bogus"}, "", UsageError{"unknown option '--bogus'"}},
        ParseCase{"UnknownShort", {"-x"}, "", UsageError{"unknown option '-x'"}},
        ParseCase{"UnknownNamesTheWholeArgument",
                  {"--bogus=1"},
                  "",
                  UsageError{"unknown option '--bogus=1'"}},
        // Only long options take =value.
        ParseCase{"ShortWithEquals", {"-o=x.png"}, "", UsageError{"unknown option '-o=x.png'"}},
        ParseCase{"EqualsWithoutName", {"--=x"}, "", UsageError{"unknown option '--=x'"}},
        ParseCase{"OutputWithoutValue", {"-o"}, "", UsageError{"-o needs a value (FILE)"}},
        ParseCase{"LongOutputWithoutValue",
                  {"a.rib", "--output"},
                  "",
                  UsageError{"--output needs a value (FILE)"}},
        ParseCase{
            "ThreadsWithoutValue", {"--threads"}, "", UsageError{"--threads needs a value (N)"}},
        ParseCase{"HelpWithValue", {"--help=yes"}, "", UsageError{"--help takes no value"}},
        ParseCase{"WatchWithValue", {"--watch=a.rib"}, "", UsageError{"--watch takes no value"}},
        ParseCase{"WatchWithoutFile",
                  {"--watch"},
                  "",
                  UsageError{"--watch takes exactly one RIB file (not standard input)"}},
        ParseCase{"WatchTwoFiles",
                  {"--watch", "a.rib", "b.rib"},
                  "",
                  UsageError{"--watch takes exactly one RIB file (not standard input)"}},
        ParseCase{"WatchStandardInput",
                  {"--watch", "-"},
                  "",
                  UsageError{"--watch takes exactly one RIB file (not standard input)"}},
        ParseCase{"WatchWithOutput",
                  {"--watch", "a.rib", "-o", "x.png"},
                  "",
                  UsageError{"--watch shows a window and takes no --output"}},
        ParseCase{"AllowProceduralsWithValue",
                  {"--allow-procedurals=yes"},
                  "",
                  UsageError{"--allow-procedurals takes no value"}},
        ParseCase{
            "VersionWithEmptyValue", {"--version="}, "", UsageError{"--version takes no value"}},
        ParseCase{"ThreadsZero", {"--threads", "0"}, "", threadsError("0")},
        ParseCase{"ThreadsOverTheLimit", {"--threads=" + kOverTop}, "", threadsError(kOverTop)},
        ParseCase{"ThreadsNotANumber", {"--threads", "x"}, "", threadsError("x")},
        ParseCase{"ThreadsTrailingText", {"--threads=3x"}, "", threadsError("3x")},
        ParseCase{"ThreadsEmpty", {"--threads", ""}, "", threadsError("")},
        ParseCase{"ThreadsEmptyInline", {"--threads="}, "", threadsError("")},
        ParseCase{"ThreadsNegative", {"--threads=-1"}, "", threadsError("-1")},
        ParseCase{"ThreadsSigned", {"--threads=+3"}, "", threadsError("+3")},
        ParseCase{"ThreadsLeadingSpace", {"--threads", " 3"}, "", threadsError(" 3")},
        ParseCase{"ThreadsOverflow", {"--threads=99999999999"}, "", threadsError("99999999999")},
        ParseCase{"FramesNotANumber", {"--frames", "x"}, "", framesError("x")},
        ParseCase{"FramesNegative", {"--frames", "-3"}, "", framesError("-3")},
        ParseCase{"FramesOpenStart", {"--frames", "-"}, "", framesError("-")},
        ParseCase{"FramesTwoDashes", {"--frames", "1-2-3"}, "", framesError("1-2-3")},
        ParseCase{"FramesTrailingText", {"--frames=4x"}, "", framesError("4x")},
        ParseCase{"FramesEmpty", {"--frames="}, "", framesError("")},
        ParseCase{"FramesBackwards",
                  {"--frames", "7-3"},
                  "",
                  UsageError{"--frames: the range 7-3 is empty"}},
        ParseCase{"SizeWithoutX", {"--size", "320"}, "", sizeError("320")},
        ParseCase{"SizeZero", {"--size", "0x10"}, "", sizeError("0x10")},
        ParseCase{"SizeSideOverTheLimit", {"--size", "16385x1"}, "", sizeError("16385x1")},
        ParseCase{"SizeAreaOverTheLimit", {"--size=16384x16384"}, "", sizeError("16384x16384")},
        ParseCase{"SizeCapitalX", {"--size", "2X2"}, "", sizeError("2X2")},
        ParseCase{"SizeNegative", {"--size", "-2x2"}, "", sizeError("-2x2")},
        ParseCase{"SamplesZero", {"--samples", "0"}, "", samplesError("0")},
        ParseCase{"SamplesOverTheLimit", {"--samples", "17"}, "", samplesError("17")},
        ParseCase{"SamplesFraction", {"--samples", "1.5"}, "", samplesError("1.5")},
        // The first error is the one reported, and --help does not excuse a later one.
        ParseCase{"FirstErrorWins",
                  {"--bogus", "--threads=0"},
                  "",
                  UsageError{"unknown option '--bogus'"}},
        ParseCase{"HelpDoesNotHideAnError",
                  {"--help", "--bogus"},
                  "env.png",
                  UsageError{"unknown option '--bogus'"}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.label); });

// The whole help text, as rgl has always printed it, then the limits.
TEST(UsageText, ListsEveryOptionTheEnvironmentAndTheLimits) {
    // The help text is compared whole, so any change to wording, alignment or line breaks in
    // usageText must be matched here; the limits part is taken from describeLimits itself.
    const std::string expected =
        "usage: rgl [options] [FILE.rib ...]\n"
        "Reads RIB from the files in order (standard input when none is given, or for \"-\"),\n"
        "renders each frame as it arrives and sends it to the stream's displays: files, or a\n"
        "window (without a display, the terminal).\n"
        "\n"
        "options:\n"
        "  -o, --output FILE       write every frame to FILE, not the displays (# or %04d: frame "
        "number)\n"
        "      --check             read and check the stream, render nothing; a line per frame\n"
        "      --frames N-M        only the frames numbered N to M (also N, N-)\n"
        "      --size WxH          W by H pixels instead of the stream's Format\n"
        "      --samples N         N by N samples a pixel instead of the stream's\n"
        "      --threads N         render with N threads (default: one per core)\n"
        "      --watch             show the one FILE.rib and draw it again whenever it changes\n"
        "      --allow-procedurals let RunProgram and DynamicLoad procedurals run programs, load "
        "libraries\n"
        "  -h, --help              print this help and exit\n"
        "      --version           print the version and exit\n"
        "\n"
        "environment:\n"
        "  RGL_OUTPUT=FILE         as --output, for when rgl is started by a program\n"
        "  RGL_ALLOW_PROCEDURALS=1 as --allow-procedurals\n"
        "\n"
        "exit status: 0 frames shown or written, 1 the stream had errors or a frame was not\n"
        "written, 2 usage error\n"
        "\n" +
        describeLimits();
    EXPECT_EQ(usageText(), expected);
    // Because the expected text reuses describeLimits, this line is what checks that the limits
    // section carries its heading.
    EXPECT_NE(describeLimits().find("Limits of one RIB stream:\n"), std::string::npos);
}

// Each option the help lists is one the parser knows, in every spelling the help shows.
TEST(UsageText, EveryListedOptionParses) {
    const std::string help = usageText();
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-o", "x.png"},
                                               {"--output", "x.png"},
                                               {"--threads", "2"},
                                               {"--watch", "a.rib"},
                                               {"--check"},
                                               {"--frames", "3-7"},
                                               {"--size", "320x240"},
                                               {"--samples", "4"},
                                               {"--allow-procedurals"},
                                               {"-h"},
                                               {"--help"},
                                               {"--version"}}) {
        // The first word of each row must appear somewhere in the help, and the whole row must
        // parse to Options rather than to a UsageError.
        EXPECT_NE(help.find(args.front()), std::string::npos) << args.front();
        // The default environment, with empty output and procedurals off, is passed, so the
        // process's own variables play no part.
        EXPECT_TRUE(std::holds_alternative<Options>(parseCommandLine(args, {}))) << args.front();
    }
}

TEST(ProcessEnvironment, ReadsRglOutput) {
    const char* saved = std::getenv("RGL_OUTPUT");
    // The old value is copied into a string because the pointer getenv returns may be overwritten
    // by the setenv and unsetenv calls that follow.
    const std::string before = saved ? saved : "";
    ::setenv("RGL_OUTPUT", "env.png", 1);
    EXPECT_EQ(processEnvironment().output, "env.png");
    ::unsetenv("RGL_OUTPUT");
    // After unsetenv the variable reads as an empty output, the same as a row's empty envOutput.
    EXPECT_EQ(processEnvironment().output, "");
    // The old value is put back only if there was one; when it was unset, the unsetenv above has
    // already left it that way.
    if (saved) ::setenv("RGL_OUTPUT", before.c_str(), 1);
}

// Only the value 1 allows procedurals; anything else leaves them off.
TEST(ProcessEnvironment, ReadsRglAllowProcedurals) {
    const char* saved = std::getenv("RGL_ALLOW_PROCEDURALS");
    const std::string before = saved ? saved : "";
    // Only the exact value 1 turns procedurals on; 0, yes and the empty string each leave them
    // off, and the variable is then removed to check the unset case.
    for (const auto& [value, allowed] : {std::pair{"1", true}, std::pair{"0", false},
                                         std::pair{"yes", false}, std::pair{"", false}}) {
        ::setenv("RGL_ALLOW_PROCEDURALS", value, 1);
        EXPECT_EQ(processEnvironment().allowProcedurals, allowed) << value;
    }
    ::unsetenv("RGL_ALLOW_PROCEDURALS");
    EXPECT_FALSE(processEnvironment().allowProcedurals);
    if (saved) ::setenv("RGL_ALLOW_PROCEDURALS", before.c_str(), 1);
}

}  // namespace
}  // namespace rgl
