/*
 * Checks the scene builder by loading short streams through load and inspecting the Loaded result:
 * its scenes, messages and error and warning counts, with l.dump() printed on failure. The tests
 * cover several areas: what each primitive's placement, attributes and orientation become as
 * blocks open and close; the solid tree and the messages about its legality; camera options frozen
 * at WorldBegin; lights placed in camera space; motion blocks; and the sharing of equal shapes,
 * placements and attribute sets. Helpers near the top move a primitive or a light into camera
 * space using the scene's own camera. One fixture loads a stored drilled-ball stream once for
 * several tests. A final group hashes whole scenes into fingerprints compared with recorded
 * values, and checks the bounds that settle whether a placement is invertible.
 */
#include "scene/scene_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <limits>
#include <sstream>
#include <type_traits>
#include <variant>

#include "scene_test_util.h"

namespace rgl {
namespace {

// Compares component by component with an absolute tolerance, 1e-5 unless given, and tags each
// failure with what so the parameterised cases can be told apart.
void expectNear(Vec3 a, Vec3 b, const std::string& what, double eps = 1e-5) {
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

// Checks all sixteen entries at 1e-5; each failure message ends with the row and column digits, so
// "sphere 23" points at m[2][3].
void expectNear(const Matrix4& a, const Matrix4& b, const std::string& what) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-5) << what << " " << i << j;
}

// Where the primitive is seen from the stream's own camera.
Matrix4 cameraFromObject(const Scene& s, const Primitive& p) {
    // The primitive holds only an index into the scene's placements; the object-to-world matrix
    // found there is combined with the camera's camera-from-world matrix.
    return cameraFromSpace(s.placements.at(p.placement).worldFromObject, s.camera.cameraFromWorld);
}

Vec3 originOf(const Scene& s, const Primitive& p) {
    // The object-space origin mapped into camera space; for a sphere this is its centre as the
    // camera sees it.
    return cameraFromObject(s, p).applyPoint({0, 0, 0});
}

// lightInCamera takes the camera-from-world matrix as an argument, so the same stored light can
// also be seen from another camera, as LightsArePlacedInCameraSpaceWhenDeclared does.
Light cameraLight(const Scene& s, std::size_t i) {
    return lightInCamera(s.lights.at(i), s.camera.cameraFromWorld);
}

// Primitives name their attribute set by index into the scene's shared list rather than holding
// one each.
const Attributes& attributesOf(const Scene& s, const Primitive& p) {
    return s.attributes.at(p.attributes);
}

// ---- Block restore ------------------------------------------------------------------------

struct RestoreCase {
    // Printed with every failure so a case can be found in the list below.
    const char* what;
    const char* body;  // inside WorldBegin ... WorldEnd; the last primitive is checked
    Vec3 origin;       // of the last primitive, in camera space
    Color color;       // of the last primitive
    // Attributes that few blocks change, of the last primitive.
    int sides = 2;
    // Default is what a primitive gets when no Surface request reached it.
    SurfaceKind surface = SurfaceKind::Default;
};

class BlockRestoreTest : public testing::TestWithParam<RestoreCase> {};

TEST_P(BlockRestoreTest, LastPrimitiveSeesTheRestoredState) {
    const RestoreCase& c = GetParam();
    // Nothing comes before WorldBegin, so the camera transformation stays identity and the
    // camera-space origin reads directly as a world position.
    const Loaded l = load(std::string("WorldBegin\n") + c.body + "\nWorldEnd\n");
    ASSERT_EQ(l.errors, 0u) << l.dump();
    ASSERT_EQ(l.scenes.size(), 1u);
    const Scene& s = l.scenes[0];
    // Guards the back() call below, which needs at least one primitive.
    ASSERT_FALSE(s.primitives.empty());
    const Primitive& p = s.primitives.back();
    expectNear(originOf(s, p), c.origin, c.what);
    EXPECT_EQ(attributesOf(s, p).color, c.color) << c.what;
    EXPECT_EQ(attributesOf(s, p).sides, c.sides) << c.what;
    EXPECT_EQ(attributesOf(s, p).surface.kind, c.surface) << c.what;
}

// Worked case for accumulation: the newest Translate 1 0 0 acts on the origin first, giving
// (1,0,0); Rotate 90 about z turns that into (0,1,0); the first Translate then gives (1,1,0).
// TransformEnd restores only the transformation, so a Color or Sides set inside it outlives the
// block, but the enclosing AttributeEnd drops them. SolidEnd ends both the Translate and the Color
// given inside its solid.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockRestoreTest,
    testing::Values(
        RestoreCase{"a Translate in a solid stops at its SolidEnd",
                    "SolidBegin \"primitive\" Translate 1 0 0 Sphere 1 -1 1 360 SolidEnd\n"
                    "Sphere 1 -1 1 360",
                    {0, 0, 0},
                    {1, 1, 1}},
        RestoreCase{"a Color in a solid stops at its SolidEnd",
                    "SolidBegin \"primitive\" Color 1 0 0 Sphere 1 -1 1 360 SolidEnd\n"
                    "Sphere 1 -1 1 360",
                    {0, 0, 0},
                    {1, 1, 1}},
        RestoreCase{"a Color in a transform block survives it",
                    "TransformBegin Color 1 0 0 Translate 0 1 0 TransformEnd Sphere 1 -1 1 360",
                    {0, 0, 0},
                    {1, 0, 0}},
        RestoreCase{"a Translate in an attribute block stops there",
                    "Color 0 0 1 AttributeBegin Color 1 0 0 Translate 0 1 0 AttributeEnd\n"
                    "Translate 0 0 2 Sphere 1 -1 1 360",
                    {0, 0, 2},
                    {0, 0, 1}},
        RestoreCase{"transforms outside blocks accumulate, newest acting first",
                    "Translate 1 0 0 Rotate 90 0 0 1 Translate 1 0 0 Sphere 1 -1 1 360",
                    {1, 1, 0},
                    {1, 1, 1}},
        RestoreCase{"nested solids restore level by level",
                    "SolidBegin \"union\" Translate 1 0 0\n"
                    "  SolidBegin \"primitive\" Translate 0 1 0 Sphere 1 -1 1 360 SolidEnd\n"
                    "  SolidBegin \"primitive\" Sphere 1 -1 1 360 SolidEnd\n"
                    "SolidEnd",
                    {1, 0, 0},
                    {1, 1, 1}},
        RestoreCase{"Identity in the world means world space",
                    "Translate 5 0 0 Identity Sphere 1 -1 1 360",
                    {0, 0, 0},
                    {1, 1, 1}},
        RestoreCase{"a Translate after an inner block that left it alone stops at the outer end",
                    "AttributeBegin AttributeBegin Color 1 0 0 AttributeEnd Translate 1 0 0\n"
                    "AttributeEnd Sphere 1 -1 1 360",
                    {0, 0, 0},
                    {1, 1, 1}},
        RestoreCase{"a Translate inside a transform block, after an inner block",
                    "TransformBegin AttributeBegin Translate 0 1 0 AttributeEnd Translate 1 0 0\n"
                    "Sphere 1 -1 1 360 TransformEnd",
                    {1, 0, 0},
                    {1, 1, 1}},
        RestoreCase{"Sides in a transform block survives it, not the attribute block around",
                    "AttributeBegin TransformBegin Sides 1 TransformEnd Sphere 1 -1 1 360\n"
                    "AttributeEnd",
                    {0, 0, 0},
                    {1, 1, 1},
                    1},
        RestoreCase{"Sides in a transform block ends with the attribute block around it",
                    "AttributeBegin TransformBegin Sides 1 TransformEnd AttributeEnd\n"
                    "Sphere 1 -1 1 360",
                    {0, 0, 0},
                    {1, 1, 1}},
        RestoreCase{"an inner block's Sides ends with it; the outer one's Surface stays",
                    "Sides 1 AttributeBegin AttributeBegin Sides 2 AttributeEnd\n"
                    "Surface \"matte\" Sphere 1 -1 1 360 AttributeEnd",
                    {0, 0, 0},
                    {1, 1, 1},
                    1,
                    SurfaceKind::Matte},
        RestoreCase{"after nested changes the outermost shading comes back",
                    "Surface \"metal\" AttributeBegin Sides 1 AttributeBegin Surface \"matte\"\n"
                    "AttributeEnd AttributeEnd Sphere 1 -1 1 360",
                    {0, 0, 0},
                    {1, 1, 1},
                    2,
                    SurfaceKind::Metal}));

// Translate 0 0 5 before WorldBegin becomes the camera's camera-from-world matrix and Translate 1
// 0 0 after it becomes the world placement, so the camera sees the origin at (1,0,0) + (0,0,5) =
// (1,0,5).
TEST(SceneBuilderTest, CameraTransformIsCapturedAtWorldBegin) {
    const Loaded l = load(
        "Projection \"perspective\"\nTranslate 0 0 5\nWorldBegin\nTranslate 1 0 0\n"
        "Sphere 1 -1 1 360\nWorldEnd\n");
    ASSERT_EQ(l.errors, 0u) << l.dump();
    const Scene& s = l.scenes[0];
    expectNear(originOf(s, s.primitives[0]), {1, 0, 5}, "world 1 0 0 seen from the camera");
    // The scene keeps the world and the camera apart.
    expectNear(s.placements[0].worldFromObject.applyPoint({0, 0, 0}), {1, 0, 0}, "in the world");
    expectNear(s.camera.cameraFromWorld.applyPoint({0, 0, 0}), {0, 0, 5}, "the camera");
}

TEST(SceneBuilderTest, ProjectionResetsTheCurrentTransformation) {
    // Projection discards the Translate 3 0 0 given before it and warns once, so the camera keeps
    // no offset and sees the sphere at the origin.
    const Loaded l = load(
        "Translate 3 0 0\nProjection \"perspective\"\nWorldBegin\nSphere 1 -1 1 360\nWorldEnd");
    ASSERT_EQ(l.errors, 0u);
    EXPECT_EQ(l.warnings, 1u) << l.dump();
    expectNear(originOf(l.scenes[0], l.scenes[0].primitives[0]), {0, 0, 0},
               "camera at world origin");
}

// ---- Solids -------------------------------------------------------------------------------

struct SolidCase {
    const char* body;  // inside a world
    // Whether the one message is an error or a warning.
    Severity severity;
    // A substring the one message must contain; the full text carries more around it.
    const char* fragment;
    int line;  // in the stream, whose first line is WorldBegin
};

class SolidLegalityTest : public testing::TestWithParam<SolidCase> {};

TEST_P(SolidLegalityTest, Reports) {
    const SolidCase& c = GetParam();
    const Loaded l = load(std::string("WorldBegin\n") + c.body + "\nWorldEnd\n");
    // Each case must yield exactly one message, and the next assertion shows that the frame is
    // still built despite it.
    ASSERT_EQ(l.messages.size(), 1u) << l.dump();
    EXPECT_EQ(l.messages[0].severity, c.severity) << l.dump();
    EXPECT_NE(l.messages[0].text.find(c.fragment), std::string::npos) << l.dump();
    EXPECT_EQ(l.messages[0].line, c.line) << l.dump();
    ASSERT_EQ(l.scenes.size(), 1u);  // the frame is still made
}

INSTANTIATE_TEST_SUITE_P(
    Solids, SolidLegalityTest,
    testing::Values(
        SolidCase{"SolidBegin \"union\"\nSphere 1 -1 1 360\nSolidEnd", Severity::Error,
                  "cannot stand directly in the \"union\" solid at a.rib:2", 3},
        SolidCase{"SolidBegin \"primitive\"\nSolidBegin \"primitive\"\nSphere 1 -1 1 360\n"
                  "SolidEnd\nSolidEnd",
                  Severity::Error, "the \"primitive\" solid at a.rib:2 cannot contain", 3},
        SolidCase{"SolidBegin \"difference\"\nSolidBegin \"primitive\" Sphere 1 -1 1 360 "
                  "SolidEnd\nSolidEnd",
                  Severity::Error, "a difference needs at least two", 4},
        SolidCase{"SolidBegin \"xor\" SolidEnd", Severity::Error, "unknown operation \"xor\"", 2},
        SolidCase{"SolidBegin \"primitive\"\nCylinder 1 -1 1 360\nSolidEnd", Severity::Warning,
                  "a lone Cylinder does not close a volume", 2},
        SolidCase{"SolidBegin \"primitive\"\nSphere 1 0 1 360\nSolidEnd", Severity::Warning,
                  "a lone Sphere does not close", 2},
        SolidCase{"SolidBegin \"primitive\"\nDisk 0 1 360 Disk 1 1 360\nSolidEnd",
                  Severity::Warning, "disks alone do not close", 2},
        SolidCase{"SolidBegin \"intersection\"\nSolidEnd", Severity::Warning, "is empty", 3}));

// An empty operand is dropped, but it still counts: it empties an intersection, and as the first
// operand of a difference it empties that too, however deep it sits.
struct EmptyOperandCase {
    // Printed with failures.
    const char* what;
    const char* body;      // inside a world
    std::size_t roots;     // top-level objects left
    // Matched against the last message only; how many messages come before it is not checked.
    const char* fragment;  // in the last message
};

class EmptyOperandTest : public testing::TestWithParam<EmptyOperandCase> {};

TEST_P(EmptyOperandTest, KeepsTheMeaningOfTheOperation) {
    const EmptyOperandCase& c = GetParam();
    // EMPTY and BALL each end in a newline, so here the body supplies its own line break before
    // WorldEnd.
    const Loaded l = load(std::string("WorldBegin\n") + c.body + "WorldEnd\n");
    ASSERT_EQ(l.scenes.size(), 1u) << c.what;
    // Zero roots means the whole operation was dropped; one means the ball survived as a top-level
    // object.
    EXPECT_EQ(l.scenes[0].roots.size(), c.roots) << c.what << "\n" << l.dump();
    ASSERT_FALSE(l.messages.empty()) << c.what;
    const std::string& last = l.messages.back().text;
    EXPECT_NE(last.find(c.fragment), std::string::npos) << c.what << "\n" << l.dump();
}

// EMPTY is a primitive solid with no surface and BALL one holding a closed unit sphere; both are
// string literals that join their neighbours by concatenation.
#define EMPTY "SolidBegin \"primitive\" SolidEnd\n"
#define BALL "SolidBegin \"primitive\" Sphere 1 -1 1 360 SolidEnd\n"
// In "an emptied difference first in another", the inner difference loses its first operand and
// becomes empty; as the first operand of the outer difference it empties that too, so no root is
// left. In the last case the emptied intersection is simply dropped from the union, which keeps
// its ball as one root.
INSTANTIATE_TEST_SUITE_P(
    Solids, EmptyOperandTest,
    testing::Values(
        // The empty first operand used to be dropped and the ball drawn instead.
        EmptyOperandCase{"nothing minus a ball",
                         "SolidBegin \"difference\"\n" EMPTY BALL "SolidEnd\n", 0,
                         "because its first operand is empty"},
        // Given two operands, it is not a difference of one: no error, the ball stays.
        EmptyOperandCase{"a ball minus nothing",
                         "SolidBegin \"difference\"\n" BALL EMPTY "SolidEnd\n", 1,
                         "is empty; it is dropped"},
        EmptyOperandCase{"a ball and nothing",
                         "SolidBegin \"intersection\"\n" BALL EMPTY "SolidEnd\n", 0,
                         "because one of its operands is empty"},
        EmptyOperandCase{"nothing or a ball", "SolidBegin \"union\"\n" EMPTY BALL "SolidEnd\n", 1,
                         "is empty; it is dropped"},
        EmptyOperandCase{"an emptied difference first in another",
                         "SolidBegin \"difference\"\nSolidBegin \"difference\"\n" EMPTY BALL
                         "SolidEnd\n" BALL "SolidEnd\n",
                         0, "because its first operand is empty"},
        EmptyOperandCase{"an emptied intersection in a union",
                         "SolidBegin \"union\"\nSolidBegin \"intersection\"\n" BALL EMPTY
                         "SolidEnd\n" BALL "SolidEnd\n",
                         1, "because one of its operands is empty"}));
#undef EMPTY
#undef BALL

// Each of the five solids closes a volume: a full sphere, one whose z range runs past its radius,
// a full torus, a cylinder capped by a disk at each end, and a union over a closed primitive
// solid. So there are no messages and five roots.
TEST(SceneBuilderTest, ClosedPrimitiveSolidsDrawNoWarning) {
    const Loaded l = load(
        "WorldBegin\n"
        "SolidBegin \"primitive\" Sphere 1 -1 1 360 SolidEnd\n"
        "SolidBegin \"primitive\" Sphere 1 -2 2 360 SolidEnd\n"
        "SolidBegin \"primitive\" Torus 1 .2 0 360 360 SolidEnd\n"
        "SolidBegin \"primitive\" Disk 1 1 360 Cylinder 1 -1 1 360 Disk -1 1 -360 SolidEnd\n"
        "SolidBegin \"union\" SolidBegin \"primitive\" Sphere 1 -1 1 360 SolidEnd SolidEnd\n"
        "WorldEnd\n");
    EXPECT_EQ(l.messages.size(), 0u) << l.dump();
    ASSERT_EQ(l.scenes.size(), 1u);
    EXPECT_EQ(l.scenes[0].roots.size(), 5u);
}

// The arguments of an open surface of each kind, to follow its request's name in a stream.
template <typename S>
constexpr const char* kOpenArguments = nullptr;
// The primary template is nullptr, so a shape kind without a specialization here reaches the
// static_assert in WarningNamesItsRequest and fails to compile.
template <>
constexpr const char* kOpenArguments<Sphere> = "1 0 1 360";
template <>
constexpr const char* kOpenArguments<Cylinder> = "1 -1 1 360";
template <>
constexpr const char* kOpenArguments<Cone> = "1 1 360";
template <>
constexpr const char* kOpenArguments<Disk> = "0 1 360";
template <>
constexpr const char* kOpenArguments<Hyperboloid> = "1 0 -1 0 1 1 360";
template <>
constexpr const char* kOpenArguments<Paraboloid> = "1 0 1 360";
// Differs from the closed torus of ClosedPrimitiveSolidsDrawNoWarning only in its fourth number,
// 180 instead of 360.
template <>
constexpr const char* kOpenArguments<Torus> = "1 .2 0 180 360";
// Polygons, meshes, curves and points are given points in the z = 0 plane, so none of them can
// close a volume.
template <>
constexpr const char* kOpenArguments<Polygon> = "\"P\" [0 0 0 1 0 0 0 1 0]";
template <>
constexpr const char* kOpenArguments<PolygonMesh> = "[3] [0 1 2] \"P\" [0 0 0 1 0 0 0 1 0]";
template <>
constexpr const char* kOpenArguments<SubdivisionMesh> =
    "\"catmull-clark\" [4] [0 1 2 3] \"P\" [0 0 0 1 0 0 1 1 0 0 1 0]";
template <>
constexpr const char* kOpenArguments<Curves> =
    "\"linear\" [2] \"nonperiodic\" \"P\" [0 0 0 1 0 0]";
template <>
constexpr const char* kOpenArguments<Points> = "\"P\" [0 0 0 1 0 0]";
// A blobby is the inside of its field's level set, closed whatever the program: these are the
// arguments of one that stands alone in a primitive solid without a word.
template <typename S>
constexpr const char* kClosedArguments = nullptr;
// The code [1001 0] takes its floats from offset 0, which here are the sixteen of the identity
// matrix that follow. With an operand of 8 the same opcode would need floats [8, 24), past these
// sixteen, which is the fault reported in BlobbyProgramFaultsNameThemselvesAndTheLine.
template <>
constexpr const char* kClosedArguments<Blobby> =
    "1 [1001 0] [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1] []";

// Only the std::variant specialization has a body, turning std::variant<S...> into
// testing::Types<S...>; any other argument leaves the type incomplete.
template <typename Variant>
struct AlternativesOf;
template <typename... S>
struct AlternativesOf<std::variant<S...>> {
    using type = testing::Types<S...>;
};

// The shape's name is the request that made it, and the warning about a lone open surface
// gives that name.
template <typename S>
class LoneOpenSurfaceTest : public testing::Test {};
// The typed suite runs once per alternative of Shape, so a new alternative adds a run here and the
// build then demands arguments for it.
TYPED_TEST_SUITE(LoneOpenSurfaceTest, AlternativesOf<Shape>::type);

TYPED_TEST(LoneOpenSurfaceTest, WarningNamesItsRequest) {
    // kName is the request's name as the stream spells it; the expected warning text is built from
    // it.
    const std::string request(TypeParam::kName);
    // if constexpr leaves the other branch uninstantiated, so a closed kind needs no open
    // arguments and an open kind needs no closed ones.
    if constexpr (kClosedArguments<TypeParam> != nullptr) {
        const Loaded l = load("WorldBegin\nSolidBegin \"primitive\"\n" + request + " " +
                              kClosedArguments<TypeParam> + "\nSolidEnd\nWorldEnd\n");
        EXPECT_EQ(l.messages.size(), 0u) << l.dump();
        ASSERT_EQ(l.scenes.size(), 1u);
        ASSERT_EQ(l.scenes[0].primitives.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<TypeParam>(l.scenes[0].shapeOf(0)));
    } else {
        // The condition depends on TypeParam, so it is checked only for a kind that has no closed
        // arguments.
        static_assert(kOpenArguments<TypeParam> != nullptr, "give the arguments of an open one");
        const Loaded l = load("WorldBegin\nSolidBegin \"primitive\"\n" + request + " " +
                              kOpenArguments<TypeParam> + "\nSolidEnd\nWorldEnd\n");
        ASSERT_EQ(l.messages.size(), 1u) << l.dump();
        EXPECT_EQ(l.messages[0].severity, Severity::Warning);
        // An exact match of the whole text, unlike the fragment checks elsewhere.
        EXPECT_EQ(l.messages[0].text,
                  "SolidBegin \"primitive\": a lone " + request + " does not close a volume");
        ASSERT_EQ(l.scenes.size(), 1u);
        ASSERT_EQ(l.scenes[0].primitives.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<TypeParam>(l.scenes[0].shapeOf(0)));
    }
}

TEST(SceneBuilderTest, PlainSurfacesAreRootsOfTheirOwn) {
    // Outside any solid, each surface becomes its own root node of kind Surface, with one child.
    const Loaded l = load("WorldBegin Sphere 1 -1 1 360 Disk 0 1 360 WorldEnd");
    ASSERT_EQ(l.errors, 0u);
    const Scene& s = l.scenes[0];
    ASSERT_EQ(s.roots.size(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        // roots hold node indices, while a Surface node's children are primitive indices, here 0
        // and 1 in stream order.
        const SolidNode& n = s.nodes[s.roots[i]];
        EXPECT_EQ(n.op, SolidOp::Surface);
        ASSERT_EQ(n.count, 1u);
        EXPECT_EQ(s.childrenOf(n)[0], i);
    }
}

// The renderer takes every placement as affine. A matrix with a last entry other than 1 is that
// matrix divided by it; a perspective one is refused, primitive by primitive.
struct PlacementCase {
    const char* what;
    const char* stream;
    // Whether the sphere survives as a primitive; a refused one leaves the scene empty.
    bool drawn;
    const char* fragment;  // of the one warning; null for none
};

class PlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, KeepsPlacementsAffine) {
    const PlacementCase& c = GetParam();
    const Loaded l = load(c.stream);
    ASSERT_EQ(l.scenes.size(), 1u) << c.what;
    const Scene& s = l.scenes[0];
    ASSERT_EQ(s.primitives.size(), c.drawn ? 1u : 0u) << c.what << "\n" << l.dump();
    if (c.fragment) {
        ASSERT_EQ(l.messages.size(), 1u) << c.what << "\n" << l.dump();
        EXPECT_NE(l.messages[0].text.find(c.fragment), std::string::npos) << l.dump();
    } else {
        EXPECT_EQ(l.messages.size(), 0u) << c.what << "\n" << l.dump();
    }
    // Refused cases stop here, having checked only the primitive count and the message.
    if (!c.drawn) return;
    // The last column is compared exactly, so dividing by the last entry must leave exact zeros
    // and one with no rounding.
    const Matrix4 m = cameraFromObject(s, s.primitives[0]);
    EXPECT_EQ(m.m[0][3], 0) << c.what;
    EXPECT_EQ(m.m[1][3], 0) << c.what;
    EXPECT_EQ(m.m[2][3], 0) << c.what;
    EXPECT_EQ(m.m[3][3], 1) << c.what;
    // Every case places the unit sphere's centre at z = 5 with its pole one unit above it.
    expectNear(m.applyPoint({0, 0, 0}), {0, 0, 5}, c.what);
    // The pole check catches any scale left in the matrix. The Transform with a last entry of 2
    // has 2 on the diagonal and 10 in z, and division by 2 gives unit scale with z = 5. The camera
    // case divides -0.5 and -2.5 by -0.5 and reaches the same matrix.
    expectNear(m.applyPoint({0, 0, 1}), {0, 0, 6}, c.what);
}

// Among the refused cases, the ConcatTransform puts 0.1 into m[0][3], and Scale 1 0 1 zeroes y,
// which makes the matrix singular. The first refused case draws a disk, but since it is not drawn
// it never reaches the sphere checks.
INSTANTIATE_TEST_SUITE_P(
    Transforms, PlacementTest,
    testing::Values(
        PlacementCase{"plain", "Translate 0 0 5 WorldBegin Sphere 1 -1 1 360 WorldEnd", true,
                      nullptr},
        PlacementCase{"a last entry of 2",
                      "WorldBegin Transform [2 0 0 0 0 2 0 0 0 0 2 0 0 0 10 2]\n"
                      "Sphere 1 -1 1 360 WorldEnd",
                      true, nullptr},
        PlacementCase{"a last entry of -0.5 in the camera transformation",
                      "Transform [-0.5 0 0 0 0 -0.5 0 0 0 0 -0.5 0 0 0 -2.5 -0.5]\n"
                      "WorldBegin Sphere 1 -1 1 360 WorldEnd",
                      true, nullptr},
        // Found by fuzzing: the accelerated render culled by bounds the plain one ignored.
        PlacementCase{"Perspective as the camera transformation",
                      "Perspective 6\nTranslate 8 6 8\nWorldBegin\nDisk 1 .8 6\nWorldEnd", false,
                      "is a perspective one"},
        PlacementCase{"Perspective in the world",
                      "WorldBegin\nPerspective 60\nSphere 1 -1 1 360\nWorldEnd", false,
                      "is a perspective one"},
        PlacementCase{"a last column of 0.1 0 0 1",
                      "WorldBegin\nConcatTransform [1 0 0 .1 0 1 0 0 0 0 1 0 0 0 0 1]\n"
                      "Sphere 1 -1 1 360\nWorldEnd",
                      false, "is a perspective one"},
        PlacementCase{"a singular matrix", "WorldBegin\nScale 1 0 1\nSphere 1 -1 1 360\nWorldEnd",
                      false, "singular or not finite"}));

// The ball: a sphere minus the union of three holes, each a shaft and a countersunk tip.
class DrilledBallTest : public testing::Test {
  protected:
    // Reads the stored stream once for the whole suite and keeps the result in loaded_ for every
    // test to read. DB_TEST_DATA_DIR is a string literal from the build, joined to the file name
    // by literal concatenation.
    static void SetUpTestSuite() {
        std::ifstream in(DB_TEST_DATA_DIR "/drilled_ball.rib");
        ASSERT_TRUE(in) << DB_TEST_DATA_DIR "/drilled_ball.rib";
        std::stringstream text;
        text << in.rdbuf();
        loaded_ = new Loaded(load(text.str()));
    }
    // Frees the shared result after the suite's last test.
    static void TearDownTestSuite() { delete loaded_; }

    // Every fixture test reads the first and only scene through this accessor.
    static const Scene& scene() { return loaded_->scenes.at(0); }
    static Loaded* loaded_;
};
Loaded* DrilledBallTest::loaded_ = nullptr;

TEST_F(DrilledBallTest, ReadsCleanly) {
    EXPECT_EQ(loaded_->messages.size(), 0u) << loaded_->dump();
    ASSERT_EQ(loaded_->scenes.size(), 1u);
    const Scene& s = scene();
    // Sixteen primitives: the sphere, then for each hole a cylinder, two disks, a cone and a disk,
    // giving 1 + 3 × 5.
    EXPECT_EQ(s.primitives.size(), 16u);
    EXPECT_EQ(s.lights.size(), 1u);
    EXPECT_EQ(s.camera.projection, ProjectionKind::Perspective);
    EXPECT_EQ(s.camera.fov, 90);
}

// Expected tree: difference(sphere, union(hole 1, union(hole 2, hole 3))), each hole being
// union(shaft, tip). Operator nodes list node indices as children, while primitive nodes list
// primitive indices that shapeOf resolves.
TEST_F(DrilledBallTest, BuildsTheSolidTree) {
    const Scene& s = scene();
    ASSERT_EQ(s.roots.size(), 1u);
    const SolidNode& ball = s.nodes[s.roots[0]];
    ASSERT_EQ(ball.op, SolidOp::Difference);
    ASSERT_EQ(s.childrenOf(ball).size(), 2u);
    const SolidNode& sphere = s.nodes[s.childrenOf(ball)[0]];
    EXPECT_EQ(sphere.op, SolidOp::Primitive);
    ASSERT_EQ(s.childrenOf(sphere).size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Sphere>(s.shapeOf(s.childrenOf(sphere)[0])));

    const SolidNode& holes = s.nodes[s.childrenOf(ball)[1]];
    ASSERT_EQ(holes.op, SolidOp::Union);
    ASSERT_EQ(s.childrenOf(holes).size(), 2u);
    const SolidNode& rest = s.nodes[s.childrenOf(holes)[1]];
    ASSERT_EQ(rest.op, SolidOp::Union);
    ASSERT_EQ(s.childrenOf(rest).size(), 2u);
    for (std::uint32_t holeNode :
         {s.childrenOf(holes)[0], s.childrenOf(rest)[0], s.childrenOf(rest)[1]}) {
        const SolidNode& hole = s.nodes[holeNode];
        ASSERT_EQ(hole.op, SolidOp::Union);
        ASSERT_EQ(s.childrenOf(hole).size(), 2u);
        const SolidNode& shaft = s.nodes[s.childrenOf(hole)[0]];
        const SolidNode& tip = s.nodes[s.childrenOf(hole)[1]];
        EXPECT_EQ(shaft.op, SolidOp::Primitive);
        ASSERT_EQ(s.childrenOf(shaft).size(), 3u);
        EXPECT_TRUE(std::holds_alternative<Cylinder>(s.shapeOf(s.childrenOf(shaft)[0])));
        // Heights are compared exactly against floats, as the stream's numbers are parsed, rather
        // than with a tolerance.
        EXPECT_EQ(std::get<Disk>(s.shapeOf(s.childrenOf(shaft)[1])).height, -0.15f);
        EXPECT_EQ(std::get<Disk>(s.shapeOf(s.childrenOf(shaft)[2])).height, -0.3f);
        EXPECT_EQ(tip.op, SolidOp::Primitive);
        ASSERT_EQ(s.childrenOf(tip).size(), 2u);
        EXPECT_TRUE(std::holds_alternative<Cone>(s.shapeOf(s.childrenOf(tip)[0])));
    }
}

TEST_F(DrilledBallTest, ColoursFollowTheAttributeBlocks) {
    const Scene& s = scene();
    // Primitive 0 is the sphere, with its own colour and a constant surface; every hole primitive
    // after it shares the other colour.
    EXPECT_EQ(attributesOf(s, s.primitives[0]).color, (Color{0.2f, 0.5f, 0.9f}));
    for (std::size_t i = 1; i < s.primitives.size(); ++i)
        EXPECT_EQ(attributesOf(s, s.primitives[i]).color, (Color{1, 1, 0.9f})) << i;
    EXPECT_EQ(attributesOf(s, s.primitives[0]).surface.kind, SurfaceKind::Constant);
    // The one light, declared before the world, is on for everything.
    EXPECT_EQ(attributesOf(s, s.primitives[5]).lights, std::vector<std::uint32_t>{0});
}

TEST_F(DrilledBallTest, EachHoleGetsOnlyTheRotationsBeforeIt) {
    // Row vectors: the matrix of the newest transformation comes first in the product.
    const Matrix4 cameraFromWorld = Matrix4::translate({0, 0, 1});
    // The sphere's camera-space matrix: its world rotation first, then the camera's translation by
    // 1 along z.
    const Matrix4 world = Matrix4::rotate(150, {-1, 0, 0}) * cameraFromWorld;
    const Matrix4 hole1 = Matrix4::rotate(170, {1, 0, 0}) * world;
    const Matrix4 hole2 = Matrix4::rotate(30, {-1, 1, 0}) * hole1;
    const Matrix4 hole3 = Matrix4::rotate(30, {1, 0, 0}) * hole2;  // hole 2's tip offset is gone
    const Matrix4 tipOffset = Matrix4::translate({0, 0, -0.315});
    const Scene& s = scene();
    expectNear(cameraFromObject(s, s.primitives[0]), world, "sphere");
    const Matrix4 expected[3] = {hole1, hole2, hole3};
    for (int h = 0; h < 3; ++h) {
        // first is 1, 6 and 11 for the three holes; k from 0 to 2 picks the shaft's cylinder and
        // disks, and k from 3 to 4 the tip's cone and disk.
        const std::size_t first = 1 + 5 * h;  // cylinder, disk, disk, cone, disk
        for (std::size_t k = 0; k < 3; ++k)
            expectNear(cameraFromObject(s, s.primitives[first + k]), expected[h],
                       "hole " + std::to_string(h + 1) + " shaft");
        for (std::size_t k = 3; k < 5; ++k)
            expectNear(cameraFromObject(s, s.primitives[first + k]), tipOffset * expected[h],
                       "hole " + std::to_string(h + 1) + " tip");
    }
}

TEST_F(DrilledBallTest, PrimitivesUnderOneTransformationShareAPlacement) {
    // The sphere, each shaft and each tip: seven transformations for sixteen primitives.
    const Scene& s = scene();
    // Seven placements: one for the sphere and two per hole, since primitives under the same
    // transformation reuse one entry.
    EXPECT_EQ(s.placements.size(), 7u);
    for (int h = 0; h < 3; ++h) {
        const std::size_t first = 1 + 5 * h;
        // A hole's shaft and tip get different placements, and the primitives within each group
        // share their group's index.
        EXPECT_NE(s.primitives[first].placement, s.primitives[0].placement) << h;
        EXPECT_EQ(s.primitives[first + 1].placement, s.primitives[first].placement) << h;
        EXPECT_EQ(s.primitives[first + 2].placement, s.primitives[first].placement) << h;
        EXPECT_NE(s.primitives[first + 3].placement, s.primitives[first].placement) << h;
        EXPECT_EQ(s.primitives[first + 4].placement, s.primitives[first + 3].placement) << h;
    }
}

TEST(SceneBuilderTest, RepeatedBlocksShareTheirAttributes) {
    // Equal attribute sets found again in later blocks reuse one entry. Red, red, green, red make
    // two sets, with the third sphere pointing at the green one.
    const Loaded l = load(
        "WorldBegin\nAttributeBegin\nColor 1 0 0\nSphere 1 -1 1 360\nAttributeEnd\n"
        "AttributeBegin\nColor 1 0 0\nSphere 1 -1 1 360\nAttributeEnd\n"
        "AttributeBegin\nColor 0 1 0\nSphere 1 -1 1 360\nAttributeEnd\n"
        "AttributeBegin\nColor 1 0 0\nSphere 1 -1 1 360\nAttributeEnd\nWorldEnd\n");
    ASSERT_EQ(l.errors, 0u) << l.dump();
    const Scene& s = l.scenes.at(0);
    ASSERT_EQ(s.primitives.size(), 4u);
    EXPECT_EQ(s.primitives[1].attributes, s.primitives[0].attributes);
    EXPECT_NE(s.primitives[2].attributes, s.primitives[0].attributes);
    EXPECT_EQ(attributesOf(s, s.primitives[2]).color, (Color{0, 1, 0}));
    EXPECT_EQ(s.primitives[3].attributes, s.primitives[0].attributes);
    EXPECT_EQ(s.attributes.size(), 2u);
}

// The first world makes two placements, at (1,0,0) and, after Translate 0 1 0, at (1,1,0). The
// second world starts again from identity, so its only primitive takes entry 0 of its own list, at
// the origin.
TEST(SceneBuilderTest, EachWorldHasItsOwnPlacements) {
    // The second world repeats the first one's transformation: its primitive must still refer
    // to a placement of its own scene.
    const Loaded l = load(
        "WorldBegin\nTranslate 1 0 0\nSphere 1 -1 1 360\nTranslate 0 1 0\nSphere 1 -1 1 360\n"
        "WorldEnd\nWorldBegin\nSphere 1 -1 1 360\nWorldEnd\n");
    ASSERT_EQ(l.errors, 0u) << l.dump();
    ASSERT_EQ(l.scenes.size(), 2u);
    EXPECT_EQ(l.scenes[0].placements.size(), 2u);
    ASSERT_EQ(l.scenes[1].placements.size(), 1u);
    EXPECT_EQ(l.scenes[1].primitives[0].placement, 0u);
    expectNear(originOf(l.scenes[1], l.scenes[1].primitives[0]), {0, 0, 0}, "second world");
}

// Primitives of equal shapes name one entry of the scene's shapes; each still reads back as the
// stream gave it.
TEST(SceneBuilderTest, EqualShapesAreKeptOnce) {
    // Radii 1 to 100 followed by the same 100 in reverse, so the second half must find each shape
    // made earlier: indices 0 to 99, then 99 down to 0.
    std::string manySpheres, sameAgain;
    for (int i = 1; i <= 100; ++i) {
        manySpheres += "Sphere " + std::to_string(i) + " -1 1 360\n";
        sameAgain += "Sphere " + std::to_string(101 - i) + " -1 1 360\n";
    }
    std::vector<std::uint32_t> manyIndices;
    for (std::uint32_t i = 0; i < 100; ++i) manyIndices.push_back(i);
    for (std::uint32_t i = 0; i < 100; ++i) manyIndices.push_back(99 - i);
    struct Case {
        const char* what;
        std::string world;
        std::size_t shapes;
        std::vector<std::uint32_t> shapeOf;  // per primitive
    };
    const std::string triangle = "Polygon \"P\" [0 0 0 1 0 0 0 1 0]\n";
    // Worked first case: Sphere 1 -1 1 is shape 0 and the Disk is 1; the Sphere with 0.5 is shape
    // 2, since any differing argument makes another shape; repeats reuse 0 and 1, giving three
    // shapes. In the definition case the world's Sphere takes 0 before ObjectBegin, the definition
    // keeps its Cone and Sphere in its own scene, and afterwards the world's Cone becomes 1 and
    // its Sphere finds 0 again. ObjectInstance adds no primitive to the world.
    const Case cases[] = {
        {"repeated quadrics share one",
         "Sphere 1 -1 1 360\nDisk 0 1 360\nSphere 1 -1 1 360\nSphere 1 -1 0.5 360\n"
         "Disk 0 1 360\nSphere 1 -1 1 360\n",
         3,
         {0, 1, 0, 2, 1, 0}},
        {"the same arguments to another request are another shape",
         "Cylinder 1 -1 1 360\nSphere 1 -1 1 360\nCylinder 1 -1 1 360\n", 2, {0, 1, 0}},
        {"polygons are never shared", triangle + triangle, 2, {0, 1}},
        {"many shapes, found again", manySpheres + sameAgain, 100, manyIndices},
        {"a definition keeps its own, and the world's are found after it",
         "Sphere 1 -1 1 360\nObjectBegin 1\nCone 1 1 360\nSphere 1 -1 1 360\nObjectEnd\n"
         "Cone 1 1 360\nSphere 1 -1 1 360\nObjectInstance 1\n",
         2,
         {0, 1, 0}},
    };
    for (const Case& c : cases) {
        // Adds the case name to every failure raised in this loop body.
        SCOPED_TRACE(c.what);
        const Loaded l = load("WorldBegin\n" + c.world + "WorldEnd\n");
        // An ASSERT here ends the whole test at the first failing case, skipping the later cases.
        ASSERT_EQ(l.errors, 0u) << l.dump();
        const Scene& s = l.scenes.at(0);
        EXPECT_EQ(s.shapes.size(), c.shapes);
        ASSERT_EQ(s.primitives.size(), c.shapeOf.size());
        for (std::size_t i = 0; i < c.shapeOf.size(); ++i)
            EXPECT_EQ(s.primitives[i].shape, c.shapeOf[i]) << "primitive " << i;
    }
    // The definition's primitives index its own shapes: the cone first, then the sphere.
    const Loaded l = load("WorldBegin\n" + cases[4].world + "WorldEnd\n");
    const Scene& world = l.scenes.at(0);
    ASSERT_EQ(world.definitions.size(), 1u);
    // definitions hold pointers to each object's own Scene, whose shapes and primitives are
    // indexed apart from the world's.
    const Scene& definition = *world.definitions[0];
    ASSERT_EQ(definition.primitives.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Cone>(definition.shapeOf(0)));
    EXPECT_TRUE(std::holds_alternative<Sphere>(definition.shapeOf(1)));
    // The world's first primitive reads back as the sphere the stream gave, with zMax 1.
    EXPECT_EQ(std::get<Sphere>(world.shapeOf(0)).zMax, 1.0f);
    EXPECT_TRUE(std::holds_alternative<Cone>(world.shapeOf(1)));
}

TEST_F(DrilledBallTest, TipsSitJustInsideTheBallAlongEachHole) {
    // Every cone apex lies 0.24 from the ball's centre (0.315 - 0.075 along the hole's axis),
    // and the three holes point in three different directions.
    const Scene& s = scene();
    // The ball's centre in camera space: the sphere sits at the world origin and the camera is
    // translated by (0,0,1).
    const Vec3 centre{0, 0, 1};
    Vec3 axes[3];
    for (int h = 0; h < 3; ++h) {
        // Index 1 + 5h + 3 is hole h's cone, after the shaft's three primitives.
        const Primitive& cone = s.primitives[1 + 5 * h + 3];
        // The apex at z = 0.075 in the cone's space, combined with the tip's offset of -0.315,
        // lies at z = -0.24 along the hole. Rotations keep that length, so it is 0.24 from the
        // centre.
        const Vec3 apex = cameraFromObject(s, cone).applyPoint({0, 0, 0.075});
        EXPECT_NEAR(length(apex - centre), 0.24, 1e-5) << h;
        axes[h] = normalize(apex - centre);
    }
    // Hole 1's two rotations without the camera's translation; applyVector ignores translation
    // anyway, so the axis (0,0,-1) turned by them must match the measured direction.
    const Matrix4 hole1 = Matrix4::rotate(170, {1, 0, 0}) * Matrix4::rotate(150, {-1, 0, 0});
    expectNear(axes[0], hole1.applyVector({0, 0, -1}), "hole 1 axis");
    // A dot product below 0.95 keeps two unit axes more than about 18 degrees apart.
    EXPECT_LT(dot(axes[0], axes[1]), 0.95);
    EXPECT_LT(dot(axes[1], axes[2]), 0.95);
    // The 30-degree turn about x acts first on the axis (0,0,-1), which is perpendicular to x, so
    // it moves that axis by exactly 30 degrees. The rotations shared with hole 2 preserve the
    // angle, so the dot product below is cos 30°, about 0.866.
    EXPECT_LT(dot(axes[0], axes[2]), 0.95);
    // Hole 3 is hole 2 turned by 30 degrees more.
    EXPECT_NEAR(dot(axes[1], axes[2]), std::cos(30 * std::numbers::pi / 180), 1e-5);
}

// ---- Camera and options -------------------------------------------------------------------

TEST(SceneBuilderTest, DefaultsWhenTheStreamGivesNone) {
    // A stream with only an empty world yields one scene whose camera holds every default;
    // frameAspect and screenWindow stay empty.
    const Loaded l = load("WorldBegin WorldEnd");
    ASSERT_EQ(l.scenes.size(), 1u);
    const CameraOptions& c = l.scenes[0].camera;
    EXPECT_EQ(c.xResolution, 640);
    EXPECT_EQ(c.yResolution, 480);
    EXPECT_EQ(c.pixelAspect, 1);
    EXPECT_FALSE(c.frameAspect);
    EXPECT_FALSE(c.screenWindow);
    EXPECT_EQ(c.projection, ProjectionKind::Orthographic);
    // Compared exactly, as float literals.
    EXPECT_EQ(c.nearClip, 1e-10f);
    EXPECT_EQ(c.farClip, 1e38f);
    EXPECT_EQ(c.xSamples, 2);
    EXPECT_EQ(c.filter, FilterKind::Gaussian);
    EXPECT_EQ(c.filterXWidth, 2);
    EXPECT_EQ(c.gain, 1);
    EXPECT_EQ(c.gamma, 1);
    EXPECT_EQ(c.quantizeOne, 255);
    EXPECT_EQ(c.ditherAmplitude, 0.5f);
}

TEST(SceneBuilderTest, OptionsAreFrozenAtWorldBeginAndFramesRestoreThem) {
    // Frame 1 sets options before its world, while frame 2 sets none and must see the defaults
    // again, so FrameEnd restores the options that FrameBegin found. Exposure 2 2.2 yields the
    // gamma 2.2 checked below, and PixelFilter "box" yields Box.
    const Loaded l = load(
        "FrameBegin 1\n"
        "Format 320 240 1 Projection \"perspective\" \"fov\" [45] PixelSamples 0.5 3\n"
        "PixelFilter \"box\" 1 1 Exposure 2 2.2 ScreenWindow [-2 2 -1 1] Clipping 0.1 100\n"
        "WorldBegin WorldEnd\n"
        "FrameEnd\n"
        "FrameBegin 2 WorldBegin WorldEnd FrameEnd\n");
    ASSERT_EQ(l.errors, 0u) << l.dump();
    ASSERT_EQ(l.scenes.size(), 2u);
    const CameraOptions& a = l.scenes[0].camera;
    EXPECT_EQ(a.xResolution, 320);
    EXPECT_EQ(a.projection, ProjectionKind::Perspective);
    EXPECT_EQ(a.fov, 45);
    // PixelSamples 0.5 3: the fraction is below one sample.
    EXPECT_EQ(a.xSamples, 1);  // raised to 1
    EXPECT_EQ(a.ySamples, 3);
    EXPECT_EQ(a.filter, FilterKind::Box);
    EXPECT_EQ(a.gamma, 2.2f);
    EXPECT_EQ(a.screenWindow, (std::array<float, 4>{-2, 2, -1, 1}));
    EXPECT_EQ(a.nearClip, 0.1f);
    const CameraOptions& b = l.scenes[1].camera;
    EXPECT_EQ(b.xResolution, 640);
    EXPECT_EQ(b.projection, ProjectionKind::Orthographic);
    EXPECT_FALSE(b.screenWindow);
}

TEST(SceneBuilderTest, PerspectiveWithoutFovIsNinetyDegrees) {
    // With no "fov" parameter a perspective camera gets 90 degrees.
    const Loaded l = load("Projection \"perspective\" WorldBegin WorldEnd");
    EXPECT_EQ(l.scenes.at(0).camera.fov, 90);
    EXPECT_EQ(l.scenes.at(0).camera.projection, ProjectionKind::Perspective);
}

TEST(SceneBuilderTest, FormatNonPositiveValuesKeepTheDefault) {
    // Zero or negative Format values raise no error; each is ignored and leaves 640, 480 and 1.
    const Loaded l = load("Format 0 -5 0 WorldBegin WorldEnd");
    ASSERT_EQ(l.errors, 0u);
    EXPECT_EQ(l.scenes.at(0).camera.xResolution, 640);
    EXPECT_EQ(l.scenes.at(0).camera.yResolution, 480);
    EXPECT_EQ(l.scenes.at(0).camera.pixelAspect, 1);
}

// ---- Attributes ---------------------------------------------------------------------------

TEST(SceneBuilderTest, SurfacesMapToTheStandardSetWithTheirDefaults) {
    const Loaded l = load(
        "WorldBegin\n"
        "Surface \"matte\" Sphere 1 -1 1 360\n"
        "Surface \"metal\" \"roughness\" [.3] Sphere 1 -1 1 360\n"
        "Surface \"plastic\" \"Kd\" 0.8 \"specularcolor\" [1 0 0] Sphere 1 -1 1 360\n"
        "Surface \"shinymetal\" Sphere 1 -1 1 360\n"
        "Surface \"paintedplastic\" Sphere 1 -1 1 360\n"
        "Surface \"wood\"\nSphere 1 -1 1 360\n"
        "WorldEnd");
    EXPECT_EQ(l.errors, 0u);
    ASSERT_EQ(l.warnings, 1u) << l.dump();
    EXPECT_EQ(l.messages[0].line, 7);
    const Scene& s = l.scenes.at(0);
    auto surf = [&](std::size_t i) { return attributesOf(s, s.primitives.at(i)).surface; };
    EXPECT_EQ(surf(0).kind, SurfaceKind::Matte);
    // Omitted parameters take per-shader defaults: matte's kd is 1 and metal's ks is 1.
    EXPECT_EQ(surf(0).kd, 1);
    EXPECT_EQ(surf(1).kind, SurfaceKind::Metal);
    EXPECT_EQ(surf(1).ks, 1);
    EXPECT_EQ(surf(1).roughness, 0.3f);
    EXPECT_EQ(surf(2).kind, SurfaceKind::Plastic);
    EXPECT_EQ(surf(2).kd, 0.8f);
    // Plastic keeps the kd it was given, 0.8, and fills in ks as 0.5, so a given parameter
    // overrides only itself.
    EXPECT_EQ(surf(2).ks, 0.5f);
    EXPECT_EQ(surf(2).specularColor, (Color{1, 0, 0}));
    EXPECT_EQ(surf(3).kind, SurfaceKind::Metal);
    EXPECT_EQ(surf(4).kind, SurfaceKind::Plastic);
    EXPECT_EQ(surf(5).kind, SurfaceKind::Default);
}

TEST(SceneBuilderTest, PrimitiveColourParametersOverrideTheCurrentColour) {
    // The "constant color Cs" on the first sphere changes only that primitive; the second sphere
    // shows the current blue was left alone.
    const Loaded l = load(
        "WorldBegin Color 0 0 1 Sphere 1 -1 1 360 \"constant color Cs\" [1 0 0]\n"
        "Sphere 1 -1 1 360 WorldEnd");
    ASSERT_EQ(l.errors, 0u);
    const Scene& s = l.scenes.at(0);
    EXPECT_EQ(attributesOf(s, s.primitives[0]).color, (Color{1, 0, 0}));
    EXPECT_EQ(attributesOf(s, s.primitives[1]).color, (Color{0, 0, 1}));
}

struct OrientationCase {
    const char* body;
    // The expected flipNormal of the sphere placed after the body.
    bool flip;
};

class OrientationTest : public testing::TestWithParam<OrientationCase> {};

TEST_P(OrientationTest, FlipsOnlyWhereOrientationAndHandednessDisagree) {
    const Loaded l =
        load(std::string("WorldBegin\n") + GetParam().body + "\nSphere 1 -1 1 360\nWorldEnd");
    ASSERT_EQ(l.errors, 0u) << l.dump();
    EXPECT_EQ(l.scenes.at(0).primitives.back().flipNormal, GetParam().flip) << GetParam().body;
}

// World space starts left-handed, so Orientation "lh" agrees and "rh" flips. Scale -1 1 1 mirrors
// the space and carries the orientation with it, so alone it flips nothing; after it the space is
// right-handed, so "lh" flips and "rh" does not. AttributeEnd restores the orientation and
// TransformEnd does not. In the last case, though, undoing the mirror at TransformEnd carries the
// orientation back with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrientationTest,
    testing::Values(
        OrientationCase{"", false}, OrientationCase{"ReverseOrientation", true},
        OrientationCase{"ReverseOrientation ReverseOrientation", false},
        OrientationCase{"Orientation \"inside\"", true},
        OrientationCase{"Orientation \"inside\" Orientation \"outside\"", false},
        // The orientation follows every flip of the coordinate system.
        OrientationCase{"Scale -1 1 1", false}, OrientationCase{"Scale -1 1 1 Scale 1 -1 1", false},
        OrientationCase{"Orientation \"lh\"", false}, OrientationCase{"Orientation \"rh\"", true},
        OrientationCase{"Scale -1 1 1 Orientation \"lh\"", true},
        OrientationCase{"Scale -1 1 1 Orientation \"rh\"", false},
        OrientationCase{"Orientation \"rh\" Scale -1 1 1", true},
        OrientationCase{"AttributeBegin ReverseOrientation AttributeEnd", false},
        OrientationCase{"TransformBegin ReverseOrientation TransformEnd", true},
        OrientationCase{"TransformBegin Scale 1 1 -1 Orientation \"rh\" TransformEnd", false}));

TEST(SceneBuilderTest, CameraSpaceHandednessCountsTheCameraTransform) {
    // A mirroring camera transform makes world space right-handed.
    const Loaded l = load("Scale 1 1 -1 WorldBegin Orientation \"rh\" Sphere 1 -1 1 360 WorldEnd");
    // The camera's Scale 1 1 -1 makes world space right-handed, so Orientation "rh" agrees and
    // nothing flips, whereas the same request under an identity camera flips in OrientationTest.
    EXPECT_FALSE(l.scenes.at(0).primitives[0].flipNormal);
}

// ---- Lights -------------------------------------------------------------------------------

TEST(SceneBuilderTest, LightsArePlacedInCameraSpaceWhenDeclared) {
    const Loaded l = load(
        "Projection \"perspective\"\n"
        "LightSource \"pointlight\" 1 \"from\" [0 0 0] \"intensity\" 2 \"lightcolor\" [1 .5 0]\n"
        "Translate 0 0 5\n"
        "WorldBegin\n"
        "Translate 1 0 0\n"
        "LightSource \"spotlight\" 2 \"from\" [0 0 0] \"to\" [0 0 1] \"coneangle\" .2\n"
        "LightSource \"ambientlight\" 3 \"intensity\" .1\n"
        "Sphere 1 -1 1 360\n"
        "WorldEnd\n");
    ASSERT_EQ(l.errors, 0u) << l.dump();
    const Scene& s = l.scenes.at(0);
    ASSERT_EQ(s.lights.size(), 3u);
    EXPECT_EQ(s.lights[0].kind, LightKind::Point);
    // The point light is declared before WorldBegin and before the camera's Translate, under an
    // identity transformation, so it ends up at the eye.
    expectNear(cameraLight(s, 0).from, {0, 0, 0}, "point light at the eye");
    // Intensity times lightcolor: 2 × (1, .5, 0) = (2, 1, 0).
    EXPECT_EQ(s.lights[0].color, (Color{2, 1, 0}));
    EXPECT_EQ(s.lights[1].kind, LightKind::Spot);
    // The spotlight is declared in the world after Translate 1 0 0, so from (0,0,0) and to (0,0,1)
    // become world (1,0,0) and (1,0,1), then camera (1,0,5) and (1,0,6).
    expectNear(cameraLight(s, 1).from, {1, 0, 5}, "spot from");
    expectNear(cameraLight(s, 1).to, {1, 0, 6}, "spot to");
    EXPECT_EQ(s.lights[1].coneAngle, 0.2f);
    EXPECT_EQ(s.lights[2].kind, LightKind::Ambient);
    // Every light declared so far is on by default for a new primitive, listed by its index in the
    // scene's lights.
    EXPECT_EQ(attributesOf(s, s.primitives[0]).lights, (std::vector<std::uint32_t>{0, 1, 2}));

    // Seen from another camera, the light given before WorldBegin goes with the camera and the
    // one given in the world stays where the world has it.
    const Matrix4 elsewhere = Matrix4::translate({0, 0, 9});
    // Seen from a camera translated by 9, the light declared before WorldBegin stays at the eye,
    // while the world's spotlight moves to (1,0,9).
    expectNear(lightInCamera(s.lights[0], elsewhere).from, {0, 0, 0}, "headlight");
    expectNear(lightInCamera(s.lights[1], elsewhere).from, {1, 0, 9}, "world light");
}

TEST(SceneBuilderTest, DistantLightDefaultsShineAlongZOfItsSpace) {
    // Given no "from" or "to", the light shines along +z of its space; Rotate 90 about y turns
    // that to +x, and being declared before WorldBegin it is in camera space.
    const Loaded l = load("Rotate 90 0 1 0 LightSource \"distantlight\" 1 WorldBegin WorldEnd");
    const Scene& s = l.scenes.at(0);
    const Light light = cameraLight(s, 0);
    expectNear(light.to - light.from, {1, 0, 0}, "+z turned about y");
}

TEST(SceneBuilderTest, IlluminateSwitchesLightsAsAnAttribute) {
    // Handles 1 and 2 become lights 0 and 1. The first sphere's block turns handle 1 off, leaving
    // {1}, and AttributeEnd restores both. The third sphere follows the last Illuminate of each
    // handle: handle 2 is turned off then on again and handle 1 off, giving {1}.
    const Loaded l = load(
        "LightSource \"distantlight\" 1\n"
        "LightSource \"pointlight\" 2\n"
        "WorldBegin\n"
        "AttributeBegin Illuminate 1 0 Sphere 1 -1 1 360 AttributeEnd\n"
        "Sphere 1 -1 1 360\n"
        "Illuminate 2 0 Illuminate 2 1 Illuminate 1 0 Sphere 1 -1 1 360\n"
        "WorldEnd\n");
    ASSERT_EQ(l.errors, 0u) << l.dump();
    const Scene& s = l.scenes.at(0);
    EXPECT_EQ(attributesOf(s, s.primitives[0]).lights, std::vector<std::uint32_t>{1});
    EXPECT_EQ(attributesOf(s, s.primitives[1]).lights, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(attributesOf(s, s.primitives[2]).lights, std::vector<std::uint32_t>{1});
}

TEST(SceneBuilderTest, LightHandlesAreCheckedAndForgottenAtWorldEnd) {
    const Loaded l = load(
        "WorldBegin\nIlluminate 7 1\nLightSource \"pointlight\" 3\nWorldEnd\n"
        "WorldBegin\nIlluminate 3 0\nLightSource \"glowlight\" 4\nIlluminate 4 0\nWorldEnd\n");
    ASSERT_EQ(l.errors, 2u) << l.dump();
    EXPECT_EQ(l.errors, 2u);
    const Message* unknown7 = l.find("no light source has the handle 7");
    const Message* unknown3 = l.find("no light source has the handle 3");
    ASSERT_TRUE(unknown7 && unknown3) << l.dump();
    EXPECT_EQ(unknown7->line, 2);
    EXPECT_EQ(unknown3->line, 6);
    ASSERT_TRUE(l.find("unknown light shader \"glowlight\""));
    EXPECT_EQ(l.scenes.at(0).lights.size(), 1u);
    EXPECT_EQ(l.scenes.at(1).lights.size(), 0u);
}

}  // namespace
}  // namespace rgl

namespace rgl {
namespace {

// Motion blocks: the numbers of each request change linearly between the block's times, and a
// moving transformation takes its place among the fixed ones in stream order. Each case puts
// one sphere down; where its object origin is at the times given, in the world.
struct MotionCase {
    // Printed with failures.
    const char* what;
    const char* world;                          // inside WorldBegin ... WorldEnd
    std::vector<std::pair<double, Vec3>> path;  // (time, origin in the world)
};

class MotionPathTest : public testing::TestWithParam<MotionCase> {};

TEST_P(MotionPathTest, MovesThePlacement) {
    const MotionCase& c = GetParam();
    // The Transform case replaces Translate 9 9 9 outright, and its z of 0 and 4 gives 2 at time
    // 0.5.
    const Loaded l = load(std::string("WorldBegin\n") + c.world + "\nWorldEnd\n");
    ASSERT_EQ(l.errors, 0u) << c.what << "\n" << l.dump();
    ASSERT_EQ(l.scenes.size(), 1u);
    const Scene& s = l.scenes[0];
    ASSERT_EQ(s.primitives.size(), 1u) << c.what;
    const std::uint32_t placement = s.primitives[0].placement;
    // Motion is kept beside the placement: movingPlacements links a placement index to its
    // MotionPath, and a placement with no entry is fixed and read straight from placements.
    const MotionPath* path = nullptr;
    // With no matching entry path stays null, so cases such as agreeing copies pass whether or not
    // a path is kept.
    for (const Scene::MovingPlacement& m : s.movingPlacements)
        if (m.placement == placement) path = &m.worldFromObject;
    for (const auto& [time, origin] : c.path) {
        // Times outside the block clamp to its nearest end: the translation case at time 3 stays
        // at (2,0,0).
        const Matrix4 m = path ? path->at(time) : s.placements[placement].worldFromObject;
        // Below, at(-1e9) lies far before every block's first time and so yields the first key.
        expectNear(m.applyPoint({0, 0, 0}), origin,
                   std::string(c.what) + " at " + std::to_string(time));
    }
    // The placement itself holds the first time, for whoever does not blur.
    if (path)
        expectNear(s.placements[placement].worldFromObject.applyPoint({0, 0, 0}),
                   path->at(-1e9).applyPoint({0, 0, 0}), c.what);
}

// Each request's numbers are blended, not its matrix. Halfway through the turn the angle is 45
// degrees, taking (1,0,0) to (√0.5, √0.5, 0) before Translate 0 5 0; a blend of the two matrices
// would give (0.5, 5.5, 0). In the two-motion case the origin goes to (1,0,0), is scaled by 1 + 2t
// and raised by 2t, reaching (2,1,0) at t = 0.5. With three times, 0.25 falls halfway between 0
// and 0.5.
INSTANTIATE_TEST_SUITE_P(
    Blocks, MotionPathTest,
    testing::Values(
        MotionCase{"a translation",
                   "MotionBegin [0 1] Translate 0 0 0 Translate 2 0 0 MotionEnd Sphere 1 -1 1 360",
                   {{0, {0, 0, 0}}, {0.25, {0.5, 0, 0}}, {1, {2, 0, 0}}, {3, {2, 0, 0}}}},
        // Translate 0 5 0, then the turn, then Translate 1 0 0, which acts on points first.
        MotionCase{
            "a turn between fixed transformations",
            "Translate 0 5 0 MotionBegin [0 1] Rotate 0 0 0 1 Rotate 90 0 0 1 MotionEnd "
            "Translate 1 0 0 Sphere 1 -1 1 360",
            {{0, {1, 5, 0}}, {0.5, {std::sqrt(0.5), 5 + std::sqrt(0.5), 0}}, {1, {0, 6, 0}}}},
        MotionCase{"three times, piece by piece",
                   "MotionBegin [0 0.5 1] Translate 0 0 0 Translate 4 0 0 Translate 4 2 0 "
                   "MotionEnd Sphere 1 -1 1 360",
                   {{0.25, {2, 0, 0}}, {0.5, {4, 0, 0}}, {0.75, {4, 1, 0}}}},
        MotionCase{"two moving transformations",
                   "MotionBegin [0 1] Translate 0 0 0 Translate 0 2 0 MotionEnd "
                   "MotionBegin [0 1] Scale 1 1 1 Scale 3 3 3 MotionEnd "
                   "Translate 1 0 0 Sphere 1 -1 1 360",
                   {{0, {1, 0, 0}}, {0.5, {2, 1, 0}}, {1, {3, 2, 0}}}},
        MotionCase{"Transform in a motion block replaces what was current",
                   "Translate 9 9 9 MotionBegin [0 1] Transform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1] "
                   "Transform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 4 1] MotionEnd Sphere 1 -1 1 360",
                   {{0, {0, 0, 0}}, {0.5, {0, 0, 2}}}},
        MotionCase{"the motion ends with its TransformEnd",
                   "Translate 1 0 0 TransformBegin MotionBegin [0 1] Translate 0 0 0 "
                   "Translate 2 0 0 MotionEnd TransformEnd Sphere 1 -1 1 360",
                   {{0.5, {1, 0, 0}}}},
        MotionCase{"fixed transformations in a block after a moving one end with the block",
                   "MotionBegin [0 1] Translate 0 0 0 Translate 2 0 0 MotionEnd AttributeBegin "
                   "Translate 0 5 0 AttributeEnd Translate 0 0 1 Sphere 1 -1 1 360",
                   {{0, {0, 0, 1}}, {0.5, {1, 0, 1}}, {1, {2, 0, 1}}}},
        MotionCase{"copies that agree move nothing",
                   "MotionBegin [0 1] Translate 3 0 0 Translate 3 0 0 MotionEnd Sphere 1 -1 1 360",
                   {{0.5, {3, 0, 0}}}}));

TEST(MotionShapeTest, AMovingPrimitiveKeepsEveryCopyAndItsFirstAttributes) {
    // Color [1 0 0] is current, but each copy carries its own Cs; the one primitive takes the
    // first copy's green.
    const Loaded l = load(
        "WorldBegin Color [1 0 0]\n"
        "MotionBegin [0 1] Sphere 1 -1 1 360 \"constant color Cs\" [0 1 0]\n"
        "Sphere 3 -3 3 360 \"constant color Cs\" [0 0 1] "
        "MotionEnd\nWorldEnd\n");
    ASSERT_EQ(l.errors, 0u) << l.dump();
    const Scene& s = l.scenes[0];
    ASSERT_EQ(s.primitives.size(), 1u);
    EXPECT_EQ(s.attributes[s.primitives[0].attributes].color, (Color{0, 1, 0}));
    ASSERT_EQ(s.movingShapes.size(), 1u);
    // shapeAt blends the copies' numbers at the given time against the block's times: halfway
    // between radius 1 and 3 gives radius 2, and zMax 1 and 3 gives 2.
    const Shape half = shapeAt(s.movingShapes[0].times, s.movingShapes[0].shapes, 0.5);
    EXPECT_DOUBLE_EQ(std::get<Sphere>(half).radius, 2);
    EXPECT_DOUBLE_EQ(std::get<Sphere>(half).zMax, 2);
    // The fixed shape holds the first copy, for use without blur.
    EXPECT_DOUBLE_EQ(std::get<Sphere>(s.shapeOf(0)).radius, 1);
}

// A Blobby's program is checked where the request stands; a bad one costs only itself.
TEST(SceneBuilderTest, BlobbyProgramFaultsNameThemselvesAndTheLine) {
    // Sixteen floats forming the identity matrix, read by opcode 1001 at offset 0 as the one
    // leaf's data.
    const std::string sphere = "[1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]";
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"[1001 0 9 0]", "Blobby: instruction at code[2]: unknown opcode 9"},
        {"[1001 0 0 2 0 3]",
         "Blobby: instruction at code[2] (opcode 0): operand 3 is not an earlier result"},
        {"[1001 0 1001 0 0 2 0 1]", "Blobby: nleaf is 1 but the code has 2 primitive fields"},
        {"[1001 8]", "Blobby: instruction at code[0] (opcode 1001): floats [8, 24) lie outside"},
    };
    for (const auto& c : cases) {
        const Loaded l = load("WorldBegin\nBlobby 1 " + std::string(c.code) + " " + sphere +
                              " []\nBlobby 1 [1001 0] " + sphere + " []\nWorldEnd\n");
        ASSERT_EQ(l.messages.size(), 1u) << l.dump();
        EXPECT_EQ(l.messages[0].severity, Severity::Error);
        EXPECT_EQ(l.messages[0].line, 2);
        EXPECT_NE(l.messages[0].text.find(c.message), std::string::npos) << l.messages[0].text;
        ASSERT_EQ(l.scenes.size(), 1u);
        ASSERT_EQ(l.scenes[0].primitives.size(), 1u);  // the good one after it
        EXPECT_TRUE(std::holds_alternative<Blobby>(l.scenes[0].shapeOf(0)));
    }
    // Only repellers and constants: nothing to draw, and said so.
    const Loaded l = load("WorldBegin\nBlobby 1 [1000 0] [1] []\nWorldEnd\n");
    // A warning rather than an error, and no primitive is made.
    ASSERT_EQ(l.messages.size(), 1u) << l.dump();
    EXPECT_EQ(l.messages[0].severity, Severity::Warning);
    EXPECT_EQ(l.scenes[0].primitives.size(), 0u);
}

}  // namespace
}  // namespace rgl

// ---- The builder's shortcuts ----------------------------------------------------------------

namespace rgl {
namespace {

// Every bit of a scene that the builder decides, and the messages, as one number: the
// primitives, their shapes by kind and bits, the placements bit for bit, the solid tree, the
// attribute sets and the lights.
std::uint64_t fingerprint(const Loaded& l) {
    // Starts from a fixed 64-bit value and folds in each byte by xor and then multiply, so the
    // result depends on the order of the bytes as well as their values.
    std::uint64_t h = 0xcbf29ce484222325u;
    auto bytes = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3u;
    };
    // Widens each value to 64 bits and hashes its bytes in memory order, so sizes, indices and
    // flags enter alike whatever their declared type.
    auto word = [&](std::uint64_t v) { bytes(&v, sizeof v); };
    // Only the r, g and b fields enter, one at a time.
    auto floats = [&](const Color& c) {
        bytes(&c.r, sizeof c.r);
        bytes(&c.g, sizeof c.g);
        bytes(&c.b, sizeof c.b);
    };
    for (const Scene& s : l.scenes) {
        // The primitive count goes in ahead of the primitives, as do the sizes of placements,
        // roots, attributes and several other lists, so an item shifting between lists changes the
        // hash.
        word(s.primitives.size());
        for (const Primitive& p : s.primitives) {
            word(p.shape);
            word(p.placement);
            word(p.attributes);
            word(p.flipNormal);
        }
        for (const Shape& shape : s.shapes) {
            word(shape.index());
            // The alternative's index enters for every shape. Its bytes follow only when the type
            // is trivially copyable, so any other kind contributes its kind alone.
            std::visit(
                [&](const auto& v) {
                    if constexpr (std::is_trivially_copyable_v<std::decay_t<decltype(v)>>)
                        bytes(&v, sizeof v);
                },
                shape);
        }
        word(s.placements.size());
        for (const Placement& p : s.placements)
            bytes(&p.worldFromObject.m, sizeof p.worldFromObject.m);
        // Nodes and children enter without their counts.
        for (const SolidNode& n : s.nodes) {
            word(static_cast<std::uint64_t>(n.op));
            word(n.first);
            word(n.count);
        }
        for (std::uint32_t c : s.children) word(c);
        word(s.roots.size());
        for (std::uint32_t r : s.roots) word(r);
        word(s.attributes.size());
        for (const Attributes& a : s.attributes) {
            floats(a.color);
            floats(a.opacity);
            word(static_cast<std::uint64_t>(a.surface.kind));
            word(static_cast<std::uint64_t>(a.sides));
            // An attribute set contributes its colours, surface kind, sides and light indices;
            // surface values such as kd and ks do not enter.
            for (std::uint32_t i : a.lights) word(i);
        }
        // Lights, moving shapes and instances enter only as counts, and moving placements add
        // which placement each one moves.
        word(s.lights.size());
        word(s.movingPlacements.size());
        for (const auto& m : s.movingPlacements) word(m.placement);
        word(s.movingShapes.size());
        word(s.instances.size());
    }
    // Messages go in after all scenes with severity, line and text, so a changed wording changes
    // the fingerprint too.
    for (const Message& m : l.messages) {
        word(static_cast<std::uint64_t>(m.severity));
        word(static_cast<std::uint64_t>(m.line));
        bytes(m.text.data(), m.text.size());
    }
    return h;
}

// Builds n attribute blocks whose red value is i % 10 / 10.0, printed by std::to_string as
// "0.000000" up to "0.900000". That gives ten distinct sets, each recurring every tenth block:
// thirty blocks show each set three times.
std::string cycleOfColours(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "AttributeBegin Color " + std::to_string(i % 10 / 10.0) +
             " 0.5 1 Sphere 1 -1 1 360 AttributeEnd\n";
    return s;
}

// Scales whose product is past the largest double.
std::string overflowingScales() {
    std::string s;
    // The nine factors multiply each axis to 1e342, past the largest double of about 1.8e308;
    // eight factors give 1e304, which is still finite.
    for (int i = 0; i < 9; ++i) s += "Scale 1e38 1e38 1e38 ";
    return s;
}

std::string manyRotations() {
    std::string s;
    // The angles are i * 37 % 360. Since 37 and 360 share no factor, the first 360 blocks cover
    // every whole degree once and the last 40 repeat the angles of blocks 0 to 39.
    for (int i = 0; i < 400; ++i)
        s += "AttributeBegin Rotate " + std::to_string(i * 37 % 360) +
             " 0 1 0 Rotate 30 1 0 0 Translate 0 0 1 Disk 0 1 360 AttributeEnd\n";
    // A closing pair of spheres turned by -0 and by 0 degrees.
    return s + "Rotate -0 0 1 0 Sphere 1 -1 1 360 Rotate 0 0 1 0 Sphere 1 -1 1 360\n";
}

struct SameSceneCase {
    // Printed with failures.
    const char* what;
    std::string body;        // inside a world whose camera stands back along z
    std::uint64_t expected;  // the fingerprint of the scene the builder made before its shortcuts
};

class SameSceneTest : public testing::TestWithParam<SameSceneCase> {};

TEST_P(SameSceneTest, ComesOutAsBefore) {
    const SameSceneCase& c = GetParam();
    // Every body shares one camera: perspective with fov 40 and a translation of 10 along z given
    // before WorldBegin.
    const Loaded l = load("Projection \"perspective\" \"fov\" 40\nTranslate 0 0 10\nWorldBegin\n" +
                          c.body + "\nWorldEnd\n");
    ASSERT_EQ(l.scenes.size(), 1u) << c.what << "\n" << l.dump();
    // On a mismatch the actual fingerprint is printed in hex next to the dump, the same form the
    // expected values take.
    EXPECT_EQ(fingerprint(l), c.expected) << c.what << std::hex << " 0x" << fingerprint(l)
                                          << "\n" << l.dump();
}

// The faulty stream holds, among other requests, a zero scale, Perspective inside a solid, an
// unknown "bogus" solid, an AttributeEnd inside a union, tiny and huge scales, a last entry of 2,
// a rotation about the zero axis and the overflowing scales. The colour stream repeats sets well
// after they were first made, changes Sides inside a block, and mixes in lights, Cs, an object and
// a Surface.
INSTANTIATE_TEST_SUITE_P(
    Streams, SameSceneTest,
    testing::Values(
        SameSceneCase{"nested solids with turns inside them",
                      "SolidBegin \"difference\" AttributeBegin SolidBegin \"primitive\" "
                      "Color .2 .5 .9 Sphere .3 -.3 .3 360 SolidEnd AttributeEnd "
                      "SolidBegin \"union\" Color 1 1 .9 Rotate 170 1 0 0 "
                      "SolidBegin \"union\" SolidBegin \"primitive\" Cylinder .03 -.3 -.15 360 "
                      "Disk -.15 .03 360 Disk -.3 .03 360 SolidEnd Translate 0 0 -.315 "
                      "SolidBegin \"primitive\" Cone .075 .045 360 Disk 0 .045 360 SolidEnd "
                      "SolidEnd Rotate 30 -1 1 0 SolidBegin \"intersection\" "
                      "SolidBegin \"primitive\" Sphere 1 -1 1 360 SolidEnd SolidEnd SolidEnd "
                      "SolidEnd",
                      0x812a7608edd82ef5u},
        SameSceneCase{"blocks that change the transformation and blocks that do not",
                      "Sphere 1 -1 1 360 AttributeBegin Sphere 1 -1 1 360 AttributeEnd "
                      "Sphere 1 -1 1 360 TransformBegin Translate 1 0 0 Sphere 1 -1 1 360 "
                      "TransformEnd Sphere 1 -1 1 360 AttributeBegin Scale 2 2 2 AttributeEnd "
                      "Sphere 1 -1 1 360 SolidBegin \"primitive\" Sphere 1 -1 1 360 SolidEnd "
                      "Disk 0 1 360 Identity Sphere 1 -1 1 360",
                      0xf571ae0f300b3c9fu},
        SameSceneCase{"motion blocks",
                      "MotionBegin [0 1] Translate 0 0 0 Translate 1 0 0 MotionEnd "
                      "Sphere 1 -1 1 360 AttributeBegin MotionBegin [0 1] Sphere 1 -1 1 360 "
                      "Sphere 2 -2 2 360 MotionEnd AttributeEnd MotionBegin [0 1] Rotate 0 0 1 0 "
                      "Rotate 90 0 1 0 MotionEnd Disk 0 1 360 MotionBegin [0 .5 1] Scale 1 1 1 "
                      "MotionEnd Sphere 1 -1 1 360",
                      0x82b7df621de84009u},
        SameSceneCase{"errors in the middle of blocks",
                      "AttributeBegin Scale 1 0 1 Sphere 1 -1 1 360 AttributeEnd "
                      "Sphere 1 -1 1 360 SolidBegin \"primitive\" Perspective 30 "
                      "Sphere 1 -1 1 360 SolidEnd SolidBegin \"union\" Sphere 1 -1 1 360 "
                      "SolidBegin \"bogus\" Sphere 1 -1 1 360 SolidEnd AttributeEnd SolidEnd "
                      "Scale 1e-15 1e-15 1e-15 Sphere 1 -1 1 360 Identity "
                      "Translate 3e38 0 0 Sphere 1 -1 1 360 Identity Scale 1e-7 1e-7 1e-7 "
                      "Sphere 1 -1 1 360 Identity Scale 1e30 1e30 1e30 Scale 1e30 1e30 1e30 "
                      "Sphere 1 -1 1 360 Identity ConcatTransform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 "
                      "2] Sphere 1 -1 1 360 Identity Rotate 45 0 0 0 Sphere 1 -1 1 360 "
                      "Translate 0 0 1 " + overflowingScales() + "Sphere 1 -1 1 360",
                      0x870c672577cc60d0u},
        SameSceneCase{"attribute sets: more than the recent ones, shared ones changed, lights",
                      cycleOfColours(30) +
                          "AttributeBegin Color 0 0.5 1 Sphere 1 -1 1 360 Sides 1 "
                          "Sphere 1 -1 1 360 AttributeEnd Sphere 1 -1 1 360 "
                          "LightSource \"pointlight\" 1 Sphere 1 -1 1 360 "
                          "AttributeBegin Illuminate 1 0 Sphere 1 -1 1 360 AttributeEnd "
                          "Sphere 1 -1 1 360 \"Cs\" [1 0 0] Sphere 1 -1 1 360 "
                          "ObjectBegin 1 Sphere 1 -1 1 360 ObjectEnd ObjectInstance 1 "
                          "Sphere 1 -1 1 360 Surface \"matte\" Sphere 1 -1 1 360",
                      0x81af8b34d9c73631u},
        SameSceneCase{"rotations: hundreds of angles, a negative zero", manyRotations(),
                      0xe151acecea6c546bu}));

// The bounds must never call a product invertible that Matrix4::invertible refuses, and
// should settle the placements of an ordinary scene.
TEST(PlacementBoundsTest, NeverAcceptWhatInvertibleRefuses) {
    // A 64-bit linear congruential step with a fixed seed, so the 20000 cases are the same on
    // every run.
    std::uint64_t state = 12345;
    auto next = [&] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // Keeps the top 53 bits of the state and divides them by 2^53, giving a value in [0, 1),
        // which is then mapped to [-1, 1).
        return static_cast<double>(state >> 11) / 9007199254740992.0 * 2 - 1;
    };
    int settled = 0, checked = 0;
    for (int i = 0; i < 20000; ++i) {
        Matrix4 a = Matrix4::identity(), b = Matrix4::identity();
        // size is 10 raised to a whole power from -20 to 20; only a is scaled by it, while b keeps
        // entries within [-1, 1).
        const double size = std::pow(10.0, std::round(next() * 20));
        // Columns 0 to 2 of all four rows are random, the translation row included; column 3 keeps
        // 0 0 0 1 from identity, so both matrices start out affine.
        for (Matrix4* m : {&a, &b})
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c) m->m[r][c] = next() * (m == &a ? size : 1);
        // Near-singular ones: a row made all but a combination of the others.
        const double eps = std::pow(10.0, -std::round((next() + 1) * 10));
        // eps runs from 1 down to 1e-20 in whole powers of ten. Row 2 becomes 0.5 × row 0 - 0.25 ×
        // row 1; odd cases add a perturbation scaled by eps and size, while even ones leave only
        // rounding, so a is singular or nearly so.
        for (int c = 0; c < 3; ++c)
            a.m[2][c] = a.m[0][c] * 0.5 - a.m[1][c] * 0.25 + (i % 2 ? eps * size * next() : 0);
        // Every seventh case puts infinity at m[i % 4][i % 3], or NaN when i % 3 is 0; row 3 is
        // possible, so the translation row can be hit as well.
        if (i % 7 == 0) a.m[i % 4][i % 3] = i % 3 ? std::numeric_limits<double>::infinity()
                                                  : std::numeric_limits<double>::quiet_NaN();
        // Every eleventh case puts a negative zero on the diagonal.
        if (i % 11 == 0) a.m[1][1] = -0.0;
        const Matrix4 p = cameraFromSpace(a, b);
        // checked counts every case and settled only those the bounds decide; the final
        // expectation asks for more than checked / 8, that is 2500 of 20000.
        ++checked;
        // Cases the bounds do not settle are skipped; only settled ones have to hold up.
        if (!surelyInvertible(affineBounds(a), affineBounds(b))) continue;
        ++settled;
        // A settled product must pass Matrix4::invertible and keep its last column exactly 0 0 0
        // 1.
        ASSERT_TRUE(p.invertible()) << "case " << i;
        EXPECT_TRUE(p.m[0][3] == 0 && p.m[1][3] == 0 && p.m[2][3] == 0 && p.m[3][3] == 1);
    }
    // Half the cases are singular and a seventh not finite; the well-conditioned rest are
    // settled, not sent the long way.
    EXPECT_GT(settled, checked / 8);
}

TEST(PlacementBoundsTest, SettleTheBallGridsPlacementsButNotPerspectiveOnes) {
    // A small ball's placement: a 0.04 scale, two rotations and a translation, seen from a camera
    // translated by 1 along z.
    const Matrix4 ball = Matrix4::scale({0.04, 0.04, 0.04}) *
                         Matrix4::rotate(150, {-1, 0, 0}) * Matrix4::rotate(37, {0, 1, 0}) *
                         Matrix4::translate({1.3, -0.9, 0});
    const Matrix4 camera = Matrix4::translate({0, 0, 1});
    EXPECT_TRUE(surelyInvertible(affineBounds(ball), affineBounds(camera)));
    Matrix4 perspective = camera;
    // Setting m[2][3] to 1 makes the camera matrix projective, so its bounds are marked unusable
    // and the pair is not settled.
    perspective.m[2][3] = 1;
    EXPECT_FALSE(affineBounds(perspective).usable);
    EXPECT_FALSE(surelyInvertible(affineBounds(ball), affineBounds(perspective)));
}

}  // namespace
}  // namespace rgl
