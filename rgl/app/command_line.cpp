/*
 * Turns the program's arguments and two environment variables into an Options value or the first
 * UsageError, and builds the --help text. One table of option specs drives both. parseCommandLine
 * looks each dash argument up in it by long or short name and calls its apply function with the
 * value, taken after '=' or from the next argument. usageText prints one line per entry in table
 * order. Each apply function checks its value against the limits and writes only its own field, so
 * a repeated option overrides the earlier one. The --watch rules are checked after the loop, and
 * only then does the environment fill what the line left unset.
 */
#include "app/command_line.h"

#include "parse/limits.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace rgl {
namespace {

// Applies an option's value; returns the reason when the value is refused.
using ApplyOption = std::optional<UsageError> (*)(Options& options, std::string_view value);

// Each option with its help line, so the usage text cannot drift from what is parsed.
struct OptionSpec {
    std::string_view shortName;
    std::string_view longName;
    std::string_view valueName;  // empty: takes no value
    std::string_view help;
    // Called with an empty value when valueName is empty; a returned error ends the whole parse.
    ApplyOption apply;
};

std::optional<UsageError> applyThreads(Options& options, std::string_view text) {
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be digits: "8x" fails the end check, and "0" or anything above
    // kMaxThreads is out of range. from_chars on an unsigned takes no sign, so "-3" fails, and an
    // overflow sets ec.
    if (ec != std::errc() || end != text.data() + text.size() || n == 0 || n > kMaxThreads)
        return UsageError{"--threads takes a whole number from 1 to " +
                          std::to_string(kMaxThreads) + ", not '" + std::string(text) + "'"};
    options.threads = n;
    return std::nullopt;
}

// A whole number without sign or blanks; false when text is not one or does not fit.
bool wholeNumber(std::string_view text, int& n) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars on an int would accept "-3", so a leading minus is refused here. A plus sign or a
    // leading blank fails from_chars itself, and trailing characters fail the end check.
    return !text.empty() && text[0] != '-' && ec == std::errc() &&
           end == text.data() + text.size();
}

std::optional<UsageError> applyFrames(Options& options, std::string_view text) {
    const UsageError refused{"--frames takes a frame number N, a range N-M or N- (from N on), not '" +
                             std::string(text) + "'"};
    FrameRange range;
    // Only the first dash splits. "3-7" gives first 3 and last 7, "3-" leaves last unset (to the
    // end), and "3" sets last to first. "-3" fails on the empty part before the dash, and "3-4-5"
    // fails because "4-5" is not whole.
    const std::size_t dash = text.find('-');
    if (!wholeNumber(text.substr(0, dash), range.first)) return refused;
    if (dash != std::string_view::npos) {
        const std::string_view rest = text.substr(dash + 1);
        if (!rest.empty()) {
            int last = 0;
            if (!wholeNumber(rest, last)) return refused;
            // Equal ends are accepted: "5-5" is the single frame 5, while "7-3" is refused.
            if (last < range.first)
                return UsageError{"--frames: the range " + std::string(text) + " is empty"};
            range.last = last;
        }
    } else {
        range.last = range.first;
    }
    options.frames = range;
    return std::nullopt;
}

std::optional<UsageError> applySize(Options& options, std::string_view text) {
    // Splits at the first 'x', so "640x480" gives 640 by 480, while "640X480" and "640x" are
    // refused.
    const std::size_t x = text.find('x');
    FrameSize size;
    // The checks run left to right, so the sides are read only after a good split. The product is
    // taken in long long so that two large sides cannot overflow int before the pixel limit is
    // compared.
    if (x == std::string_view::npos || !wholeNumber(text.substr(0, x), size.width) ||
        !wholeNumber(text.substr(x + 1), size.height) || size.width < 1 || size.height < 1 ||
        size.width > kMaxImageSide || size.height > kMaxImageSide ||
        static_cast<long long>(size.width) * size.height > kMaxImagePixels)
        return UsageError{"--size takes WIDTHxHEIGHT, each from 1 to " +
                          std::to_string(kMaxImageSide) + " and at most " +
                          std::to_string(kMaxImagePixels) + " pixels in all, not '" +
                          std::string(text) + "'"};
    options.size = size;
    return std::nullopt;
}

std::optional<UsageError> applySamples(Options& options, std::string_view text) {
    int n = 0;
    // The number is per axis: --samples 4 means 4 by 4 samples a pixel.
    if (!wholeNumber(text, n) || n < 1 || n > int(kMaxPixelSamples))
        return UsageError{"--samples takes a whole number from 1 to " +
                          std::to_string(int(kMaxPixelSamples)) + ", not '" + std::string(text) +
                          "'"};
    options.samples = n;
    return std::nullopt;
}

// Table order is the order of the help lines, and findOption returns the first entry whose name
// matches.
constexpr OptionSpec kOptionSpecs[] = {
    {"-o", "--output", "FILE",
     "write every frame to FILE, not the displays (# or %04d: frame number)",
     [](Options& o, std::string_view v) -> std::optional<UsageError> {
         o.output = std::string(v);
         return std::nullopt;
     }},
    {"", "--check", "", "read and check the stream, render nothing; a line per frame",
     [](Options& o, std::string_view) -> std::optional<UsageError> {
         o.check = true;
         return std::nullopt;
     }},
    {"", "--frames", "N-M", "only the frames numbered N to M (also N, N-)", applyFrames},
    {"", "--size", "WxH", "W by H pixels instead of the stream's Format", applySize},
    {"", "--samples", "N", "N by N samples a pixel instead of the stream's", applySamples},
    {"", "--threads", "N", "render with N threads (default: one per core)", applyThreads},
    {"", "--watch", "", "show the one FILE.rib and draw it again whenever it changes",
     [](Options& o, std::string_view) -> std::optional<UsageError> {
         o.watch = true;
         return std::nullopt;
     }},
    {"", "--allow-procedurals", "",
     "let RunProgram and DynamicLoad procedurals run programs, load libraries",
     [](Options& o, std::string_view) -> std::optional<UsageError> {
         o.allowProcedurals = true;
         return std::nullopt;
     }},
    {"-h", "--help", "", "print this help and exit",
     [](Options& o, std::string_view) -> std::optional<UsageError> {
         o.help = true;
         return std::nullopt;
     }},
    {"", "--version", "", "print the version and exit",
     [](Options& o, std::string_view) -> std::optional<UsageError> {
         o.version = true;
         return std::nullopt;
     }},
};

const OptionSpec* findOption(std::string_view name) {
    // The empty check keeps an entry without a short name from being matched through it.
    for (const OptionSpec& spec : kOptionSpecs)
        if (name == spec.longName || (!spec.shortName.empty() && name == spec.shortName))
            return &spec;
    return nullptr;
}

}  // namespace

// An unset RGL_OUTPUT and one set to nothing both leave output empty. RGL_ALLOW_PROCEDURALS counts
// only when it is exactly "1", so "yes" or "true" leave procedurals off.
Environment processEnvironment() {
    Environment env;
    if (const char* output = std::getenv("RGL_OUTPUT")) env.output = output;
    if (const char* allow = std::getenv("RGL_ALLOW_PROCEDURALS"))
        env.allowProcedurals = std::string_view(allow) == "1";
    return env;
}

std::variant<Options, UsageError> parseCommandLine(const std::vector<std::string>& args,
                                                   const Environment& env) {
    Options options;
    bool onlyFiles = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // A lone "-" and any argument not starting with a dash is a file, and after "--" every
        // argument is a file, even "--help".
        if (onlyFiles || arg == "-" || !arg.starts_with("-")) {
            options.inputs.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        // --name=value is the same as --name value.
        std::string_view name = arg;
        std::optional<std::string_view> inlineValue;
        // Only long options split at '=': "--size=64x64" gives the name --size and the value
        // 64x64, while "-o=x" is looked up whole and reported unknown.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        const OptionSpec* match = findOption(name);
        if (!match) return UsageError{"unknown option '" + std::string(arg) + "'"};
        std::optional<UsageError> refused;
        if (match->valueName.empty()) {
            if (inlineValue) return UsageError{std::string(name) + " takes no value"};
            refused = match->apply(options, {});
        } else if (inlineValue) {
            refused = match->apply(options, *inlineValue);
        } else if (i + 1 < args.size()) {
            // The next argument is taken even if it starts with a dash, so "-o --check" sets
            // output to "--check".
            refused = match->apply(options, args[++i]);
        } else {
            return UsageError{std::string(name) + " needs a value (" +
                              std::string(match->valueName) + ")"};
        }
        // The first refused value ends the parse, and later arguments are not looked at.
        if (refused) return *std::move(refused);
    }
    if (options.watch) {
        // Watching is for the window: an exported RGL_OUTPUT does not turn it into a file.
        if (options.output) return UsageError{"--watch shows a window and takes no --output"};
        // Checked after the loop, so --watch may come before or after its file; "-" is refused
        // because the watch needs a path.
        if (options.inputs.size() != 1 || options.inputs.front() == "-")
            return UsageError{"--watch takes exactly one RIB file (not standard input)"};
        return options;
    }
    // An --output given on the line wins over RGL_OUTPUT; an empty variable counts as unset.
    if (!options.output && !env.output.empty()) options.output = env.output;
    // The variable can only turn procedurals on, never off.
    if (env.allowProcedurals) options.allowProcedurals = true;
    return options;
}

std::string usageText() {
    std::string text =
        "usage: rgl [options] [FILE.rib ...]\n"
        "Reads RIB from the files in order (standard input when none is given, or for \"-\"),\n"
        "renders each frame as it arrives and sends it to the stream's displays: files, or a\n"
        "window (without a display, the terminal).\n\n"
        "options:\n";
    for (const OptionSpec& spec : kOptionSpecs) {
        // Entries without a short name are indented by four blanks, the width of "-o, ", so the
        // long names line up.
        std::string names(spec.shortName.empty() ? "    " : "");
        if (!spec.shortName.empty()) names.append(spec.shortName).append(", ");
        names.append(spec.longName);
        if (!spec.valueName.empty()) names.append(" ").append(spec.valueName);
        text.append("  ").append(names);
        // Pads the name column to 24 characters. "    --frames N-M" is 16 long and gets 8 blanks,
        // and "    --allow-procedurals" is 23 and gets 1. A name of 24 or more still gets one
        // blank, so the help never touches it.
        text.append(names.size() < 24 ? 24 - names.size() : 1, ' ');
        text.append(spec.help).append("\n");
    }
    text +=
        "\nenvironment:\n"
        "  RGL_OUTPUT=FILE         as --output, for when rgl is started by a program\n"
        "  RGL_ALLOW_PROCEDURALS=1 as --allow-procedurals\n\n"
        "exit status: 0 frames shown or written, 1 the stream had errors or a frame was not\n"
        "written, 2 usage error\n\n";
    return text + describeLimits();
}

}  // namespace rgl
