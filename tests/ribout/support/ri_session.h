// Helpers to drive the Ri calls in tests: streams written to a file, and recorded errors.
#ifndef TESTS_RIBOUT_SUPPORT_RI_SESSION_H
#define TESTS_RIBOUT_SUPPORT_RI_SESSION_H

#include <ri.h>

#include <functional>
#include <string>
#include <vector>

namespace ribtest {

// The two lines every stream starts with.
inline constexpr const char* kRibHeader = "##RenderMan RIB-Structure 1.0\nversion 3.03\n";

// Runs calls between RiBegin(<temp file>) and RiEnd; returns the stream after its header lines.
std::string streamOf(const std::function<void()>& calls);

struct ReportedError {
    RtInt code;
    RtInt severity;
    std::string message;
};

// Installs a handler that records every error, for its lifetime; restores the default after.
class ErrorRecorder {
  public:
    ErrorRecorder();
    ~ErrorRecorder();
    ErrorRecorder(const ErrorRecorder&) = delete;
    ErrorRecorder& operator=(const ErrorRecorder&) = delete;

    const std::vector<ReportedError>& errors() const { return errors_; }
    // All messages, one per line, for failure output.
    std::string summary() const;

  private:
    static RtVoid record(RtInt code, RtInt severity, char* message);
    static ErrorRecorder* active_;
    std::vector<ReportedError> errors_;
};

}  // namespace ribtest

#endif  // TESTS_RIBOUT_SUPPORT_RI_SESSION_H
