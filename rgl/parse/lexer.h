#ifndef RGL_PARSE_LEXER_H
#define RGL_PARSE_LEXER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parse/source_loc.h"

namespace rgl {

enum class TokenKind { Name, Integer, Real, String, ArrayBegin, ArrayEnd, End, Error };

// Why a token is an Error.
enum class LexError {
    None,
    BadNumber,           // starts like a number but is not one
    NumberOutOfRange,    // a number too large for a float
    TokenTooLong,        // a name or number longer than kMaxTokenLength
    StringTooLong,       // a string longer than kMaxStringLength
    UnterminatedString,  // the input ended inside a string; the input is over
    BadBinaryByte,       // a reserved byte with the top bit set (in integer)
    UndefinedRequest,    // a binary request code never defined (in integer)
    UndefinedString,     // a binary string token never defined (in integer)
    BadDefinition,       // a binary definition not followed by its string
    TooManyDefinitions,  // the defined strings would hold more than kMaxDefinedStringBytes
    Truncated,           // the input ended inside a binary token; the input is over
    GzipTruncated,       // the compressed input ended early; the input is over
    GzipCorrupt,         // the compressed input cannot be inflated; the input is over
};

struct Token {
    TokenKind kind = TokenKind::End;
    LexError error = LexError::None;
    SourceLoc loc;
    // Name: the word. String: the decoded contents. Integer, Real: the source text (empty for
    // a binary-encoded number). Error: the offending text, or the reason (GzipCorrupt).
    std::string_view text;
    double number = 0;  // Integer and Real
    int integer = 0;    // Integer
    // A Name sent as a binary request code: the code in the low byte, above it a count that
    // changes whenever a code is (re)defined, so a reader may cache what the name means by it.
    // 0 for a name written out.
    std::uint32_t requestId = 0;
};

// Splits a RIB stream into tokens. It reads the stream in blocks as it goes, so memory stays
// bounded whatever the input's size, and it tracks lines and columns. Comments (including ##
// structure comments) are skipped as white space. Binary-encoded tokens (a byte with the top
// bit set starts one) may be mixed freely with ASCII ones and come out as the same tokens: a
// binary float array as '[', its numbers and ']', a request code as the Name it was defined
// as. An input starting with the gzip magic bytes is inflated as it is read. It never throws on
// bad input: problems come back as Error tokens for the parser to report, and after an
// unterminated string, a truncated binary token or broken compressed data it returns End.
class Lexer {
  public:
    Lexer(std::istream& in, std::string_view fileName);
    ~Lexer();
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    // Reads the next token. Views in the token stay valid until the next call.
    const Token& next() {
        // The commonest binary tokens (floats, request codes, small integers, short and defined
        // strings) are decoded here when the block holds them whole: binary tokens come back to
        // back, with no white space to skip, and a call each would cost them a third of their
        // time.
        // Everything else, ASCII included, is read out of line.
        if (!arrayOpen_ && end_ - pos_ >= 5) {
            const auto* b = reinterpret_cast<const unsigned char*>(buf_.get() + pos_);
            if (b[0] < 0x80) return nextToken();  // ASCII
            switch (b[0]) {
                case 0xA4: {  // an IEEE single
                    const std::uint32_t bits = std::uint32_t{b[1]} << 24 |
                                               std::uint32_t{b[2]} << 16 |
                                               std::uint32_t{b[3]} << 8 | b[4];
                    if ((bits & 0x7f800000u) == 0x7f800000u) break;  // not finite: reported
                    float f;
                    std::memcpy(&f, &bits, 4);
                    startBinaryToken(TokenKind::Real, 5);
                    token_.number = f;
                    return token_;
                }
                case 0xA6:  // a defined request code
                    if (requestIds_[b[1]] == 0) break;
                    startBinaryToken(TokenKind::Name, 2);
                    token_.text = requestNames_[b[1]];
                    token_.requestId = requestIds_[b[1]];
                    return token_;
                case 0x90: case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96:
                case 0x97: case 0x98: case 0x99: case 0x9A: case 0x9B: case 0x9C: case 0x9D:
                case 0x9E: case 0x9F: {  // a short string, when the block holds it whole
                    const std::size_t n = b[0] - 0x90u;
                    if (end_ - pos_ < n + 1) break;
                    startBinaryToken(TokenKind::String, n + 1);
                    token_.text = std::string_view(buf_.get() + pos_ - n, n);
                    return token_;
                }
                case 0x80:  // a one-byte integer
                    startBinaryToken(TokenKind::Integer, 2);
                    token_.integer = static_cast<signed char>(b[1]);
                    token_.number = token_.integer;
                    return token_;
                case 0xCF:  // a defined string, by a one-byte token
                    if (b[1] >= strings_.size() || !stringDefined_[b[1]]) break;
                    startBinaryToken(TokenKind::String, 2);
                    token_.text = strings_[b[1]];
                    return token_;
                default:
                    break;
            }
        }
        return nextToken();
    }
    // For a reader that wants a number and has no use for its token: if what comes next is a
    // binary single float or one-byte integer, or a short ASCII number (one that next() would
    // read on its quick path), moves past it, puts its value in value (and whether it is a real
    // in real) and returns true. Otherwise returns false, and next() reads on as ever. Either way
    // the last token from next() is no longer current.
    bool takeNumber(double& value, bool& real) {
        if (!arrayOpen_ && end_ - pos_ >= 5) {
            const auto* b = reinterpret_cast<const unsigned char*>(buf_.get() + pos_);
            if (b[0] < 0x80) {
                // Not even the start of a number, after the gap the quick path takes.
                const unsigned char first = b[b[0] == ' ' || b[0] == '\n'];
                if (static_cast<unsigned>(first - '0') > 9u && first != '-' && first != '+' &&
                    first != '.')
                    return false;
                return takeShortNumber(value, real);
            }
            if (b[0] == 0xA4) {  // an IEEE single
                const std::uint32_t bits = std::uint32_t{b[1]} << 24 | std::uint32_t{b[2]} << 16 |
                                           std::uint32_t{b[3]} << 8 | b[4];
                if ((bits & 0x7f800000u) == 0x7f800000u) return false;  // not finite: reported
                float f;
                std::memcpy(&f, &bits, 4);
                value = f;
                real = true;
                pos_ += 5;
                return true;
            }
            if (b[0] != 0x80) return false;
            value = static_cast<signed char>(b[1]);  // a one-byte integer
            real = false;
            pos_ += 2;
            return true;
        }
        return takeShortNumber(value, real);
    }
    // For a reader that wants up to max numbers in a row as floats: takes as many as
    // takeNumber would, one after another, puts them in out and returns how many. Plain ASCII
    // numbers are read in one run, without a call or the state's round trip each.
    std::size_t takeFloats(float* out, std::size_t max) {
        std::size_t n = 0;
        while (n < max) {
            if (!arrayOpen_ && end_ - pos_ >= 5 && static_cast<unsigned char>(buf_[pos_]) < 0x80) {
                const std::size_t got = takeShortNumbers(out + n, max - n);
                if (got == 0) break;
                n += got;
                continue;
            }
            double value;
            bool real;
            if (!takeNumber(value, real)) break;
            out[n++] = static_cast<float>(value);
        }
        return n;
    }
    // The location just past the last byte read, for "end of input" messages.
    SourceLoc endLoc() const;
    // The name locations give.
    std::string_view fileName() const { return fileName_; }
    // The offset in the input just past the last token read.
    std::uint64_t offset() const { return bufStart_ + pos_; }
    // For a reader that has had the bytes up to offset handled otherwise: moves on to offset,
    // the start of line line, without reading a token on the way. Only forward, between tokens,
    // on uncompressed input from a stream that can seek (or within the block read); returns
    // false, and moves nowhere, where it cannot.
    bool skipTo(std::uint64_t offset, int line);

    // For a reader inside an array: appends to out, at most max of them, the numbers that come
    // next as long as they are the floats of a binary float array or binary integers, as the
    // tokens next() would have returned; stops before anything else (the array's end, a value
    // out of range, an ASCII token, a token cut by the end of the block), which next() returns.
    // Returns how many it appended; sets reals if they were floats.
    std::size_t takeBinaryNumbers(std::vector<double>& out, std::size_t max, bool& reals) {
        if (!arrayOpen_ && (pos_ == end_ || static_cast<unsigned char>(buf_[pos_]) - 0x80u > 3u))
            return 0;  // the ASCII reader pays only this test per value
        return takeBinaryRun(out, max, reals);
    }

  private:
    class Inflater;

    const Token& nextToken();
    const Token& nextTokenAsItComes();
    bool takeShortNumber(double& value, bool& real);
    std::size_t takeShortNumbers(float* out, std::size_t max);
    // A fresh token of kind for the binary token of length bytes at pos_, which it moves past.
    void startBinaryToken(TokenKind kind, std::size_t length) {
        token_ = Token{};
        token_.kind = kind;
        token_.loc = {fileName_, line_, static_cast<int>(bufStart_ + pos_ - lineStart_),
                      static_cast<long long>(bufStart_ + pos_)};
        pos_ += length;
    }
    bool refill();
    SourceLoc here() const;
    bool skipBlank();
    const Token& endToken();
    void newline(std::size_t nextPos);
    void lexString();
    const char* lexPlainString(const char* quote, const char* stop);
    void lexWord();
    const char* lexShortWord(const char* start, const char* stop);
    void classifyWord(std::string_view word);
    bool lexBinary();
    void binaryString(std::uint64_t length);
    bool definedString();
    bool readBytes(unsigned char* out, std::size_t n);
    bool skipBytes(std::uint64_t n);
    bool readUnsigned(std::size_t n, std::uint64_t& value);
    void binaryError(LexError error, int value = 0);
    void binaryNumber(double value);
    void nextArrayFloat();
    std::size_t takeBinaryRun(std::vector<double>& out, std::size_t max, bool& reals);

    std::istream& in_;
    std::string_view fileName_;
    std::unique_ptr<char[]> buf_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::uint64_t bufStart_ = 0;   // offset in the stream of buf_[0]
    std::uint64_t lineStart_ = 0;  // offset in the stream where the current line starts
    int line_ = 1;
    bool finished_ = false;  // End returned for good (after EOF, binary data, open string)
    bool eof_ = false;
    bool started_ = false;        // the first block has been read (and checked for gzip)
    bool inflateFailed_ = false;  // the compressed input broke; reported once, then End
    std::unique_ptr<Inflater> inflater_;
    std::string word_;  // a word that straddled two blocks
    std::string str_;   // decoded string contents
    // Binary encoding: the open float array, and the definitions, which last to the input's end.
    std::uint64_t arrayFloats_ = 0;  // floats still to come in the open array
    bool arrayOpen_ = false;
    std::unique_ptr<std::string[]> requestNames_;  // by code, 256
    std::uint32_t requestIds_[256] = {};
    std::uint32_t definitions_ = 0;
    std::vector<std::string> strings_;  // by token
    std::vector<bool> stringDefined_;
    std::size_t definedBytes_ = 0;
    char numberText_[32] = {};
    Token token_;
};

}  // namespace rgl

#endif
