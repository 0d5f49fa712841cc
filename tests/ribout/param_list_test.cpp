// Declarations: what "[class] type [n]" means, and what is refused.
#include "param_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using ribout::Declaration;
using ribout::StorageClass;
using ribout::ValueType;

struct DeclarationCase {
    const char* text;
    std::optional<Declaration> expected;
};

TEST(ParamList, DeclarationsParseClassTypeAndArraySize) {
    const DeclarationCase cases[] = {
        {"float", Declaration{StorageClass::Uniform, ValueType::Float, 1}},
        {"uniform color", Declaration{StorageClass::Uniform, ValueType::Color, 1}},
        {"varying float[2]", Declaration{StorageClass::Varying, ValueType::Float, 2}},
        {"vertex point", Declaration{StorageClass::Vertex, ValueType::Point, 1}},
        {"constant matrix", Declaration{StorageClass::Constant, ValueType::Matrix, 1}},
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
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << '"' << c.text << '"';
        if (!got) continue;
        EXPECT_EQ(got->storage, c.expected->storage) << c.text;
        EXPECT_EQ(got->type, c.expected->type) << c.text;
        EXPECT_EQ(got->arraySize, c.expected->arraySize) << c.text;
    }
}

TEST(ParamList, RiDeclareOverridesAPredeclaredToken) {
    ribout::Dictionary dictionary;
    ASSERT_TRUE(dictionary.lookup("Kd").has_value());
    EXPECT_EQ(dictionary.lookup("Kd")->type, ValueType::Float);
    EXPECT_FALSE(dictionary.lookup("kd").has_value());  // tokens are case-sensitive
    dictionary.declare("Kd", Declaration{StorageClass::Uniform, ValueType::Color, 1});
    EXPECT_EQ(dictionary.lookup("Kd")->type, ValueType::Color);
}

}  // namespace
