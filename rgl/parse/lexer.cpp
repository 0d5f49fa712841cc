#include "parse/lexer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <istream>
#include <limits>
#include <streambuf>

#include "parse/limits.h"

namespace rgl {

namespace {

constexpr std::size_t kBlockSize = 1 << 16;

enum CharClass : std::uint8_t { Regular, Blank, Newline, Special, High };

constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> c{};
    for (int i = 128; i < 256; ++i) c[i] = High;
    c[' '] = c['\t'] = Blank;
    c['\n'] = c['\r'] = Newline;
    c['"'] = c['#'] = c['['] = c[']'] = Special;
    return c;
}
constexpr std::array<std::uint8_t, 256> kClass = makeClasses();

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Lexer::Lexer(std::istream& in, std::string_view fileName)
    : in_(in), fileName_(fileName), buf_(new char[kBlockSize]) {
    word_.reserve(64);
    str_.reserve(256);
}

Lexer::~Lexer() = default;

bool Lexer::refill() {
    if (eof_) return false;
    bufStart_ += end_;
    pos_ = end_ = 0;
    std::streambuf* sb = in_.rdbuf();
    const std::streamsize got = sb ? sb->sgetn(buf_.get(), kBlockSize) : 0;
    if (got <= 0) {
        eof_ = true;
        return false;
    }
    end_ = static_cast<std::size_t>(got);
    return true;
}

SourceLoc Lexer::here() const {
    return {fileName_, line_, static_cast<int>(bufStart_ + pos_ - lineStart_)};
}

SourceLoc Lexer::endLoc() const { return here(); }

// Counts a line that ends at the byte before nextPos (a CR LF pair counts once).
void Lexer::newline(std::size_t nextPos) {
    ++line_;
    lineStart_ = bufStart_ + nextPos;
}

const Token& Lexer::next() {
    token_ = Token{};
    if (finished_) {
        token_.loc = here();
        return token_;
    }
    // White space and comments.
    bool afterCR = false;
    for (;;) {
        if (pos_ == end_ && !refill()) {
            finished_ = true;
            token_.loc = here();
            return token_;
        }
        const unsigned char c = static_cast<unsigned char>(buf_[pos_]);
        const std::uint8_t cls = kClass[c];
        if (cls == Blank) {
            ++pos_;
        } else if (cls == Newline) {
            ++pos_;
            if (c == '\n' && afterCR) {
                lineStart_ = bufStart_ + pos_;  // second half of CR LF
            } else {
                newline(pos_);
            }
            afterCR = c == '\r';
            continue;
        } else if (c == '#') {
            // A comment runs to the end of the line; the newline itself is handled above.
            for (;;) {
                while (pos_ < end_ && kClass[static_cast<unsigned char>(buf_[pos_])] != Newline)
                    ++pos_;
                if (pos_ < end_ || !refill()) break;
            }
        } else {
            break;
        }
        afterCR = false;
    }

    token_.loc = here();
    const unsigned char c = static_cast<unsigned char>(buf_[pos_]);
    switch (kClass[c]) {
        case Special:
            if (c == '"') {
                lexString();
            } else {
                token_.kind = c == '[' ? TokenKind::ArrayBegin : TokenKind::ArrayEnd;
                ++pos_;
            }
            break;
        case High:
            // The binary encoding is not decoded; reading that input stops here.
            token_.kind = TokenKind::Error;
            token_.error = LexError::Binary;
            token_.integer = c;
            finished_ = true;
            break;
        default:
            lexWord();
            break;
    }
    return token_;
}

void Lexer::lexString() {
    ++pos_;  // opening quote
    str_.clear();
    bool tooLong = false;
    auto put = [&](char ch) {
        if (str_.size() < kMaxStringLength) {
            str_.push_back(ch);
        } else {
            tooLong = true;
        }
    };
    // peek() returns the next byte without consuming it, or -1 at the end of input.
    auto peek = [&]() -> int {
        if (pos_ == end_ && !refill()) return -1;
        return static_cast<unsigned char>(buf_[pos_]);
    };
    auto countNewline = [&](int ch) {
        // Called after consuming ch, a CR or LF; swallows the LF of a CR LF pair into the same
        // line (the caller decides whether the LF belongs to the string).
        newline(pos_);
        if (ch == '\r' && peek() == '\n') {
            lineStart_ = bufStart_ + pos_ + 1;
            return true;  // an LF follows and is part of this line break
        }
        return false;
    };
    for (;;) {
        // Copy the plain run in one go.
        std::size_t start = pos_;
        while (pos_ < end_) {
            const char ch = buf_[pos_];
            if (ch == '"' || ch == '\\' || ch == '\n' || ch == '\r') break;
            ++pos_;
        }
        if (pos_ > start) {
            const std::size_t room = kMaxStringLength - str_.size();
            const std::size_t n = pos_ - start;
            if (n > room) tooLong = true;
            str_.append(buf_.get() + start, std::min(n, room));
        }
        const int ch = peek();
        if (ch < 0) {
            token_.kind = TokenKind::Error;
            token_.error = LexError::UnterminatedString;
            finished_ = true;
            return;
        }
        if (ch != '"' && ch != '\\' && ch != '\n' && ch != '\r') continue;  // a new block
        ++pos_;
        if (ch == '"') break;
        if (ch == '\n' || ch == '\r') {
            put(static_cast<char>(ch));
            if (countNewline(ch)) {
                put('\n');
                ++pos_;
            }
            continue;
        }
        // A backslash escape.
        const int e = peek();
        if (e < 0) continue;  // reported as unterminated on the next round
        ++pos_;
        switch (e) {
            case 'n':
                put('\n');
                break;
            case 'r':
                put('\r');
                break;
            case 't':
                put('\t');
                break;
            case 'b':
                put('\b');
                break;
            case 'f':
                put('\f');
                break;
            case '\n':
            case '\r':
                // A backslash before a line break continues the string on the next line.
                if (countNewline(e)) ++pos_;
                break;
            default:
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    for (int digits = 1; digits < 3; ++digits) {
                        const int d = peek();
                        if (d < '0' || d > '7') break;
                        value = value * 8 + (d - '0');
                        ++pos_;
                    }
                    put(static_cast<char>(value & 0xff));  // high-order overflow is ignored
                } else {
                    put(static_cast<char>(e));  // \\, \" and any other character stand for itself
                }
                break;
        }
    }
    if (tooLong) {
        token_.kind = TokenKind::Error;
        token_.error = LexError::StringTooLong;
        return;
    }
    token_.kind = TokenKind::String;
    token_.text = str_;
}

void Lexer::lexWord() {
    const std::size_t start = pos_;
    while (pos_ < end_ && kClass[static_cast<unsigned char>(buf_[pos_])] == Regular) ++pos_;
    if (pos_ < end_ || eof_) {
        // The common case: the whole word lies in this block.
        classifyWord(std::string_view(buf_.get() + start, pos_ - start));
        return;
    }
    // The word runs on into the next block.
    word_.assign(buf_.get() + start, pos_ - start);
    bool tooLong = word_.size() > kMaxTokenLength;
    while (refill()) {
        const std::size_t from = pos_;
        while (pos_ < end_ && kClass[static_cast<unsigned char>(buf_[pos_])] == Regular) ++pos_;
        if (!tooLong) word_.append(buf_.get() + from, pos_ - from);
        if (word_.size() > kMaxTokenLength) tooLong = true;
        if (pos_ < end_) break;
    }
    if (tooLong) {
        word_.resize(32);
        token_.kind = TokenKind::Error;
        token_.error = LexError::TokenTooLong;
        token_.text = word_;
        return;
    }
    classifyWord(word_);
}

// Decides between a number and a name. A word that starts like a number (a digit, or a sign or
// point followed by one) must be a whole number; "01a3" is an error, not a name.
void Lexer::classifyWord(std::string_view w) {
    token_.text = w;
    if (w.size() > kMaxTokenLength) {
        token_.text = w.substr(0, 32);
        token_.kind = TokenKind::Error;
        token_.error = LexError::TokenTooLong;
        return;
    }
    const std::size_t n = w.size();
    std::size_t i = (w[0] == '+' || w[0] == '-') ? 1 : 0;
    const bool startsNumeric =
        i < n && (isDigit(w[i]) || (w[i] == '.' && i + 1 < n && isDigit(w[i + 1])));
    if (!startsNumeric) {
        token_.kind = TokenKind::Name;
        return;
    }
    const std::size_t intStart = i;
    while (i < n && isDigit(w[i])) ++i;
    const std::size_t intDigits = i - intStart;
    bool real = false;
    if (i < n && w[i] == '.') {
        real = true;
        ++i;
        while (i < n && isDigit(w[i])) ++i;
    }
    bool expOk = true;
    if (i < n && (w[i] == 'e' || w[i] == 'E')) {
        real = true;
        ++i;
        if (i < n && (w[i] == '+' || w[i] == '-')) ++i;
        const std::size_t expStart = i;
        while (i < n && isDigit(w[i])) ++i;
        expOk = i > expStart;
    }
    if (i != n || !expOk) {
        token_.kind = TokenKind::Error;
        token_.error = LexError::BadNumber;
        return;
    }
    if (!real && intDigits <= 10) {
        long long v = 0;
        for (std::size_t k = intStart; k < n; ++k) v = v * 10 + (w[k] - '0');
        if (w[0] == '-') v = -v;
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) {
            token_.kind = TokenKind::Integer;
            token_.integer = static_cast<int>(v);
            token_.number = static_cast<double>(v);
            return;
        }
    }
    // A real, or an integer too large for an int (kept as a real, so it still serves as a float).
    const char* first = w.data() + (w[0] == '+' ? 1 : 0);
    double v = 0;
    const auto [ptr, ec] = std::from_chars(first, w.data() + n, v);
    if (ec == std::errc::result_out_of_range) {
        // Tell underflow (harmless: it is zero) from overflow by the decimal magnitude.
        long long exponent = 0;
        const std::size_t e = w.find_first_of("eE");
        if (e != std::string_view::npos) {
            std::size_t k = e + 1;
            const bool negative = k < n && w[k] == '-';
            if (k < n && (w[k] == '+' || w[k] == '-')) ++k;
            for (; k < n; ++k) exponent = std::min(exponent * 10 + (w[k] - '0'), 100000LL);
            if (negative) exponent = -exponent;
        }
        std::size_t k = intStart;
        while (k < n && (w[k] == '0' || w[k] == '.')) ++k;
        const long long lead = static_cast<long long>(intDigits) -
                               static_cast<long long>(std::min(k - intStart, intDigits));
        v = lead + exponent > 0 ? HUGE_VAL : 0.0;
    } else if (ec != std::errc() || ptr != w.data() + n) {
        token_.kind = TokenKind::Error;
        token_.error = LexError::BadNumber;
        return;
    }
    if (!(std::fabs(v) <= std::numeric_limits<float>::max())) {
        token_.kind = TokenKind::Error;
        token_.error = LexError::NumberOutOfRange;
        return;
    }
    token_.kind = TokenKind::Real;
    token_.number = v;
}

}  // namespace rgl
