/*
 * Checks parseDeclaration, which reads a declaration such as "varying float[2] st" into a
 * ParamDecl of class, type and array size, and also hands back the trailing name when given
 * somewhere to put it. It also checks valuesPerItem and describe on such declarations. Each
 * DeclCase below runs once through the parameterised test.
 */
#include "parse/param_list.h"

#include <gtest/gtest.h>

namespace rgl {
namespace {

struct DeclCase {
    const char* text;
    bool withName;
    bool ok;
    // Compared only when ok is true; failing cases leave it defaulted.
    ParamDecl decl;
    // Compared only when withName is true.
    const char* name;
};

class DeclarationTest : public testing::TestWithParam<DeclCase> {};

TEST_P(DeclarationTest, Reads) {
    const DeclCase& c = GetParam();
    std::string_view name;
    // With nullptr the declaration is read as a type alone; the name cases pass &name and expect
    // it to be filled.
    const auto decl = parseDeclaration(c.text, c.withName ? &name : nullptr);
    ASSERT_EQ(decl.has_value(), c.ok) << c.text;
    // For an expected failure only the missing value is checked, never the decl or name.
    if (!c.ok) return;
    EXPECT_EQ(*decl, c.decl) << c.text;
    if (c.withName) {
        EXPECT_EQ(name, c.name);
    }
}

using C = ParamClass;
using T = ParamType;
INSTANTIATE_TEST_SUITE_P(
    Forms, DeclarationTest,
    testing::Values(
        DeclCase{"uniform float", false, true, {C::Uniform, T::Float, 1}, ""},
        DeclCase{"color", false, true, {C::Uniform, T::Color, 1}, ""},  // uniform by default
        DeclCase{"varying float[2]", false, true, {C::Varying, T::Float, 2}, ""},
        DeclCase{"vertex point [ 3 ]", false, true, {C::Vertex, T::Point, 3}, ""},
        DeclCase{"constant matrix", false, true, {C::Constant, T::Matrix, 1}, ""},
        DeclCase{"", false, true, {C::Uniform, T::Float, 0}, ""},  // no value
        DeclCase{"varying float[2] st", true, true, {C::Varying, T::Float, 2}, "st"},
        DeclCase{"hpoint Pw", true, true, {C::Uniform, T::HPoint, 1}, "Pw"},
        DeclCase{"facevarying normal Nf", true, true, {C::FaceVarying, T::Normal, 1}, "Nf"},
        DeclCase{"uniform flot", false, false, {}, ""}, DeclCase{"float[0]", false, false, {}, ""},
        DeclCase{"float[x]", false, false, {}, ""}, DeclCase{"float[2", false, false, {}, ""},
        DeclCase{"my param", true, false, {}, ""}, DeclCase{"float a b", true, false, {}, ""}));

TEST(ParamListTest, ValuesPerItemCountsComponents) {
    // valuesPerItem multiplies the type's components by the array size: a color is 3 x 1 = 3,
    // hpoint[2] is 4 x 2 = 8, and a matrix is 16 x 1 = 16.
    EXPECT_EQ(valuesPerItem({C::Uniform, T::Color, 1}), 3);
    EXPECT_EQ(valuesPerItem({C::Uniform, T::HPoint, 2}), 8);
    EXPECT_EQ(valuesPerItem({C::Uniform, T::Matrix, 1}), 16);
    // describe writes the class and type, and adds "[n]" only when the size is above 1.
    EXPECT_EQ(describe({C::Varying, T::Float, 2}), "varying float[2]");
    EXPECT_EQ(describe({C::FaceVarying, T::Color, 1}), "facevarying color");
}

}  // namespace
}  // namespace rgl
