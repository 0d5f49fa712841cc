/*
 * Turns a Lexer's tokens into calls on a RequestHandler. parse loops over the tokens and looks
 * each name up in the request table; request then reads the positional steps and the parameter
 * list into the parser's stores, and dispatch builds views of them for handOn. Strings go into
 * pool_ and are held as (offset, size) pairs until dispatch, because pool_ may grow and move while
 * a request is read. Every error goes through fail, which sets recovering_ so that parse skips
 * tokens quietly until the next known request name. The parser keeps its own state across requests
 * (declared parameter types, colour samples and their RGB conversion, motion blocks), which actOn
 * updates and which a read-ahead chunk must match before takeAhead uses it.
 */
#include "parse/parser.h"

#include <charconv>
#include <cstdio>
#include <optional>

#include "parse/limits.h"
#include "parse/read_ahead.h"
#include "parse/request_signature.h"

namespace rgl {

namespace {

// Classes with a value per vertex, corner or face corner; a primitive without faces has as many
// face-varying values as varying ones.
bool perPiece(ParamClass cls) {
    return cls == ParamClass::Varying || cls == ParamClass::Vertex ||
           cls == ParamClass::FaceVarying;
}

bool isNumber(const Token& t) { return t.kind == TokenKind::Integer || t.kind == TokenKind::Real; }

// A token that may follow a complete request: the next request, the end, or a bad token that
// the main loop reports.
bool endsRequest(const Token& t) {
    return t.kind == TokenKind::Name || t.kind == TokenKind::End || t.kind == TokenKind::Error;
}

// Quotes at most the first 40 bytes of s for a message, writes control and non-ASCII bytes as
// three-digit octal escapes and marks a cut with "..."; e.g. a tab becomes \011.
std::string quoted(std::string_view s) {
    constexpr std::size_t kShown = 40;
    std::string out = "\"";
    for (char c : s.substr(0, kShown)) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", u);
            out += buf;
        } else {
            out += c;
        }
    }
    if (s.size() > kShown) out += "...";
    return out + "\"";
}

// Formats a count with its noun: plural(1, "value", "values") gives "1 value", 3 gives "3 values",
// and 0 takes the plural form.
std::string plural(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

RequestRecorder::~RequestRecorder() = default;

// warnedSkipped_ holds one flag per request of the table, indexed by spec.index, so each skipped
// request is warned about once.
Parser::Parser(Diagnostics& diagnostics, const RequestTable& requests)
    : diag_(diagnostics), requests_(requests), warnedSkipped_(requests.size(), false) {}

Parser::~Parser() = default;

// Starts reading the file at path ahead with the given number of workers; parse takes up its
// chunks when a written-out request name lies at or past nextCheck.
void Parser::readAheadFrom(const std::string& path, std::uint64_t size, unsigned workers) {
    ahead_ = ReadAhead::start(path, size, requests_, workers);
}

// Hands on a chunk that ReadAhead has already read, starting at byte offset at, in place of
// reading its requests here; returns true when it did. The chunk was read without this parser's
// state, so it is used only outside a motion block and with 3 colour samples. Otherwise the chunk
// is released with done() and the caller reads the request itself.
bool Parser::takeAhead(std::uint64_t at) {
    const ReadAhead::Chunk* chunk = ahead_->chunkAt(at);
    if (chunk == nullptr) return false;
    // What the chunk's reader could not know: the state of this one.
    const int line = tok_->loc.line;
    // skipTo comes last in the condition, so the lexer is moved to the chunk's end, with its line
    // count raised by the chunk's lines, only once the state checks have passed.
    if (inMotion_ || colorSamples_ != 3 || !lexer_->skipTo(chunk->end, line + chunk->lines)) {
        ahead_->done();
        return false;
    }
    // The chunk's requests go to the handler directly, not through handOn. Returning !stopped_
    // ends the walk as soon as a handler has stopped the parser.
    ahead_->forEach(*chunk, lexer_->fileName(), line,
                    [&](const RequestSpec& spec, const RequestArgs& args) {
                        spec.dispatch(*handler_, args);
                        ++readAhead_;
                        return !stopped_;
                    });
    ahead_->done();
    // The lexer now stands at the chunk's end, so this next() gives the first token after its last
    // request.
    if (!stopped_) tok_ = &lexer_->next();
    return true;
}

void Parser::error(const SourceLoc& loc, std::string_view message) {
    diag_.report(Severity::Error, loc, message);
}

void Parser::warning(const SourceLoc& loc, std::string_view message) {
    diag_.report(Severity::Warning, loc, message);
}

// Describes the current token for an error message: names are quoted and cut to 40 bytes, strings
// go through quoted, and numbers are shown as written or formatted from their value.
std::string Parser::describeToken() const {
    const Token& t = *tok_;
    switch (t.kind) {
        case TokenKind::Name: {
            // Built in place: GCC 12 sees a false overlap in "'" + std::string(...) here.
            std::string s = "'";
            s.append(t.text.substr(0, 40)).append("'");
            return s;
        }
        case TokenKind::Integer:
        case TokenKind::Real: {
            if (!t.text.empty()) return std::string(t.text);
            char buf[32];  // a binary-encoded number has no text of its own
            // to_chars without a format writes the shortest text that reads back as the same
            // double, e.g. 0.5 and not 0.500000.
            const auto end = std::to_chars(buf, buf + sizeof buf, t.number).ptr;
            return std::string(buf, end);
        }
        case TokenKind::String:
            return "the string " + quoted(t.text);
        case TokenKind::ArrayBegin:
            return "'['";
        case TokenKind::ArrayEnd:
            return "']'";
        case TokenKind::End:
            return "the end of the input";
        case TokenKind::Error:
            return "an invalid token";
    }
    // Reached only if t.kind holds a value outside the enumerators.
    return "?";
}

// Appends s to pool_ and returns its (offset, size). Unlike a view, the pair stays valid while
// pool_ grows; view turns it back into text once pool_ has stopped growing.
std::pair<std::size_t, std::size_t> Parser::keep(std::string_view s) {
    const std::size_t at = pool_.size();
    pool_.append(s);
    return {at, s.size()};
}

// Reads requests until the end of the input or a stop. The first bad token or unknown name of a
// run is reported, and then tokens are skipped until the next known request name.
void Parser::parse(Lexer& lexer, RequestHandler& handler) {
    // A handler may read another input in the middle of a request (ReadArchive): the outer
    // input's place is kept here and taken up again when the inner one is done. The outer
    // request's values are not needed after its handler returns.
    struct Outer {
        Lexer* lexer;
        RequestHandler* handler;
        const Token* tok;
        bool recovering;
        SourceLoc requestLoc;
        std::array<CodedRequest, 256> coded;
        bool inMotion;
        SourceLoc motionLoc;
        std::unique_ptr<ReadAhead> ahead;
    };
    // outer is set only when parse is entered while another input is being read, that is when
    // lexer_ is already set.
    std::optional<Outer> outer;
    if (lexer_ != nullptr) {
        // The outer read-ahead is moved out, so the inner input is read without one; it is moved
        // back on return.
        outer = Outer{lexer_, handler_,  tok_,       recovering_,      requestLoc_,
                      coded_, inMotion_, motionLoc_, std::move(ahead_)};
        inMotion_ = false;  // an archive read in a motion block has blocks of its own
    }
    lexer_ = &lexer;
    handler_ = &handler;
    recovering_ = false;
    coded_.fill({});  // the ids are the lexer's own
    // From here on tok_ points at the current token, and each request reader leaves it at the
    // first token after its request.
    tok_ = &lexer.next();
    while (!stopped_) {
        const Token& t = *tok_;
        if (t.kind == TokenKind::End) break;
        if (t.kind == TokenKind::Error) {
            // Passed no request name; while recovering, lexError reports only the errors that end
            // the input.
            lexError(nullptr);
            recovering_ = true;
            tok_ = &lexer.next();
            continue;
        }
        if (t.kind == TokenKind::Name) {
            if (const RequestSpec* spec = find(t)) {
                recovering_ = false;
                // A name written out, where a chunk read ahead may start.
                if (ahead_ && t.requestId == 0) {
                    // The request's start in bytes. The lexer's offset lies just past the name, so
                    // its length is subtracted: an offset of 120 after "Sphere" gives 114.
                    const std::uint64_t at = lexer.offset() - t.text.size();
                    // When takeAhead hands on a chunk, tok_ already stands after it, and the loop
                    // goes on from there without reading the request here.
                    if (at >= ahead_->nextCheck() && takeAhead(at)) continue;
                }
                request(*spec);
                continue;
            }
            // recovering_ mutes every unknown name after the first until a known request ends the
            // run.
            if (!recovering_)
                error(t.loc, "unknown request '" + std::string(t.text.substr(0, 40)) + "'");
        } else if (!recovering_) {
            error(t.loc, "expected a request name, found " + describeToken());
        }
        recovering_ = true;
        tok_ = &lexer.next();
    }
    // A block left open at the end of this input is reported at its MotionBegin and closed for the
    // handler, so the handler gets matched calls. An archive read inside a block counts too, since
    // parse cleared inMotion_ on entry.
    if (inMotion_) {
        error(motionLoc_, "MotionBegin is not closed by a MotionEnd before the end of the input");
        inMotion_ = false;
        handler.motionEnd(motionLoc_);
    }
    if (outer) {
        lexer_ = outer->lexer;
        handler_ = outer->handler;
        // tok_ goes back to the outer input's token, where the outer request's reader goes on
        // after its handler returns.
        tok_ = outer->tok;
        recovering_ = outer->recovering;
        requestLoc_ = outer->requestLoc;
        coded_ = outer->coded;
        inMotion_ = outer->inMotion;
        motionLoc_ = outer->motionLoc;
        ahead_ = std::move(outer->ahead);
        return;
    }
    // At the end of the outermost input the read-ahead is dropped and lexer_ is set to null, which
    // is how a later parse knows it is not nested.
    ahead_.reset();
    lexer_ = nullptr;
    handler_ = nullptr;
}

// Reports the current error token, prefixed with the request's name when one is being read. The
// errors that end the input are reported even while recovering, since no request can follow them
// to end the recovery.
void Parser::lexError(const RequestSpec* spec) {
    const Token& t = *tok_;
    const bool endsInput = t.error == LexError::UnterminatedString ||
                           t.error == LexError::Truncated || t.error == LexError::GzipTruncated ||
                           t.error == LexError::GzipCorrupt;
    if (recovering_ && !endsInput) return;
    std::string message = spec ? std::string(spec->name) + ": " : std::string();
    char byte[8];
    // Keeps the low eight bits of t.integer for the two messages about a byte below; e.g. 300
    // prints as 0x2C.
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(t.integer) & 0xffu);
    switch (t.error) {
        case LexError::BadNumber:
            message += "invalid number '" + std::string(t.text) + "'";
            break;
        case LexError::NumberOutOfRange:
            message += "number '" + std::string(t.text) + "' is out of range for a float";
            break;
        case LexError::TokenTooLong:
            message += "a name or number longer than " + std::to_string(kMaxTokenLength) +
                       " bytes (it starts '" + std::string(t.text) + "')";
            break;
        case LexError::StringTooLong:
            message += "a string longer than " + std::to_string(kMaxStringLength) + " bytes";
            break;
        case LexError::UnterminatedString:
            message += "the string starting here is not closed before the end of the input";
            break;
        case LexError::BadBinaryByte:
            message += std::string("invalid binary token (byte ") + byte + ")";
            break;
        case LexError::UndefinedRequest:
            message += "binary request code " + std::to_string(t.integer) + " is not defined";
            break;
        case LexError::UndefinedString:
            message += "binary string token " + std::to_string(t.integer) + " is not defined";
            break;
        case LexError::BadDefinition:
            message += std::string("a binary definition (byte ") + byte +
                       ") is not followed by its string";
            break;
        case LexError::TooManyDefinitions:
            message += "the strings defined in this input would hold more than " +
                       std::to_string(kMaxDefinedStringBytes) + " bytes";
            break;
        case LexError::Truncated:
            message += "the input ends inside a binary-encoded token";
            break;
        case LexError::GzipTruncated:
            message += "the compressed input is truncated (" + std::string(t.text) +
                       "); the rest of this input is lost";
            break;
        case LexError::GzipCorrupt:
            message += "the compressed input is corrupt (" + std::string(t.text) +
                       "); the rest of this input is not read";
            break;
        case LexError::None:
            message += "invalid token";
            break;
    }
    error(t.loc, message);
}

// Reports a failed request and returns false, so that a reader can write return fail(...). It sets
// recovering_, so parse skips the rest of the request without further messages.
bool Parser::fail(const RequestSpec& spec, const SourceLoc& loc, std::string_view message) {
    if (tok_->kind == TokenKind::Error && !recovering_) {
        // A bad token explains the failure better than what the request expected.
        lexError(&spec);
        // The bad token is used up here, so parse goes on after it.
        tok_ = &lexer_->next();
    } else {
        // A request cut short by the next one (or the end) is reported where it starts.
        const bool nextRequest = tok_->kind == TokenKind::End ||
                                 (tok_->kind == TokenKind::Name && requests_.find(tok_->text));
        // The failure lies at the very token that starts the next request (or at the end), so the
        // request ran out of arguments; the message then points at the request's own name, e.g.
        // "Sphere 1 Translate" is reported at Sphere.
        const bool cutShort = nextRequest && loc.line == tok_->loc.line &&
                              loc.column == tok_->loc.column && loc.byte == tok_->loc.byte;
        error(cutShort ? requestLoc_ : loc, std::string(spec.name) + ": " + std::string(message));
    }
    recovering_ = true;
    return false;
}

// Reads the request whose name is the current token and hands it on. A request with no arguments
// is handed on at once; the others go through quickRequest when they have quick values, then
// readPositional for each step, then readParams, then dispatch.
void Parser::request(const RequestSpec& spec) {
    const SourceLoc loc = tok_->loc;
    requestLoc_ = loc;
    // A skipped request is warned about at its first use only; its arguments are still read and
    // checked below.
    if (spec.skipped() && !warnedSkipped_[spec.index]) {
        warnedSkipped_[spec.index] = true;
        warning(loc, std::string(spec.name) +
                         " is not supported; it is skipped here and wherever else it occurs");
    }

    if (spec.steps.empty() && !spec.takesParams) {
        // Nothing more to read: act before waiting for the next token, so that a frame whose
        // end is the last thing a live program has written yet is drawn now, not when the
        // program writes again. The value stores are not needed for it.
        if (!spec.skipped()) handOn(spec, RequestArgs{loc, {}, {}, {}, {}, {}});
        if (stopped_) return;
        tok_ = &lexer_->next();
        // Anything but a request name, the end or an error token after it counts as an extra
        // argument.
        if (!endsRequest(*tok_))
            fail(spec, tok_->loc, "unexpected " + describeToken() + " after its 0 arguments");
        return;
    }
    // pool_ is cleared here and not in clearStores, because quickRequest keeps its strings in
    // pool_ and calls clearStores before the general reader takes them over.
    pool_.clear();
    std::size_t first = 0;  // the step to read on from
    if (spec.quickValues != 0) {
        // quickRequest either finishes the request or leaves the values it read in the stores,
        // with first at the step to go on from.
        if (quickRequest(spec, loc, first)) return;
    } else {
        clearStores(spec);
        // Moves to the first token after the name, which is where readPositional expects to start.
        tok_ = &lexer_->next();
    }
    for (std::size_t i = first; i < spec.steps.size(); ++i) {
        if (spec.steps[i].kind == ArgKind::Float && isNumber(*tok_) && i != spec.optionalFrom) {
            // The commonest steps (Translate, Rotate, Scale), as readPositional reads them; the
            // numbers after the first without a token each while they last.
            positionalFloats_.push_back(static_cast<float>(tok_->number));
            double value;
            bool real;
            // The run stops before optionalFrom, so that the optional step is looked at by
            // startsStep below; a failed takeNumber leaves the remaining steps to next().
            while (i + 1 < spec.steps.size() && spec.steps[i + 1].kind == ArgKind::Float &&
                   i + 1 != spec.optionalFrom && lexer_->takeNumber(value, real)) {
                positionalFloats_.push_back(static_cast<float>(value));
                ++i;
            }
            // One next() after the run gives the token after its last number.
            tok_ = &lexer_->next();
            continue;
        }
        // From optionalFrom on, the steps may be left out only all together: if the current token
        // cannot start that step, none of the remaining steps is read.
        if (i == spec.optionalFrom && !startsStep(spec.steps[i])) {
            // The arrays left out reach the handler empty.
            for (std::size_t j = i; j < spec.steps.size(); ++j) {
                const ArgKind k = spec.steps[j].kind;
                if (k == ArgKind::FloatArray || k == ArgKind::IntArray ||
                    k == ArgKind::StringArray)
                    positionalCounts_.push_back(0);
            }
            break;
        }
        // readPositional has already reported its failure, so the request just ends.
        if (!readPositional(spec, spec.steps[i])) return;
    }
    // A request with parameters must end in readParams at a token that ends requests; one without
    // must meet such a token right after its steps.
    if (spec.takesParams) {
        if (!readParams(spec)) return;
    } else if (!endsRequest(*tok_)) {
        std::size_t values = 0;
        // The count given in the message is the number of names over all steps.
        for (const ArgStep& step : spec.steps) values += step.names.size();
        fail(spec, tok_->loc,
             "unexpected " + describeToken() + " after its " +
                 plural(values, "argument", "arguments"));
        return;
    }
    if (spec.skipped()) return;  // read and checked, and that is all
    dispatch(spec, loc);
}

// Empties what a request fills before any of it is read. floats_, ints_ and stringRefs_ are left
// alone for a request without parameters, since dispatch reads them only through pending_, which
// is cleared.
void Parser::clearStores(const RequestSpec& spec) {
    positionalFloats_.clear();
    positionalInts_.clear();
    positionalStrings_.clear();
    positionalCounts_.clear();
    pending_.clear();
    if (spec.takesParams) {
        // Only parameters use these, and only through pending_.
        floats_.clear();
        ints_.clear();
        stringRefs_.clear();
    }
    // requestValues_ counts the array values of the whole request against kMaxArrayLength.
    requestValues_ = 0;
}

// Most requests of a scene are a name and a few bare numbers or strings (Translate, Sphere,
// SolidBegin): those are read into locals and handed on from there, without the value stores
// and the parameter list's bookkeeping. True once the request is done with (handed on, skipped
// or failed). False where the input holds anything else at a step's start (an array for a
// group, a parameter list, a bad token): the values read so far are then in the stores and
// first is the step the general reader takes up, so every message is its own.
bool Parser::quickRequest(const RequestSpec& spec, const SourceLoc& loc, std::size_t& first) {
    // Left uninitialised: only what is read is used, and clearing them cost more than the rest.
    float floats[RequestSpec::kQuickValues];
    std::size_t stringAt[RequestSpec::kQuickStrings], stringSize[RequestSpec::kQuickStrings];
    std::size_t floatCount = 0, stringCount = 0, v = 0;
    const std::size_t n = spec.quickValues;
    // Nothing after the name has been read yet. Numbers are taken without a token while they
    // come as takeNumber takes them (just what next() would have read as numbers); the rest
    // come by next(), and tok_ is current only after that.
    while (v < n) {
        // A run of floats is taken in bulk. When takeFloats gets fewer than run, v stands at the
        // first float it could not take, and that one is read by next() below.
        if (const std::size_t run = spec.quick[v].run; run != 0) {
            const std::size_t got = lexer_->takeFloats(floats + floatCount, run);
            floatCount += got;
            v += got;
            if (got == run) continue;
        }
        const RequestSpec::QuickValue& q = spec.quick[v];
        tok_ = &lexer_->next();
        if (q.string) {
            // A missing string ends the quick path; tok_ is on the token found, and the general
            // reader meets it at step q.step.
            if (tok_->kind != TokenKind::String) break;
            // The string is kept by offset, since a later append may move pool_'s buffer.
            stringAt[stringCount] = pool_.size();
            stringSize[stringCount++] = tok_->text.size();
            pool_.append(tok_->text);
        } else {
            if (!isNumber(*tok_)) {
                // A non-number at a step's first value may be the '[' of a group, so the general
                // reader takes it; inside a step it is an error reported here.
                if (q.index == 0) break;
                notANumber(spec, spec.steps[q.step], q.index);
                return true;
            }
            floats[floatCount++] = static_cast<float>(tok_->number);
        }
        ++v;
    }
    // Whether the last value came by takeFloats or by next(), one more next() gives the token
    // after it.
    if (v == n) tok_ = &lexer_->next();
    // A string after the values would start a parameter list; anything else but the next
    // request is an error the general reader reports.
    if (v == n && endsRequest(*tok_)) {
        if (spec.skipped()) return true;
        // The views are made only now, when pool_ has stopped growing; the spans point at locals
        // of this call, so they last only for the handOn call.
        std::string_view views[RequestSpec::kQuickStrings];
        for (std::size_t k = 0; k < stringCount; ++k)
            views[k] = std::string_view(pool_).substr(stringAt[k], stringSize[k]);
        handOn(spec, RequestArgs{loc,
                                 std::span<const float>(floats, floatCount),
                                 {},
                                 std::span<const std::string_view>(views, stringCount),
                                 {},
                                 {}});
        return true;
    }
    // Fallback: the values read so far go into the stores as the general reader would have left
    // them, and first tells it where to go on. When v == n, first lies past the last step, so only
    // the parameter list or the bad trailing token is left to read.
    clearStores(spec);
    positionalFloats_.assign(floats, floats + floatCount);
    positionalStrings_.clear();
    for (std::size_t k = 0; k < stringCount; ++k)
        positionalStrings_.push_back({stringAt[k], stringSize[k]});
    first = v == n ? spec.steps.size() : spec.quick[v].step;
    return false;
}

// Whether the current token can begin the step, for steps that may be left out.
bool Parser::startsStep(const ArgStep& step) const {
    switch (step.kind) {
        case ArgKind::Float:
        case ArgKind::Group:
        case ArgKind::Color:
        case ArgKind::Basis:
            // A Basis may also start with its name as a string; the other kinds of this group
            // start with a bare number or a '['.
            return isNumber(*tok_) || tok_->kind == TokenKind::ArrayBegin ||
                   (step.kind == ArgKind::Basis && tok_->kind == TokenKind::String);
        case ArgKind::Int:
            return tok_->kind == TokenKind::Integer;
        case ArgKind::String:
            return tok_->kind == TokenKind::String;
        case ArgKind::Handle:
            return tok_->kind == TokenKind::Integer || tok_->kind == TokenKind::String;
        case ArgKind::Matrix:
        case ArgKind::FloatArray:
        case ArgKind::IntArray:
        case ArgKind::StringArray:
            return tok_->kind == TokenKind::ArrayBegin;
    }
    // Reached only if step.kind holds a value outside the enumerators.
    return true;
}

bool Parser::notAnArray(const RequestSpec& spec, std::string_view name) {
    return fail(
        spec, tok_->loc,
        "expected an array [ ... ] for " + std::string(name) + ", found " + describeToken());
}

// Reads one step starting at the current token into the positional stores and returns false after
// a reported failure. The single-token kinds end with the shared next() at the bottom; the array,
// colour and bare-group kinds move tok_ themselves and return early.
bool Parser::readPositional(const RequestSpec& spec, const ArgStep& step) {
    const std::string_view name = step.names.empty() ? std::string_view() : step.names[0];
    switch (step.kind) {
        case ArgKind::Float:
            if (!isNumber(*tok_)) {
                std::string m =
                    "expected a number for " + std::string(name) + ", found " + describeToken();
                // A hint for arguments written in brackets, where this step takes bare numbers.
                if (tok_->kind == TokenKind::ArrayBegin)
                    m += " (its arguments are written without brackets)";
                return fail(spec, tok_->loc, m);
            }
            positionalFloats_.push_back(static_cast<float>(tok_->number));
            break;
        case ArgKind::Int:
            if (tok_->kind != TokenKind::Integer)
                return fail(
                    spec, tok_->loc,
                    "expected an integer for " + std::string(name) + ", found " + describeToken());
            positionalInts_.push_back(tok_->integer);
            break;
        case ArgKind::String:
            if (tok_->kind != TokenKind::String)
                return fail(
                    spec, tok_->loc,
                    "expected a string for " + std::string(name) + ", found " + describeToken());
            positionalStrings_.push_back(keep(tok_->text));
            break;
        case ArgKind::Handle:
            // A handle is an integer or a string; its count, 0 or 1, tells the handler which store
            // holds it.
            if (tok_->kind == TokenKind::Integer) {
                positionalInts_.push_back(tok_->integer);
                positionalCounts_.push_back(0);
            } else if (tok_->kind == TokenKind::String) {
                positionalStrings_.push_back(keep(tok_->text));
                positionalCounts_.push_back(1);
            } else {
                return fail(spec, tok_->loc,
                            "expected an integer or a string for " + std::string(name) +
                                ", found " + describeToken());
            }
            break;
        case ArgKind::IntArray: {
            if (tok_->kind != TokenKind::ArrayBegin) return notAnArray(spec, name);
            const SourceLoc at = tok_->loc;
            ArrayContent content;
            if (!readArray(spec, content)) return false;
            if (content == ArrayContent::Strings)
                return fail(spec, at, "expected integers in the array, found strings");
            // firstReal_ is the index of the first real number in the array, so the message shows
            // that value; e.g. [1 2 3.5] gives "found 3.5".
            if (firstReal_ != kAllIntegers) {
                char buf[32];
                const auto end = std::to_chars(buf, buf + sizeof buf, numbers_[firstReal_]).ptr;
                return fail(spec, at,
                            "expected integers in the array, found " + std::string(buf, end));
            }
            const std::size_t first = positionalInts_.size();
            // The values came from integer tokens, held as doubles by readArray, and are converted
            // with static_cast<int>.
            positionalInts_.resize(first + numbers_.size());
            for (std::size_t k = 0; k < numbers_.size(); ++k)
                positionalInts_[first + k] = static_cast<int>(numbers_[k]);
            positionalCounts_.push_back(static_cast<std::uint32_t>(numbers_.size()));
            return true;  // readArray moved past ']'
        }
        case ArgKind::StringArray: {
            if (tok_->kind != TokenKind::ArrayBegin) return notAnArray(spec, name);
            const SourceLoc at = tok_->loc;
            ArrayContent content;
            if (!readArray(spec, content)) return false;
            if (content == ArrayContent::Numbers)
                return fail(spec, at, "expected strings in the array, found numbers");
            // The (offset, size) pairs are copied; their text is already in pool_.
            positionalStrings_.insert(positionalStrings_.end(), arrayStrings_.begin(),
                                      arrayStrings_.end());
            positionalCounts_.push_back(static_cast<std::uint32_t>(arrayStrings_.size()));
            return true;  // readArray moved past ']'
        }
        case ArgKind::Color: {
            // As many components as there are colour samples, bare or bracketed; handed on as RGB.
            const SourceLoc at = tok_->loc;
            auto needs = [&](std::size_t found) {
                return "a colour needs " + std::to_string(colorSamples_) + " components, found " +
                       std::to_string(found);
            };
            if (tok_->kind == TokenKind::ArrayBegin) {
                ArrayContent content;
                if (!readArray(spec, content)) return false;
                if (content == ArrayContent::Strings)
                    return fail(spec, at, "expected numbers in the array, found strings");
                // With 3 samples, [1 0 0] passes and [1 0] fails with "found 2".
                if (numbers_.size() != colorSamples_)
                    return fail(spec, at, needs(numbers_.size()));
                // pushColors turns the one item into three RGB floats.
                pushColors(numbers_.data(), 1, positionalFloats_);
                return true;  // readArray moved past ']'
            }
            // The bare form reads exactly colorSamples_ numbers, one token each.
            numbers_.clear();
            for (std::size_t k = 0; k < colorSamples_; ++k) {
                if (!isNumber(*tok_)) return fail(spec, tok_->loc, needs(k));
                numbers_.push_back(tok_->number);
                tok_ = &lexer_->next();
            }
            pushColors(numbers_.data(), 1, positionalFloats_);
            return true;
        }
        case ArgKind::Basis:
            if (tok_->kind == TokenKind::String) {
                // A basis given by name gets a count of 0, and a numeric one the count of its
                // numbers below, so the count tells the handler which form was written.
                positionalStrings_.push_back(keep(tok_->text));
                positionalCounts_.push_back(0);
                break;
            }
            [[fallthrough]];
        case ArgKind::Group:
        case ArgKind::Matrix:
        case ArgKind::FloatArray: {
            // An array of any length, and a basis that might have been a name, say what they read.
            const bool counted = step.kind == ArgKind::FloatArray || step.kind == ArgKind::Basis;
            if (tok_->kind == TokenKind::ArrayBegin) {
                const SourceLoc at = tok_->loc;
                ArrayContent content;
                if (!readArray(spec, content)) return false;
                if (content == ArrayContent::Strings)
                    return fail(spec, at, "expected numbers in the array, found strings");
                // Every kind but FloatArray needs exactly step.count numbers; e.g. with a count of
                // 16, a 4-number array fails with "expected 16 numbers in the array, found 4".
                if (step.kind != ArgKind::FloatArray && numbers_.size() != step.count) {
                    const std::string found = std::to_string(numbers_.size());
                    return fail(spec, at,
                                "expected " + plural(step.count, "number", "numbers") +
                                    " in the array, found " + found);
                }
                if (counted)
                    positionalCounts_.push_back(static_cast<std::uint32_t>(numbers_.size()));
                for (double v : numbers_) positionalFloats_.push_back(static_cast<float>(v));
                return true;  // readArray moved past ']'
            }
            // Matrix and FloatArray need brackets; a Group or a numeric Basis may also be written
            // as bare numbers.
            if (step.kind == ArgKind::Matrix || step.kind == ArgKind::FloatArray)
                return notAnArray(spec, name);
            // The bare form: count numbers in a row.
            for (std::size_t k = 0; k < step.count; ++k) {
                // notANumber names the missing value by its index k within the step.
                if (!isNumber(*tok_)) return notANumber(spec, step, k);
                positionalFloats_.push_back(static_cast<float>(tok_->number));
                // The rest of the group without a token each while they last.
                double value;
                bool real;
                while (k + 1 < step.count && lexer_->takeNumber(value, real)) {
                    positionalFloats_.push_back(static_cast<float>(value));
                    ++k;
                }
                tok_ = &lexer_->next();
            }
            if (counted) positionalCounts_.push_back(step.count);
            return true;
        }
    }
    // The single-token kinds move past the one token they took.
    tok_ = &lexer_->next();
    return true;
}

// Reports a missing number at value k of step. A Basis at k == 0 may have been a name, and later
// it lacks some of its 16 numbers; any other kind names the value by step.names[k], which needs
// one name per value.
bool Parser::notANumber(const RequestSpec& spec, const ArgStep& step, std::size_t k) {
    const std::string_view name = step.names.empty() ? std::string_view() : step.names[0];
    if (step.kind == ArgKind::Basis && k == 0)
        return fail(spec, tok_->loc,
                    "expected a basis name or 16 numbers for " + std::string(name) + ", found " +
                        describeToken());
    if (step.kind == ArgKind::Basis)
        return fail(spec, tok_->loc,
                    "expected 16 numbers for " + std::string(name) + ", found " +
                        std::to_string(k));
    return fail(spec, tok_->loc,
                "expected a number for " + std::string(step.names[k]) + ", found " +
                    describeToken());
}

// Reads the array whose '[' is the current token into numbers_, with firstReal_ at its first real,
// or into arrayStrings_, and leaves tok_ after its ']'. Mixed content and overflow are only noted
// until the ']', so the failure is reported once and the input is left in step.
bool Parser::readArray(const RequestSpec& spec, ArrayContent& content) {
    const SourceLoc start = tok_->loc;
    numbers_.clear();
    firstReal_ = kAllIntegers;
    arrayStrings_.clear();
    content = ArrayContent::Empty;
    bool mixed = false;
    bool tooBig = false;
    SourceLoc mixedAt;
    for (;;) {
        // Bulk takes stop once strings have been seen, and never take more than the request's
        // remaining allowance, kMaxArrayLength - requestValues_.
        if (content != ArrayContent::Strings && requestValues_ < kMaxArrayLength) {
            // Binary numbers in a row come in bulk, without a token each.
            bool reals = false;
            const std::size_t n =
                lexer_->takeBinaryNumbers(numbers_, kMaxArrayLength - requestValues_, reals);
            if (n > 0) {
                // takeBinaryNumbers reports only whether its batch held a real, so firstReal_
                // becomes the batch's first index: n values were appended, so it is size() - n.
                if (reals && firstReal_ == kAllIntegers) firstReal_ = numbers_.size() - n;
                content = ArrayContent::Numbers;
                requestValues_ += n;
            }
            // And short ASCII numbers, each as its token would have given it.
            double value;
            bool real;
            while (requestValues_ < kMaxArrayLength && lexer_->takeNumber(value, real)) {
                if (real && firstReal_ == kAllIntegers) firstReal_ = numbers_.size();
                numbers_.push_back(value);
                content = ArrayContent::Numbers;
                ++requestValues_;
            }
        }
        // Each pass ends on a token read by next(): a number that takeNumber left, a string, a
        // bracket or whatever ends the array.
        tok_ = &lexer_->next();
        const Token& t = *tok_;
        switch (t.kind) {
            case TokenKind::Integer:
            case TokenKind::Real:
                if (content == ArrayContent::Strings) {
                    if (!mixed) mixedAt = t.loc;
                    mixed = true;
                } else if (requestValues_ >= kMaxArrayLength) {
                    tooBig = true;
                } else {
                    content = ArrayContent::Numbers;
                    if (t.kind != TokenKind::Integer && firstReal_ == kAllIntegers)
                        firstReal_ = numbers_.size();
                    numbers_.push_back(t.number);
                    ++requestValues_;
                }
                continue;
            case TokenKind::String:
                if (content == ArrayContent::Numbers) {
                    if (!mixed) mixedAt = t.loc;
                    mixed = true;
                } else if (requestValues_ >= kMaxArrayLength ||
                           pool_.size() + t.text.size() > kMaxRequestStringBytes) {
                    tooBig = true;
                } else {
                    content = ArrayContent::Strings;
                    arrayStrings_.push_back(keep(t.text));
                    ++requestValues_;
                }
                continue;
            case TokenKind::ArrayEnd:
                // Moves past ']', so the caller finds the token after the array.
                tok_ = &lexer_->next();
                break;
            case TokenKind::ArrayBegin:
                return fail(
                    spec, t.loc,
                    "arrays do not nest; the array opened at " + start.place() + " is still open");
            case TokenKind::Error:
                return fail(spec, t.loc, "invalid token in an array");
            case TokenKind::Name:
            case TokenKind::End:
                // A request name or the end means the ']' is missing; the error is placed at the
                // '['.
                return fail(spec, start,
                            "the array starting here is not closed (found " + describeToken() +
                                " before its ']')");
        }
        break;
    }
    // Mixing is reported before size, at the first value of the other kind.
    if (mixed) return fail(spec, mixedAt, "an array holds numbers or strings, never both");
    if (tooBig)
        return fail(spec, start,
                    "too many values: the arrays of one request may hold " +
                        std::to_string(kMaxArrayLength) + " values and " +
                        std::to_string(kMaxRequestStringBytes) + " bytes of strings");
    return true;
}

// Reads a parameter's value into the same outputs as readArray: an array, or a single bare number
// or string taken as an array of one.
bool Parser::readValue(const RequestSpec& spec, std::string_view paramName, ArrayContent& content) {
    if (tok_->kind == TokenKind::ArrayBegin) return readArray(spec, content);
    numbers_.clear();
    firstReal_ = kAllIntegers;
    arrayStrings_.clear();
    if (isNumber(*tok_)) {
        numbers_.push_back(tok_->number);
        if (tok_->kind != TokenKind::Integer) firstReal_ = 0;
        content = ArrayContent::Numbers;
    } else if (tok_->kind == TokenKind::String) {
        // A bare string counts against the same byte limit as the strings of an array.
        if (pool_.size() + tok_->text.size() > kMaxRequestStringBytes)
            return fail(spec, tok_->loc,
                        "too many values: the strings of one request may hold " +
                            std::to_string(kMaxRequestStringBytes) + " bytes");
        arrayStrings_.push_back(keep(tok_->text));
        content = ArrayContent::Strings;
    } else {
        return fail(
            spec, tok_->loc,
            "parameter " + quoted(paramName) + " has no value (found " + describeToken() + ")");
    }
    ++requestValues_;
    tok_ = &lexer_->next();
    return true;
}

// Reads name/value pairs while the current token is a string and checks each value against its
// declared type and count. Accepted parameters go to pending_ with their values in floats_, ints_
// or stringRefs_; undeclared ones are warned about and their values dropped.
bool Parser::readParams(const RequestSpec& spec) {
    while (tok_->kind == TokenKind::String) {
        const SourceLoc at = tok_->loc;
        // The name is kept in pool_, and token is made again from bareName after readValue, which
        // may append to pool_ and move its buffer.
        const auto nameRef = keep(tok_->text);
        std::string_view token = view(nameRef);
        ParamDecl decl;
        bool known = true;
        std::pair<std::size_t, std::size_t> bareName = nameRef;
        // A name holding whitespace is an inline declaration such as "uniform float width";
        // bareName is then narrowed to the name inside that same pool entry.
        if (token.find_first_of(" \t\n\r") != std::string_view::npos) {
            std::string_view name;
            const auto inline_ = parseDeclaration(token, &name);
            if (!inline_)
                return fail(spec, at, "cannot read the inline declaration " + quoted(token));
            decl = *inline_;
            // e.g. "varying color Cs" kept at pool offset 100 has its name 14 bytes in, so
            // bareName becomes {114, 2}.
            bareName = {nameRef.first + static_cast<std::size_t>(name.data() - token.data()),
                        name.size()};
        } else if (const ParamDecl* d = dictionary_.find(token)) {
            decl = *d;
        } else {
            known = false;
        }
        tok_ = &lexer_->next();
        ArrayContent content;
        if (!readValue(spec, view(bareName), content)) return false;
        token = view(bareName);
        if (!known) {
            // A skipped request's parameters are dropped with it, and need no word of their own.
            if (!spec.skipped() && warnedParams_.find(token) == warnedParams_.end()) {
                warnedParams_.emplace(token);
                warning(at, std::string(spec.name) + ": parameter " + quoted(token) +
                                " is not declared; it is ignored");
            }
            continue;
        }

        // The values must match the declared type.
        const bool wantsStrings = decl.type == ParamType::String;
        const std::string what = "parameter " + quoted(token) + " (" + describe(decl) + ")";
        if (content == ArrayContent::Strings && !wantsStrings)
            return fail(spec, at, what + " takes numbers, not strings");
        if (content == ArrayContent::Numbers && wantsStrings)
            return fail(spec, at, what + " takes strings, not numbers");
        const std::size_t count = wantsStrings ? arrayStrings_.size() : numbers_.size();
        // Integer tokens read as exact doubles; a single real among the values fails an Integer
        // parameter.
        if (decl.type == ParamType::Integer && firstReal_ != kAllIntegers)
            return fail(spec, at, what + " takes integers");
        // A colour takes a value per colour sample.
        const std::size_t per =
            decl.type == ParamType::Color
                ? colorSamples_ * static_cast<std::size_t>(decl.arraySize)
                : static_cast<std::size_t>(valuesPerItem(decl));
        // A mesh or a patch has a uniform value per face or patch: only its handler could count
        // those, so any whole number of items passes.
        const bool perItem =
            perPiece(decl.cls) ||
            (decl.cls == ParamClass::Uniform &&
             (spec.uniformPerPiece || spec.varying == VaryingItems::Mesh));
        // per == 0 is a token declared with no value, which must have none. A per-item class takes
        // any positive multiple, e.g. 12 values for a varying point (3 per item) pass and 10 fail;
        // any other class takes exactly one item.
        const bool countOk = per == 0  ? count == 0
                             : perItem ? count > 0 && count % per == 0
                                       : count == per;
        if (!countOk) {
            std::string m = what + " needs ";
            m += perItem ? "a multiple of " + std::to_string(per) + " values"
                         : plural(per, "value", "values");
            if (decl.type == ParamType::Color)
                m += " (" + std::to_string(colorSamples_) + " colour components each)";
            return fail(spec, at, m + ", found " + std::to_string(count));
        }

        // The parameter keeps indices into the stores, not spans, since they may still grow and
        // move.
        PendingParam p;
        p.name = bareName;
        p.decl = decl;
        p.loc = at;
        p.count = count;
        if (wantsStrings) {
            p.first = stringRefs_.size();
            stringRefs_.insert(stringRefs_.end(), arrayStrings_.begin(), arrayStrings_.end());
        } else if (decl.type == ParamType::Integer) {
            p.first = ints_.size();
            for (double v : numbers_) ints_.push_back(static_cast<int>(v));
        } else if (decl.type == ParamType::Color) {
            p.first = floats_.size();
            // A colour is stored as RGB: 8 values with 4 samples make 2 items and a p.count of 6.
            p.count = count / colorSamples_ * 3;
            pushColors(numbers_.data(), count / colorSamples_, floats_);
        } else {
            p.first = floats_.size();
            for (double v : numbers_) floats_.push_back(static_cast<float>(v));
        }
        pending_.push_back(p);
    }
    // The list ends at the first token that is not a string; only a request name, the end or an
    // error token may follow it.
    if (!endsRequest(*tok_))
        return fail(spec, tok_->loc,
                    "expected a parameter name (a quoted string), found " + describeToken());
    return checkVaryingCounts(spec);
}

// Checks that each per-piece parameter has as many items as the request needs: 4, or, for a
// per-vertex request, as many as "P" holds. Requests marked Any or Mesh are left to their
// handlers.
bool Parser::checkVaryingCounts(const RequestSpec& spec) {
    if (spec.varying == VaryingItems::Any || spec.varying == VaryingItems::Mesh) return true;
    std::size_t items = 4;
    if (spec.varying == VaryingItems::PerVertex) {
        const PendingParam* p = nullptr;
        for (const PendingParam& q : pending_)
            if (view(q.name) == "P") p = &q;
        if (!p) return true;  // the handler reports the missing "P"
        // std::max keeps a "P" declared with no value from dividing by zero; with 3 values per
        // item, 12 values give 4 items.
        items = p->count / static_cast<std::size_t>(std::max(1, valuesPerItem(p->decl)));
    }
    for (const PendingParam& q : pending_) {
        if (!perPiece(q.decl.cls)) continue;
        const std::size_t per = static_cast<std::size_t>(valuesPerItem(q.decl));
        // Tokens declared with no value are not checked; with 4 items, a varying float must have
        // exactly 4 values.
        if (per != 0 && q.count / per != items)
            return fail(spec, q.loc,
                        "parameter " + quoted(view(q.name)) + " (" + describe(q.decl) + ") needs " +
                            plural(items * per, "value", "values") + " here, found " +
                            std::to_string(q.count));
    }
    return true;
}

// Appends items colours of colorSamples_ values each to out as RGB triples. With toRgb_ empty the
// values are copied unchanged, three per item.
void Parser::pushColors(const double* values, std::size_t items, std::vector<float>& out) const {
    const std::size_t first = out.size();
    out.resize(first + 3 * items);
    float* to = out.data() + first;
    if (toRgb_.empty()) {
        for (std::size_t k = 0; k < 3 * items; ++k) to[k] = static_cast<float>(values[k]);
        return;
    }
    // rgb[j] = sum over the samples i of c[i] * nRGB[i][j].
    const std::size_t n = colorSamples_;
    for (std::size_t item = 0; item < items; ++item, values += n) {
        for (std::size_t j = 0; j < 3; ++j) {
            double sum = 0;
            for (std::size_t i = 0; i < n; ++i) sum += values[i] * toRgb_[3 * i + j];
            *to++ = static_cast<float>(sum);
        }
    }
}

void Parser::dispatch(const RequestSpec& spec, const SourceLoc& loc) {
    // The stores have stopped growing: views into them are stable now.
    positionalViews_.clear();
    for (const auto& ref : positionalStrings_) positionalViews_.push_back(view(ref));
    params_.clear();
    // stringViews_ is used only by parameters, so it is rebuilt only when there are some.
    if (!pending_.empty()) {
        stringViews_.clear();
        for (const auto& ref : stringRefs_) stringViews_.push_back(view(ref));
    }
    for (const PendingParam& p : pending_) {
        Param param;
        param.name = view(p.name);
        param.decl = p.decl;
        param.loc = p.loc;
        if (p.decl.type == ParamType::String) {
            param.strings =
                std::span<const std::string_view>(stringViews_).subspan(p.first, p.count);
        } else if (p.decl.type == ParamType::Integer) {
            param.ints = std::span<const int>(ints_).subspan(p.first, p.count);
        } else {
            param.floats = std::span<const float>(floats_).subspan(p.first, p.count);
        }
        params_.push_back(param);
    }
    handOn(spec, RequestArgs{loc, positionalFloats_, positionalInts_, positionalViews_,
                             positionalCounts_, params_});
}

// With a recorder set, a request goes only to the recorder, and a false from record calls stop().
// A plain request outside a motion block goes straight to the handler; the rest first pass actOn,
// which may keep them back.
void Parser::handOn(const RequestSpec& spec, const RequestArgs& args) {
    if (recorder_ != nullptr) [[unlikely]] {
        if (!recorder_->record(spec, args)) stop();
        return;
    }
    if (spec.role == RequestRole::Plain && !inMotion_) {
        spec.dispatch(*handler_, args);
        return;
    }
    if (actOn(spec, args)) spec.dispatch(*handler_, args);
}

// What the parser itself does for a request with a role, or one in a motion block; false if
// the request goes no further.
bool Parser::actOn(const RequestSpec& spec, const RequestArgs& args) {
    const SourceLoc& loc = args.loc;
    switch (spec.role) {
        case RequestRole::Declare: {
            const auto [name, declaration] = argsOf<&RequestHandler::declare>(args);
            const auto decl = parseDeclaration(declaration, nullptr);
            // An empty name is refused, and so is one holding whitespace, which readParams would
            // take for an inline declaration, or a bracket.
            if (name.empty() || name.find_first_of(" \t\n\r[]") != std::string_view::npos) {
                error(loc, "Declare: " + quoted(name) + " is not a valid parameter name");
                return false;
            }
            if (!decl) {
                error(loc, "Declare: cannot read the declaration " + quoted(declaration) +
                               " (expected [class] [type] ['[' n ']'])");
                return false;
            }
            dictionary_.declare(name, *decl);
            break;
        }
        case RequestRole::MotionBegin:
            if (inMotion_) {
                // A second MotionBegin is refused and the open block goes on.
                error(loc, "MotionBegin: a motion block is already open (MotionBegin at " +
                               motionLoc_.place() + ")");
                return false;
            }
            inMotion_ = true;
            motionLoc_ = loc;
            break;
        case RequestRole::MotionEnd:
            if (!inMotion_) {
                error(loc, "MotionEnd without a matching MotionBegin");
                return false;
            }
            inMotion_ = false;
            break;
        case RequestRole::ColorSamples: {
            // counts[0] and counts[1] are the lengths of the two arrays, which follow each other
            // in args.floats; 2 samples give 6 and 6.
            const std::span<const float> nRGB = args.floats.first(args.counts[0]);
            const std::span<const float> RGBn = args.floats.subspan(args.counts[0], args.counts[1]);
            if (nRGB.size() != RGBn.size() || nRGB.empty() || nRGB.size() % 3 != 0) {
                error(loc, "ColorSamples: nRGB and RGBn need 3 values per colour sample each, "
                           "found " + std::to_string(nRGB.size()) + " and " +
                               std::to_string(RGBn.size()));
                return false;
            }
            // e.g. 12 values give 4 samples, and colours and colour parameters then take 4 numbers
            // each.
            colorSamples_ = nRGB.size() / 3;
            toRgb_.assign(nRGB.begin(), nRGB.end());
            // With no handler entry the request ends here, its work done by the parser.
            if (spec.dispatch == nullptr) return false;
            break;
        }
        case RequestRole::FrameBegin:
            // ColorSamples is an option: a frame restores it at its end.
            savedColors_.push_back({colorSamples_, toRgb_});
            break;
        case RequestRole::FrameEnd:
            // A FrameEnd without a saved state leaves the colour state as it is.
            if (!savedColors_.empty()) {
                colorSamples_ = savedColors_.back().first;
                toRgb_ = std::move(savedColors_.back().second);
                savedColors_.pop_back();
            }
            break;
        case RequestRole::Plain:
            if (inMotion_ && !spec.moves) {
                // A block request ends the motion block it would overlap; anything else is
                // dropped and the block goes on.
                const bool block = spec.name.ends_with("Begin") || spec.name.ends_with("End");
                error(loc,
                      std::string(spec.name) +
                          ": cannot be part of a motion block (MotionBegin at " +
                          motionLoc_.place() + ")" +
                          (block ? "; the motion block ends here" : "; the request is ignored"));
                if (!block) return false;
                inMotion_ = false;
                // The handler hears that the block ended before the block request itself reaches
                // it.
                handler_->motionEnd(loc);
            }
            break;
    }
    return true;
}

}  // namespace rgl
