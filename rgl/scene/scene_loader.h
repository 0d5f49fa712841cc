#ifndef RGL_SCENE_SCENE_LOADER_H
#define RGL_SCENE_SCENE_LOADER_H

#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "parse/diagnostics.h"
#include "parse/parser.h"
#include "scene/scene.h"
#include "scene/scene_builder.h"

namespace rgl {

// Reads RIB into frames: one pass over each input, the parser pushing requests straight into
// the scene builder. Several inputs read in turn form one stream (the graphics state, open
// blocks and declarations carry over; line numbers are per input). Messages go to the
// diagnostics sink given, filtered by the stream's own ErrorHandler request: "ignore" drops
// them, "abort" stops reading at the first error and yields no frame.
class SceneLoader {
  public:
    explicit SceneLoader(Diagnostics& diagnostics);
    ~SceneLoader();
    SceneLoader(const SceneLoader&) = delete;
    SceneLoader& operator=(const SceneLoader&) = delete;

    // Reads one input to its end; sourceName names it in messages ("<stdin>" for standard
    // input by convention).
    void read(std::istream& in, const std::string& sourceName);
    // Reports the blocks still open, naming where each was opened, completes a world still
    // open, and returns the frames, one per WorldEnd, in stream order.
    std::vector<Scene> finish();
    // Sends each frame to sink as soon as it is complete; finish() then returns only frames
    // completed before the call. Set it before the first read.
    void onFrame(std::function<void(Scene&&)> sink) { builder_.onFrame(std::move(sink)); }
    // Whether ErrorHandler "abort" stopped the reading.
    bool aborted() const;

    // Lets Procedural "RunProgram" and "DynamicLoad" run what the stream names (off by
    // default), with the time-out a program has to answer, and the host program for the
    // libraries (by default rgl-procedural-host beside the running program).
    void allowProcedurals(bool allow) { builder_.allowProcedurals(allow); }
    void setProceduralTimeout(int ms) { builder_.setProceduralTimeout(ms); }
    void setProceduralHost(std::string path) { builder_.setProceduralHost(std::move(path)); }
    // Whether ReadArchive and DelayedReadArchive read files (on by default). Off, each is an
    // error: for a reader that must depend on nothing but its input, as the fuzzers do.
    void allowArchives(bool allow);

  private:
    class PolicyDiagnostics;
    class Archives;

    std::deque<std::string> names_;  // message locations view these; never moved
    std::unique_ptr<PolicyDiagnostics> policy_;
    SceneBuilder builder_;
    Parser parser_;
    std::unique_ptr<Archives> archives_;
};

}  // namespace rgl

#endif
