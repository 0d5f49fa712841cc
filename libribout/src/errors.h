// Error reporting: one routine feeds the installed handler and RiLastError.
#ifndef LIBRIBOUT_SRC_ERRORS_H
#define LIBRIBOUT_SRC_ERRORS_H

#include "ri.h"

#include <string>
#include <string_view>

namespace ribout {

// Names the Ri call being executed for the length of its scope; messages start with it.
class CallScope {
  public:
    explicit CallScope(const char* call);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

  private:
    const char* previous_;
};

// Reports "<call>: <problem>" to the current handler and stores code in RiLastError.
void report(RtInt code, RtInt severity, std::string_view problem);

// True while a handler runs; Ri calls made from a handler are refused.
bool inHandler();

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
