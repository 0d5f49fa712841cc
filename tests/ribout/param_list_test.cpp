// Declarations, and how a request's (token, value) pairs become its typed parameter list.
#include "param_list.h"

#include "support/ri_session.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace {

using ribout::Declaration;
using ribout::Param;
using ribout::ParamInput;
using ribout::StorageClass;
using ribout::ValueCounts;
using ribout::ValueType;

// Every test hands this one buffer in as each value pointer, and the pair test checks that each
// built Param keeps this exact address; 32 floats cover the largest count expected below (18, for
// six points).
RtFloat values[32] = {};

// Packs a request's pair arrays and its per-class item counts into a ParamInput; `counts` defaults
// to an empty ValueCounts, and `required` is left as the default, so the required-token test sets
// it afterwards.
ParamInput pairs(RtInt n, RtToken tokens[], RtPointer parms[], ValueCounts counts = {}) {
    ParamInput input;
    input.n = n;
    input.tokens = tokens;
    input.parms = parms;
    input.counts = counts;
    return input;
}

// An empty `expected` means parseDeclaration must reject the text.
struct DeclarationCase {
    const char* text;
    std::optional<Declaration> expected;
};

// The accepted cases show that a missing class means uniform, a missing bracket means one element,
// and blanks around the words and inside the brackets are ignored.
TEST(ParamList, DeclarationsParseClassTypeAndArraySize) {
    const DeclarationCase cases[] = {
        {"float", Declaration{StorageClass::Uniform, ValueType::Float, 1}},
        {"uniform color", Declaration{StorageClass::Uniform, ValueType::Color, 1}},
        {"varying float[2]", Declaration{StorageClass::Varying, ValueType::Float, 2}},
        {"vertex point", Declaration{StorageClass::Vertex, ValueType::Point, 1}},
        {"constant matrix", Declaration{StorageClass::Constant, ValueType::Matrix, 1}},
        {"facevarying normal", Declaration{StorageClass::FaceVarying, ValueType::Normal, 1}},
        {"  integer [ 16 ]  ", Declaration{StorageClass::Uniform, ValueType::Integer, 16}},
        {"hpoint", Declaration{StorageClass::Uniform, ValueType::HPoint, 1}},
        {"string", Declaration{StorageClass::Uniform, ValueType::String, 1}},
        {"normal", Declaration{StorageClass::Uniform, ValueType::Normal, 1}},
        {"vector[3]", Declaration{StorageClass::Uniform, ValueType::Vector, 3}},
        {"", std::nullopt},
        {"uniform", std::nullopt},   // a class without a type
        {"flot", std::nullopt},      // misspelt type
        {"float[0]", std::nullopt},  // arrays have at least one element
        {"float[-2]", std::nullopt},
        {"float[2", std::nullopt},
        {"float[x]", std::nullopt},
        {"color uniform", std::nullopt},     // class after type
        {"uniform float Kd", std::nullopt},  // a name is not part of a declaration
    };
    for (const DeclarationCase& c : cases) {
        std::optional<Declaration> got = ribout::parseDeclaration(c.text);
        // Presence is asserted first, so a wrong nullopt stops the case before `c.expected` or
        // `got` is dereferenced below.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << '"' << c.text << '"';
        if (!got) continue;
        EXPECT_EQ(got->storage, c.expected->storage) << c.text;
        EXPECT_EQ(got->type, c.expected->type) << c.text;
        EXPECT_EQ(got->arraySize, c.expected->arraySize) << c.text;
    }
}

// A fresh Dictionary already knows some tokens, such as Kd as a float; declare replaces an entry
// rather than adding a second one.
TEST(ParamList, RiDeclareOverridesAPredeclaredToken) {
    ribout::Dictionary dictionary;
    ASSERT_TRUE(dictionary.lookup("Kd").has_value());
    EXPECT_EQ(dictionary.lookup("Kd")->type, ValueType::Float);
    EXPECT_FALSE(dictionary.lookup("kd").has_value());  // tokens are case-sensitive
    dictionary.declare("Kd", Declaration{StorageClass::Uniform, ValueType::Color, 1});
    EXPECT_EQ(dictionary.lookup("Kd")->type, ValueType::Color);
}

// The counts {2, 4, 6} give the items per class here: uniform tokens take 2, varying 4 and vertex
// 6, while constant takes 1. For example, "uniform float[2] pair" gets 2 items x 2 elements = 4
// scalars, and P gets 6 vertices x 3 = 18.
TEST(ParamList, PairsAreTypedByTheirDeclarationAndTheRequestsCounts) {
    struct Expected {
        const char* name;
        std::size_t count;  // scalars: items of the class x array size x scalars per item
    };
    // The last two tokens declare themselves inline, so their Param keeps the whole token string
    // but its name is only the final word.
    RtToken tokens[] = {
        "Kd", "Cs", "P", "constantwidth", "uniform float[2] pair", "varying integer[2] ij"};
    RtPointer parms[] = {values, values, values, values, values, values};
    const Expected expected[] = {
        {"Kd", 2},       {"Cs", 4 * 3}, {"P", 6 * 3}, {"constantwidth", 1},
        {"pair", 2 * 2}, {"ij", 4 * 2},
    };
    std::vector<Param> list;
    ASSERT_TRUE(
        ribout::buildParams(ribout::Dictionary(), pairs(6, tokens, parms, {2, 4, 6}), list));
    // The list follows the order of the input pairs, one Param per pair.
    ASSERT_EQ(list.size(), std::size(expected));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].token, tokens[i]);
        EXPECT_EQ(list[i].name, expected[i].name) << tokens[i];
        EXPECT_EQ(list[i].count, expected[i].count) << tokens[i];
        EXPECT_EQ(list[i].values, values) << tokens[i];
    }
}

// A required token is reported as missing even when the list itself is bad. A negative count or a
// null array brings its own error first, so those cases expect two errors, with the missing-token
// one last.
TEST(ParamList, ARequiredTokenIsLookedForWhateverTheListIsLike) {
    RtToken colour[] = {"Cs"};
    RtToken point[] = {"P"};
    RtPointer parms[] = {values};
    struct Case {
        const char* description;
        ParamInput input;
        std::size_t errors;  // reported, the missing token's message last
    };
    const Case cases[] = {
        {"an empty list", pairs(0, nullptr, nullptr), 1},
        {"a negative count", pairs(-1, point, parms), 2},
        {"null arrays", pairs(1, nullptr, parms), 2},
        {"another token", pairs(1, colour, parms), 1},
    };
    for (const Case& c : cases) {
        ribtest::ErrorRecorder recorder;
        ParamInput input = c.input;
        // Set here because `pairs` leaves `required` unset.
        input.required = "P";
        std::vector<Param> list;
        EXPECT_FALSE(ribout::buildParams(ribout::Dictionary(), input, list)) << c.description;
        ASSERT_EQ(recorder.errors().size(), c.errors) << c.description << recorder.summary();
        EXPECT_EQ(recorder.errors().back().code, RIE_MISSINGDATA) << c.description;
        EXPECT_EQ(recorder.errors().back().message,
                  "the parameter \"P\" is required; the request is not written")
            << c.description;
    }
    // When P is present, the same request succeeds and reports nothing.
    ribtest::ErrorRecorder recorder;
    ParamInput present = pairs(1, point, parms);
    present.required = "P";
    std::vector<Param> list;
    EXPECT_TRUE(ribout::buildParams(ribout::Dictionary(), present, list));
    EXPECT_EQ(recorder.errors().size(), 0u) << recorder.summary();
}

}  // namespace
