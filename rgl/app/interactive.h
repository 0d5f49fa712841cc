#ifndef RGL_APP_INTERACTIVE_H
#define RGL_APP_INTERACTIVE_H

#include "app/command_line.h"
#include "output/window.h"
#include "scene/scene.h"

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

namespace rgl {

// How runViewer ended.
struct ViewerRun {
    bool opened = false;  // the window opened and the run is over: status is the exit status
    int status = 0;
    // When it did not open, nothing was read and this says why.
    WindowResult result = WindowResult::Unavailable;
    std::string reason;
};

// The interactive viewer (see Viewer): opens the window first and, only when that works, reads
// the inputs on a thread of their own, showing each frame as its WorldEnd is read, until the
// user closes the window. With --watch it reads the file again whenever it changes, keeping
// the moved camera; a read with errors leaves the last good picture. Messages go to err.
// onFrameRead, when given, sees each frame of the first reading on the reading thread before the
// window does (rgl writes the files the frame's displays name there).
using FrameReadHook = std::function<void(const Scene& frame, std::size_t index)>;
ViewerRun runViewer(const Options& options, std::ostream& err, FrameReadHook onFrameRead = {});

}  // namespace rgl

#endif
