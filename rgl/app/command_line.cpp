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
    ApplyOption apply;
};

std::optional<UsageError> applyThreads(Options& options, std::string_view text) {
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n == 0 || n > kMaxThreads)
        return UsageError{"--threads takes a whole number from 1 to " +
                          std::to_string(kMaxThreads) + ", not '" + std::string(text) + "'"};
    options.threads = n;
    return std::nullopt;
}

constexpr OptionSpec kOptionSpecs[] = {
    {"-o", "--output", "FILE.png", "write the frame as a PNG file instead of showing it",
     [](Options& o, std::string_view v) -> std::optional<UsageError> {
         o.output = std::string(v);
         return std::nullopt;
     }},
    {"", "--threads", "N", "render with N threads (default: one per core)", applyThreads},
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
    for (const OptionSpec& spec : kOptionSpecs)
        if (name == spec.longName || (!spec.shortName.empty() && name == spec.shortName))
            return &spec;
    return nullptr;
}

}  // namespace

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
            refused = match->apply(options, args[++i]);
        } else {
            return UsageError{std::string(name) + " needs a value (" +
                              std::string(match->valueName) + ")"};
        }
        if (refused) return *std::move(refused);
    }
    if (!options.output && !env.output.empty()) options.output = env.output;
    if (env.allowProcedurals) options.allowProcedurals = true;
    return options;
}

std::string usageText() {
    std::string text =
        "usage: rgl [options] [FILE.rib ...]\n"
        "Reads RIB from the files in order (standard input when none is given, or for \"-\"),\n"
        "renders its frame and shows it in a window; without a display, in the terminal.\n\n"
        "options:\n";
    for (const OptionSpec& spec : kOptionSpecs) {
        std::string names(spec.shortName.empty() ? "    " : "");
        if (!spec.shortName.empty()) names.append(spec.shortName).append(", ");
        names.append(spec.longName);
        if (!spec.valueName.empty()) names.append(" ").append(spec.valueName);
        text.append("  ").append(names);
        text.append(names.size() < 24 ? 24 - names.size() : 1, ' ');
        text.append(spec.help).append("\n");
    }
    text +=
        "\nenvironment:\n"
        "  RGL_OUTPUT=FILE.png     as --output, for when rgl is started by a program\n"
        "  RGL_ALLOW_PROCEDURALS=1 as --allow-procedurals\n\n"
        "exit status: 0 frame shown or written, 1 the stream had errors, 2 usage error\n\n";
    return text + describeLimits();
}

}  // namespace rgl
