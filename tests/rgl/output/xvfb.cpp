/*
 * Checks for the Xvfb program and starts it. start launches the server with -displayfd 1 and
 * stdout captured, reads the display number it prints, and passes the running process and the
 * display name to a new Xvfb.
 */
#include "xvfb.h"

namespace rgl::testing {

bool Xvfb::installed() { return findInPath("Xvfb").has_value(); }

std::unique_ptr<Xvfb> Xvfb::start(std::string& error, std::chrono::milliseconds timeout) {
    // The server writes its display number on fd 1 once it accepts connections.
    ChildProcess::Options options;
    options.captureStdout = true;
    options.silenceStderr = true;
    std::unique_ptr<ChildProcess> server =
        ChildProcess::start({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-br",
                             "-nolisten", "tcp", "-noreset"},
                            options, error);
    if (!server) return nullptr;
    // Waits at most timeout for one line. Anything but a non-empty string of digits counts as
    // failure, since it could not form a display name.
    const std::optional<std::string> number = server->readLine(timeout);
    if (!number || number->empty() ||
        number->find_first_not_of("0123456789") != std::string::npos) {
        // Polls without waiting: a server that already exited adds its status to the message, and
        // one still running adds nothing.
        const std::optional<int> status = server->waitFor(std::chrono::milliseconds(0));
        error = "Xvfb did not report a display within " + std::to_string(timeout.count()) + " ms" +
                (status ? " (" + describeStatus(*status) + ")" : "");
        return nullptr;
    }
    return std::unique_ptr<Xvfb>(new Xvfb(std::move(server), ":" + *number));
}

}  // namespace rgl::testing
