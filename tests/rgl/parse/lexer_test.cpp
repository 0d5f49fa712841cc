#include "parse/lexer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <charconv>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace rgl {
namespace {

// A token reduced to what a test compares: kind, value, line and column.
struct Lexed {
    TokenKind kind;
    std::string text;  // Name, String, Error text
    double number = 0;
    int line = 0;
    int column = 0;
    LexError error = LexError::None;
};

std::vector<Lexed> lexAll(const std::string& input) {
    std::istringstream in(input);
    Lexer lexer(in, "t.rib");
    std::vector<Lexed> out;
    for (;;) {
        const Token& t = lexer.next();
        if (t.kind == TokenKind::End) break;
        out.push_back({t.kind, std::string(t.text), t.number, t.loc.line, t.loc.column, t.error});
        if (out.size() > 1000) break;
    }
    return out;
}

struct NumberCase {
    const char* input;
    TokenKind kind;
    double value;
};

class LexerNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(LexerNumberTest, ReadsOneNumber) {
    const NumberCase& c = GetParam();
    const auto tokens = lexAll(c.input);
    ASSERT_EQ(tokens.size(), 1u) << c.input;
    EXPECT_EQ(tokens[0].kind, c.kind) << c.input;
    if (c.kind != TokenKind::Error) {
        EXPECT_DOUBLE_EQ(tokens[0].number, c.value) << c.input;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, LexerNumberTest,
    testing::Values(
        NumberCase{"1", TokenKind::Integer, 1}, NumberCase{"-2", TokenKind::Integer, -2},
        NumberCase{"+3", TokenKind::Integer, 3}, NumberCase{"1.5", TokenKind::Real, 1.5},
        NumberCase{".5", TokenKind::Real, 0.5}, NumberCase{"-.5", TokenKind::Real, -0.5},
        NumberCase{"+.25", TokenKind::Real, 0.25}, NumberCase{"0.", TokenKind::Real, 0},
        NumberCase{"-100.", TokenKind::Real, -100}, NumberCase{"1e3", TokenKind::Real, 1000},
        NumberCase{"2.5E-2", TokenKind::Real, 0.025},
        NumberCase{"-.408248", TokenKind::Real, -0.408248},
        NumberCase{"1e+2", TokenKind::Real, 100},
        // Too large for an int: kept as a real so it still serves as a float.
        NumberCase{"3000000000", TokenKind::Real, 3e9},
        // Underflow is harmless: it reads as zero.
        NumberCase{"1e-400", TokenKind::Real, 0},
        // Starts like a number but is not one.
        NumberCase{"01a3", TokenKind::Error, 0}, NumberCase{"1e", TokenKind::Error, 0},
        NumberCase{"1.2.3", TokenKind::Error, 0}, NumberCase{"-5x", TokenKind::Error, 0},
        // The largest float's shortest text lies a little above it, and still reads as it.
        NumberCase{"3.4028235e+38", TokenKind::Real, 3.4028235e+38},
        NumberCase{"-3.4028235e38", TokenKind::Real, -3.4028235e+38},
        // Beyond a float: past the midpoint to 2^128.
        NumberCase{"3.4028236e+38", TokenKind::Error, 0}, NumberCase{"1e39", TokenKind::Error, 0}, NumberCase{"1e999", TokenKind::Error, 0},
        NumberCase{"-1e999", TokenKind::Error, 0}));

TEST(LexerTest, NamesThatLookNumericAreNames) {
    // A sign, point or letter that is not followed by a digit starts a name.
    for (const char* word : {"-", "+", ".", "-.", "e5", "nan", "inf", "Sphere", "version"}) {
        const auto tokens = lexAll(word);
        ASSERT_EQ(tokens.size(), 1u) << word;
        EXPECT_EQ(tokens[0].kind, TokenKind::Name) << word;
        EXPECT_EQ(tokens[0].text, word);
    }
}

TEST(LexerTest, RealsReadAsFromCharsReadsThem) {
    // Decimals of every length around the 15 digits that the quick path takes, the point
    // anywhere, exponents inside and outside the exact powers of ten: the same double each time.
    std::mt19937 random(7);
    std::string text;
    std::vector<std::string> words;
    for (int i = 0; i < 1000; ++i) {  // lexAll's limit
        std::string w = random() % 4 == 0 ? "-" : "";
        const int digits = 1 + static_cast<int>(random() % 18);
        const int point = static_cast<int>(random() % static_cast<unsigned>(digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point) w += '.';
            w += static_cast<char>('0' + random() % 10);
        }
        if (point == digits) w += random() % 2 ? "." : "";
        if (random() % 3 == 0) {
            w += 'e';
            w += std::to_string(static_cast<int>(random() % 61) - 30);
        }
        if (w.find_first_of(".e") == std::string::npos) w += ".0";
        words.push_back(w);
        text += w + ' ';
    }
    const auto tokens = lexAll(text);
    ASSERT_EQ(tokens.size(), words.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        double want = 0;
        const std::string& w = words[i];
        std::from_chars(w.data(), w.data() + w.size(), want);
        if (std::fabs(want) > 3.5e38) {
            EXPECT_EQ(tokens[i].kind, TokenKind::Error) << w;
            continue;
        }
        ASSERT_EQ(tokens[i].kind, TokenKind::Real) << w;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(tokens[i].number), std::bit_cast<std::uint64_t>(want))
            << w;
    }
}

TEST(LexerTest, QuickReadersAgreeWithTheFullOnes) {
    // Words after one space or line feed are read by quick paths that take short numbers,
    // names and plain strings whole from the block; after a tab they go the full way. Both must
    // give the same tokens, field for field, at the edges of what the quick paths take: digit
    // runs of 7 and 8 either side of the point, signs, zeros, what may follow a number, names
    // of 15 to 17 bytes (the scanner's 16-byte steps) with the odd bytes a name may hold.
    std::vector<std::string> words = {
        "0", "-0", "+0", "7", "1234567", "12345678", "-1234567", "-12345678", "0000001",
        "00000001", "2147483647", "-2147483648", "2147483648", "0.0", "-0.0", "+0.0", "-0.",
        "0.1234567", "0.12345678", "1234567.1234567", "12345678.1", "1.12345678", ".1234567",
        "-.1234567", "+.5", "5.", "-5.", ".", "-.", "+", "-", "1.5e3", "1e", "1.2.3", "1-2",
        "0.5x", "7!", "-0.315", "360", "Sphere", "AttributeBegin", "ABCDEFGHIJKLMNO",
        "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPQ", "a!b", "a$b", "a\x01b", "a\x7f" "b",
        "ReverseOrientation", "\"\"", "\"plain\"", "\"esc\\\"aped\"", "\"two\\nlines\"",
        "[0.2 0.5 0.9]", "[1 2]", "0.9]", "1\"x\"", "2#c\n", "[]"};
    std::mt19937 random(11);
    for (int i = 0; i < 300; ++i) {
        std::string w = random() % 3 == 0 ? "-" : "";
        const int whole = static_cast<int>(random() % 10);
        const int fraction = static_cast<int>(random() % 10);
        for (int d = 0; d < whole; ++d) w += static_cast<char>('0' + random() % 10);
        if (random() % 2) {
            w += '.';
            for (int d = 0; d < fraction; ++d) w += static_cast<char>('0' + random() % 10);
        }
        words.push_back(w);
    }
    struct Full {
        TokenKind kind;
        LexError error;
        std::string text;
        std::uint64_t number;
        int integer, line, column;
        bool operator==(const Full&) const = default;
    };
    auto lex = [](const std::string& input) {
        std::istringstream in(input);
        Lexer lexer(in, "t.rib");
        std::vector<Full> out;
        for (const Token* t = &lexer.next(); t->kind != TokenKind::End; t = &lexer.next())
            out.push_back({t->kind, t->error, std::string(t->text),
                           std::bit_cast<std::uint64_t>(t->number), t->integer, t->loc.line,
                           t->loc.column});
        return out;
    };
    for (const std::string& w : words) {
        for (const std::string gap : {" ", "\n"}) {
            // A tab in the gap sends the next word the full way, at the same place.
            const std::string slow = gap == " " ? "\t" : "\t\n";
            const auto quick = lex("X" + gap + w + gap + "Y");
            const auto full = lex("X" + slow + w + slow + "Y");
            ASSERT_EQ(quick.size(), full.size()) << w;
            for (std::size_t k = 0; k < quick.size(); ++k) {
                const Full& expected = full[k];
                EXPECT_TRUE(quick[k] == expected) << "'" << w << "' token " << k;
            }
        }
    }
}

TEST(LexerTest, OutOfRangeIsAnErrorOfItsOwn) {
    EXPECT_EQ(lexAll("1e39")[0].error, LexError::NumberOutOfRange);
    EXPECT_EQ(lexAll("01a3")[0].error, LexError::BadNumber);
}

struct StringCase {
    const char* input;
    std::string value;
};

class LexerStringTest : public testing::TestWithParam<StringCase> {};

TEST_P(LexerStringTest, DecodesEscapes) {
    const StringCase& c = GetParam();
    const auto tokens = lexAll(c.input);
    ASSERT_EQ(tokens.size(), 1u) << c.input;
    EXPECT_EQ(tokens[0].kind, TokenKind::String) << c.input;
    EXPECT_EQ(tokens[0].text, c.value) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Escapes, LexerStringTest,
    testing::Values(StringCase{R"("a\"b")", "a\"b"}, StringCase{R"("\\")", "\\"},
                    StringCase{R"("\101")", "A"},
                    StringCase{R"("\1012")", "A2"},  // three octal digits at most
                    StringCase{R"("\7x")", "\7x"}, StringCase{R"("\60\61")", "01"},
                    StringCase{R"("\777")", "\377"},  // high-order overflow is ignored
                    StringCase{R"("\q")", "q"}, StringCase{R"("\n\r\t\b\f")", "\n\r\t\b\f"},
                    StringCase{"\"ab\\\ncd\"", "abcd"},    // backslash-newline is dropped
                    StringCase{"\"ab\\\r\ncd\"", "abcd"},  // also before CR LF
                    StringCase{"\"two\nlines\"", "two\nlines"},
                    StringCase{R"("# not a comment")", "# not a comment"}, StringCase{R"("")", ""},
                    StringCase{"\"caf\xc3\xa9\"", "caf\xc3\xa9"}));

TEST(LexerTest, CommentsAreWhiteSpace) {
    const auto tokens =
        lexAll("##RenderMan RIB-Structure 1.1\nversion 3.03 # trailing\n# whole\nWorldBegin");
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].text, "version");
    EXPECT_EQ(tokens[0].line, 2);
    EXPECT_DOUBLE_EQ(tokens[1].number, 3.03);
    EXPECT_EQ(tokens[2].text, "WorldBegin");
    EXPECT_EQ(tokens[2].line, 4);
}

TEST(LexerTest, SpecialCharactersSplitTokens) {
    const auto tokens = lexAll("Color[1 .5\"x\"]Sphere");
    ASSERT_EQ(tokens.size(), 7u);
    EXPECT_EQ(tokens[0].kind, TokenKind::Name);
    EXPECT_EQ(tokens[1].kind, TokenKind::ArrayBegin);
    EXPECT_EQ(tokens[2].kind, TokenKind::Integer);
    EXPECT_EQ(tokens[3].kind, TokenKind::Real);
    EXPECT_EQ(tokens[4].kind, TokenKind::String);
    EXPECT_EQ(tokens[5].kind, TokenKind::ArrayEnd);
    EXPECT_EQ(tokens[6].text, "Sphere");
}

TEST(LexerTest, TracksLinesAndColumnsAcrossLineEndings) {
    // LF, CR LF and a lone CR each end one line; columns count bytes from 0.
    const auto tokens = lexAll("a\n  b\r\n\tc\rd  \"s\ns\" e");
    ASSERT_EQ(tokens.size(), 6u);
    const int expected[][2] = {{1, 0}, {2, 2}, {3, 1}, {4, 0}, {4, 3}, {5, 3}};
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].line, expected[i][0]) << i;
        EXPECT_EQ(tokens[i].column, expected[i][1]) << i;
    }
}

TEST(LexerTest, UnterminatedStringIsReportedWhereItStartsAndEndsInput) {
    const auto tokens = lexAll("Surface\n  \"plastic Sphere 1 -1 1 360\n");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[1].kind, TokenKind::Error);
    EXPECT_EQ(tokens[1].error, LexError::UnterminatedString);
    EXPECT_EQ(tokens[1].line, 2);
    EXPECT_EQ(tokens[1].column, 2);
}

TEST(LexerTest, ReservedTopBitByteIsOneBadTokenAndReadingGoesOn) {
    const auto tokens = lexAll("WorldBegin \xc0\x01\x02 WorldEnd");
    ASSERT_EQ(tokens.size(), 4u);  // \x01\x02 is a word
    EXPECT_EQ(tokens[1].kind, TokenKind::Error);
    EXPECT_EQ(tokens[1].error, LexError::BadBinaryByte);
    EXPECT_EQ(tokens[1].column, 11);
    EXPECT_EQ(tokens[3].text, "WorldEnd");
}

TEST(LexerTest, TokensStraddlingReadBlocksComeOutWhole) {
    // The lexer reads 64 KiB at a time: put names, numbers and strings across that boundary
    // at every offset near it.
    for (std::size_t pad = 65536 - 40; pad <= 65536 + 2; ++pad) {
        std::string input(pad, ' ');
        input += "Sphere -0.012345 \"plain run, then str\\101ng\" 1e-3\r\nX";
        const auto tokens = lexAll(input);
        ASSERT_EQ(tokens.size(), 5u) << pad;
        EXPECT_EQ(tokens[0].text, "Sphere") << pad;
        EXPECT_DOUBLE_EQ(tokens[1].number, -0.012345) << pad;
        EXPECT_EQ(tokens[2].text, "plain run, then strAng") << pad;
        EXPECT_DOUBLE_EQ(tokens[3].number, 1e-3) << pad;
        EXPECT_EQ(tokens[4].line, 2) << pad;
        EXPECT_EQ(tokens[4].column, 0) << pad;
        EXPECT_EQ(tokens[0].column, static_cast<int>(pad)) << pad;
    }
}

TEST(LexerTest, OverlongTokensAreErrorsWithBoundedMemory) {
    const auto name = lexAll(std::string(100000, 'x') + " ok");
    ASSERT_EQ(name.size(), 2u);
    EXPECT_EQ(name[0].error, LexError::TokenTooLong);
    EXPECT_EQ(name[1].text, "ok");

    const auto str = lexAll("\"" + std::string(200000, 's') + "\" ok");
    ASSERT_EQ(str.size(), 2u);
    EXPECT_EQ(str[0].error, LexError::StringTooLong);
    EXPECT_EQ(str[1].text, "ok");
}

}  // namespace
}  // namespace rgl
