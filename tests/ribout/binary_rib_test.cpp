// The binary encoding: each token form against hand-written bytes, the reuse of defined requests
// and strings, and whole streams that decode to the same requests as their ASCII form.
#include "rib_writer.h"

#include <ri.h>
#include "drilled_ball.h"
#include "support/binary_rib.h"
#include "support/ri_session.h"
#include "support/rib_tokenizer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using ribout::Arg;
using ribout::Param;
using ribout::RibFormat;
using ribout::RibWriter;
using ribtest::bytes;

class MemoryDestination final : public ribout::Destination {
  public:
    explicit MemoryDestination(std::string& text) : text_(text) {}
    void write(const char* data, std::size_t size) override { text_.append(data, size); }
    void close() override {}

  private:
    std::string& text_;
};

// A binary writer into a string.
struct BinaryWriter {
    std::string out;
    // out is declared before writer, so it is built first and the destination's reference to it is
    // valid when writer is constructed; the writer owns the destination, which only borrows out.
    RibWriter writer{std::make_unique<MemoryDestination>(out)};
    // The format is switched before any request is made, so every request written through this
    // fixture comes out in binary tokens.
    BinaryWriter() { writer.setFormat(RibFormat::Binary); }
    // Flushes first so that any bytes the writer still holds reach out before it is returned.
    const std::string& flushed() {
        writer.flush();
        return out;
    }
};

// "s17": a name numbered k (built in place; GCC 12 warns wrongly about "s" + to_string).
std::string numbered(char prefix, int k) {
    std::string name(1, prefix);
    name += std::to_string(k);
    return name;
}

// Renders each byte as two upper-case hex digits with single spaces between them, e.g. "Kd" gives
// "4B 64". Both sides of a comparison pass through it, so a failing check prints readable bytes,
// and the output has the spelling the expected strings give to bytes.
std::string hexOf(const std::string& data) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (char c : data) {
        // The byte is made unsigned first, so a byte such as 0xCC indexes kDigits as 12 and 12
        // rather than as a negative value.
        const auto b = static_cast<unsigned char>(c);
        if (!hex.empty()) hex += ' ';
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

// The request "X" defined as code 0 and called: what every case below starts with.
constexpr const char* kFirstX = "CC 00 91 58 A6 00";

// Arrays read by the Arg and Param cases below; being globals, they outlive every lambda that
// points at them.
RtFloat twoFloats[] = {1, 2};
RtInt twoInts[] = {1, 300};
const char* twoStrings[] = {"P", "ab"};
RtFloat half[] = {0.5f};
RtInt gridSize[] = {4, 8};
RtString shaderName[] = {"plastic"};

// Lengths chosen around the string forms the cases check: 20 takes the long form, 128 is still
// defined, 129 is written in place, 300 needs two length bytes. They are globals because the
// string helper captures its argument by reference.
const std::string k20(20, 'a');
const std::string k128(128, 'b');
const std::string k129(129, 'c');
const std::string k300(300, 'd');

// The arguments are kept as a factory, so each run of a case builds its Arg values when the test
// runs.
struct TokenCase {
    const char* description;
    std::function<std::vector<Arg>()> args;
    std::string expected;  // hex, after kFirstX
};

// Lets gtest print a failing parameter as its description.
void PrintTo(const TokenCase& c, std::ostream* out) { *out << c.description; }

std::vector<TokenCase> tokenCases() {
    // Each helper returns a lambda that builds a one-argument list. The string helper captures its
    // argument by reference, so it is only given the long-lived k20 through k300.
    auto integer = [](RtInt v) { return [v] { return std::vector<Arg>{Arg::integer("i", v)}; }; };
    auto number = [](RtFloat v) { return [v] { return std::vector<Arg>{Arg::number("f", v)}; }; };
    auto string = [](const std::string& v) {
        return [&v] { return std::vector<Arg>{Arg::string("s", v.c_str())}; };
    };
    // Worked sizes: 300 is 0x012C, so integer 300 takes two bytes as "81 01 2C", and the string of
    // 300 bytes has the same length bytes after A1. A length of 129 still fits one byte as 0x81,
    // and 20 fits one byte as 0x14.
    return {
        {"integer 0", integer(0), "80 00"},
        {"integer 17", integer(17), "80 11"},
        {"integer -1", integer(-1), "80 FF"},
        {"integer 127, the largest of one byte", integer(127), "80 7F"},
        {"integer -128, the smallest of one byte", integer(-128), "80 80"},
        {"integer 128 takes two bytes", integer(128), "81 00 80"},
        {"integer 300", integer(300), "81 01 2C"},
        {"integer -129 takes two bytes", integer(-129), "81 FF 7F"},
        {"integer 32768 takes three bytes", integer(32768), "82 00 80 00"},
        {"integer -8388608, the smallest of three bytes", integer(-8388608), "82 80 00 00"},
        {"integer 8388608 takes four bytes", integer(8388608), "83 00 80 00 00"},
        {"integer INT_MAX", integer(INT_MAX), "83 7F FF FF FF"},
        {"integer INT_MIN", integer(INT_MIN), "83 80 00 00 00"},
        {"float 1.0", number(1.0f), "A4 3F 80 00 00"},
        {"float -2.5", number(-2.5f), "A4 C0 20 00 00"},
        {"float -0.0 keeps its sign", number(-0.0f), "A4 80 00 00 00"},
        {"float 0.1, not a short decimal", number(0.1f), "A4 3D CC CC CD"},
        {"the empty string", [] { return std::vector<Arg>{Arg::string("s", "")}; }, "90"},
        {"a one-byte string is never defined",
         [] { return std::vector<Arg>{Arg::string("s", "P")}; }, "91 50"},
        {"a short string is defined, then referred to",
         [] { return std::vector<Arg>{Arg::string("s", "rgba")}; }, "CD 00 94 72 67 62 61 CF 00"},
        {"a string of 20 bytes takes the long form", string(k20),
         "CD 00 A0 14 " + hexOf(k20) + " CF 00"},
        {"a string of 128 bytes is still defined", string(k128),
         "CD 00 A0 80 " + hexOf(k128) + " CF 00"},
        {"a string of 129 bytes is written in place", string(k129), "A0 81 " + hexOf(k129)},
        {"a string of 300 bytes has a two-byte length", string(k300), "A1 01 2C " + hexOf(k300)},
        {"floats written bare",
         [] { return std::vector<Arg>{Arg::floats("c", twoFloats, 2, false)}; },
         "A4 3F 80 00 00 A4 40 00 00 00"},
        {"a bracketed float array",
         [] { return std::vector<Arg>{Arg::floats("m", twoFloats, 2, true)}; },
         "C8 02 3F 80 00 00 40 00 00 00"},
        {"an empty float array",
         [] { return std::vector<Arg>{Arg::floats("m", twoFloats, 0, true)}; }, "C8 00"},
        {"an integer array between ASCII brackets",
         [] { return std::vector<Arg>{Arg::ints("n", twoInts, 2)}; }, "5B 80 01 81 01 2C 5D"},
        {"an empty integer array", [] { return std::vector<Arg>{Arg::ints("n", twoInts, 0)}; },
         "5B 5D"},
        {"a string array", [] { return std::vector<Arg>{Arg::strings("t", twoStrings, 2)}; },
         "5B 91 50 CD 00 92 61 62 CF 00 5D"},
        {"a mix of kinds in order",
         [] {
             // The tokens follow each other in argument order with nothing between them.
             return std::vector<Arg>{Arg::integer("i", 1), Arg::string("s", "P"),
                                     Arg::number("f", 1.0f)};
         },
         "80 01 91 50 A4 3F 80 00 00"},
    };
}

class BinaryTokens : public testing::TestWithParam<TokenCase> {};

// The arguments are built before the call and kept alive through it. "X" is the first request of a
// fresh writer, so the output must begin with kFirstX.
TEST_P(BinaryTokens, WriteTheBytesOfTheirForm) {
    BinaryWriter w;
    const std::vector<Arg> args = GetParam().args();
    w.writer.request("X", args);
    EXPECT_EQ(hexOf(w.flushed()), hexOf(bytes(std::string(kFirstX) + " " + GetParam().expected)));
}

INSTANTIATE_TEST_SUITE_P(TableC1, BinaryTokens, testing::ValuesIn(tokenCases()));

// A count of 300 (0x012C) follows C9 in two bytes, where the two-float case used C8 with the
// one-byte count 02. Each 1.0f is 3F 80 00 00.
TEST(BinaryTokens, LongFloatArraysHaveLongerCounts) {
    std::vector<RtFloat> values(300, 1.0f);
    BinaryWriter w;
    const Arg args[] = {Arg::floats("m", values.data(), values.size(), true)};
    w.writer.request("X", args);
    std::string expected = bytes(std::string(kFirstX) + " C9 01 2C");
    for (int k = 0; k < 300; ++k) expected += bytes("3F 80 00 00");
    EXPECT_EQ(w.flushed(), expected);
}

// The first field of each Param is the name that gets written, so gridsize appears as the whole
// 27-byte text "uniform integer[2] gridsize" (0x1B, the long form, still defined). The parameter
// names take string tokens 00, 01 and 02 in order, and the value "plastic" takes 03. Kd's type is
// never set and its value is written as a float array.
TEST(BinaryTokens, ParameterListsOfEachType) {
    Param kd{"Kd", "Kd", {}, half, 1};
    Param grid{"uniform integer[2] gridsize", "gridsize", {}, gridSize, 2};
    grid.declaration.type = ribout::ValueType::Integer;
    Param shader{"name", "name", {}, shaderName, 1};
    shader.declaration.type = ribout::ValueType::String;
    const Param params[] = {kd, grid, shader};
    BinaryWriter w;
    w.writer.request("X", {}, params);
    EXPECT_EQ(hexOf(w.flushed()),
              hexOf(bytes(std::string(kFirstX) +
                          " CD 00 92 4B 64 CF 00 C8 01 3F 00 00 00"  // "Kd" [0.5]
                          " CD 01 A0 1B " +
                          hexOf("uniform integer[2] gridsize") +
                          " CF 01 5B 80 04 80 08 5D"                        // [4 8]
                          " CD 02 94 6E 61 6D 65 CF 02"                     // "name"
                          " 5B CD 03 97 70 6C 61 73 74 69 63 CF 03 5D")));  // ["plastic"]
}

// Without setFormat the writer writes ASCII: integer and string arrays are bracketed, an empty
// array is "[]", and the request ends with a newline.
TEST(ArrayArguments, HaveTheirAsciiFormToo) {
    std::string out;
    RibWriter writer(std::make_unique<MemoryDestination>(out));
    const Arg args[] = {Arg::ints("n", twoInts, 2), Arg::strings("t", twoStrings, 2),
                        Arg::ints("n", twoInts, 0)};
    writer.request("X", args);
    writer.flush();
    EXPECT_EQ(out, "X [1 300] [\"P\" \"ab\"] []\n");
}

// A request name gets a code the first time it is used: CC defines code 00 as the 6-byte "Sphere"
// (96), then A6 00 calls it. Later uses write only A6 and the code.
TEST(BinaryReuse, RequestsAreDefinedOnceEach) {
    BinaryWriter w;
    w.writer.request("Sphere", {});
    w.writer.request("Disk", {});
    w.writer.request("Sphere", {});
    w.writer.request("Disk", {});
    EXPECT_EQ(hexOf(w.flushed()), hexOf(bytes("CC 00 96 " + hexOf("Sphere") + " A6 00 CC 01 94 " +
                                              hexOf("Disk") + " A6 01 A6 00 A6 01")));
}

// "plastic" is defined as token 00 on its first use. Every later use, in the same request or the
// next, is just CF 00, and the second "X" is only A6 00.
TEST(BinaryReuse, StringsAreDefinedOnceAndReferredToAfter) {
    BinaryWriter w;
    const Arg args[] = {Arg::string("s", "plastic"), Arg::string("s", "plastic")};
    w.writer.request("X", args);
    w.writer.request("X", args);
    EXPECT_EQ(hexOf(w.flushed()),
              hexOf(bytes(std::string(kFirstX) + " CD 00 97 " + hexOf("plastic") +
                          " CF 00 CF 00 A6 00 CF 00 CF 00")));
}

// Reuse goes by the text at the time of writing, not by the pointer: "ac" defines token 01, and
// after the text is set back to "ab" it refers to token 00 again.
TEST(BinaryReuse, TextChangedInPlaceIsANewString) {
    BinaryWriter w;
    char text[] = "ab";
    const Arg args[] = {Arg::string("s", text)};
    w.writer.request("X", args);
    text[1] = 'c';
    w.writer.request("X", args);
    text[1] = 'b';
    w.writer.request("X", args);
    EXPECT_EQ(hexOf(w.flushed()),
              hexOf(bytes(std::string(kFirstX) +
                          " CD 00 92 61 62 CF 00 A6 00 CD 01 92 61 63 CF 01 A6 00 CF 00")));
}

// 257 distinct strings take tokens 0 to 256. Token 255 still fits one byte after CD and CF, while
// 256 uses CE and D0 with the two bytes 01 00.
TEST(BinaryReuse, TokensPast255TakeTwoBytes) {
    BinaryWriter w;
    std::vector<std::string> names;
    for (int k = 0; k < 257; ++k) names.push_back(numbered('s', k));
    for (const std::string& name : names) {
        const Arg args[] = {Arg::string("s", name.c_str())};
        w.writer.request("X", args);
    }
    const std::string out = w.flushed();
    // The last two: token 255 in one byte, token 256 in two.
    EXPECT_NE(out.find(bytes("CD FF 94 " + hexOf("s255") + " CF FF")), std::string::npos);
    // The last 13 bytes are A6 00 (2), CE 01 00 (3), 94 and "s256" (5), and D0 01 00 (3).
    EXPECT_EQ(out.substr(out.size() - 13),
              bytes("A6 00 CE 01 00 94 " + hexOf("s256") + " D0 01 00"));
}

// The names R0 to R255 use request codes 00 to FF. "Late" gets no code and is written as ASCII
// text and a space, while its argument stays binary. R0 keeps code 00, so it is still called as A6
// 00.
TEST(BinaryReuse, RequestsBeyondTheCodesGoInAscii) {
    BinaryWriter w;
    for (int k = 0; k < 256; ++k) w.writer.request(numbered('R', k), {});
    const Arg args[] = {Arg::integer("i", 1)};
    w.writer.request("Late", args);
    w.writer.request("R0", {});
    const std::string out = w.flushed();
    // 9 bytes: "Late " (5), 80 01 (2) and A6 00 (2).
    EXPECT_EQ(out.substr(out.size() - 9), "Late " + bytes("80 01 A6 00"));
}

// 65536 strings of at least two bytes use every token from 0 to 65535. After that, "late" is
// written in place as 94 and its bytes, while "s7", defined as token 7 earlier, is still referred
// to as CF 07.
TEST(BinaryReuse, StringsBeyondTheTokensAreWrittenInPlace) {
    BinaryWriter w;
    for (int k = 0; k < 65536; ++k) {
        const std::string name = numbered('s', k);
        const Arg args[] = {Arg::string("s", name.c_str())};
        w.writer.request("X", args);
    }
    const Arg args[] = {Arg::string("s", "late"), Arg::string("s", "s7")};
    w.writer.request("X", args);
    const std::string out = w.flushed();
    // The last 9 bytes are A6 00 (2), 94 and "late" (5), and CF 07 (2).
    EXPECT_EQ(hexOf(out.substr(out.size() - 9)),
              hexOf(bytes("A6 00 94 " + hexOf("late") + " CF 07")));
}

// ---- Whole streams ---------------------------------------------------------------------------

// The calls of the scene program, and requests with parameter lists of every type around them.
void sceneCalls() {
    // The values give integer, float, string and matrix arguments, so both streams carry each
    // token kind.
    static RtFloat fov[] = {40};
    static RtFloat intensity[] = {0.8f};
    static RtFloat from[] = {0, 0, -1};
    static RtFloat kd[] = {0.5f};
    static RtString textureName[] = {"grid.tex"};
    static RtInt origin[] = {10, 20};
    static RtFloat square[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    static RtMatrix shear = {{1, 0, 0, 0}, {0.5f, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 2, 1}};
    RtColor baseColor = {0.9f, 0.9f, 0.5f};
    RiFormat(640, 480, 1);
    RiDisplay("ball.tif", RI_FILE, RI_RGBA, "origin", origin, RI_NULL);
    RiProjection(RI_PERSPECTIVE, RI_FOV, fov, RI_NULL);
    RiLightSource("distantlight", RI_INTENSITY, intensity, RI_FROM, from, RI_NULL);
    RiTranslate(0.0f, 0.0f, 1.0f);
    RiFrameBegin(1);
    RiWorldBegin();
    RiRotate(150.0f, -1.0f, 0.0f, 0.0f);
    RiSurface("constant", RI_NULL);
    RiColor(baseColor);
    drawScene();
    RiAttributeBegin();
    RiConcatTransform(shear);
    RiSurface("paintedplastic", RI_KD, kd, RI_TEXTURENAME, textureName, RI_NULL);
    RiDeclare("weights", "float [3]");
    RiPolygon(4, RI_P, square, RI_NULL);
    RiAttributeEnd();
    RiWorldEnd();
    RiFrameEnd();
}

// The file the calls write to name (in a fresh folder), header and all.
std::string fileOf(const std::function<void()>& before, const std::function<void()>& calls,
                   const std::string& name = "out.rib") {
    // Each call has its own TempDir, so the ASCII and binary runs can both use "out.rib". The file
    // is read before dir goes out of scope.
    ribtest::TempDir dir;
    const std::string path = dir.file(name);
    RiBegin(path.c_str());
    // before runs after RiBegin, so an option it sets, such as the binary format, applies to this
    // stream.
    before();
    calls();
    RiEnd();
    return ribtest::readFile(path);
}

void chooseBinary() {
    static RtString binary[] = {"binary"};
    RiOption("rib", "format", binary, RI_NULL);
}

// Numbers compare by value: the ASCII form writes 360 as an integer, the binary one as a float.
bool sameValue(const ribtest::RibValue& a, const ribtest::RibValue& b) {
    using Kind = ribtest::RibValue::Kind;
    // Any number compares by its real field, so Integer 360 equals Real 360. A number against
    // anything else is unequal, strings compare their text, and arrays compare element by element
    // through recursion.
    const bool aNumber = a.kind == Kind::Integer || a.kind == Kind::Real;
    const bool bNumber = b.kind == Kind::Integer || b.kind == Kind::Real;
    if (aNumber || bNumber) return aNumber && bNumber && a.real == b.real;
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::String) return a.text == b.text;
    if (a.elements.size() != b.elements.size()) return false;
    for (std::size_t k = 0; k < a.elements.size(); ++k) {
        if (!sameValue(a.elements[k], b.elements[k])) return false;
    }
    return true;
}

void expectSameRequests(const std::vector<ribtest::RibRequest>& ascii,
                        const std::vector<ribtest::RibRequest>& binary) {
    // The names are asserted first, so the loop below never indexes past the shorter list. Then
    // each request's argument count is checked, then each argument.
    ASSERT_EQ(ribtest::requestNames(ascii), ribtest::requestNames(binary));
    for (std::size_t r = 0; r < ascii.size(); ++r) {
        ASSERT_EQ(ascii[r].args.size(), binary[r].args.size()) << ascii[r].name << " #" << r;
        for (std::size_t k = 0; k < ascii[r].args.size(); ++k) {
            EXPECT_TRUE(sameValue(ascii[r].args[k], binary[r].args[k]))
                << ascii[r].name << " #" << r << " argument " << k;
        }
    }
}

// The same calls are written once as ASCII and once as binary. The binary file is decoded to ASCII
// and both are parsed, so the two are compared as requests rather than as bytes.
TEST(BinaryStream, DecodesToTheRequestsOfTheAsciiStream) {
    ribtest::ErrorRecorder errors;
    const std::string ascii = fileOf([] {}, sceneCalls);
    const std::string binary = fileOf(chooseBinary, sceneCalls);
    ASSERT_TRUE(errors.errors().empty()) << errors.summary();
    // The header stays ASCII; every request after it is binary.
    ASSERT_EQ(binary.compare(0, std::strlen(ribtest::kRibHeader), ribtest::kRibHeader), 0);
    // 0xCC right after the header is the define-request byte, so the first request after the
    // header is already binary.
    EXPECT_EQ(static_cast<unsigned char>(binary[std::strlen(ribtest::kRibHeader)]), 0xCCu);
    EXPECT_LT(binary.size(), ascii.size());
    std::string error;
    const std::string decoded = ribtest::binaryToAscii(binary, error);
    ASSERT_EQ(error, "");
    const ribtest::RibParse fromAscii = ribtest::parseRib(ascii);
    const ribtest::RibParse fromBinary = ribtest::parseRib(decoded);
    ASSERT_EQ(fromAscii.error, "");
    ASSERT_EQ(fromBinary.error, "");
    // Comments must survive decoding unchanged, as well as requests.
    EXPECT_EQ(fromAscii.comments, fromBinary.comments);
    expectSameRequests(fromAscii.requests, fromBinary.requests);
}

// Here both the option and the format choice come before RiBegin, unlike in fileOf. The decoded
// stream must still parse and must show Option right after version.
TEST(BinaryStream, OptionsGivenBeforeBeginStayReadable) {
    static RtInt limit[] = {4};
    auto calls = [] {
        RiWorldBegin();
        RiSphere(1, -1, 1, 360, RI_NULL);
        RiWorldEnd();
    };
    auto before = [] {
        // The value limit is static, so the lambda can use it without capturing.
        RiOption("limits", "uniform integer gridsize", limit, RI_NULL);
        chooseBinary();
    };
    ribtest::TempDir dir;
    const std::string path = dir.file("out.rib");
    before();
    // RiBegin comes after before(), which is why this test does not use fileOf.
    RiBegin(path.c_str());
    calls();
    RiEnd();
    std::string error;
    const ribtest::RibParse parsed =
        ribtest::parseRib(ribtest::binaryToAscii(ribtest::readFile(path), error));
    ASSERT_EQ(error, "");
    EXPECT_EQ(ribtest::requestNames(parsed.requests),
              (std::vector<std::string>{"version", "Option", "WorldBegin", "Sphere", "WorldEnd"}));
}

}  // namespace
