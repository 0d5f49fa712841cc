// Binary-encoded and gzip-compressed RIB: token forms, definitions, mixing with ASCII, and
// what broken input does.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "parse/lexer.h"
#include "parse/limits.h"
#include "parse/parser.h"
#include "recording_diagnostics.h"
#include "recording_handler.h"

namespace rgl {
namespace {

// Bytes written as hex pairs, with spaces for reading; 'text' in single quotes goes in as is.
std::string bytes(std::string_view spec) {
    std::string out;
    // Spaces are skipped only between tokens. Inside quotes they are kept, so "'Sphere ' 80 01"
    // keeps the space after Sphere.
    for (std::size_t i = 0; i < spec.size();) {
        if (spec[i] == ' ') {
            ++i;
        } else if (spec[i] == '\'') {
            // Quoted text is appended verbatim up to the next quote, and hex parsing resumes after
            // it.
            const std::size_t end = spec.find('\'', i + 1);
            out.append(spec.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            // Exactly two characters are taken per byte, so every byte must be written with two
            // hex digits.
            out.push_back(
                static_cast<char>(std::stoi(std::string(spec.substr(i, 2)), nullptr, 16)));
            i += 2;
        }
    }
    return out;
}

// gzip of text, in one member or several.
std::string gzip(const std::string& text, int members = 1) {
    std::string out;
    // step is one larger than the plain quotient so that members pieces cover the text. For
    // example, 10 bytes with 3 members gives a step of 4 and pieces of 4, 4 and 2. Empty text
    // makes no member at all.
    const std::size_t step = text.size() / static_cast<std::size_t>(members) + 1;
    for (std::size_t from = 0; from < text.size(); from += step) {
        z_stream z{};
        // 16 + MAX_WBITS asks zlib for a gzip header and trailer. Each piece becomes a complete
        // member, and concatenated members form one valid gzip stream.
        deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        const std::string part = text.substr(from, step);
        // deflateBound gives enough room for a single Z_FINISH call to end the member; the unused
        // tail is cut off afterwards.
        std::string buf(deflateBound(&z, part.size()), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
        z.avail_in = static_cast<uInt>(part.size());
        z.next_out = reinterpret_cast<Bytef*>(buf.data());
        z.avail_out = static_cast<uInt>(buf.size());
        deflate(&z, Z_FINISH);
        buf.resize(buf.size() - z.avail_out);
        deflateEnd(&z);
        out += buf;
    }
    return out;
}

// text is copied into a std::string so it outlives the token it came from.
struct Lexed {
    TokenKind kind;
    std::string text;
    double number;
};

std::vector<Lexed> lexAll(const std::string& input) {
    std::istringstream in(input);
    Lexer lexer(in, "b.rib");
    std::vector<Lexed> out;
    // Stops at End or after 100 tokens, so a lexer that never reaches End still lets the test
    // finish and fail on the count.
    for (const Token* t = &lexer.next(); t->kind != TokenKind::End && out.size() < 100;
         t = &lexer.next())
        out.push_back({t->kind, std::string(t->text), t->number});
    return out;
}

struct Parsed {
    std::vector<std::string> lines;
    std::vector<Message> messages;
    std::size_t errors = 0;
    std::size_t warnings = 0;
};

// Parses the whole stream and returns the requests the handler recorded, every message, and the
// error and warning counts, so two streams can be compared.
Parsed parse(const std::string& rib) {
    RecordingDiagnostics diag;
    RecordingHandler handler;
    Parser parser(diag);
    std::istringstream in(rib);
    Lexer lexer(in, "b.rib");
    parser.parse(lexer, handler);
    return {handler.lines, diag.messages, diag.errorCount(), diag.warningCount()};
}

// Printed with failed expectations so a mismatch shows every recorded request and message.
std::string dump(const Parsed& p) {
    std::ostringstream os;
    for (const auto& l : p.lines) os << "  " << l << '\n';
    for (const auto& m : p.messages) os << "  " << m << '\n';
    return os.str();
}

// One binary token and what it reads as.
struct TokenCase {
    const char* what;
    const char* bytes;
    TokenKind kind;
    double number;     // Integer, Real
    const char* text;  // Name, String
};

class BinaryTokenTest : public testing::TestWithParam<TokenCase> {};

// Each case must lex to exactly one token. Definition bytes in a case, as in "defined request",
// must therefore produce no token of their own. Numbers are compared for Integer and Real, text
// for the other kinds.
TEST_P(BinaryTokenTest, DecodesTo) {
    const TokenCase& c = GetParam();
    const auto tokens = lexAll(bytes(c.bytes));
    ASSERT_EQ(tokens.size(), 1u) << c.what;
    EXPECT_EQ(tokens[0].kind, c.kind) << c.what;
    if (c.kind == TokenKind::Integer || c.kind == TokenKind::Real) {
        EXPECT_DOUBLE_EQ(tokens[0].number, c.number) << c.what;
    } else {
        EXPECT_EQ(tokens[0].text, c.text) << c.what;
    }
}

// The INT_MAX and INT_MIN cases check both ends of the widest integer form. "redefined request"
// expects the later definition of code 1 to win, giving B.
INSTANTIATE_TEST_SUITE_P(
    Forms, BinaryTokenTest,
    testing::Values(
        TokenCase{"one-byte integer", "80 11", TokenKind::Integer, 17, ""},
        TokenCase{"negative one-byte integer", "80 FF", TokenKind::Integer, -1, ""},
        TokenCase{"two-byte integer", "81 01 2C", TokenKind::Integer, 300, ""},
        TokenCase{"three-byte integer", "82 FF FF FE", TokenKind::Integer, -2, ""},
        TokenCase{"largest integer", "83 7F FF FF FF", TokenKind::Integer, INT_MAX, ""},
        TokenCase{"smallest integer", "83 80 00 00 00", TokenKind::Integer, INT_MIN, ""},
        TokenCase{"fixed point 1.5", "85 01 80", TokenKind::Real, 1.5, ""},
        TokenCase{"fixed point, all fraction", "84 80", TokenKind::Real, -0.5, ""},
        TokenCase{"fixed point, three fraction bytes", "8E 00 01 00", TokenKind::Real, 1.0 / 65536,
                  ""},
        TokenCase{"fixed point, 16.16", "8B FF FF 80 00", TokenKind::Real, -0.5, ""},
        TokenCase{"float", "A4 3F 80 00 00", TokenKind::Real, 1.0, ""},
        TokenCase{"negative float", "A4 C0 49 0F DB", TokenKind::Real, -3.1415927410125732, ""},
        TokenCase{"double", "A5 40 09 21 FB 54 44 2D 18", TokenKind::Real, M_PI, ""},
        TokenCase{"short string", "94 'rgba'", TokenKind::String, 0, "rgba"},
        TokenCase{"empty string", "90", TokenKind::String, 0, ""},
        TokenCase{"short string keeps quotes and backslashes", "94 '\"\\n\"'", TokenKind::String, 0,
                  "\"\\n\""},
        TokenCase{"long string, one length byte", "A0 14 'twenty bytes exactly'", TokenKind::String,
                  0, "twenty bytes exactly"},
        TokenCase{"long string, two length bytes", "A1 00 03 'abc'", TokenKind::String, 0, "abc"},
        TokenCase{"long string, four length bytes", "A3 00 00 00 02 'ok'", TokenKind::String, 0,
                  "ok"},
        TokenCase{"defined request", "CC 05 96 'Sphere' A6 05", TokenKind::Name, 0, "Sphere"},
        TokenCase{"defined request, ASCII name", "CC 07 '\"Polygon\"' A6 07", TokenKind::Name, 0,
                  "Polygon"},
        TokenCase{"redefined request", "CC 01 91 'A' CC 01 91 'B' A6 01", TokenKind::Name, 0, "B"},
        TokenCase{"defined string", "CD 01 91 'P' CF 01", TokenKind::String, 0, "P"},
        TokenCase{"defined string, two-byte token", "CE 01 00 A0 02 'Cs' D0 01 00",
                  TokenKind::String, 0, "Cs"},
        TokenCase{"defined string, ASCII", "CD 00 '\"plastic\"' CF 00", TokenKind::String, 0,
                  "plastic"}));

// A float array must come out as ArrayBegin, its values and ArrayEnd. A count of 0 still yields
// both brackets, as tokens 4 and 5 show.
TEST(BinaryLexerTest, FloatArrayReadsAsABracketedArray) {
    const auto tokens = lexAll(bytes("C8 02 3F 80 00 00 C0 00 00 00 C8 00"));
    ASSERT_EQ(tokens.size(), 6u);
    EXPECT_EQ(tokens[0].kind, TokenKind::ArrayBegin);
    EXPECT_DOUBLE_EQ(tokens[1].number, 1.0);
    EXPECT_DOUBLE_EQ(tokens[2].number, -2.0);
    EXPECT_EQ(tokens[3].kind, TokenKind::ArrayEnd);
    EXPECT_EQ(tokens[4].kind, TokenKind::ArrayBegin);  // an empty one
    EXPECT_EQ(tokens[5].kind, TokenKind::ArrayEnd);
}

TEST(BinaryLexerTest, TokensStraddlingReadBlocksComeOutWhole) {
    // The lexer reads 64 KiB at a time: put each operand across that boundary.
    const std::string tail = bytes("A5 40 09 21 FB 54 44 2D 18 A1 00 05 'hello' C8 01 3F 80 00 00");
    // The tail is 23 bytes, and pad runs from 65524 to 65537. The 65536-byte boundary therefore
    // falls anywhere from 12 bytes into the tail to just before it, across the double and the
    // string's header.
    for (std::size_t pad = 65536 - 12; pad <= 65536 + 1; ++pad) {
        const auto tokens = lexAll(std::string(pad, ' ') + tail);
        // Five tokens: the double, the string, then ArrayBegin, the array's one value and
        // ArrayEnd.
        ASSERT_EQ(tokens.size(), 5u) << pad;
        EXPECT_DOUBLE_EQ(tokens[0].number, M_PI) << pad;
        EXPECT_EQ(tokens[1].text, "hello") << pad;
        EXPECT_DOUBLE_EQ(tokens[3].number, 1.0) << pad;
    }
}

TEST(BinaryParserTest, ArraysReadInBulkAcrossReadBlocks) {
    // Float arrays and runs of binary integers of each width, each cut by the 64 KiB boundary of
    // the lexer's reads somewhere, read as their ASCII text does.
    std::string floats = bytes("'Polygon \"P\"' C8 09");
    std::string ascii = "Polygon \"P\" [";
    for (int k = 0; k < 9; ++k) {
        // k*0.5-1 runs from -1 to 3 in halves, all exact in float, so std::to_string's six
        // decimals give the same values in the ASCII version.
        const float f = static_cast<float>(k) * 0.5f - 1.0f;
        std::uint32_t b;
        std::memcpy(&b, &f, 4);
        // The float's bits are written most significant byte first, the order these cases use
        // elsewhere, where 3F 80 00 00 reads as 1.0.
        for (int shift = 24; shift >= 0; shift -= 8) floats += static_cast<char>(b >> shift);
        ascii += std::to_string(f) + " ";
    }
    const std::string ints = bytes("'Surface \"s\" \"integer[5] n\" [' 80 FF 81 80 00 82 80 00 00 83 "
                                   "80 00 00 00 83 7F FF FF FF ']'");
    ascii += "] Surface \"s\" \"integer[5] n\" [-1 -32768 -8388608 -2147483648 2147483647]";
    // The ASCII reading is the reference and must parse cleanly itself; otherwise the comparisons
    // below would mean nothing.
    const Parsed want = parse(ascii);
    ASSERT_EQ(want.errors + want.warnings, 0u) << dump(want);
    // With pad from 65476 to 65537, the read boundary lands anywhere from 60 bytes into the binary
    // tail to just before it.
    for (std::size_t pad = 65536 - 60; pad <= 65536 + 1; ++pad) {
        const Parsed got = parse(std::string(pad, ' ') + floats + ints);
        EXPECT_EQ(got.errors + got.warnings, 0u) << pad << "\n" << dump(got);
        EXPECT_EQ(got.lines, want.lines) << pad << "\n" << dump(got);
    }
}

// Streams that must mean exactly the same requests, one binary (or mixed), one ASCII.
struct SameCase {
    const char* what;
    std::string binary;
    const char* ascii;
};

class BinarySameTest : public testing::TestWithParam<SameCase> {};

// Both streams must parse without any message. The ASCII one must produce requests so that two
// empty outputs cannot count as equal.
TEST_P(BinarySameTest, MeansTheSameAsASCII) {
    const SameCase& c = GetParam();
    const Parsed a = parse(c.binary);
    const Parsed b = parse(c.ascii);
    EXPECT_EQ(a.errors + a.warnings, 0u) << dump(a);
    EXPECT_EQ(b.errors + b.warnings, 0u) << dump(b);
    ASSERT_FALSE(b.lines.empty());
    EXPECT_EQ(a.lines, b.lines) << c.what << "\n" << dump(a) << dump(b);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, BinarySameTest,
    testing::Values(
        SameCase{"all binary", bytes("CC 00 96 'Sphere' A6 00 80 01 80 FF 80 01 81 01 68"),
                 "Sphere 1 -1 1 360"},
        SameCase{"ASCII name, binary numbers", bytes("'Sphere ' 80 01 80 FF 80 01 81 01 68"),
                 "Sphere 1 -1 1 360"},
        SameCase{"binary name, ASCII numbers", bytes("CC 00 96 'Sphere' A6 00 ' 1 -1 1 360'"),
                 "Sphere 1 -1 1 360"},
        SameCase{"binary array for a colour",
                 bytes("'Color' C8 03 00 00 00 00 3F 00 00 00 3F 80 00 "
                       "00 'WorldBegin'"),
                 "Color [0 .5 1] WorldBegin"},
        SameCase{"a parameter list, its name a defined string",
                 bytes("CD 00 91 'P' 'Polygon' CF 00 C8 09 3F 80 00 00 00 00 00 00 00 00 00 00 "
                       "00 00 00 00 3F 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 3F 80 00 00 "
                       "CC 02 '\"WorldEnd\"' A6 02"),
                 "Polygon \"P\" [1 0 0 0 1 0 0 0 1] WorldEnd"},
        SameCase{"binary strings as arguments", bytes("'Surface' 97 'plastic' 92 'Kd' 85 00 80"),
                 "Surface \"plastic\" \"Kd\" 0.5"},
        SameCase{"binary integers in an integer array",
                 bytes("'Declare' 91 'n' 9A 'integer[2]' 'Surface \"s\" \"n\" [' 80 01 80 02 ']'"),
                 "Declare \"n\" \"integer[2]\" Surface \"s\" \"n\" [1 2]"},
        SameCase{"a definition between two requests",
                 bytes("'WorldBegin' CC 03 98 'WorldEnd' A6 03"), "WorldBegin WorldEnd"}));

// Broken binary input: the message and where it is reported, and what still gets through.
struct BrokenCase {
    const char* what;
    std::string rib;
    const char* fragment;
    long long byte;  // of the error reported
    std::vector<std::string> lines;
};

class BrokenBinaryTest : public testing::TestWithParam<BrokenCase> {};

// Exactly one error is required. The last Error message is checked for its file, byte offset and
// text, and the recorded requests show what parsing kept after it.
TEST_P(BrokenBinaryTest, ReportsByteAndResumes) {
    const BrokenCase& c = GetParam();
    const Parsed p = parse(c.rib);
    ASSERT_EQ(p.errors, 1u) << c.what << "\n" << dump(p);
    const Message* e = nullptr;
    for (const Message& m : p.messages)
        if (m.severity == Severity::Error) e = &m;
    EXPECT_EQ(e->file, "b.rib");
    EXPECT_EQ(e->byte, c.byte) << c.what << ": " << *e;
    EXPECT_NE(e->text.find(c.fragment), std::string::npos) << c.what << ": " << *e;
    EXPECT_EQ(p.lines, c.lines) << c.what << "\n" << dump(p);
}

// Put before most broken streams, so offsets start at 11. For example, 'Sphere' puts the float's
// A4 byte at 11 + 6 = 17.
const std::string kWorld = "WorldBegin ";  // 11 bytes

INSTANTIATE_TEST_SUITE_P(
    Streams, BrokenBinaryTest,
    testing::Values(BrokenCase{"truncated float",
                               kWorld + bytes("'Sphere' A4 3F 80"),
                               "Sphere: the input ends inside a binary-encoded token",
                               17,
                               {"worldBegin"}},
                    BrokenCase{"truncated integer",
                               kWorld + bytes("'Translate' 83 00 00"),
                               "the input ends inside a binary-encoded token",
                               20,
                               {"worldBegin"}},
                    BrokenCase{"truncated string",
                               kWorld + bytes("'Surface' 9F 'plas'"),
                               "the input ends inside",
                               18,
                               {"worldBegin"}},
                    BrokenCase{"truncated float array",
                               kWorld + bytes("'Color' C8 03 3F 80 00 00"),
                               "the input ends inside",
                               22,
                               {"worldBegin"}},
                    BrokenCase{"truncated array length",
                               kWorld + bytes("'Color' C9 00"),
                               "the input ends inside",
                               16,
                               {"worldBegin"}},
                    BrokenCase{"a huge string length, then nothing",
                               kWorld + bytes("A3 FF FF FF FF 'x'"),
                               "the input ends inside",
                               11,
                               {"worldBegin"}},
                    BrokenCase{"a reserved byte",
                               kWorld + bytes("'Sphere 1' D1 '1 360 WorldEnd'"),
                               "Sphere: invalid binary token (byte 0xD1)",
                               19,
                               {"worldBegin", "worldEnd"}},
                    BrokenCase{"a reserved byte between requests",
                               kWorld + bytes("FF 'WorldEnd'"),
                               "invalid binary token (byte 0xFF)",
                               11,
                               {"worldBegin", "worldEnd"}},
                    BrokenCase{"undefined request",
                               kWorld + bytes("A6 09 80 01 'WorldEnd'"),
                               "binary request code 9 is not defined",
                               11,
                               {"worldBegin", "worldEnd"}},
                    BrokenCase{"undefined string",
                               kWorld + bytes("'Surface' CF 03 'WorldEnd'"),
                               "Surface: binary string token 3 is not defined",
                               18,
                               {"worldBegin", "worldEnd"}},
                    BrokenCase{"undefined two-byte string",
                               kWorld + bytes("CD 01 91 'a' 'Surface' D0 01 00"),
                               "binary string token 256 is not defined",
                               22,
                               {"worldBegin"}},
                    BrokenCase{"a definition without its string",
                               kWorld + bytes("CC 01 80 05 'WorldEnd'"),
                               "a binary definition (byte 0xCC) is not followed by its string",
                               11,
                               {"worldBegin", "worldEnd"}},
                    BrokenCase{"a string too long",
                               kWorld + "Surface " + bytes("A2 01 00 01") +
                                   std::string(65537, 's') + "WorldEnd",
                               "a string longer than 65536 bytes",
                               19,
                               {"worldBegin", "worldEnd"}},
                    BrokenCase{"a float that is not a number",
                               kWorld + bytes("'Scale 1 1' A4 7F C0 00 00"),
                               "Scale: number 'nan' is out of range for a float",
                               20,
                               {"worldBegin"}},
                    BrokenCase{"a float array holding a NaN",
                               kWorld + bytes("'Polygon \"P\"' C8 03 3F 80 00 00 7F C0 00 00 00 00 "
                                              "00 00 'WorldEnd'"),
                               "Polygon: number 'nan' is out of range for a float",
                               28,
                               {"worldBegin", "worldEnd"}},
                    BrokenCase{"an infinite double",
                               kWorld + bytes("'Scale 1 1' A5 7F F0 00 00 00 00 00 00"),
                               "number 'inf' is out of range",
                               20,
                               {"worldBegin"}},
                    BrokenCase{"a double too large for a float",
                               kWorld + bytes("'Scale 1 1' A5 47 F0 00 00 00 00 00 00"),
                               "is out of range",
                               20,
                               {"worldBegin"}},
                    BrokenCase{"a binary number where a string belongs",
                               kWorld + bytes("'Surface' 80 07"),
                               "Surface: expected a string for shadername, found 7",
                               18,
                               {"worldBegin"}},
                    BrokenCase{"a binary real where an integer belongs",
                               kWorld + bytes("'Sides' 85 01 80"),
                               "Sides: expected an integer for sides, found 1.5",
                               16,
                               {"worldBegin"}},
                    BrokenCase{"a binary array that is too long",
                               kWorld + bytes("'Polygon \"P\"' CA 10 00 03") +
                                   std::string(std::size_t{0x100003} * 4, '\0') + "WorldEnd",
                               "too many values",
                               22,
                               {"worldBegin", "worldEnd"}}));

TEST(BinaryParserTest, ArrayErrorsNameTheByteWhereTheArrayOpened) {
    // The array byte C8 follows the five bytes of 'Color'. Byte 5 is where the array opened, not
    // where its value or the later ASCII brackets are.
    const Parsed p = parse(bytes("'Color' C8 01 00 00 00 00 '[ 1 ]'"));
    ASSERT_EQ(p.errors, 1u) << dump(p);
    EXPECT_NE(p.messages[0].text.find("a colour needs 3 components, found 1"), std::string::npos)
        << dump(p);
    EXPECT_EQ(p.messages[0].byte, 5);
}

TEST(BinaryParserTest, DefinedStringsAreBounded) {
    // 300 strings of 64 KiB under one token each: more than the limit in all.
    std::string rib;
    // Each string is an A1 FF FF header plus 65535 bytes, defined under a two-byte token after CE,
    // numbered 0 to 299.
    const std::string big = bytes("A1 FF FF") + std::string(65535, 'x');
    for (int i = 0; i < 300; ++i)
        rib += bytes("CE") + static_cast<char>(i >> 8) + static_cast<char>(i & 0xff) + big;
    rib += "WorldBegin";
    const Parsed p = parse(rib);
    // A single error means the overflow is reported once, not again for each later definition, and
    // the parse still reaches WorldBegin.
    ASSERT_EQ(p.errors, 1u) << dump(p);
    EXPECT_NE(p.messages[0].text.find("would hold more than " +
                                      std::to_string(kMaxDefinedStringBytes) + " bytes"),
              std::string::npos)
        << dump(p);
    EXPECT_EQ(p.lines, std::vector<std::string>{"worldBegin"});
}

TEST(BinaryParserTest, ByteOffsetsCountFromTheStartOfTheInput) {
    // Offsets are those of the decompressed input, and messages print them where a line goes.
    const std::string rib = "WorldBegin\n" + bytes("D1") + "\nWorldEnd\n";
    std::ostringstream out;
    StreamDiagnostics diag(out);
    RequestHandler handler;
    Parser parser(diag);
    std::istringstream in(gzip(rib));
    Lexer lexer(in, "scene.rib");
    parser.parse(lexer, handler);
    EXPECT_EQ(out.str(), "rgl: scene.rib:byte 11: invalid binary token (byte 0xD1)\n");
}

TEST(GzipTest, CompressedStreamMeansTheSameAsThePlainOne) {
    // Large enough for several read blocks on both sides of the inflater.
    std::string rib = "WorldBegin\n";
    for (int i = 0; i < 20000; ++i)
        rib += "AttributeBegin Translate " + std::to_string(i % 97) +
               " 0 1 Sphere 1 -1 1 360 \"Cs\" [1 0 0 0 1 0 0 0 1 1 1 1] AttributeEnd\n";
    // The error at the end checks that its line number and text come out unchanged after inflating
    // across many blocks.
    rib += "Sphere 1 x\nWorldEnd\n";  // an error, to compare where it is reported
    const Parsed plain = parse(rib);
    ASSERT_EQ(plain.errors, 1u);
    // One member and three concatenated members must both give the same requests and the same
    // first message.
    for (int members : {1, 3}) {
        const Parsed packed = parse(gzip(rib, members));
        EXPECT_EQ(packed.lines, plain.lines) << members;
        ASSERT_EQ(packed.messages.size(), plain.messages.size()) << dump(packed);
        EXPECT_EQ(packed.messages[0].line, plain.messages[0].line);
        EXPECT_EQ(packed.messages[0].text, plain.messages[0].text);
    }
}

// A stream that hands out its bytes a few at a time, as a pipe does, and counts the reads.
class TricklingBuf : public std::streambuf {
  public:
    explicit TricklingBuf(std::string bytes) : bytes_(std::move(bytes)) {}
    std::size_t reads() const { return reads_; }

  protected:
    std::streamsize xsgetn(char* out, std::streamsize n) override {
        ++reads_;
        // Each call hands out at most 1 + reads_ % 97 bytes. reads_ is incremented first, so sizes
        // go 2, 3, ... 97, then 1 and up again. At the end of the data the piece is 0, which ends
        // the input.
        const std::size_t piece =
            std::min({static_cast<std::size_t>(n), bytes_.size() - at_, 1 + reads_ % 97});
        std::memcpy(out, bytes_.data() + at_, piece);
        at_ += piece;
        return static_cast<std::streamsize>(piece);
    }

  private:
    std::string bytes_;
    std::size_t at_ = 0;
    std::size_t reads_ = 0;
};

TEST(GzipTest, InputInSmallPiecesReadsTheSame) {
    // Inflating runs a few blocks ahead of the lexer, on compressed input handed over in pieces
    // of 1 to 97 bytes: every piece must reach it, in order, and the last block must too.
    std::string rib = "WorldBegin\n";
    for (int i = 0; i < 30000; ++i) rib += "Translate " + std::to_string(i) + " 0.5 -1\n";
    rib += "WorldEnd\n";
    const Parsed plain = parse(rib);
    for (int members : {1, 4}) {
        TricklingBuf trickle(gzip(rib, members));
        std::istream in(&trickle);
        RecordingDiagnostics diag;
        RecordingHandler handler;
        Parser parser(diag);
        Lexer lexer(in, "b.rib");
        parser.parse(lexer, handler);
        EXPECT_EQ(diag.errorCount(), 0u) << members;
        EXPECT_EQ(handler.lines, plain.lines) << members;
        // More than 100 reads shows that the input really arrived in small pieces.
        EXPECT_GT(trickle.reads(), 100u);
    }
}

TEST(GzipTest, AReaderThatStopsEarlyEndsAtOnce) {
    // Lexers dropped after a token or two of a large compressed stream, again and again: the
    // inflating thread, blocks ahead, must stop with them (the test would hang or leak if not).
    std::string rib;
    for (int i = 0; i < 200000; ++i) rib += "Sphere 1 -1 1 " + std::to_string(i % 360) + "\n";
    const std::string packed = gzip(rib);
    // Over fifty rounds, round % 3 varies whether 0, 1 or 2 more tokens are read before the lexer
    // is destroyed at the end of each iteration.
    for (int round = 0; round < 50; ++round) {
        std::istringstream in(packed);
        Lexer lexer(in, "b.rib");
        EXPECT_EQ(lexer.next().text, "Sphere");
        for (int k = 0; k < round % 3; ++k) EXPECT_EQ(lexer.next().kind, TokenKind::Integer);
    }
}

TEST(GzipTest, CompressedBinaryIsRead) {
    const Parsed p =
        parse(gzip(bytes("CC 00 96 'Sphere' 'WorldBegin' A6 00 80 01 80 FF 80 01 81 "
                         "01 68 'WorldEnd'")));
    EXPECT_EQ(p.errors, 0u) << dump(p);
    const std::vector<std::string> expected = {"worldBegin", "sphere 1 -1 1 360", "worldEnd"};
    EXPECT_EQ(p.lines, expected);
}

TEST(GzipTest, TruncatedOrCorruptDataIsAnErrorNamingTheFile) {
    std::string rib = "WorldBegin\n";
    for (int i = 0; i < 5000; ++i) rib += "Sphere 1 -1 1 " + std::to_string(i) + "\n";
    rib += "WorldEnd\n";
    const std::string packed = gzip(rib);

    // Keeps half of the compressed data. Requests inflated before the cut still reach the handler,
    // and the last message must name the truncation.
    const Parsed cut = parse(packed.substr(0, packed.size() / 2));
    ASSERT_GE(cut.errors, 1u) << dump(cut);
    const Message& last = cut.messages.back();
    EXPECT_EQ(last.file, "b.rib");
    EXPECT_NE(last.text.find("the compressed input is truncated"), std::string::npos) << last;
    EXPECT_FALSE(cut.lines.empty());  // what inflated before the cut is read

    // Dropping the last 4 bytes removes part of the 8-byte gzip trailer, so the deflate data ends
    // whole but the stream does not.
    const Parsed noTrailer = parse(packed.substr(0, packed.size() - 4));
    ASSERT_GE(noTrailer.errors, 1u) << dump(noTrailer);
    EXPECT_NE(noTrailer.messages.back().text.find("truncated"), std::string::npos);

    std::string broken = packed;
    // XOR with 0x5a over 64 bytes a third of the way in damages the deflate data. This must be
    // reported as corrupt, not as truncated.
    for (std::size_t i = broken.size() / 3; i < broken.size() / 3 + 64; ++i) broken[i] ^= 0x5a;
    const Parsed bad = parse(broken);
    ASSERT_GE(bad.errors, 1u) << dump(bad);
    EXPECT_NE(bad.messages.back().text.find("the compressed input is corrupt"), std::string::npos)
        << bad.messages.back();

    // Only the start of a gzip header: enough to be read as compressed input, which must then end
    // with a single truncation error.
    const Parsed header = parse(bytes("1F 8B 08"));
    ASSERT_EQ(header.errors, 1u) << dump(header);
    EXPECT_NE(header.messages[0].text.find("truncated"), std::string::npos);
}

}  // namespace
}  // namespace rgl
