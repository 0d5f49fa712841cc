/*
 * Parses ASCII RIB into requests in one forward scan over a string_view: a bare word opens a new
 * request, and each following number, string or bracketed array becomes one of its arguments.
 * Comments are collected separately, and newlines in whitespace and in strings advance the line
 * count. The first problem stops the scan with a line-tagged message, and what was read so far is
 * kept.
 */
#include "support/rib_tokenizer.h"

#include <cctype>
#include <charconv>

namespace ribtest {
namespace {

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    RibParse run() {
        RibParse parse;
        // The comma operator runs skipSpace before each end test, so trailing blanks and comments
        // are consumed and still recorded.
        while (skipSpace(parse), pos_ < text_.size()) {
            char c = text_[pos_];
            // Anything else, such as a word starting with a letter or "-x", is read as a request
            // name, so a stray word never fails.
            if (c == '[' || c == ']' || c == '"' || isNumberStart()) {
                if (parse.requests.empty()) return fail(parse, "argument before any request");
                RibValue value;
                if (!readValue(value, parse)) return parse;
                parse.requests.back().args.push_back(std::move(value));
                continue;
            }
            RibRequest request;
            request.line = line_;
            request.name = readWord();
            parse.requests.push_back(std::move(request));
        }
        return parse;
    }

  private:
    // Only the first message is kept. Moving pos_ to the end makes every enclosing loop stop, so
    // callers just return the partial parse.
    RibParse& fail(RibParse& parse, const std::string& message) {
        if (parse.error.empty()) parse.error = "line " + std::to_string(line_) + ": " + message;
        pos_ = text_.size();
        return parse;
    }

    void skipSpace(RibParse& parse) {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '#') {
                std::size_t end = text_.find('\n', pos_);
                if (end == std::string_view::npos) end = text_.size();
                // The stored comment drops the '#' and the newline. pos_ stays on the newline, so
                // the next pass counts the line.
                parse.comments.emplace_back(text_.substr(pos_ + 1, end - pos_ - 1));
                pos_ = end;
            } else {
                return;
            }
        }
    }

    bool isNumberStart() const {
        char c = text_[pos_];
        if (std::isdigit(static_cast<unsigned char>(c))) return true;
        if (c == '.' || c == '+' || c == '-') {
            // A sign or a dot starts a number only before a digit or a dot: "-5", ".5" and "+.5"
            // are numbers, while a lone "-" is a word.
            return pos_ + 1 < text_.size() &&
                   (std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])) ||
                    text_[pos_ + 1] == '.');
        }
        return false;
    }

    std::string readWord() {
        std::size_t start = pos_;
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '#' ||
                c == '[' || c == ']') {
                break;
            }
            ++pos_;
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    bool readValue(RibValue& value, RibParse& parse) {
        char c = text_[pos_];
        if (c == '[') {
            ++pos_;
            value.kind = RibValue::Kind::Array;
            for (;;) {
                skipSpace(parse);
                // Elements may only be numbers or strings. A nested '[' or a bare word inside the
                // brackets fails instead of being taken as a new request.
                if (pos_ >= text_.size()) return fail(parse, "unterminated array"), false;
                if (text_[pos_] == ']') {
                    ++pos_;
                    return true;
                }
                RibValue element;
                if (text_[pos_] == '[') return fail(parse, "nested array"), false;
                if (text_[pos_] != '"' && !isNumberStart()) {
                    return fail(parse, "a name inside an array"), false;
                }
                if (!readValue(element, parse)) return false;
                value.elements.push_back(std::move(element));
            }
        }
        if (c == ']') return fail(parse, "']' without '['"), false;
        if (c == '"') return readString(value, parse);
        return readNumber(value, parse);
    }

    bool readString(RibValue& value, RibParse& parse) {
        value.kind = RibValue::Kind::String;
        ++pos_;
        while (pos_ < text_.size()) {
            char c = text_[pos_++];
            if (c == '"') return true;
            if (c == '\n') ++line_;
            if (c != '\\') {
                value.text += c;
                continue;
            }
            if (pos_ >= text_.size()) break;
            char e = text_[pos_++];
            switch (e) {
                case 'n':
                    value.text += '\n';
                    break;
                case 'r':
                    value.text += '\r';
                    break;
                case 't':
                    value.text += '\t';
                    break;
                case 'b':
                    value.text += '\b';
                    break;
                case 'f':
                    value.text += '\f';
                    break;
                // A backslash before a newline joins the lines and adds nothing to the text.
                case '\n':
                    ++line_;
                    break;
                default:
                    // Up to three octal digits form one byte, masked to eight bits: "\101" gives
                    // 65, and "\777" gives 511 & 0xff = 255.
                    if (e >= '0' && e <= '7') {
                        int code = e - '0';
                        for (int k = 0; k < 2 && pos_ < text_.size() && text_[pos_] >= '0' &&
                                        text_[pos_] <= '7';
                             ++k) {
                            code = code * 8 + (text_[pos_++] - '0');
                        }
                        value.text += static_cast<char>(code & 0xff);
                    } else {
                        value.text += e;
                    }
            }
        }
        // Reached when the text ends inside the quotes or right after a trailing backslash.
        return fail(parse, "unterminated string"), false;
    }

    bool readNumber(RibValue& value, RibParse& parse) {
        std::string word = readWord();
        value.text = word;
        const char* first = word.data();
        const char* last = first + word.size();
        // from_chars accepts a leading '-' but not '+', so a plus sign is skipped. The raw word,
        // sign included, stays in text.
        const char* digits = first + (word[0] == '+' ? 1 : 0);
        long long integer = 0;
        auto [intEnd, intError] = std::from_chars(digits, last, integer);
        // The whole word must parse as an integer. "12" becomes Integer, while "1e3" stops at 'e'
        // and "1.5" at '.', so both fall through to the float parse. An integer too large for long
        // long also fails here and is read as a real.
        if (intError == std::errc() && intEnd == last) {
            value.kind = RibValue::Kind::Integer;
            value.integer = integer;
            value.real = static_cast<float>(integer);
            return true;
        }
        float real = 0;
        auto [realEnd, realError] = std::from_chars(digits, last, real);
        // Trailing characters after a valid float, as in "1.5x", make it a bad number.
        if (realError != std::errc() || realEnd != last) {
            return fail(parse, "bad number " + word), false;
        }
        value.kind = RibValue::Kind::Real;
        value.real = real;
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

}  // namespace

RibParse parseRib(std::string_view text) { return Reader(text).run(); }

std::vector<std::string> requestNames(const std::vector<RibRequest>& requests) {
    std::vector<std::string> names;
    for (const RibRequest& request : requests) names.push_back(request.name);
    return names;
}

}  // namespace ribtest
