#ifndef RGL_APP_INPUTS_H
#define RGL_APP_INPUTS_H

#include "scene/scene_loader.h"

#include <functional>
#include <string>
#include <vector>

namespace rgl {

// Reads the inputs in turn as one continuing stream ("-" or no input at all: standard input),
// each through FdInput, so that what a pipe has delivered is read, and its frames handed on,
// while the writer goes on. An input that cannot be opened or read is reported ("rgl: NAME:
// cannot open: REASON", one line with its newline) and skipped. Returns false when one was.
bool readInputs(const std::vector<std::string>& inputs, SceneLoader& loader,
                const std::function<void(const std::string& line)>& report);

// "rgl: " and the inputs' names, "<stdin>" for standard input: the window's title.
std::string streamTitle(const std::vector<std::string>& inputs);

}  // namespace rgl

#endif
