#include "app/run.h"

#include "output/presenter.h"
#include "parse/diagnostics.h"
#include "render/renderer.h"
#include "scene/scene_loader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace rgl {
namespace {

// Reads every input as one continuing stream. Returns false when an input could not be opened.
bool readInputs(const Options& options, SceneLoader& loader) {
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

int renderAndPresent(const Options& options) {
    StreamDiagnostics diagnostics(std::cerr);
    SceneLoader loader(diagnostics);
    loader.allowProcedurals(options.allowProcedurals);
    const bool opened = readInputs(options, loader);
    std::vector<Scene> frames = loader.finish();
    const bool streamOk = opened && diagnostics.errorCount() == 0;
    if (frames.empty()) {
        std::cerr << "rgl: the stream holds no frame (no WorldBegin ... WorldEnd)\n";
        return kExitStreamErrors;
    }
    if (frames.size() > 1)
        std::cerr << "rgl: warning: the stream holds " << frames.size()
                  << " frames; showing the first\n";

    const Image image = render(frames.front(), {.threads = options.threads});
    PresentOptions present;
    present.outputPath = options.output;
    present.title = streamTitle(options);
    const int shown = presentFrame(image, present, std::cerr);
    return streamOk ? shown : kExitStreamErrors;
}

int runOptions(const Options& options) {
    if (options.help) {
        std::cout << usageText();
        return kExitOk;
    }
    if (options.version) {
        std::cout << "rgl " RGL_VERSION "\n";
        return kExitOk;
    }
    return renderAndPresent(options);
}

}  // namespace

int run(const std::variant<Options, UsageError>& commandLine) {
    if (const UsageError* error = std::get_if<UsageError>(&commandLine)) {
        std::cerr << "rgl: " << error->message << "\n" << usageText();
        return kExitUsage;
    }
    return runOptions(std::get<Options>(commandLine));
}

}  // namespace rgl
