/*
 * Runs Ri calls into a file under a temporary folder and returns the text after the fixed header.
 * It also captures Ri errors into a list for as long as an ErrorRecorder lives, through one static
 * pointer that the plain-function handler shares.
 */
#include "support/ri_session.h"

#include "support/test_env.h"

#include <cstring>
#include <stdexcept>

namespace ribtest {

ErrorRecorder* ErrorRecorder::active_ = nullptr;

std::string streamOf(const std::function<void()>& calls) {
    TempDir dir;
    std::string path = dir.file("out.rib");
    RiBegin(path.c_str());
    calls();
    RiEnd();
    std::string text = readFile(path);
    std::size_t headerLength = std::strlen(kRibHeader);
    // A stream that does not start with the header throws, quoting at most 80 characters of what
    // was written.
    if (text.compare(0, headerLength, kRibHeader) != 0) {
        throw std::runtime_error("stream without its header: " + text.substr(0, 80));
    }
    return text.substr(headerLength);
}

ErrorRecorder::ErrorRecorder() {
    active_ = this;
    RiErrorHandler(record);
}

ErrorRecorder::~ErrorRecorder() {
    RiErrorHandler(nullptr);
    active_ = nullptr;
}

std::string ErrorRecorder::summary() const {
    std::string text;
    for (const ReportedError& error : errors_) {
        text += std::to_string(error.code) + "/" + std::to_string(error.severity) + " " +
                error.message + "\n";
    }
    return text.empty() ? "(no errors)\n" : text;
}

RtVoid ErrorRecorder::record(RtInt code, RtInt severity, char* message) {
    RiLastError = code;
    if (active_ != nullptr) active_->errors_.push_back({code, severity, message});
}

}  // namespace ribtest
