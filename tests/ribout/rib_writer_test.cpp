// What each call writes: request forms, numbers, strings and parameter lists.
#include "rib_writer.h"

#include <ri.h>
#include "support/ri_session.h"
#include "support/rib_tokenizer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace {

using ribtest::streamOf;

// One parameterised case: a label for test names, the RI calls to run inside streamOf, and the
// text they must produce.
struct FormCase {
    const char* description;
    std::function<void()> calls;
    const char* expected;  // the stream after its header
};

// Found by gtest through argument lookup, so failure output shows the label instead of the bytes
// of the std::function.
void PrintTo(const FormCase& c, std::ostream* out) { *out << c.description; }

// Parameter values are passed as arrays even for one value; the writer brackets them, so kd
// appears as [0.5].
RtFloat kd[] = {0.5f};
RtFloat lightColor[] = {1, 0.5f, 0.25f};
RtFloat from[] = {0, 0, -1};
// A string parameter is an array of char pointers; one entry writes as ["grid.tex"].
RtString textureName[] = {"grid.tex"};
RtInt origin[] = {10, 20};
RtInt gridSize[] = {4, 8};
RtFloat triple[] = {1, 2, 3};
RtFloat corners[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0};  // four colours or points
// Four vertices of a unit square in z = 0: twelve floats, which is what a four-vertex Polygon
// takes for P.
RtFloat square[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
// Written in memory order, row by row, so the 0.5 in the second row is the fifth number of the
// Transform text.
RtMatrix shear = {{1, 0, 0, 0}, {0.5f, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 2, 1}};
RtColor orange = {1, 0.5f, 0};
// Hyperboloid endpoints; their six components are written flat before the sweep angle.
RtPoint p1 = {0.5f, 0, -1};
RtPoint p2 = {1, 0.25f, 1};

// Each call's RIB form, inside the mode it belongs to.
const FormCase kForms[] = {
    {"frame and world blocks",
     [] {
         // The frame number is written as a plain integer.
         RiFrameBegin(7);
         RiWorldBegin();
         RiWorldEnd();
         RiFrameEnd();
     },
     "FrameBegin 7\nWorldBegin\nWorldEnd\nFrameEnd\n"},
    {"camera and display options",
     [] {
         // The float pixel aspect 1 is written as "1", the shortest text that reads back to it.
         RiFormat(640, 480, 1);
         RiFrameAspectRatio(1.5f);
         RiScreenWindow(-1.5f, 1.5f, -1, 1);
         RiClipping(0.1f, 100);
         RiPixelSamples(2, 3);
         RiExposure(1.5f, 2.2f);
         // Token arguments such as RI_RGBA are written as quoted strings.
         RiQuantize(RI_RGBA, 255, 0, 255, 0.5f);
         // RI_NULL right after the required arguments ends the list, so nothing follows "rgba".
         RiDisplay("out.tif", RI_FILE, RI_RGBA, RI_NULL);
     },
     "Format 640 480 1\nFrameAspectRatio 1.5\nScreenWindow -1.5 1.5 -1 1\nClipping 0.1 100\n"
     "PixelSamples 2 3\nExposure 1.5 2.2\nQuantize \"rgba\" 255 0 255 0.5\n"
     "Display \"out.tif\" \"file\" \"rgba\"\n"},
    {"clipping at RI_INFINITY", [] { RiClipping(RI_EPSILON, RI_INFINITY); },
     "Clipping 1e-10 1e+38\n"},
    {"projection with and without a field of view",
     [] {
         // RI_FOV takes one float, so kd's single value is written.
         RiProjection(RI_PERSPECTIVE, RI_FOV, kd, RI_NULL);
         RiProjection(RI_ORTHOGRAPHIC, RI_NULL);
     },
     "Projection \"perspective\" \"fov\" [0.5]\nProjection \"orthographic\"\n"},
    {"the standard pixel filters by name",
     [] {
         // Each standard filter function pointer is written as its quoted name, not as an address.
         RiPixelFilter(RiBoxFilter, 1, 1);
         RiPixelFilter(RiTriangleFilter, 2, 2);
         RiPixelFilter(RiCatmullRomFilter, 3, 3);
         RiPixelFilter(RiGaussianFilter, 2, 2.5f);
         RiPixelFilter(RiSincFilter, 4, 4);
     },
     "PixelFilter \"box\" 1 1\nPixelFilter \"triangle\" 2 2\nPixelFilter \"catmull-rom\" 3 3\n"
     "PixelFilter \"gaussian\" 2 2.5\nPixelFilter \"sinc\" 4 4\n"},
    {"display origin and an option",
     [] {
         // "origin" is written with two values, so the writer counts it as two integers without a
         // declaration here.
         RiDisplay("+z.tif", RI_FILE, RI_Z, "origin", origin, RI_NULL);
         // The type inside the token string sets the count: one string from textureName.
         RiOption("searchpath", "string shader", textureName, RI_NULL);
     },
     "Display \"+z.tif\" \"file\" \"z\" \"origin\" [10 20]\n"
     "Option \"searchpath\" \"string shader\" [\"grid.tex\"]\n"},
    {"transformations",
     [] {
         RiIdentity();
         RiTransform(shear);
         RiConcatTransform(shear);
         RiTranslate(1, -2, 0.25f);
         RiRotate(90, 0, 0, 1);
         RiScale(2, 2, -1);
         // Skew writes all seven numbers in call order.
         RiSkew(45, 0, 1, 0, 1, 0, 0);
     },
     "Identity\nTransform [1 0 0 0 0.5 1 0 0 0 0 1 0 0 0 2 1]\n"
     "ConcatTransform [1 0 0 0 0.5 1 0 0 0 0 1 0 0 0 2 1]\nTranslate 1 -2 0.25\n"
     "Rotate 90 0 0 1\nScale 2 2 -1\nSkew 45 0 1 0 1 0 0\n"},
    {"attributes and shaders",
     [] {
         RiAttributeBegin();
         RiColor(orange);
         RiOpacity(orange);
         // Kd gets one float and texturename one string, each in its own brackets after its token.
         RiSurface(RI_PLASTIC, RI_KD, kd, RI_TEXTURENAME, textureName, RI_NULL);
         RiSides(1);
         RiOrientation(RI_INSIDE);
         RiReverseOrientation();
         RiAttribute("identifier", RI_NAME, textureName, RI_NULL);
         RiAttributeEnd();
         RiTransformBegin();
         RiTransformEnd();
     },
     "AttributeBegin\nColor 1 0.5 0\nOpacity 1 0.5 0\n"
     "Surface \"plastic\" \"Kd\" [0.5] \"texturename\" [\"grid.tex\"]\nSides 1\n"
     "Orientation \"inside\"\nReverseOrientation\nAttribute \"identifier\" \"name\" "
     "[\"grid.tex\"]\nAttributeEnd\nTransformBegin\nTransformEnd\n"},
    {"lights are numbered from 1 and switched by number",
     [] {
         // The handle of this first light is not kept, but it still takes number 1, so the next
         // light is 2.
         RiLightSource(RI_AMBIENTLIGHT, RI_INTENSITY, kd, RI_NULL);
         RtLightHandle second =
             RiLightSource(RI_DISTANTLIGHT, RI_LIGHTCOLOR, lightColor, RI_FROM, from, RI_NULL);
         // RI_FALSE is written as 0.
         RiIlluminate(second, RI_FALSE);
         // Any nonzero value is written as 1, as the expected "Illuminate 2 1" shows for 5.
         RiIlluminate(second, 5);
     },
     "LightSource \"ambientlight\" 1 \"intensity\" [0.5]\n"
     "LightSource \"distantlight\" 2 \"lightcolor\" [1 0.5 0.25] \"from\" [0 0 -1]\n"
     "Illuminate 2 0\nIlluminate 2 1\n"},
    {"every quadric",
     [] {
         RiWorldBegin();
         RiSphere(1, -1, 1, 360, RI_NULL);
         RiCylinder(0.5f, -1, 1, 180, RI_NULL);
         RiCone(2, 0.5f, 270, RI_NULL);
         // A negative sweep angle is passed through unchanged.
         RiDisk(0.25f, 1, -360, RI_NULL);
         // Both points are written flat: 0.5 0 -1, then 1 0.25 1, then the angle 360.
         RiHyperboloid(p1, p2, 360, RI_NULL);
         RiParaboloid(1, 0, 2, 360, RI_NULL);
         RiTorus(1, 0.25f, 0, 360, 90, RI_NULL);
         RiWorldEnd();
     },
     "WorldBegin\nSphere 1 -1 1 360\nCylinder 0.5 -1 1 180\nCone 2 0.5 270\nDisk 0.25 1 -360\n"
     "Hyperboloid 0.5 0 -1 1 0.25 1 360\nParaboloid 1 0 2 360\nTorus 1 0.25 0 360 90\n"
     "WorldEnd\n"},
    {"solids and objects",
     [] {
         // The first object handle is number 1, and ObjectInstance below writes that same number.
         RtObjectHandle object = RiObjectBegin();
         RiSphere(1, -1, 1, 360, RI_NULL);
         RiObjectEnd();
         RiWorldBegin();
         RiSolidBegin(RI_INTERSECTION);
         RiSolidBegin(RI_PRIMITIVE);
         RiObjectInstance(object);
         RiSolidEnd();
         RiSolidBegin(RI_PRIMITIVE);
         RiSphere(1, -1, 1, 360, RI_NULL);
         RiSolidEnd();
         RiSolidEnd();
         RiWorldEnd();
     },
     "ObjectBegin 1\nSphere 1 -1 1 360\nObjectEnd\nWorldBegin\nSolidBegin \"intersection\"\n"
     "SolidBegin \"primitive\"\nObjectInstance 1\nSolidEnd\nSolidBegin \"primitive\"\n"
     "Sphere 1 -1 1 360\nSolidEnd\nSolidEnd\nWorldEnd\n"},
    {"a polygon with vertex, varying and uniform values",
     [] {
         RiWorldBegin();
         // Four vertices: P and the varying Cs each take 4 × 3 = 12 floats, and the uniform color
         // takes one colour, 3 floats.
         RiPolygon(4, RI_P, square, RI_CS, corners, "uniform color Cq", triple, RI_NULL);
         RiWorldEnd();
     },
     "WorldBegin\nPolygon \"P\" [0 0 0 1 0 0 1 1 0 0 1 0] \"Cs\" [1 0 0 0 1 0 0 0 1 1 1 0] "
     "\"uniform color Cq\" [1 2 3]\nWorldEnd\n"},
    {"quadric values: four for varying, one for uniform",
     [] {
         RiWorldBegin();
         // On a quadric, varying has four values (4 × 3 = 12 floats for a colour) and uniform has
         // one.
         RiSphere(1, -1, 1, 360, "varying color Cs", corners, "uniform float Kd", kd, RI_NULL);
         RiWorldEnd();
     },
     "WorldBegin\nSphere 1 -1 1 360 \"varying color Cs\" [1 0 0 0 1 0 0 0 1 1 1 0] "
     "\"uniform float Kd\" [0.5]\nWorldEnd\n"},
    {"RiDeclare sets the value count of a new token",
     [] {
         // The declaration is written to the stream and also gives later uses of "gridsize" a
         // count of two integers.
         RiDeclare("gridsize", "uniform integer[2]");
         RiOption("limits", "gridsize", gridSize, RI_NULL);
         // A space before the bracket still gives a count of three.
         RiDeclare("weights", "float [3]");
         RiOption("limits", "weights", triple, RI_NULL);
     },
     "Declare \"gridsize\" \"uniform integer[2]\"\nOption \"limits\" \"gridsize\" [4 8]\n"
     "Declare \"weights\" \"float [3]\"\nOption \"limits\" \"weights\" [1 2 3]\n"},
    {"an in-line declaration does not change the dictionary",
     [] {
         // Writes both integers, but only for this call; the next call finds "gridsize"
         // undeclared, drops the pair and still writes the request.
         RiOption("limits", "integer[2] gridsize", gridSize, RI_NULL);
         RiOption("limits", "gridsize", gridSize, RI_NULL);  // undeclared: dropped
     },
     "Option \"limits\" \"integer[2] gridsize\" [4 8]\nOption \"limits\"\n"},
};

// Empty fixture; each entry of kForms becomes its own test instance.
class RequestForms : public testing::TestWithParam<FormCase> {};

TEST_P(RequestForms, WriteTheirRibText) {
    // Kept in scope through the call, so errors that some cases raise on purpose, such as the
    // undeclared gridsize, happen while it exists.
    ribtest::ErrorRecorder ignoreExpectedErrors;
    EXPECT_EQ(streamOf(GetParam().calls), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(RibWriter, RequestForms, testing::ValuesIn(kForms));

// A session with no requests writes exactly the header and nothing else.
TEST(RibWriter, StreamStartsWithStructureCommentAndVersion) {
    ribtest::TempDir dir;
    std::string path = dir.file("empty.rib");
    RiBegin(path.c_str());
    RiEnd();
    EXPECT_EQ(ribtest::readFile(path), ribtest::kRibHeader);
}

TEST(RibWriter, VarargsAndVectorFormsWriteTheSame) {
    // Parallel arrays: RiSphereV gets n = 1 and so uses only the Kd pair, which matches the
    // varargs sphere.
    RtToken tokens[] = {RI_KD, RI_TEXTURENAME};
    RtPointer values[] = {kd, textureName};
    std::string varargs = streamOf([] {
        RiSurface(RI_PLASTIC, RI_KD, kd, RI_TEXTURENAME, textureName, RI_NULL);
        RiWorldBegin();
        RiSphere(1, -1, 1, 360, RI_KD, kd, RI_NULL);
        RiWorldEnd();
    });
    // Captures by reference because the vector calls use the local token and value arrays.
    std::string vector = streamOf([&] {
        RiSurfaceV(RI_PLASTIC, 2, tokens, values);
        RiWorldBegin();
        RiSphereV(1, -1, 1, 360, 1, tokens, values);
        RiWorldEnd();
    });
    EXPECT_EQ(varargs, vector);
}

TEST(RibWriter, LongParameterListsKeepEveryPair) {
    // More pairs than the varargs collector holds inline.
    std::string text = streamOf([] {
        // Five tokens repeated four times give 20 pairs; duplicate tokens are all kept, none
        // merged.
        RiSurface("many", RI_KA, kd, RI_KD, kd, RI_KS, kd, RI_KR, kd, RI_ROUGHNESS, kd, RI_KA, kd,
                  RI_KD, kd, RI_KS, kd, RI_KR, kd, RI_ROUGHNESS, kd, RI_KA, kd, RI_KD, kd, RI_KS,
                  kd, RI_KR, kd, RI_ROUGHNESS, kd, RI_KA, kd, RI_KD, kd, RI_KS, kd, RI_KR, kd,
                  RI_ROUGHNESS, kd, RI_NULL);
    });
    ribtest::RibParse parse = ribtest::parseRib(text);
    ASSERT_EQ(parse.error, "");
    ASSERT_EQ(parse.requests.size(), 1u);
    // 41 arguments: the shader name, then a token and a value for each of the 20 pairs.
    EXPECT_EQ(parse.requests[0].args.size(), 1u + 2u * 20u);
}

// Light numbering starts again at 1 in each new session, so two identical sessions write identical
// text.
TEST(RibWriter, HandlesRestartInEachContext) {
    std::string first = streamOf([] { RiLightSource(RI_POINTLIGHT, RI_NULL); });
    std::string second = streamOf([] { RiLightSource(RI_POINTLIGHT, RI_NULL); });
    EXPECT_EQ(first, "LightSource \"pointlight\" 1\n");
    EXPECT_EQ(second, first);
}

TEST(RibWriter, OptionBeforeRiBeginOpensTheNextStream) {
    // One integer from origin, so the value written is [10].
    RiOption("statistics", "integer endofframe", origin, RI_NULL);
    // The option set before any stream is written first, ahead of the requests in the stream that
    // follows.
    EXPECT_EQ(streamOf([] { RiSides(2); }),
              "Option \"statistics\" \"integer endofframe\" [10]\nSides 2\n");
    EXPECT_EQ(streamOf([] {}), "");  // written once only
}

TEST(RibWriter, StringsLongerThanTheBufferArriveWhole) {
    // 200,000 bytes with a quote in the middle, which must be escaped and must come through whole.
    std::string name(200'000, 'x');
    name[100'000] = '"';
    std::string text = streamOf([&] { RiSurface(name.c_str(), RI_NULL); });
    ribtest::RibParse parse = ribtest::parseRib(text);
    ASSERT_EQ(parse.error, "");
    ASSERT_EQ(parse.requests.size(), 1u);
    EXPECT_EQ(parse.requests[0].args.at(0).text, name);
}

struct NumberCase {
    float value;
    const char* text;
};

TEST(RibWriter, NumbersAreTheShortestTextThatReadsBackExactly) {
    // Integral values within the int range are written as integers; other values get the shortest
    // text that round-trips, in exponent form where that is shorter, so 1e38f becomes "1e+38".
    const NumberCase cases[] = {
        {0.9f, "0.9"},
        {1.0f, "1"},
        {-0.315f, "-0.315"},
        {360.0f, "360"},
        {0.0f, "0"},
        {-0.0f, "-0.0"},  // "-0" would read as the integer 0
        {1e38f, "1e+38"},
        {1e-10f, "1e-10"},
        {0.1f, "0.1"},
        {16777216.0f, "16777216"},
        {123456792.0f, "123456792"},       // as short as "123456790", and exact
        {4294967296.0f, "4.2949673e+09"},  // no integer text beyond what a reader's int holds
        {-3e9f, "-3e+09"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::min(), "1.1754944e-38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
    };
    for (const NumberCase& c : cases) {
        // formatFloat writes no terminator and returns the end pointer, so the text is taken as
        // [buffer, end).
        char buffer[ribout::RibWriter::kNumberRoom];
        char* end = ribout::RibWriter::formatFloat(buffer, c.value);
        std::string text(buffer, end);
        EXPECT_EQ(text, c.text) << "for " << c.value;
        float back = 0;
        std::from_chars(buffer, end, back);
        // Comparing bit patterns tells -0.0 from 0, which == would treat as equal.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(c.value))
            << text;
    }
}

TEST(RibWriter, NumberTextIsWhatToCharsGivesAndReadsBack) {
    // A spread of floats over every magnitude, both signs; the short-decimal path covers
    // 0.01 <= |x| < 1e4 and must agree with std::to_chars there.
    int compared = 0;
    // A step of 4099 over all 2^32 patterns visits about 1.05 million floats of every exponent and
    // both signs.
    for (std::uint64_t bits = 0; bits < 0x100000000ull; bits += 4099) {
        float value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        // Magnitudes of 1e9 and above are left to the exact-case test, where formatFloat can
        // choose text such as 4.2949673e+09.
        if (!std::isfinite(value) || std::fabs(value) >= 1e9f) continue;
        char mine[ribout::RibWriter::kNumberRoom];
        char reference[ribout::RibWriter::kNumberRoom];
        char* mineEnd = ribout::RibWriter::formatFloat(mine, value);
        char* referenceEnd = std::to_chars(reference, reference + sizeof reference, value).ptr;
        if (value == 0 && std::signbit(value)) continue;  // "-0.0" on purpose
        ASSERT_EQ(std::string(mine, mineEnd), std::string(reference, referenceEnd))
            << std::hexfloat << value;
        float back = 0;
        std::from_chars(mine, mineEnd, back);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(value));
        ++compared;
    }
    // Guards against the filters skipping so many patterns that the comparison proves little.
    EXPECT_GT(compared, 500000);
}

struct StringCase {
    const char* description;
    std::string value;
    const char* written;
};

TEST(RibWriter, StringsAreEscapedSoNothingEndsThemEarly) {
    // Named escapes cover \n, \r, \t, \b and \f; other control bytes and bytes from 0x7f up use
    // three octal digits, so \x01 before "2" becomes \0012 and the digit is not taken into the
    // escape.
    const StringCase cases[] = {
        {"plain", "plastic", "\"plastic\""},
        {"quote", "a\"b", "\"a\\\"b\""},
        {"backslash", "a\\b", "\"a\\\\b\""},
        {"line breaks and tabs", "a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {"backspace and form feed", "\b\f", "\"\\b\\f\""},
        {"control byte before a digit",
         "\x01"
         "2",
         "\"\\0012\""},
        {"delete and high bytes", "\x7f\xff", "\"\\177\\377\""},
        {"comment and brackets stay text", "#[x]", "\"#[x]\""},
    };
    for (const StringCase& c : cases) {
        std::string text = streamOf([&] { RiSurface(c.value.c_str(), RI_NULL); });
        EXPECT_EQ(text, std::string("Surface ") + c.written + "\n") << c.description;
        // Reading the text back checks that the escapes decode to the original bytes.
        ribtest::RibParse parse = ribtest::parseRib(text);
        ASSERT_EQ(parse.requests.size(), 1u) << c.description;
        EXPECT_EQ(parse.requests[0].args.at(0).text, c.value) << c.description;
    }
}

TEST(RibWriter, NoArgumentCanInjectARequest) {
    // Holds a quote, a newline, request names, a comment sign and a trailing backslash, each of
    // which could end a string early.
    const char* hostile = "x\" WorldEnd\nSphere 1 -1 1 360 # \\";
    RtString value[] = {hostile};
    std::string text = streamOf([&] {
        RiSurface(hostile, "string texturename", value, RI_NULL);
        RiDisplay(hostile, hostile, hostile, RI_NULL);
    });
    ribtest::RibParse parse = ribtest::parseRib(text);
    ASSERT_EQ(parse.error, "");
    ASSERT_EQ(ribtest::requestNames(parse.requests),
              (std::vector<std::string>{"Surface", "Display"}));
    EXPECT_EQ(parse.requests[0].args.at(0).text, hostile);
    // Argument 2 is the bracketed array after the token at argument 1; its only element must be
    // the whole string.
    EXPECT_EQ(parse.requests[0].args.at(2).elements.at(0).text, hostile);
    // Display gets just its three strings, because RI_NULL follows them.
    EXPECT_EQ(parse.requests[1].args.size(), 3u);
}

TEST(RibWriter, StandardFiltersAreUsableFunctions) {
    EXPECT_FLOAT_EQ(RiBoxFilter(0.3f, -0.2f, 1, 1), 1.0f);
    EXPECT_FLOAT_EQ(RiTriangleFilter(0, 0, 2, 2), 1.0f);
    // With a width of 2 the triangle falls linearly from 1 at the centre to 0 at x = 1, so 0.5
    // gives 0.5.
    EXPECT_FLOAT_EQ(RiTriangleFilter(0.5f, 0, 2, 2), 0.5f);
    EXPECT_FLOAT_EQ(RiTriangleFilter(1, 0, 2, 2), 0.0f);
    EXPECT_FLOAT_EQ(RiCatmullRomFilter(0, 0, 4, 4), 1.0f);
    EXPECT_FLOAT_EQ(RiCatmullRomFilter(2, 0, 4, 4), 0.0f);
    EXPECT_FLOAT_EQ(RiGaussianFilter(0, 0, 2, 2), 1.0f);
    // For a width of 2, the expected value at x = 1 is exp(-2).
    EXPECT_NEAR(RiGaussianFilter(1, 0, 2, 2), std::exp(-2.0f), 1e-6);
    EXPECT_FLOAT_EQ(RiSincFilter(0, 0, 4, 4), 1.0f);
    EXPECT_NEAR(RiSincFilter(1, 0, 4, 4), 0.0f, 1e-6);
}

}  // namespace
