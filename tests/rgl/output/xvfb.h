#ifndef TESTS_RGL_OUTPUT_XVFB_H
#define TESTS_RGL_OUTPUT_XVFB_H

#include "child_process.h"

#include <chrono>
#include <memory>
#include <string>

namespace rgl::testing {

// A virtual X server for one test, on a display number the server picks itself (-displayfd),
// with a black root window (-br) so that a window that has not drawn yet grabs as plain black.
// The server is stopped when this object goes, and dies with the test process.
class Xvfb {
  public:
    // Returns true when the Xvfb program is in PATH.
    static bool installed();

    // Starts a server with one 1024x768x24 screen and waits at most timeout until it accepts
    // connections. Returns null and sets error on failure.
    static std::unique_ptr<Xvfb> start(
        std::string& error, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Returns the display name for $DISPLAY, e.g. ":3".
    const std::string& display() const { return display_; }

    // Returns "DISPLAY=:3", for ChildProcess::Options::env.
    std::string displayEnv() const { return "DISPLAY=" + display_; }

  private:
    Xvfb(std::unique_ptr<ChildProcess> server, std::string display)
        : server_(std::move(server)), display_(std::move(display)) {}

    std::unique_ptr<ChildProcess> server_;
    std::string display_;
};

}  // namespace rgl::testing

#endif
