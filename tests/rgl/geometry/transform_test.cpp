/*
 * Checks Matrix4 against hand-worked results: points under rotate, translate, scale, skew and a
 * camera matrix, and the order in which products apply. Random matrices test determinant and
 * inverse, and an affine matrix's inverse is compared with one computed on the general path. The
 * singularity threshold is probed from both sides so that invertible() and inverse() are seen to
 * agree. A final test checks that normals moved with the inverse stay perpendicular to the moved
 * tangents.
 */
#include "geometry/transform.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace rgl {
namespace {

// Each component is checked on its own, and what labels the failure, so a table row names itself
// when it fails.
void expectNear(Vec3 got, Vec3 want, double tolerance, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// Points under the interface's transforms, with products read as the interface concatenates
// them: a later request acts on points first, so "Translate; Rotate" is Rotate * Translate.
TEST(Matrix4, TransformsPoints) {
    // The translation sits in the last row, so the eye maps to the origin: 10 * 3 * -0.57735 +
    // 17.3205 is about 0 in z, and 17.3205 is about 10 * sqrt(3), the eye's distance from the
    // origin.
    const float eyeAt101010[16] = {.707107f,  -.408248f, -.57735f, 0, 0, .816497f, -.57735f, 0,
                                   -.707107f, -.408248f, -.57735f, 0, 0, 0,        17.3205f, 1};
    const Matrix4 cameraFromWorld = Matrix4::fromRowMajor(eyeAt101010);
    struct Row {
        std::string name;
        Matrix4 m;
        Vec3 point, want;
        double tolerance;
    };
    // With row vectors the left factor acts first: under Rotate * Translate, (1, 0, 0) turns to
    // (0, 1, 0) and then moves to (1, 1, 0), while the reverse order gives (2, 0, 0) and then (0,
    // 2, 0). A tolerance of 0 marks results expected exactly, 1e-15 allows for the sine and cosine
    // of 90 degrees, and 1e-4 matches the six digits of the camera matrix.
    const Row rows[] = {
        {"Rotate 90 0 0 1 takes +x to +y",
         Matrix4::rotate(90, {0, 0, 1}),
         {1, 0, 0},
         {0, 1, 0},
         1e-15},
        {"Rotate 90 0 1 0 takes +z to +x",
         Matrix4::rotate(90, {0, 1, 0}),
         {0, 0, 0.5},
         {0.5, 0, 0},
         1e-15},
        {"Rotate 90 1 0 0 takes +z to -y",
         Matrix4::rotate(90, {1, 0, 0}),
         {0, 0, 0.5},
         {0, -0.5, 0},
         1e-15},
        {"rotation axis length does not matter",
         Matrix4::rotate(90, {0, 0, 7}),
         {1, 0, 0},
         {0, 1, 0},
         1e-15},
        {"zero axis is the identity", Matrix4::rotate(90, {0, 0, 0}), {1, 2, 3}, {1, 2, 3}, 0},
        {"the eye at (10, 10, 10) goes to the origin",
         cameraFromWorld,
         {10, 10, 10},
         {0, 0, 0},
         1e-4},
        {"the world origin goes in front of the eye",
         cameraFromWorld,
         {0, 0, 0},
         {0, 0, 17.3205},
         1e-4},
        {"Translate 1 0 0; Rotate 90 0 0 1",
         Matrix4::rotate(90, {0, 0, 1}) * Matrix4::translate({1, 0, 0}),
         {1, 0, 0},
         {1, 1, 0},
         1e-15},
        {"Rotate 90 0 0 1; Translate 1 0 0",
         Matrix4::translate({1, 0, 0}) * Matrix4::rotate(90, {0, 0, 1}),
         {1, 0, 0},
         {0, 2, 0},
         1e-15},
        {"Scale", Matrix4::scale({2, -3, 4}), {1, 1, 1}, {2, -3, 4}, 0},
        {"Skew 45 along x turns y onto the diagonal",
         Matrix4::skew(45, {0, 1, 0}, {1, 0, 0}),
         {0, 1, 0},
         {1, 1, 0},
         1e-15},
        {"Skew leaves axis2 alone",
         Matrix4::skew(45, {0, 1, 0}, {1, 0, 0}),
         {1, 0, 0},
         {1, 0, 0},
         1e-15},
        {"Skew leaves the normal of both axes alone",
         Matrix4::skew(30, {0, 1, 0}, {1, 0, 0}),
         {0, 0, 1},
         {0, 0, 1},
         1e-15},
        {"Skew with parallel axes is the identity",
         Matrix4::skew(30, {1, 0, 0}, {2, 0, 0}),
         {1, 2, 3},
         {1, 2, 3},
         0},
        {"Skew past axis2 is the identity",
         Matrix4::skew(100, {0, 1, 0}, {1, 0, 0}),
         {1, 2, 3},
         {1, 2, 3},
         0},
    };
    for (const Row& r : rows) expectNear(r.m.applyPoint(r.point), r.want, r.tolerance, r.name);
}

TEST(Matrix4, SkewTurnsAxisByTheAngle) {
    // Between axes 60 degrees apart, a skew of 20 leaves axis1 at 40 degrees from axis2.
    const double rad = std::numbers::pi / 180;
    const Vec3 axis2{1, 0, 0}, axis1{std::cos(60 * rad), std::sin(60 * rad), 0};
    // applyVector ignores translation, and normalizing lets acos of the dot product read the angle
    // directly.
    const Vec3 turned = normalize(Matrix4::skew(20, axis1, axis2).applyVector(axis1));
    EXPECT_NEAR(std::acos(dot(turned, axis2)) / rad, 40, 1e-12);
    // A skew shears without changing volume, so its determinant is 1.
    EXPECT_NEAR(Matrix4::skew(20, axis1, axis2).determinant(), 1, 1e-12);
}

// All 16 entries are drawn uniformly from [-2, 2], so the last column is generally not (0, 0, 0,
// 1) and these matrices are not affine.
Matrix4 randomMatrix(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-2, 2);
    Matrix4 m;
    for (auto& row : m.m)
        for (double& v : row) v = u(rng);
    return m;
}

TEST(Matrix4, InverseAndDeterminant) {
    // A fixed seed makes the 200 draws repeatable; such random matrices are almost surely
    // nonsingular, which is why the inverse is asserted to exist.
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
        const Matrix4 a = randomMatrix(rng), b = randomMatrix(rng);
        // The tolerance grows with the size of the product of the determinants, so large
        // determinants are compared relatively.
        EXPECT_NEAR((a * b).determinant(), a.determinant() * b.determinant(),
                    1e-10 * (1 + std::abs(a.determinant() * b.determinant())));
        const auto inv = a.inverse();
        ASSERT_TRUE(inv.has_value());
        const Matrix4 id = a * *inv;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(id.m[r][c], r == c ? 1 : 0, 1e-9);
    }
    // Determinants of the basic transforms: the scale factors multiplied (2 * 3 * 4 = 24), -1 for
    // a reflection, 1 for a rotation and 1 for a translation.
    EXPECT_DOUBLE_EQ(Matrix4::scale({2, 3, 4}).determinant(), 24);
    EXPECT_DOUBLE_EQ(Matrix4::scale({-1, 1, 1}).determinant(), -1);
    EXPECT_NEAR(Matrix4::rotate(37, {1, 2, 3}).determinant(), 1, 1e-15);
    EXPECT_DOUBLE_EQ(Matrix4::translate({5, 6, 7}).determinant(), 1);

    const Matrix4 t = Matrix4::rotate(30, {0, 1, 1}) * Matrix4::translate({1, 2, 3});
    expectNear(t.inverse()->applyPoint(t.applyPoint({4, 5, 6})), {4, 5, 6}, 1e-12, "round trip");
}

// Affine matrices take their own path: the same inverse, the same rule for singular ones.
TEST(Matrix4, AffineInverseMatchesTheGeneralOne) {
    std::mt19937 rng(5);
    for (int i = 0; i < 200; ++i) {
        Matrix4 a = randomMatrix(rng);
        // With the last column zeroed and m[3][3] = 1, the matrix has the affine form, its
        // translation held in the last row.
        a.m[0][3] = a.m[1][3] = a.m[2][3] = 0;
        a.m[3][3] = 1;
        // With w doubled the matrix takes the general path, and its inverse keeps A^-1 as
        // its upper-left block.
        Matrix4 general = a;
        general.m[3][3] = 2;
        const auto inv = a.inverse();
        const auto ref = general.inverse();
        ASSERT_TRUE(inv && ref);
        const Matrix4 id = a * *inv;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                EXPECT_NEAR(id.m[r][c], r == c ? 1 : 0, 1e-9);
                if (r < 3 && c < 3) {
                    // Only the upper-left block is compared: for the block form [A 0; t w] the
                    // inverse's last row is -t A^-1 / w, which differs between w = 1 and w = 2.
                    EXPECT_NEAR(inv->m[r][c], ref->m[r][c], 1e-9);
                }
            }
    }
    // The singularity threshold lies between these two thin scales, 1e-15 refused and 1e-13
    // accepted.
    EXPECT_FALSE(Matrix4::scale({1e-15, 1, 1}).inverse().has_value());
    EXPECT_TRUE(Matrix4::scale({1e-13, 1, 1}).inverse().has_value());
    // A zero scale stays singular on the affine path even though the translation is nonzero.
    EXPECT_FALSE((Matrix4::scale({1, 1, 0}) * Matrix4::translate({1, 2, 3})).inverse().has_value());
}

TEST(Matrix4, SingularMatricesHaveNoInverse) {
    EXPECT_FALSE(Matrix4::scale({1, 0, 1}).inverse().has_value());
    EXPECT_FALSE(Matrix4{}.inverse().has_value());
    Matrix4 rankThree = Matrix4::identity();
    // Row 2 copied from row 1 leaves two equal rows, so the determinant is zero although no entry
    // is tiny.
    rankThree.m[2] = rankThree.m[1];
    EXPECT_FALSE(rankThree.inverse().has_value());
    Matrix4 notFinite = Matrix4::identity();
    // A NaN entry must give no inverse.
    notFinite.m[0][0] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(notFinite.inverse().has_value());
    EXPECT_EQ(Matrix4::scale({1, 0, 1}).determinant(), 0);
}

// invertible() is the cheap form of inverse().has_value(): the two must never disagree, least
// of all at the edge of the singularity rule.
TEST(Matrix4, InvertibleAgreesWithInverse) {
    Matrix4 rankThree = Matrix4::identity();
    rankThree.m[2] = rankThree.m[1];
    Matrix4 notFinite = Matrix4::translate({1, 2, 3});
    notFinite.m[3][1] = std::numeric_limits<double>::infinity();
    Matrix4 projective = Matrix4::identity();
    // A nonzero entry in the last column makes the matrix projective, so it leaves the affine
    // path.
    projective.m[2][3] = 1;
    Matrix4 halfW = Matrix4::rotate(30, {1, 2, 3});
    halfW.m[3][3] = 0.5;
    // The two rotated scales of 1e-14 and 1.01e-14 straddle the threshold closely, testing that
    // both methods draw the line in the same place.
    const Matrix4 cases[] = {
        Matrix4::identity(),
        Matrix4{},
        Matrix4::scale({1e-15, 1, 1}),
        Matrix4::scale({1e-13, 1, 1}),
        Matrix4::scale({1, 1, 1e-14}) * Matrix4::rotate(40, {1, 1, 0}),
        Matrix4::scale({1, 1, 1.01e-14}) * Matrix4::rotate(40, {1, 1, 0}),
        Matrix4::scale({1, 1, 0}) * Matrix4::translate({1, 2, 3}),
        Matrix4::skew(30, {0, 1, 0}, {1, 0, 0}) * Matrix4::translate({4, 0, 1}),
        rankThree,
        notFinite,
        projective,
        halfW};
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].invertible(), cases[i].inverse().has_value()) << "case " << i;

    // Turned scales whose thin axis crosses the threshold, on the affine and the general path:
    // the pivots come out of every row order, and both answers occur.
    bool seen[2] = {false, false};
    // The thin axis runs from 1e-14 up to about 4.98e-14 (at k = 199), while the rotations vary
    // the row order in which the pivots appear.
    for (int k = 0; k < 200; ++k) {
        Matrix4 m = Matrix4::rotate(37.0 * k, {1, k % 5 - 2.0, 0.5}) *
                    Matrix4::scale({1, 1e-14 * (1 + 0.02 * k), 3}) *
                    Matrix4::rotate(11.0 * k, {0.3, 1, 1}) * Matrix4::translate({k * 0.1, 2, -1});
        for (bool general : {false, true}) {
            // Setting m[1][3] once, on the second pass, moves the same matrix onto the general
            // path; the change persists only until the next k rebuilds m.
            if (general) m.m[1][3] = 1e-3;
            const bool invertible = m.invertible();
            EXPECT_EQ(invertible, m.inverse().has_value()) << "k " << k << " general " << general;
            // seen is indexed by the answer, so the final check proves that the sweep produced
            // both invertible and singular matrices.
            seen[invertible] = true;
        }
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

TEST(Matrix4, NormalsStayPerpendicular) {
    // Under a non-uniform scale and a shear, a normal moved with the inverse stays
    // perpendicular to the moved tangents.
    const Matrix4 m = Matrix4::scale({1, 4, 0.5}) * Matrix4::skew(30, {0, 1, 0}, {1, 0, 0}) *
                      Matrix4::rotate(20, {1, 1, 0});
    const Matrix4 inv = *m.inverse();
    const Vec3 tangent1{1, 2, 0}, tangent2{0, 1, 3};
    const Vec3 n = cross(tangent1, tangent2);
    // The inverse, not m itself, is what applyNormal is given.
    const Vec3 moved = Matrix4::applyNormal(inv, n);
    EXPECT_NEAR(dot(moved, m.applyVector(tangent1)), 0, 1e-12);
    EXPECT_NEAR(dot(moved, m.applyVector(tangent2)), 0, 1e-12);
    // Row vectors: the translation is in the last row and moves points, not vectors.
    const Matrix4 t = Matrix4::translate({1, 2, 3});
    // The x offset is stored at m[3][0], the last row.
    EXPECT_EQ(t.m[3][0], 1);
    // A tolerance of 0: vectors must come through a translation exactly unchanged.
    expectNear(t.applyVector({1, 1, 1}), {1, 1, 1}, 0, "vector");
}

}  // namespace
}  // namespace rgl
