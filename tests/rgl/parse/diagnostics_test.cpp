/*
 * Tests that StreamDiagnostics writes each message as one "rgl: file:line:" line, tags warnings,
 * counts both severities, and after a limit prints one notice, then stays silent.
 */
#include "parse/diagnostics.h"

#include <gtest/gtest.h>

#include <sstream>

namespace rgl {
namespace {

TEST(StreamDiagnosticsTest, WritesOneLinePerMessageAndCounts) {
    std::ostringstream out;
    StreamDiagnostics diag(out);
    // The column, 3, is not printed, and errors get no severity word.
    diag.report(Severity::Error, {"<stdin>", 12, 3}, "Sphere: bad");
    diag.report(Severity::Warning, {"a.rib", 2, 0}, "Basis is not supported");
    EXPECT_EQ(out.str(),
              "rgl: <stdin>:12: Sphere: bad\n"
              "rgl: a.rib:2: warning: Basis is not supported\n");
    EXPECT_EQ(diag.errorCount(), 1u);
    EXPECT_EQ(diag.warningCount(), 1u);
}

TEST(StreamDiagnosticsTest, StopsPrintingAfterTheLimitButKeepsCounting) {
    std::ostringstream out;
    // With a limit of 2, the third error prints the notice instead, and errors four and five print
    // nothing.
    StreamDiagnostics diag(out, 2);
    for (int i = 0; i < 5; ++i) diag.report(Severity::Error, {"f", i + 1, 0}, "bad");
    EXPECT_EQ(out.str(),
              "rgl: f:1: bad\n"
              "rgl: f:2: bad\n"
              "rgl: too many errors; further ones are not shown\n");
    EXPECT_EQ(diag.errorCount(), 5u);
}

}  // namespace
}  // namespace rgl
