// The progress line and the stream's messages sharing standard error.

#include "app/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace rgl {
namespace {

// A render that takes longer than a second shows where it is on a terminal, and the line goes
// away at the end; a message meanwhile first clears it. Away from a terminal: nothing.
TEST(ProgressLine, OnATerminalAfterASecondAndClearedAtTheEnd) {
    for (const bool terminal : {true, false}) {
        std::ostringstream err;
        Console console(err, terminal);
        RenderProgress progress;
        progress.total = 40;
        progress.done = 10;
        {
            const ProgressLine line(console, progress, 7);
            std::this_thread::sleep_for(std::chrono::milliseconds(1400));
            console.diagnostics().report(Severity::Warning, {"a.rib", 3, 0}, "late");
        }
        const std::string out = err.str();
        if (!terminal) {
            EXPECT_EQ(out, "rgl: a.rib:3: warning: late\n");
            continue;
        }
        const std::size_t shown = out.find("\r\x1b[Krgl: frame 7:  25% of tiles, 1.");
        ASSERT_NE(shown, std::string::npos) << out;
        const std::size_t message = out.find("\r\x1b[Krgl: a.rib:3: warning: late\n");
        EXPECT_NE(message, std::string::npos) << "the message starts on a cleared line: " << out;
        EXPECT_LT(shown, message);
        EXPECT_EQ(console.linesPrinted(), 1u);
    }
}

// A short render shows nothing, even on a terminal.
TEST(ProgressLine, NothingForAShortRender) {
    std::ostringstream err;
    Console console(err, true);
    RenderProgress progress;
    { const ProgressLine line(console, progress, 1); }
    EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace rgl
