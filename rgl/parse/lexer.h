#ifndef RGL_PARSE_LEXER_H
#define RGL_PARSE_LEXER_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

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
    Binary,              // a byte with the top bit set; the input is over
};

struct Token {
    TokenKind kind = TokenKind::End;
    LexError error = LexError::None;
    SourceLoc loc;
    // Name: the word. String: the decoded contents. Integer, Real: the source text.
    // Error: the offending text (for Binary, the byte's value is in integer).
    std::string_view text;
    double number = 0;  // Integer and Real
    int integer = 0;    // Integer
};

// Splits an ASCII RIB stream into tokens. It reads the stream in blocks as it goes, so memory
// stays bounded whatever the input's size, and it tracks lines and columns. Comments (including
// ## structure comments) are skipped as white space. It never throws on bad input: problems
// come back as Error tokens for the parser to report, and after binary data or an unterminated
// string it returns End.
class Lexer {
  public:
    Lexer(std::istream& in, std::string_view fileName);
    ~Lexer();
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    // Reads the next token. Views in the token stay valid until the next call.
    const Token& next();
    // The location just past the last byte read, for "end of input" messages.
    SourceLoc endLoc() const;

  private:
    bool refill();
    SourceLoc here() const;
    void newline(std::size_t nextPos);
    void lexString();
    void lexWord();
    void classifyWord(std::string_view word);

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
    std::string word_;  // a word that straddled two blocks
    std::string str_;   // decoded string contents
    Token token_;
};

}  // namespace rgl

#endif
