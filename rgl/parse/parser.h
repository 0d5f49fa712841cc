#ifndef RGL_PARSE_PARSER_H
#define RGL_PARSE_PARSER_H

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "parse/diagnostics.h"
#include "parse/lexer.h"
#include "parse/param_list.h"
#include "parse/request_handler.h"
#include "parse/request_table.h"

namespace rgl {

class ReadAhead;

// Takes the requests of a parser that records them instead of handing them on.
class RequestRecorder {
  public:
    virtual ~RequestRecorder();
    // False: the request cannot be recorded, and the parser stops.
    virtual bool record(const RequestSpec& spec, const RequestArgs& args) = 0;
};

// Reads requests from a lexer and pushes each to a handler. It checks the syntax, argument
// counts and types, and parameter lists against their declared types, and reports problems to
// the diagnostics sink. After an error it drops tokens up to the next request name, so one bad
// request costs only itself. Declare, the one-warning-per-skipped-request rule and the shape of
// motion blocks (not nested, only requests that can move inside) are its own; a parser may read
// several inputs in turn and keeps that state across them.
class Parser {
  public:
    // Reads the requests of the table given, by default the standard ones.
    explicit Parser(Diagnostics& diagnostics, const RequestTable& requests = standardRequests());

    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Reads the lexer's input to its end, or until stop() is called from a handler.
    void parse(Lexer& lexer, RequestHandler& handler);
    // Makes parse() return after the current request.
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }

    // For the next input read by parse() (not one read in the middle of a request): it is the
    // regular file at path, size bytes from the start of its stream, and may be read ahead on
    // up to workers other threads (ReadAhead), which start now. The handler gets the same
    // requests, in the same order, with the same messages, on the thread that calls parse().
    void readAheadFrom(const std::string& path, std::uint64_t size, unsigned workers);
    // The requests handed on from chunks read ahead, over every input so far.
    std::size_t requestsReadAhead() const { return readAhead_; }
    // Instead of handing requests on (and acting on any itself), gives each to the recorder.
    void recordTo(RequestRecorder* recorder) { recorder_ = recorder; }

    const ParamDictionary& dictionary() const { return dictionary_; }

  private:
    // A parameter under construction: offsets into the value stores, which may still grow.
    struct PendingParam {
        std::pair<std::size_t, std::size_t> name;  // into pool_
        ParamDecl decl;
        SourceLoc loc;
        std::size_t first = 0, count = 0;  // into floats_, ints_ or stringRefs_
    };
    enum class ArrayContent { Empty, Numbers, Strings };

    // The request a name stands for; a binary request code is looked up once per definition.
    const RequestSpec* find(const Token& name) {
        if (name.requestId == 0) return requests_.find(name.text);
        CodedRequest& coded = coded_[name.requestId & 0xff];
        if (coded.id != name.requestId) {
            coded.id = name.requestId;
            coded.spec = requests_.find(name.text);
        }
        return coded.spec;
    }
    void request(const RequestSpec& spec);
    [[gnu::always_inline]] inline bool quickRequest(const RequestSpec& spec, const SourceLoc& loc,
                                                    std::size_t& first);
    void clearStores(const RequestSpec& spec);
    // Reports that value k of a bare group or basis is not a number.
    bool notANumber(const RequestSpec& spec, const ArgStep& step, std::size_t k);
    bool startsStep(const ArgStep& step) const;
    // Reports that an array argument is missing where the current token stands.
    bool notAnArray(const RequestSpec& spec, std::string_view name);
    bool readPositional(const RequestSpec& spec, const ArgStep& step);
    bool readParams(const RequestSpec& spec);
    bool readValue(const RequestSpec& spec, std::string_view paramName, ArrayContent& content);
    bool readArray(const RequestSpec& spec, ArrayContent& content);
    bool checkVaryingCounts(const RequestSpec& spec);
    void dispatch(const RequestSpec& spec, const SourceLoc& loc);
    void handOn(const RequestSpec& spec, const RequestArgs& args);
    bool actOn(const RequestSpec& spec, const RequestArgs& args);
    // Appends items colours of colorSamples_ components each as RGB.
    void pushColors(const double* values, std::size_t items, std::vector<float>& out) const;

    // At the name of a request, starting at offset at, past ReadAhead::nextCheck(): hands on
    // the chunk read ahead from there, if there is one, and moves past it; false if there is
    // none.
    bool takeAhead(std::uint64_t at);
    void lexError(const RequestSpec* spec);
    bool fail(const RequestSpec& spec, const SourceLoc& loc, std::string_view message);
    void error(const SourceLoc& loc, std::string_view message);
    void warning(const SourceLoc& loc, std::string_view message);
    std::string describeToken() const;
    std::pair<std::size_t, std::size_t> keep(std::string_view s);
    std::string_view view(std::pair<std::size_t, std::size_t> ref) const {
        return std::string_view(pool_).substr(ref.first, ref.second);
    }

    Diagnostics& diag_;
    const RequestTable& requests_;
    ParamDictionary dictionary_;
    Lexer* lexer_ = nullptr;
    RequestHandler* handler_ = nullptr;
    const Token* tok_ = nullptr;
    SourceLoc requestLoc_;  // where the request being read starts
    bool recovering_ = false;
    bool stopped_ = false;
    RequestRecorder* recorder_ = nullptr;
    std::unique_ptr<ReadAhead> ahead_;  // for the input being read, or the next one
    std::size_t readAhead_ = 0;

    std::vector<bool> warnedSkipped_;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> warnedParams_;
    // What each binary request code last meant, by Token::requestId.
    struct CodedRequest {
        std::uint32_t id = 0;
        const RequestSpec* spec = nullptr;
    };
    std::array<CodedRequest, 256> coded_{};
    // The colour samples (ColorSamples) and, unless they are plain RGB, their n x 3 matrix to
    // RGB; each open frame keeps what to restore at its end.
    std::size_t colorSamples_ = 3;
    std::vector<float> toRgb_;
    std::vector<std::pair<std::size_t, std::vector<float>>> savedColors_;
    bool inMotion_ = false;
    SourceLoc motionLoc_;

    // Value stores, reused from request to request.
    std::vector<double> numbers_;  // the current array's numbers
    static constexpr std::size_t kAllIntegers = static_cast<std::size_t>(-1);
    std::size_t firstReal_ = kAllIntegers;  // the index in numbers_ of the first real
    std::vector<std::pair<std::size_t, std::size_t>> arrayStrings_;
    std::vector<float> floats_;
    std::vector<int> ints_;
    std::string pool_;
    std::vector<std::pair<std::size_t, std::size_t>> stringRefs_;
    std::vector<std::string_view> stringViews_;
    std::vector<std::pair<std::size_t, std::size_t>> positionalStrings_;
    std::vector<std::string_view> positionalViews_;
    std::vector<PendingParam> pending_;
    std::vector<Param> params_;
    std::size_t requestValues_ = 0;  // array values read so far in this request
    std::vector<float> positionalFloats_;
    std::vector<int> positionalInts_;
    std::vector<std::uint32_t> positionalCounts_;
};

}  // namespace rgl

#endif
