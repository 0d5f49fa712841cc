#include "scene/scene_loader.h"

#include <istream>

#include "parse/lexer.h"

namespace rgl {

// Applies the stream's ErrorHandler choice before passing messages on.
class SceneLoader::PolicyDiagnostics : public Diagnostics {
  public:
    explicit PolicyDiagnostics(Diagnostics& out) : out_(out) {}

    void attach(const SceneBuilder* builder, Parser* parser) {
        builder_ = builder;
        parser_ = parser;
    }
    bool aborted() const { return aborted_; }

    void report(Severity severity, const SourceLoc& loc, std::string_view message) override {
        const ErrorPolicy policy = builder_ ? builder_->errorPolicy() : ErrorPolicy::Print;
        if (policy == ErrorPolicy::Ignore || aborted_) return;
        Diagnostics::report(severity, loc, message);
        out_.report(severity, loc, message);
        if (policy == ErrorPolicy::Abort && severity == Severity::Error) {
            aborted_ = true;
            if (parser_) parser_->stop();
        }
    }

  private:
    Diagnostics& out_;
    const SceneBuilder* builder_ = nullptr;
    Parser* parser_ = nullptr;
    bool aborted_ = false;
};

SceneLoader::SceneLoader(Diagnostics& diagnostics)
    : policy_(std::make_unique<PolicyDiagnostics>(diagnostics)),
      builder_(*policy_),
      parser_(*policy_) {
    policy_->attach(&builder_, &parser_);
}

SceneLoader::~SceneLoader() = default;

bool SceneLoader::aborted() const { return policy_->aborted(); }

void SceneLoader::read(std::istream& in, const std::string& sourceName) {
    if (aborted()) return;
    names_.push_back(sourceName);
    // A file (not a pipe) says how much is left to read.
    if (std::streambuf* sb = in.rdbuf()) {
        const auto here = sb->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
        const auto end = sb->pubseekoff(0, std::ios_base::end, std::ios_base::in);
        if (here != std::streampos(-1) && end != std::streampos(-1)) {
            sb->pubseekpos(here, std::ios_base::in);
            if (end > here) builder_.expectBytes(static_cast<std::uint64_t>(end - here));
        }
    }
    Lexer lexer(in, names_.back());
    parser_.parse(lexer, builder_);
}

std::vector<Scene> SceneLoader::finish() {
    if (aborted()) return {};
    builder_.finish();
    if (aborted()) return {};
    return builder_.takeScenes();
}

}  // namespace rgl
