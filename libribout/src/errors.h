// Error reporting: one routine feeds the installed handler and RiLastError.
#ifndef LIBRIBOUT_SRC_ERRORS_H
#define LIBRIBOUT_SRC_ERRORS_H

#include "ri.h"

#include <string>
#include <string_view>

namespace ribout {

// The state below, inline in every call: a call into this file each would cost the shortest
// requests a few per cent.
namespace call_state {
inline const char* currentCall = nullptr;  // the Ri call being executed
inline bool handlerRunning = false;
}  // namespace call_state

// Names the Ri call being executed for the length of its scope; messages start with it.
class CallScope {
  public:
    explicit CallScope(const char* call) : previous_(call_state::currentCall) {
        call_state::currentCall = call;
    }
    ~CallScope() { call_state::currentCall = previous_; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

  private:
    const char* previous_;
};

// Reports "<call>: <problem>" to the current handler and stores code in RiLastError.
void report(RtInt code, RtInt severity, std::string_view problem);

// True while a handler runs; Ri calls made from a handler are refused.
inline bool inHandler() { return call_state::handlerRunning; }

// Refuses a call made from inside a handler, without calling the handler again.
void refuseReentrantCall(const char* call);

void setHandler(RtErrorHandler handler);

// Symbolic name of an error code ("RIE_NESTING") and the word for a severity ("error").
const char* codeName(RtInt code);
const char* severityName(RtInt severity);

// Quotes text for a message: escaped like a RIB string, cut after 60 characters.
std::string quoted(std::string_view text);

// Describes a number for a message ("nan", "inf", "0.5").
std::string describeNumber(double value);

}  // namespace ribout

#endif  // LIBRIBOUT_SRC_ERRORS_H
