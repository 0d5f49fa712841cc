#ifndef RGL_APP_COMMAND_LINE_H
#define RGL_APP_COMMAND_LINE_H

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace rgl {

// Limits on what the command line may ask for, in the style of parse/limits.h.
//
//   kMaxThreads   256 render threads (--threads). The renderer takes any count and never runs
//                     more threads than tiles; this bounds what a typo can ask the system for.
inline constexpr unsigned kMaxThreads = 256;

// The frames --frames selects, by number: first to last, both included; no last: to the end.
struct FrameRange {
    int first = 0;
    std::optional<int> last{};

    bool contains(int frame) const { return frame >= first && (!last || frame <= *last); }
    bool operator==(const FrameRange&) const = default;
};

struct FrameSize {
    int width = 0, height = 0;
    bool operator==(const FrameSize&) const = default;
};

// What the command line asks rgl to do.
struct Options {
    std::vector<std::string> inputs{};    // RIB files in order; "-" is standard input
    // Write every frame here instead of the stream's displays (-o, --output, RGL_OUTPUT); a run
    // of '#' or a %d in the name is the frame number (app/frame_names.h).
    std::optional<std::string> output{};
    unsigned threads = 0;                 // 0: one per core
    bool check = false;                   // read and report, render nothing
    std::optional<FrameRange> frames{};   // only these frames
    std::optional<FrameSize> size{};      // instead of the stream's Format resolution
    std::optional<int> samples{};         // instead of the stream's PixelSamples, per axis
    // Procedural "RunProgram" and "DynamicLoad" may run what the stream names
    // (--allow-procedurals, RGL_ALLOW_PROCEDURALS=1); off by default.
    bool allowProcedurals = false;
    bool help = false;
    bool version = false;
    bool watch = false;  // --watch: show the one input and draw it again whenever it changes

    bool operator==(const Options&) const = default;
};

// A command line that cannot be obeyed; message has no "rgl: " prefix and no newline.
struct UsageError {
    std::string message;

    bool operator==(const UsageError&) const = default;
};

// The environment variables rgl reads, passed in so that parsing never reads the process.
struct Environment {
    std::string output;             // RGL_OUTPUT; empty when unset or set to nothing
    bool allowProcedurals = false;  // RGL_ALLOW_PROCEDURALS is 1
};

// Returns the variables above as this process has them.
Environment processEnvironment();

// Parses the arguments after the program name. Options and files may come in any order; "--"
// makes every later argument a file, and "-" alone is standard input. A long option takes its
// value as --name=value or as the next argument, a short one only as the next argument (which
// is taken even when it starts with "-"). RGL_OUTPUT applies only when no --output is given,
// and not with --watch, which needs exactly one file and no --output.
// Returns the first error met; nothing is printed and the process is not touched.
std::variant<Options, UsageError> parseCommandLine(const std::vector<std::string>& args,
                                                   const Environment& env);

// Returns the --help text: usage, every option with its help line, the environment, the exit
// statuses and the limits of one RIB stream (describeLimits). It ends with a newline.
std::string usageText();

}  // namespace rgl

#endif
