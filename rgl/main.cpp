// rgl: reads a RIB stream, ray-casts its frame and shows it in a window, a PNG or the terminal.

#include "output/presenter.h"
#include "parse/diagnostics.h"
#include "parse/limits.h"
#include "render/renderer.h"
#include "scene/scene_loader.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitStreamErrors = 1;
constexpr int kExitUsage = 2;
constexpr unsigned kMaxThreads = 256;

struct Options {
    std::vector<std::string> inputs;
    std::optional<std::string> output;
    unsigned threads = 0;
    bool help = false;
    bool version = false;
};

struct UsageError {
    std::string message;
};

// Each option with its help line, so the usage text cannot drift from what is parsed.
struct OptionSpec {
    std::string_view shortName;
    std::string_view longName;
    std::string_view valueName;  // empty: takes no value
    std::string_view help;
    std::function<void(Options&, std::string_view)> apply;
};

unsigned parseThreads(std::string_view text) {
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n == 0 || n > kMaxThreads)
        throw UsageError{"--threads takes a whole number from 1 to " + std::to_string(kMaxThreads) +
                         ", not '" + std::string(text) + "'"};
    return n;
}

const std::vector<OptionSpec>& optionSpecs() {
    static const std::vector<OptionSpec> specs = {
        {"-o", "--output", "FILE.png", "write the frame as a PNG file instead of showing it",
         [](Options& o, std::string_view v) { o.output = std::string(v); }},
        {"", "--threads", "N", "render with N threads (default: one per core)",
         [](Options& o, std::string_view v) { o.threads = parseThreads(v); }},
        {"-h", "--help", "", "print this help and exit",
         [](Options& o, std::string_view) { o.help = true; }},
        {"", "--version", "", "print the version and exit",
         [](Options& o, std::string_view) { o.version = true; }},
    };
    return specs;
}

void printUsage(std::ostream& out) {
    out << "usage: rgl [options] [FILE.rib ...]\n"
           "Reads RIB from the files in order (standard input when none is given, or for \"-\"),\n"
           "renders its frame and shows it in a window; without a display, in the terminal.\n\n"
           "options:\n";
    for (const OptionSpec& spec : optionSpecs()) {
        std::string names(spec.shortName.empty() ? "    " : "");
        if (!spec.shortName.empty()) names.append(spec.shortName).append(", ");
        names.append(spec.longName);
        if (!spec.valueName.empty()) names.append(" ").append(spec.valueName);
        out << "  " << names << std::string(names.size() < 24 ? 24 - names.size() : 1, ' ')
            << spec.help << "\n";
    }
    out << "\nenvironment:\n"
           "  RGL_OUTPUT=FILE.png     as --output, for when rgl is started by a program\n\n"
           "exit status: 0 frame shown or written, 1 the stream had errors, 2 usage error\n\n"
        << rgl::describeLimits();
}

Options parseArguments(int argc, char** argv) {
    Options options;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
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
        const OptionSpec* match = nullptr;
        for (const OptionSpec& spec : optionSpecs())
            if (name == spec.longName || (!spec.shortName.empty() && name == spec.shortName))
                match = &spec;
        if (!match) throw UsageError{"unknown option '" + std::string(arg) + "'"};
        if (match->valueName.empty()) {
            if (inlineValue) throw UsageError{std::string(name) + " takes no value"};
            match->apply(options, {});
        } else if (inlineValue) {
            match->apply(options, *inlineValue);
        } else if (i + 1 < argc) {
            match->apply(options, argv[++i]);
        } else {
            throw UsageError{std::string(name) + " needs a value (" +
                             std::string(match->valueName) + ")"};
        }
    }
    if (!options.output)
        if (const char* env = std::getenv("RGL_OUTPUT"); env && *env) options.output = env;
    return options;
}

// Reads every input as one continuing stream. Returns false when an input could not be opened.
bool readInputs(const Options& options, rgl::SceneLoader& loader) {
    if (options.inputs.empty()) {
        loader.read(std::cin, "<stdin>");
        return true;
    }
    bool allOpened = true;
    for (const std::string& name : options.inputs) {
        if (name == "-") {
            loader.read(std::cin, "<stdin>");
            continue;
        }
        std::ifstream file(name, std::ios::binary);
        if (!file) {
            std::cerr << "rgl: " << name << ": cannot open: " << std::strerror(errno) << "\n";
            allOpened = false;
            continue;
        }
        loader.read(file, name);
    }
    return allOpened;
}

std::string streamTitle(const Options& options) {
    if (options.inputs.empty()) return "rgl: <stdin>";
    std::string title = "rgl: ";
    for (std::size_t i = 0; i < options.inputs.size(); ++i)
        title += (i ? " " : "") + (options.inputs[i] == "-" ? "<stdin>" : options.inputs[i]);
    return title;
}

int run(const Options& options) {
    rgl::StreamDiagnostics diagnostics(std::cerr);
    rgl::SceneLoader loader(diagnostics);
    const bool opened = readInputs(options, loader);
    std::vector<rgl::Scene> frames = loader.finish();
    const bool streamOk = opened && diagnostics.errorCount() == 0;
    if (frames.empty()) {
        std::cerr << "rgl: the stream holds no frame (no WorldBegin ... WorldEnd)\n";
        return kExitStreamErrors;
    }
    if (frames.size() > 1)
        std::cerr << "rgl: warning: the stream holds " << frames.size()
                  << " frames; showing the first\n";

    const rgl::Image image = rgl::render(frames.front(), {.threads = options.threads});
    rgl::PresentOptions present;
    present.outputPath = options.output;
    present.title = streamTitle(options);
    const int shown = rgl::presentFrame(image, present, std::cerr);
    return streamOk ? shown : kExitStreamErrors;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parseArguments(argc, argv);
        if (options.help) {
            printUsage(std::cout);
            return kExitOk;
        }
        if (options.version) {
            std::cout << "rgl " RGL_VERSION "\n";
            return kExitOk;
        }
        return run(options);
    } catch (const UsageError& e) {
        std::cerr << "rgl: " << e.message << "\n";
        printUsage(std::cerr);
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        std::cerr << "rgl: out of memory\n";
        return kExitStreamErrors;
    }
}
