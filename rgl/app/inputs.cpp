/*
 * Feeds every named input, or standard input when none is named, into one SceneLoader in order,
 * and builds the window title from the same list. readInput wraps a descriptor in FdInput and an
 * istream, so the loader sees the inputs as one continuing stream. A read error is reported once
 * the loader returns.
 */
#include "app/inputs.h"

#include "app/fd_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>

namespace rgl {
namespace {

bool readInput(int fd, const std::string& name, SceneLoader& loader,
               const std::function<void(const std::string&)>& report) {
    FdInput buffer(fd);
    std::istream in(&buffer);
    loader.read(in, name);
    // The error is only checked after loader.read returns, so whatever was read before it has
    // already reached the loader.
    if (buffer.error() == 0) return true;
    report("rgl: " + name + ": cannot read: " + std::strerror(buffer.error()) + "\n");
    return false;
}

}  // namespace

bool readInputs(const std::vector<std::string>& inputs, SceneLoader& loader,
                const std::function<void(const std::string& line)>& report) {
    if (inputs.empty()) return readInput(STDIN_FILENO, "<stdin>", loader, report);
    bool allRead = true;
    for (const std::string& name : inputs) {
        if (name == "-") {
            // The read comes first in the && so that it still runs after an earlier input has
            // failed.
            allRead = readInput(STDIN_FILENO, "<stdin>", loader, report) && allRead;
            continue;
        }
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            report("rgl: " + name + ": cannot open: " + std::strerror(errno) + "\n");
            allRead = false;
            continue;
        }
        allRead = readInput(fd, name, loader, report) && allRead;
    }
    return allRead;
}

std::string streamTitle(const std::vector<std::string>& inputs) {
    if (inputs.empty()) return "rgl: <stdin>";
    std::string title = "rgl: ";
    for (std::size_t i = 0; i < inputs.size(); ++i)
        title += (i ? " " : "") + (inputs[i] == "-" ? "<stdin>" : inputs[i]);
    return title;
}

}  // namespace rgl
