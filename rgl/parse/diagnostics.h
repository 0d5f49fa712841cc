#ifndef RGL_PARSE_DIAGNOSTICS_H
#define RGL_PARSE_DIAGNOSTICS_H

#include <cstddef>
#include <iosfwd>
#include <string_view>

#include "parse/source_loc.h"

namespace rgl {

enum class Severity { Warning, Error };

// The sink every stage reports bad input to. The base class only counts; subclasses print,
// record or filter, and must call Diagnostics::report so that the counts stay right.
class Diagnostics {
  public:
    virtual ~Diagnostics();

    // Takes one message about the input at loc.
    virtual void report(Severity severity, const SourceLoc& loc, std::string_view message);

    std::size_t errorCount() const { return errors_; }
    std::size_t warningCount() const { return warnings_; }

  private:
    std::size_t errors_ = 0;
    std::size_t warnings_ = 0;
};

// Writes each message as one line, "rgl: FILE:LINE: message" for errors and
// "rgl: FILE:LINE: warning: message" for warnings. After maxPrinted messages of one severity
// it prints a single line saying that more were suppressed; they are still counted.
class StreamDiagnostics : public Diagnostics {
  public:
    explicit StreamDiagnostics(std::ostream& out, std::size_t maxPrinted = 100);

    void report(Severity severity, const SourceLoc& loc, std::string_view message) override;

  private:
    std::ostream& out_;
    std::size_t maxPrinted_;
};

}  // namespace rgl

#endif
