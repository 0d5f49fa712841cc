#ifndef RGL_APP_RUN_H
#define RGL_APP_RUN_H

#include "app/command_line.h"

#include <variant>

namespace rgl {

// rgl's exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitStreamErrors = 1;  // the stream had errors, or the frame was not written
inline constexpr int kExitUsage = 2;

// Does what the parsed command line asks, on the process's standard streams: prints the usage
// error with the usage text (to stderr), the help or the version (to stdout), or reads the
// inputs as one stream and renders and presents each frame as it arrives. Reports every
// failure on stderr and returns the exit status; std::bad_alloc is left to the caller.
int run(const std::variant<Options, UsageError>& commandLine);

}  // namespace rgl

#endif
