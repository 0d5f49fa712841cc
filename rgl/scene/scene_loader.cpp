/*
 * Wires a parser and a scene builder into one stream reader: the parser pushes requests straight
 * into the builder, and every message from either passes first through PolicyDiagnostics, which
 * applies the builder's current error policy before forwarding to the caller's sink. Archives
 * serves the builder's nested reads, parsing each archive or procedural text with the same parser
 * and builder, so state carries across them. Each input name is kept in names_, a deque whose
 * elements never move, because message locations view them. Files being read are tracked by
 * canonical identity, so a read of one already open is refused.
 */
#include "scene/scene_loader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <sstream>
#include <thread>

#include "parse/limits.h"
#include "scene/report.h"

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

    // The policy is asked again for each message, so an ErrorHandler request applies from the next
    // message on; before attach it falls back to printing. Once aborted, every later message is
    // dropped, so under abort only the first error reaches the sink.
    void report(Severity severity, const SourceLoc& loc, std::string_view message) override {
        const ErrorPolicy policy = builder_ ? builder_->errorPolicy() : ErrorPolicy::Print;
        if (policy == ErrorPolicy::Ignore || aborted_) return;
        Diagnostics::report(severity, loc, message);
        out_.report(severity, loc, message);
        if (policy == ErrorPolicy::Abort && severity == Severity::Error) {
            aborted_ = true;
            // Stopping the parser ends the current parse; read() and finish() check aborted() so
            // nothing more is read or built.
            if (parser_) parser_->stop();
        }
    }

  private:
    Diagnostics& out_;
    const SceneBuilder* builder_ = nullptr;
    Parser* parser_ = nullptr;
    bool aborted_ = false;
};

// Reads archives and procedural answers in place, through the loader's own parser, with the
// limits that keep an archive that reads itself from going on without end.
class SceneLoader::Archives : public NestedInput {
  public:
    Archives(SceneLoader& loader, Diagnostics& diag) : loader_(loader), diag_(diag) {}

    void readFile(const SourceLoc& loc, std::string_view request,
                  const std::string& path) override {
        // RIB has no conditions, so an archive that reads itself would never end.
        const std::string identity = identityOf(path);
        // Identities are canonical paths, so "./a.rib" and "a.rib" match; this check runs before
        // admit, so a refused cycle does not count against the read limit.
        for (const std::string& open : open_)
            if (open == identity) {
                diag_.report(Severity::Error, loc,
                             std::string(request) + ": " + rgl::quoted(path) +
                                 " is already being read (an archive cannot read itself, "
                                 "directly or through others); it is not read again");
                return;
            }
        if (!admit(loc, request, path)) return;
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            diag_.report(Severity::Error, loc,
                         std::string(request) + ": cannot open the archive " + rgl::quoted(path) +
                             ": " + std::strerror(errno));
            return;
        }
        // The identity stays on open_ only while its parse runs, so one archive read twice in
        // sequence is allowed; only nesting it inside itself is refused.
        open_.push_back(identity);
        read(file, path);
        open_.pop_back();
    }

    // Names one file however it is reached.
    static std::string identityOf(const std::string& path) {
        std::error_code ec;
        const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
        // On a filesystem error the path is kept as given, so that spelling is compared as it
        // stands.
        return ec ? path : p.string();
    }
    // The files being read, outermost first.
    std::vector<std::string> open_;

    void readText(const SourceLoc& loc, std::string_view request, const std::string& name,
                  const std::string& text) override {
        // Procedural text has no file identity, so only the depth and total-read limits guard it.
        if (!admit(loc, request, name)) return;
        std::istringstream in(text);
        read(in, name);
    }

  private:
    bool admit(const SourceLoc& loc, std::string_view request, const std::string& name) {
        // With depth_ already at kMaxArchiveDepth, the message names depth_ + 1 as the archive
        // that would be open; this refusal is reported every time.
        if (depth_ >= kMaxArchiveDepth) {
            diag_.report(Severity::Error, loc,
                         std::string(request) + ": " + rgl::quoted(name) + " would be the " +
                             std::to_string(depth_ + 1) + "th archive open at once; " +
                             std::to_string(kMaxArchiveDepth) +
                             " is the limit (does an archive read itself?); it is not read");
            return false;
        }
        if (reads_ >= kMaxArchiveReads) {
            // The total-read limit is reported once per loader; later refusals are silent.
            if (!warnedReads_)
                diag_.report(Severity::Error, loc,
                             std::string(request) + ": more than " +
                                 std::to_string(kMaxArchiveReads) +
                                 " archives read in one stream (the limit); no more are read");
            warnedReads_ = true;
            return false;
        }
        // reads_ never decreases and counts every admitted archive, including one whose file then
        // fails to open.
        ++reads_;
        return true;
    }

    void read(std::istream& in, const std::string& name) {
        // The name is stored in the deque before the lexer is built, because message locations
        // view the stored string, which a deque's push_back never moves.
        loader_.names_.push_back(name);
        Lexer lexer(in, loader_.names_.back());
        ++depth_;
        // The nested parse uses the loader's own parser and builder, so declarations and graphics
        // state flow into and out of the archive.
        loader_.parser_.parse(lexer, loader_.builder_);
        --depth_;
    }

    SceneLoader& loader_;
    Diagnostics& diag_;
    std::size_t depth_ = 0;
    std::size_t reads_ = 0;
    bool warnedReads_ = false;
};

// Members are built in declaration order: policy_ exists before builder_ and parser_, which take
// it by reference; attach then gives it the builder and parser it could not have at construction.
SceneLoader::SceneLoader(Diagnostics& diagnostics)
    : policy_(std::make_unique<PolicyDiagnostics>(diagnostics)),
      builder_(*policy_),
      parser_(*policy_),
      archives_(std::make_unique<Archives>(*this, *policy_)) {
    policy_->attach(&builder_, &parser_);
    builder_.setNestedInput(archives_.get());
}

SceneLoader::~SceneLoader() = default;

void SceneLoader::allowArchives(bool allow) {
    // A null NestedInput turns each archive request into an error in the builder.
    builder_.setNestedInput(allow ? archives_.get() : nullptr);
}

bool SceneLoader::aborted() const { return policy_->aborted(); }

void SceneLoader::read(std::istream& in, const std::string& sourceName) {
    // After an abort, further inputs are not read at all.
    if (aborted()) return;
    names_.push_back(sourceName);
    std::error_code ec;
    const bool isFile = std::filesystem::is_regular_file(sourceName, ec);
    // A file (not a pipe) says how much is left to read.
    if (std::streambuf* sb = in.rdbuf()) {
        // Seeking to the end and back measures what is left without reading; a pipe returns -1,
        // which skips both the byte estimate and the read-ahead.
        const auto here = sb->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
        const auto end = sb->pubseekoff(0, std::ios_base::end, std::ios_base::in);
        if (here != std::streampos(-1) && end != std::streampos(-1)) {
            sb->pubseekpos(here, std::ios_base::in);
            if (end > here) builder_.expectBytes(static_cast<std::uint64_t>(end - here));
            // A large file is parsed ahead on the other cores while this one builds.
            const unsigned cores = std::thread::hardware_concurrency();
            // Read-ahead opens the file by name, so it is used only for a regular file read from
            // its start; with 8 cores it gets 7 helpers.
            if (isFile && here == std::streampos(0) && cores > 1)
                parser_.readAheadFrom(sourceName, static_cast<std::uint64_t>(end), cores - 1);
        }
    }
    Lexer lexer(in, names_.back());
    // The top file goes on open_ too, so an archive that leads back to it is refused as a cycle.
    if (isFile) archives_->open_.push_back(Archives::identityOf(sourceName));
    parser_.parse(lexer, builder_);
    if (isFile) archives_->open_.pop_back();
}

std::vector<Scene> SceneLoader::finish() {
    // An abort before finishing yields nothing; an error under abort while the builder completes
    // open blocks also yields no frames.
    if (aborted()) return {};
    builder_.finish();
    if (aborted()) return {};
    return builder_.takeScenes();
}

}  // namespace rgl
