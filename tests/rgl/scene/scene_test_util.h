/*
 * Test helpers that run RIB text through a SceneLoader with a recording diagnostics sink, then
 * gather the scenes, messages and error and warning counts into one Loaded value for assertions.
 */
#ifndef TESTS_RGL_SCENE_SCENE_TEST_UTIL_H
#define TESTS_RGL_SCENE_SCENE_TEST_UTIL_H

#include <sstream>
#include <string>
#include <vector>

#include "../parse/recording_diagnostics.h"
#include "scene/scene_loader.h"

namespace rgl {

struct Loaded {
    std::vector<Scene> scenes;
    std::vector<Message> messages;
    std::size_t errors = 0;
    std::size_t warnings = 0;

    // Puts each message on its own indented line, for printing next to a failed expectation.
    std::string dump() const {
        std::ostringstream os;
        for (const Message& m : messages) os << "  " << m << '\n';
        return os.str();
    }
    // Returns the first message whose text holds the fragment, or null.
    const Message* find(const std::string& fragment) const {
        for (const Message& m : messages)
            if (m.text.find(fragment) != std::string::npos) return &m;
        return nullptr;
    }
};

// Reads each string as one input named a.rib, b.rib, ... in turn.
inline Loaded load(const std::vector<std::string>& inputs) {
    RecordingDiagnostics diag;
    SceneLoader loader(diag);
    char name[] = "a.rib";
    for (const std::string& text : inputs) {
        std::istringstream in(text);
        loader.read(in, name);
        // Bumping the first letter gives each input its own name (a.rib, b.rib, c.rib), so
        // messages can tell the inputs apart.
        ++name[0];
    }
    Loaded out;
    // finish runs once, after every input has been read, and the messages are copied only after it
    // so that anything reported while finishing is included.
    out.scenes = loader.finish();
    out.messages = diag.messages;
    out.errors = diag.errorCount();
    out.warnings = diag.warningCount();
    return out;
}

inline Loaded load(const std::string& text) { return load(std::vector<std::string>{text}); }

}  // namespace rgl

#endif
