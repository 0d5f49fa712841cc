// The drilled-ball program end to end: its stream, its arguments, and failing previewers.
#include "support/rib_tokenizer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using ribtest::RibRequest;

const std::string kProgram = std::string(DB_BIN_DIR) + "/drilled-ball";

// A temp dir whose bin/ holds a stand-in rgl first on PATH, and a runner for the program.
class DrilledBall : public testing::Test {
  protected:
    // Members are initialized in declaration order, so dir_ (declared before bin_) already exists
    // when dir_.file("bin") is called; the mkdir result is not checked.
    DrilledBall() : bin_(dir_.file("bin")) { ::mkdir(bin_.c_str(), 0755); }

    std::string capture() const { return dir_.file("capture.rib"); }

    ribtest::ProcessResult run(const std::string& program = kProgram,
                               const std::vector<std::string>& args = {}) {
        // The child sees bin_ on its PATH and gets CAPTURE, which names the file a script written
        // into bin_ can redirect its input to; the final 30 is passed to runProcess unchanged.
        return ribtest::runProcess(program, args,
                                   {"PATH=" + ribtest::pathWith(bin_), "CAPTURE=" + capture()}, 30);
    }

    // Runs the program with a capturing stand-in and returns the stream it received.
    std::string capturedStream(const std::vector<std::string>& args = {}) {
        // The script copies everything on its standard input into $CAPTURE, so the file ends up
        // holding exactly what the program wrote to the previewer.
        ribtest::writeStandIn(bin_, "cat > \"$CAPTURE\"");
        ribtest::ProcessResult result = run(kProgram, args);
        // These are non-fatal checks, so the capture is still read and returned when the run
        // fails, letting the caller's comparison report as well.
        EXPECT_EQ(result.exitCode(), 0) << result.err;
        EXPECT_EQ(result.err, "");
        return ribtest::readFile(capture());
    }

    ribtest::TempDir dir_;
    std::string bin_;
};

TEST_F(DrilledBall, StreamMatchesTheGoldenFile) {
    std::string expected = ribtest::readFile(std::string(DB_TEST_DATA_DIR) + "/drilled_ball.rib");
    // Without this, a missing or empty golden file would make the comparison below pass whenever
    // the capture was also empty.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(capturedStream(), expected);
}

// Returns requests.size() when the name does not occur at or after from; callers compare against
// r.size() to detect absence, e.g. searching for "Cone" from index 10 in a 9-request list returns
// 9.
std::size_t indexOf(const std::vector<RibRequest>& requests, const std::string& name,
                    std::size_t from = 0) {
    for (std::size_t i = from; i < requests.size(); ++i) {
        if (requests[i].name == name) return i;
    }
    return requests.size();
}

// at() throws on a missing argument, which gtest reports as a test failure instead of reading past
// the end.
float numberAt(const RibRequest& request, std::size_t k) { return request.args.at(k).real; }

TEST_F(DrilledBall, StreamHasTheCountsAndOrderOfTheModel) {
    ribtest::RibParse parse = ribtest::parseRib(capturedStream());
    ASSERT_EQ(parse.error, "");
    const std::vector<RibRequest>& r = parse.requests;
    auto count = [&](const std::string& name) {
        return std::count_if(r.begin(), r.end(),
                             [&](const RibRequest& q) { return q.name == name; });
    };
    std::size_t worldBegin = indexOf(r, "WorldBegin");
    std::size_t firstSolid = indexOf(r, "SolidBegin");

    // The frame: header, one light before the world, rotation after it, shading, base colour.
    ASSERT_EQ(parse.comments.size(), 1u);
    EXPECT_EQ(parse.comments[0], "#RenderMan RIB-Structure 1.0");
    EXPECT_EQ(r.at(0).name, "version");
    EXPECT_EQ(r.at(0).args.at(0).text, "3.03");
    EXPECT_EQ(count("LightSource"), 1);
    EXPECT_LT(indexOf(r, "LightSource"), worldBegin);
    // The light's second argument must be the integer 1.
    EXPECT_EQ(r.at(indexOf(r, "LightSource")).args.at(1).integer, 1);
    EXPECT_EQ(r.at(worldBegin + 1).name, "Rotate");
    EXPECT_FLOAT_EQ(numberAt(r.at(worldBegin + 1), 0), 150.0f);
    EXPECT_EQ(r.at(worldBegin + 2).name, "Surface");
    EXPECT_EQ(r.at(worldBegin + 3).name, "Color");
    // The first SolidBegin comes four requests after WorldBegin: Rotate, Surface and Color sit in
    // between, with nothing else.
    EXPECT_EQ(firstSolid, worldBegin + 4);  // the scene follows the base colour directly
    EXPECT_EQ(r.back().name, "WorldEnd");
    EXPECT_EQ(count("WorldBegin"), 1);
    // A sum of zero proves that none of these six requests appears at all.
    EXPECT_EQ(count("Format") + count("Display") + count("FrameBegin") + count("Clipping") +
                  count("Option") + count("Declare"),
              0);

    // The ball's counts.
    EXPECT_EQ(count("Sphere"), 1);
    EXPECT_EQ(count("Cylinder"), 3);
    EXPECT_EQ(count("Cone"), 3);
    EXPECT_EQ(count("Disk"), 9);
    // One Rotate is the world rotation checked above; the other three belong to the ball's parts,
    // and the same split holds for Translate and Color below.
    EXPECT_EQ(count("Rotate"), 1 + 3);
    EXPECT_EQ(count("Translate"), 1 + 3);
    EXPECT_EQ(count("Color"), 1 + 2);
    EXPECT_EQ(count("AttributeBegin"), 1);
    EXPECT_EQ(count("AttributeEnd"), 1);
    EXPECT_EQ(count("SolidBegin"), 13);
    EXPECT_EQ(count("SolidEnd"), 13);

    // The hole colour: once, inside the union of holes, before every hole's own solid.
    std::size_t holeColor = indexOf(r, "Color", indexOf(r, "AttributeEnd"));
    ASSERT_LT(holeColor, r.size());
    // Since holeColor lies after AttributeEnd it is never 0, so holeColor - 1 stays in range.
    EXPECT_EQ(r.at(holeColor - 1).name, "SolidBegin");
    EXPECT_EQ(r.at(holeColor - 1).args.at(0).text, "union");
    // A second search that finds nothing returns r.size(), proving the hole colour is set only
    // once.
    EXPECT_EQ(indexOf(r, "Color", holeColor + 1), r.size());
    EXPECT_LT(holeColor, indexOf(r, "Cylinder"));

    // Every shaft: the disk at z = -0.15 before the disk at z = -0.3; every tip closed at z = 0.
    for (std::size_t at = indexOf(r, "Cylinder"); at < r.size();
         at = indexOf(r, "Cylinder", at + 1)) {
        ASSERT_EQ(r.at(at + 1).name, "Disk");
        ASSERT_EQ(r.at(at + 2).name, "Disk");
        // A Disk's first argument is its height, so each cylinder must be followed by the disk at
        // -0.15 and then the one at -0.3.
        EXPECT_FLOAT_EQ(numberAt(r.at(at + 1), 0), -0.15f);
        EXPECT_FLOAT_EQ(numberAt(r.at(at + 2), 0), -0.3f);
    }
    for (std::size_t at = indexOf(r, "Cone"); at < r.size(); at = indexOf(r, "Cone", at + 1)) {
        ASSERT_EQ(r.at(at + 1).name, "Disk");
        EXPECT_FLOAT_EQ(numberAt(r.at(at + 1), 0), 0.0f);
        // The disk after each cone sits at height 0 with radius 0.045.
        EXPECT_FLOAT_EQ(numberAt(r.at(at + 1), 1), 0.045f);
    }

    // Every quadric sweeps 360 degrees and has an empty parameter list.
    for (const RibRequest& q : r) {
        // Sphere and Cylinder take four numbers and Cone and Disk three, the last being the sweep;
        // requiring the size to equal exactly that count rules out any extra parameters.
        std::size_t positional = q.name == "Sphere" || q.name == "Cylinder" ? 4
                                 : q.name == "Cone" || q.name == "Disk"     ? 3
                                                                            : 0;
        if (positional == 0) continue;
        ASSERT_EQ(q.args.size(), positional) << q.name << " on line " << q.line;
        EXPECT_FLOAT_EQ(numberAt(q, positional - 1), 360.0f) << q.name << " on line " << q.line;
    }
}

TEST_F(DrilledBall, ArgumentsChangeNothingInTheStream) {
    std::string plain = capturedStream();
    std::vector<std::string> many;
    // A thousand distinct arguments check that a long argument list also leaves the stream
    // unchanged.
    for (int i = 0; i < 1000; ++i) many.push_back("--arg" + std::to_string(i));
    const std::vector<std::vector<std::string>> argumentSets = {
        {"x"},
        {"--help"},
        {"-"},
        {"rgl"},
        {"out.rib", "--format", "1920x1080"},
        {"", "a b", "\"quoted\"", "new\nline", "\\", "Sphere 1 -1 1 360"},
        many,
    };
    for (const auto& args : argumentSets) {
        // Comparing with == inside EXPECT_TRUE makes a failure print only the argument count, not
        // both streams.
        EXPECT_TRUE(capturedStream(args) == plain) << args.size() << " arguments";
    }
}

TEST_F(DrilledBall, EndsOnlyAfterTheLingeringPreviewerHasEnded) {
    // The .done marker is written only after the script has slept, so it exists at the check only
    // if the program waited for its previewer to exit.
    ribtest::writeStandIn(bin_, "cat > \"$CAPTURE\"; sleep 1; : > \"$CAPTURE.done\"");
    ribtest::ProcessResult result = run();
    EXPECT_EQ(result.exitCode(), 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ribtest::fileExists(capture() + ".done"));
}

TEST_F(DrilledBall, FindsThePreviewerBesideItselfWhenPathHasNone) {
    std::string alone = dir_.file("alone");
    ::mkdir(alone.c_str(), 0755);
    // bin_ holds no rgl in this test, so the only previewer the program can find is the one
    // written beside its copy.
    std::filesystem::copy_file(kProgram, alone + "/drilled-ball");
    ribtest::writeStandIn(alone, "cat > \"$CAPTURE\"");
    ribtest::ProcessResult result = run(alone + "/drilled-ball");
    EXPECT_EQ(result.exitCode(), 0) << result.err;
    EXPECT_EQ(ribtest::readFile(capture()),
              ribtest::readFile(std::string(DB_TEST_DATA_DIR) + "/drilled_ball.rib"));
}

struct ProgramFault {
    const char* description;
    // nullptr writes no script at all; "" writes an rgl without execute permission, as the test
    // body shows.
    const char* script;  // nullptr: no previewer anywhere; "": one that is not executable
    int exitCode;
    const char* fragment;
};

// gtest calls this to print a parameter, so failures are labelled with the description.
void PrintTo(const ProgramFault& f, std::ostream* out) { *out << f.description; }

// It inherits the fixture, so each parameter gets its own temp dir, bin_ and run().
class DrilledBallFaults : public DrilledBall, public testing::WithParamInterface<ProgramFault> {};

TEST_P(DrilledBallFaults, ReportOneLineAndNeverHang) {
    const ProgramFault& f = GetParam();
    // A copy of the program with nothing beside it, so that only bin/ can supply a previewer.
    std::string alone = dir_.file("alone");
    ::mkdir(alone.c_str(), 0755);
    std::string program = alone + "/drilled-ball";
    std::filesystem::copy_file(kProgram, program);
    // A non-empty script goes through writeStandIn; the empty-string case is handled separately
    // below.
    if (f.script != nullptr && f.script[0] != '\0') ribtest::writeStandIn(bin_, f.script);
    if (f.script != nullptr && f.script[0] == '\0') {
        // Mode 0644 gives the file no execute bit, so the program finds rgl but cannot run it.
        ribtest::writeFile(bin_ + "/rgl", "#!/bin/sh\ncat\n", 0644);
    }
    ribtest::ProcessResult result = run(program);
    // If finished is false the process did not end on its own, and the remaining checks would be
    // meaningless.
    ASSERT_TRUE(result.finished) << "the program hung";
    EXPECT_EQ(result.exitCode(), f.exitCode) << result.err;
    std::vector<std::string> lines = ribtest::lines(result.err);
    // Each fault must yield exactly one line on stderr, which must contain the fragment.
    ASSERT_EQ(lines.size(), 1u) << result.err;
    EXPECT_NE(lines[0].find(f.fragment), std::string::npos) << lines[0];
}

// When the previewer cannot be started at all the program exits 1, but when a started previewer
// fails or dies the expected exit code is still 0. Only the stderr line reports the previewer's
// status or signal.
const ProgramFault kProgramFaults[] = {
    {"no previewer on PATH or beside the program", nullptr, 1,
     "ribout: severe error: RiBegin: cannot start the previewer: no executable \"rgl\" on PATH"},
    {"a previewer that is not executable", "", 1, "/bin/rgl exists but is not executable"},
    {"a previewer that exits at once with a failure", "exit 3", 0, "ended with exit status 3"},
    {"a previewer that reads part and fails", "head -c 200 >/dev/null; exit 2", 0,
     "ended with exit status 2"},
    {"a previewer killed by a signal", "kill -KILL $$", 0, "was killed by signal 9 (Killed)"},
};

INSTANTIATE_TEST_SUITE_P(DrilledBall, DrilledBallFaults, testing::ValuesIn(kProgramFaults));

TEST_F(DrilledBall, MissingPreviewerMessageNamesBothPlaces) {
    std::string alone = dir_.file("alone");
    ::mkdir(alone.c_str(), 0755);
    std::filesystem::copy_file(kProgram, alone + "/drilled-ball");
    ribtest::ProcessResult result = run(alone + "/drilled-ball");
    // The whole message must match, so it must name the PATH that was searched and the directory
    // holding the copied program.
    EXPECT_EQ(result.err,
              "ribout: severe error: RiBegin: cannot start the previewer: no executable \"rgl\" "
              "on PATH (" +
                  ribtest::pathWith(bin_) + ") nor beside this program (in " + alone +
                  ") [RIE_NOFILE]\n");
}

}  // namespace
