/*
 * Routes every diagnostic through report, which puts the name of the Ri call in progress (from
 * call_state::currentCall) in front of the problem, stores the code in RiLastError and calls the
 * installed handler while call_state::handlerRunning is set. setHandler installs a handler and
 * falls back to RiErrorPrint on null, so report never needs a null check. The three C handlers
 * record the code: RiErrorIgnore does nothing more, and the other two print one line to stderr and
 * end the process above a severity threshold. codeName, severityName, quoted and describeNumber
 * turn values into message text.
 */
#include "errors.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

extern "C" {
// Starts at RIE_NOERROR and is overwritten by report, refuseReentrantCall and each of the three
// handlers; nothing here resets it.
RtInt RiLastError = RIE_NOERROR;
}

namespace ribout {
namespace {

RtErrorHandler currentHandler = RiErrorPrint;

// Writes the diagnostic line shared by the printing handlers.
void printLine(RtInt code, RtInt severity, const char* message) {
    // Produces lines such as "ribout: error: RiSphere: bad radius [RIE_RANGE]". A null message
    // prints as "(no message)". The flush makes the line appear before a following std::exit.
    std::fprintf(stderr, "ribout: %s: %s [%s]\n", severityName(severity),
                 message != nullptr ? message : "(no message)", codeName(code));
    std::fflush(stderr);
}

}  // namespace

// The message lives in a local string and is handed to the handler as a char pointer, so it is
// valid only for the length of the handler call. For example, currentCall "RiSphere" and problem
// "x" give "RiSphere: x"; outside any CallScope only the problem is passed.
void report(RtInt code, RtInt severity, std::string_view problem) {
    std::string message;
    if (call_state::currentCall != nullptr) {
        message += call_state::currentCall;
        message += ": ";
    }
    message += problem;
    // Stored before the handler runs, so a handler reading RiLastError already sees this code; the
    // handler may still overwrite it.
    RiLastError = code;
    // While set, inHandler makes Ri calls from the handler go to refuseReentrantCall. Because the
    // catch swallows exceptions, the flag is also cleared after a throwing handler.
    call_state::handlerRunning = true;
    try {
        currentHandler(code, severity, message.data());
    } catch (...) {
        // A C++ handler's exception must not unwind through the C interface.
    }
    call_state::handlerRunning = false;
}

// Prints directly to stderr instead of calling currentHandler, so an Ri call made from inside a
// handler cannot re-enter that handler.
void refuseReentrantCall(const char* call) {
    RiLastError = RIE_ILLSTATE;
    std::fprintf(stderr,
                 "ribout: error: %s: called from inside an error handler; the call is ignored "
                 "[RIE_ILLSTATE]\n",
                 call);
}

void setHandler(RtErrorHandler handler) {
    currentHandler = handler != nullptr ? handler : RiErrorPrint;
}

const char* codeName(RtInt code) {
    switch (code) {
        case RIE_NOERROR:
            return "RIE_NOERROR";
        case RIE_NOMEM:
            return "RIE_NOMEM";
        case RIE_SYSTEM:
            return "RIE_SYSTEM";
        case RIE_NOFILE:
            return "RIE_NOFILE";
        case RIE_BADFILE:
            return "RIE_BADFILE";
        case RIE_VERSION:
            return "RIE_VERSION";
        case RIE_DISKFULL:
            return "RIE_DISKFULL";
        case RIE_INCAPABLE:
            return "RIE_INCAPABLE";
        case RIE_UNIMPLEMENT:
            return "RIE_UNIMPLEMENT";
        case RIE_LIMIT:
            return "RIE_LIMIT";
        case RIE_BUG:
            return "RIE_BUG";
        case RIE_NOTSTARTED:
            return "RIE_NOTSTARTED";
        case RIE_NESTING:
            return "RIE_NESTING";
        case RIE_NOTOPTIONS:
            return "RIE_NOTOPTIONS";
        case RIE_NOTATTRIBS:
            return "RIE_NOTATTRIBS";
        case RIE_NOTPRIMS:
            return "RIE_NOTPRIMS";
        case RIE_ILLSTATE:
            return "RIE_ILLSTATE";
        case RIE_BADMOTION:
            return "RIE_BADMOTION";
        case RIE_BADSOLID:
            return "RIE_BADSOLID";
        case RIE_BADTOKEN:
            return "RIE_BADTOKEN";
        case RIE_RANGE:
            return "RIE_RANGE";
        case RIE_CONSISTENCY:
            return "RIE_CONSISTENCY";
        case RIE_BADHANDLE:
            return "RIE_BADHANDLE";
        case RIE_NOSHADER:
            return "RIE_NOSHADER";
        case RIE_MISSINGDATA:
            return "RIE_MISSINGDATA";
        case RIE_SYNTAX:
            return "RIE_SYNTAX";
        case RIE_MATH:
            return "RIE_MATH";
        default:
            return "unknown error code";
    }
}

const char* severityName(RtInt severity) {
    switch (severity) {
        case RIE_INFO:
            return "info";
        case RIE_WARNING:
            return "warning";
        case RIE_ERROR:
            return "error";
        case RIE_SEVERE:
            return "severe error";
        default:
            return "error of unknown severity";
    }
}

// Each input character counts once, escaped or not. The 61st character is replaced by "..." and
// the loop stops, so text of exactly 60 characters is never marked as cut. Control and non-ASCII
// bytes become three octal digits: a line feed (10) gives \012, and byte 0xFF gives \377.
std::string quoted(std::string_view text) {
    constexpr std::size_t kMaxShown = 60;
    std::string out = "\"";
    std::size_t shown = 0;
    for (char c : text) {
        if (shown++ == kMaxShown) {
            out += "...";
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            char octal[5] = {'\\', static_cast<char>('0' + (byte >> 6)),
                             static_cast<char>('0' + ((byte >> 3) & 7)),
                             static_cast<char>('0' + (byte & 7)), '\0'};
            out += octal;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string describeNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[32];
    // to_chars without a format gives the shortest text that reads back to the same double, which
    // fits in the 32 bytes here. NaN and infinities are handled above so they get fixed spellings.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace ribout

extern "C" {

// Records the code only: no output and no exit.
RtVoid RiErrorIgnore(RtInt code, RtInt /*severity*/, char* /*message*/) { RiLastError = code; }

RtVoid RiErrorPrint(RtInt code, RtInt severity, char* message) {
    RiLastError = code;
    ribout::printLine(code, severity, message);
    // Only severities at or above RIE_SEVERE end the process; info, warnings and errors return to
    // report.
    if (severity >= RIE_SEVERE) std::exit(EXIT_FAILURE);
}

RtVoid RiErrorAbort(RtInt code, RtInt severity, char* message) {
    RiLastError = code;
    ribout::printLine(code, severity, message);
    // Stricter than RiErrorPrint: any severity at or above RIE_ERROR ends the process, so only
    // info and warnings let the caller continue.
    if (severity >= RIE_ERROR) std::exit(EXIT_FAILURE);
}

}  // extern "C"
