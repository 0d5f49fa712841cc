// Every request the library writes reads back, by the RIB rules, to the values passed.
#include <ri.h>
#include "support/ri_session.h"
#include "support/rib_tokenizer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using ribtest::RibValue;

// What one call passed, flattened in the order RIB writes it.
struct Expected {
    // Request name as the tokenizer reports it.
    std::string name;
    // Every argument in order, including the token strings of parameter lists.
    std::vector<RibValue> args;
};

// A Real expectation; sameValue compares it by bit pattern, so -0.0 and 0 stay distinct.
RibValue number(float value) {
    RibValue v;
    v.kind = RibValue::Kind::Real;
    v.real = value;
    return v;
}

RibValue integer(int value) {
    RibValue v;
    v.kind = RibValue::Kind::Integer;
    v.integer = value;
    return v;
}

RibValue text(const std::string& value) {
    RibValue v;
    v.kind = RibValue::Kind::String;
    v.text = value;
    return v;
}

// Builds an array of Reals only; string and integer arrays are assembled by hand below.
RibValue array(const std::vector<float>& values) {
    RibValue v;
    v.kind = RibValue::Kind::Array;
    for (float value : values) v.elements.push_back(number(value));
    return v;
}

// Deterministic for a given seed, so a failing run repeats exactly.
class Generator {
  public:
    explicit Generator(unsigned seed) : random_(seed) {}

    // Any finite float: special values, ordinary ones, and arbitrary bit patterns.
    float anyFloat() {
        // Includes signed zeros, 16777217.0f (which rounds to 16777216), 2^31 just past the int
        // range, the extremes and the smallest denormal.
        static const float kSpecial[] = {0.0f,
                                         -0.0f,
                                         1.0f,
                                         -1.0f,
                                         0.1f,
                                         360.0f,
                                         1e38f,
                                         -1e38f,
                                         1e-10f,
                                         16777217.0f,
                                         2147483648.0f,
                                         std::numeric_limits<float>::max(),
                                         std::numeric_limits<float>::lowest(),
                                         std::numeric_limits<float>::min(),
                                         std::numeric_limits<float>::denorm_min()};
        // Picks special values, ordinary values, or raw bit patterns in roughly equal shares.
        switch (random_() % 3) {
            case 0:
                return kSpecial[random_() % std::size(kSpecial)];
            case 1:
                return std::uniform_real_distribution<float>(-1000, 1000)(random_);
            default: {
                float value;
                // Retries until finite, since NaN and infinity are excluded from these checks.
                do {
                    value = std::bit_cast<float>(static_cast<std::uint32_t>(random_()));
                } while (!std::isfinite(value));
                return value;
            }
        }
    }

    std::vector<float> floats(std::size_t n) {
        std::vector<float> values(n);
        for (float& value : values) value = anyFloat();
        return values;
    }

    // Bytes 1..255: every character a C string can carry.
    std::string anyString() {
        // Length 0 to 11, each byte 1 to 255; NUL is excluded because c_str() would cut the string
        // there.
        std::string value(random_() % 12, ' ');
        for (char& c : value) c = static_cast<char>(1 + random_() % 255);
        return value;
    }

    // Any 32-bit pattern as an int, negatives included.
    int anyInt() { return static_cast<int>(random_()); }
    unsigned pick(unsigned n) { return static_cast<unsigned>(random_() % n); }

  private:
    std::mt19937 random_;
};

// On a mismatch, why says what the writer produced instead.
bool sameValue(const RibValue& got, const RibValue& want, std::string& why) {
    switch (want.kind) {
        case RibValue::Kind::Real:
            // An integral float such as 360 can be written as an integer token, so Integer is
            // accepted here and its real field is compared.
            if (got.kind != RibValue::Kind::Real && got.kind != RibValue::Kind::Integer) break;
            if (std::bit_cast<std::uint32_t>(got.real) == std::bit_cast<std::uint32_t>(want.real)) {
                return true;
            }
            why = got.text + " reads as " + std::to_string(got.real);
            return false;
        case RibValue::Kind::Integer:
            if (got.kind == RibValue::Kind::Integer && got.integer == want.integer) return true;
            why = got.text;
            return false;
        case RibValue::Kind::String:
            if (got.kind == RibValue::Kind::String && got.text == want.text) return true;
            why = "string " + got.text;
            return false;
        case RibValue::Kind::Array:
            // A kind or length mismatch breaks to the shared "kind differs" message below.
            if (got.kind != RibValue::Kind::Array || got.elements.size() != want.elements.size()) {
                break;
            }
            for (std::size_t i = 0; i < want.elements.size(); ++i) {
                // Stops at the first differing element and keeps that element's reason.
                if (!sameValue(got.elements[i], want.elements[i], why)) return false;
            }
            return true;
    }
    why = "kind differs (" + got.text + ")";
    return false;
}

TEST(RibRoundTrip, EveryRequestReadsBackToTheValuesPassed) {
    // A fixed seed makes the 3000 requests the same on every run.
    Generator gen(20240615);
    std::vector<Expected> expected;
    std::vector<std::string> keepAlive;  // strings passed by pointer stay valid until RiEnd
    // Never reallocates: at most 2 strings × 3000 iterations = 6000, far below 100000, so the
    // references and c_str() pointers taken below stay valid.
    keepAlive.reserve(100000);
    std::string stream = ribtest::streamOf([&] {
        RiWorldBegin();
        expected.push_back({"WorldBegin", {}});
        for (int i = 0; i < 3000; ++i) {
            // Values 0 to 8; 8 falls to the default branch, Torus.
            switch (gen.pick(9)) {
                case 0: {
                    auto v = gen.floats(4);
                    RiSphere(v[0], v[1], v[2], v[3], RI_NULL);
                    expected.push_back(
                        {"Sphere", {number(v[0]), number(v[1]), number(v[2]), number(v[3])}});
                    break;
                }
                case 1: {
                    auto v = gen.floats(3);
                    RiDisk(v[0], v[1], v[2], RI_NULL);
                    expected.push_back({"Disk", {number(v[0]), number(v[1]), number(v[2])}});
                    break;
                }
                case 2: {
                    auto v = gen.floats(4);
                    RiRotate(v[0], v[1], v[2], v[3]);
                    expected.push_back(
                        {"Rotate", {number(v[0]), number(v[1]), number(v[2]), number(v[3])}});
                    break;
                }
                case 3: {
                    auto v = gen.floats(16);
                    RtMatrix m;
                    // Copies the 16 floats in memory order, the order array(v) expects the writer
                    // to use.
                    std::memcpy(m, v.data(), sizeof m);
                    RiConcatTransform(m);
                    expected.push_back({"ConcatTransform", {array(v)}});
                    break;
                }
                case 4: {
                    auto v = gen.floats(3);
                    RtColor c = {v[0], v[1], v[2]};
                    RiColor(c);
                    expected.push_back({"Color", {number(v[0]), number(v[1]), number(v[2])}});
                    break;
                }
                case 5: {
                    const std::string& name = keepAlive.emplace_back(gen.anyString());
                    const std::string& texture = keepAlive.emplace_back(gen.anyString());
                    RtString textures[] = {texture.c_str()};
                    auto kd = gen.floats(1);
                    auto color = gen.floats(3);
                    // "uniform color tint" declares three floats in line; Kd takes one float and
                    // texturename one string.
                    RiSurface(name.c_str(), RI_KD, kd.data(), "uniform color tint", color.data(),
                              RI_TEXTURENAME, textures, RI_NULL);
                    RibValue textureArray;
                    textureArray.kind = RibValue::Kind::Array;
                    textureArray.elements.push_back(text(texture));
                    expected.push_back(
                        {"Surface",
                         {text(name), text("Kd"), array(kd), text("uniform color tint"),
                          array(color), text("texturename"), textureArray}});
                    break;
                }
                case 6: {
                    int values[2] = {gen.anyInt(), gen.anyInt()};
                    // The in-line "integer[2]" makes both ints go out as integer tokens, which the
                    // Integer expectations require exactly.
                    RiAttribute("limits", "integer[2] counts", values, RI_NULL);
                    RibValue ints;
                    ints.kind = RibValue::Kind::Array;
                    ints.elements = {integer(values[0]), integer(values[1])};
                    expected.push_back(
                        {"Attribute", {text("limits"), text("integer[2] counts"), ints}});
                    break;
                }
                case 7: {
                    auto v = gen.floats(7);
                    RtPoint a = {v[0], v[1], v[2]};
                    RtPoint b = {v[3], v[4], v[5]};
                    RiHyperboloid(a, b, v[6], RI_NULL);
                    std::vector<RibValue> args;
                    // A hyperboloid reads back as seven flat numbers: two points, then the angle.
                    for (float f : v) args.push_back(number(f));
                    expected.push_back({"Hyperboloid", args});
                    break;
                }
                default: {
                    auto v = gen.floats(5);
                    auto st = gen.floats(8);
                    // On a quadric, varying st has four values of two floats each, 8 in total.
                    RiTorus(v[0], v[1], v[2], v[3], v[4], RI_ST, st.data(), RI_NULL);
                    std::vector<RibValue> args;
                    for (float f : v) args.push_back(number(f));
                    args.push_back(text("st"));
                    args.push_back(array(st));
                    expected.push_back({"Torus", args});
                    break;
                }
            }
        }
        RiWorldEnd();
        expected.push_back({"WorldEnd", {}});
    });

    ribtest::RibParse parse = ribtest::parseRib(stream);
    ASSERT_EQ(parse.error, "");
    // 3002 requests: WorldBegin, the 3000 random ones, and WorldEnd.
    ASSERT_EQ(parse.requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ribtest::RibRequest& got = parse.requests[i];
        ASSERT_EQ(got.name, expected[i].name) << "request " << i;
        ASSERT_EQ(got.args.size(), expected[i].args.size()) << "request " << i << " " << got.name;
        // One request per line: request i is on line i + 1 after the two header lines.
        EXPECT_EQ(got.line, static_cast<int>(i) + 1);
        for (std::size_t k = 0; k < got.args.size(); ++k) {
            std::string why;
            EXPECT_TRUE(sameValue(got.args[k], expected[i].args[k], why))
                << "request " << i << " " << got.name << " argument " << k << ": " << why;
        }
    }
}

}  // namespace
