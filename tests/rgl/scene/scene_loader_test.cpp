#include "scene/scene_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <sstream>

#include "parse/limits.h"
#include "scene_test_util.h"

namespace rgl {
namespace {

// Malformed streams: each must end with an error naming file and line, never a crash or hang.
struct MalformedCase {
    const char* what;
    std::string rib;
    const char* fragment;  // of the error expected
    int line;              // where that error is reported
};

class MalformedStreamTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedStreamTest, ReportsFileAndLine) {
    const MalformedCase& c = GetParam();
    const Loaded l = load(c.rib);
    ASSERT_GE(l.errors, 1u) << c.what;
    const Message* m = l.find(c.fragment);
    ASSERT_NE(m, nullptr) << c.what << "\n" << l.dump();
    EXPECT_EQ(m->severity, Severity::Error) << *m;
    EXPECT_EQ(m->file, "a.rib");
    EXPECT_EQ(m->line, c.line) << *m;
}

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

const std::string kWorld = "WorldBegin\n";

INSTANTIATE_TEST_SUITE_P(
    Streams, MalformedStreamTest,
    testing::Values(
        MalformedCase{"truncated in a string", kWorld + "Surface \"plas", "string starting here",
                      2},
        MalformedCase{"truncated in an array", kWorld + "Color [1 0", "array starting here", 2},
        MalformedCase{"truncated request", kWorld + "Sphere 1 -1", "expected a number for zmax", 2},
        MalformedCase{"world left open", kWorld + "Sphere 1 -1 1 360\n", "WorldBegin is not closed",
                      1},
        MalformedCase{"binary garbage", "Format 4 4 1\n\x9f\x01\xff\xfe garbage",
                      "the input ends inside a binary-encoded token", 2},
        MalformedCase{"interleaved blocks",
                      kWorld + "AttributeBegin\nSolidBegin \"union\"\nAttributeEnd\nSolidEnd\n"
                               "WorldEnd\n",
                      "AttributeEnd: the SolidBegin at a.rib:3 must be closed first", 4},
        MalformedCase{"the attribute block of an interleaving is left open",
                      kWorld + "AttributeBegin\nSolidBegin \"union\"\nAttributeEnd\nSolidEnd\n"
                               "WorldEnd\n",
                      "WorldEnd: the AttributeBegin at a.rib:2 must be closed first", 6},
        MalformedCase{"end without begin", "AttributeEnd\n", "AttributeEnd without a matching", 1},
        MalformedCase{"solid end outside a solid", kWorld + "AttributeBegin\nSolidEnd\n",
                      "SolidEnd without a matching SolidBegin", 3},
        MalformedCase{"option in the world", kWorld + "Format 10 10 1\n",
                      "Format: options must be given before WorldBegin", 2},
        MalformedCase{"geometry outside the world", "Sphere 1 -1 1 360\n",
                      "geometry is only allowed inside a world block", 1},
        MalformedCase{"solid outside the world", "SolidBegin \"union\" SolidEnd\n",
                      "solids are only allowed inside a world block", 1},
        MalformedCase{"world in a world", kWorld + "WorldBegin\nWorldEnd\nWorldEnd\n",
                      "a world cannot be opened inside the WorldBegin at a.rib:1", 2},
        MalformedCase{"frame in a world", kWorld + "FrameBegin 1\nFrameEnd WorldEnd\n",
                      "frames cannot be opened inside", 2},
        MalformedCase{"wrong argument type", kWorld + "Sphere \"big\" -1 1 360\n",
                      "expected a number for radius", 2},
        MalformedCase{"wrong argument count", "Format 640 480\nWorldBegin WorldEnd\n",
                      "expected a number for pixelaspectratio", 1},
        MalformedCase{"NaN", kWorld + "Translate NaN 0 0\n", "found 'NaN'", 2},
        MalformedCase{"Inf", kWorld + "Scale inf 1 1\n", "found 'inf'", 2},
        MalformedCase{"overflowing number", kWorld + "Translate 1e400 0 0\n",
                      "'1e400' is out of range", 2},
        MalformedCase{"overflowing integer where one is needed", "Format 99999999999 480 1\n",
                      "expected an integer for xresolution", 1},
        MalformedCase{"image too large", "Format 100000 100000 1\n", "beyond the limit of 16384",
                      1},
        MalformedCase{"too many samples", "PixelSamples 1e6 1e6\n", "PixelSamples: more than 16",
                      1},
        MalformedCase{"bad clipping", "Clipping 0 1\n", "near must be at least", 1},
        MalformedCase{"bad opacity", "Opacity 2 0 0\n", "between 0 and 1", 1},
        MalformedCase{"bad sides", "Sides 3\n", "expected 1 or 2", 1},
        MalformedCase{"bad orientation", "Orientation \"sideways\"\n", "unknown orientation", 1},
        MalformedCase{"light handle out of range", "LightSource \"pointlight\" 70000\n",
                      "outside 0 to 65535", 1},
        MalformedCase{"polygon without points", kWorld + "Polygon \"N\" [0 0 1 0 0 1 0 0 1]\n",
                      "\"P\" are missing", 2},
        MalformedCase{"huge array",
                      kWorld + "Polygon \"P\" [" + repeat("0 0 0 ", kMaxArrayLength / 3 + 10) + "]",
                      "too many values", 2},
        MalformedCase{"deep nesting",
                      kWorld + repeat("AttributeBegin\n", 5000) + repeat("AttributeEnd\n", 5000) +
                          "WorldEnd\n",
                      "more than 512 blocks are open at once", 512 + 1},
        MalformedCase{"unknown solid operation", kWorld + "SolidBegin \"xor\"\nSolidEnd",
                      "unknown operation \"xor\"", 2}));

TEST(SceneLoaderTest, DeepNestingRecoversAtTheMatchingEnds) {
    // The refused blocks' Ends are matched by count, so only the limit itself is reported and
    // the world completes normally.
    const Loaded l = load(kWorld + repeat("SolidBegin \"union\"\n", 3000) +
                          repeat("SolidEnd\n", 3000) + "Sphere 1 -1 1 360\nWorldEnd\n");
    EXPECT_EQ(l.errors, 1u) << l.dump();
    ASSERT_EQ(l.scenes.size(), 1u);
    EXPECT_EQ(l.scenes[0].primitives.size(), 1u);
}

TEST(SceneLoaderTest, AWorldLeftOpenIsCompletedAndNamedWhereItOpened) {
    const Loaded l = load(
        "WorldBegin\nSolidBegin \"difference\"\nSolidBegin \"primitive\"\nSphere 1 -1 1 360\n");
    ASSERT_EQ(l.scenes.size(), 1u);
    EXPECT_EQ(l.scenes[0].primitives.size(), 1u);
    // Innermost first, each at the line that opened it.
    std::vector<int> lines;
    for (const Message& m : l.messages)
        if (m.text.find("is not closed") != std::string::npos) lines.push_back(m.line);
    EXPECT_EQ(lines, (std::vector<int>{3, 2, 1})) << l.dump();
    EXPECT_TRUE(l.find("a difference needs at least two")) << l.dump();
}

TEST(SceneLoaderTest, InputsFormOneStreamWithLinesPerFile) {
    const Loaded l = load(std::vector<std::string>{"Format 200 100 1\nWorldBegin\nColor 1 0 0\n",
                                                   "\n\nSphere 1 -1 1 360\nSpher\nWorldEnd\n"});
    ASSERT_EQ(l.scenes.size(), 1u);
    EXPECT_EQ(l.scenes[0].camera.xResolution, 200);
    ASSERT_EQ(l.scenes[0].primitives.size(), 1u);
    EXPECT_EQ(l.scenes[0].attributes[0].color, (Color{1, 0, 0}));
    ASSERT_EQ(l.errors, 1u);
    EXPECT_EQ(l.messages[0].file, "b.rib");
    EXPECT_EQ(l.messages[0].line, 4);
}

TEST(SceneLoaderTest, OneFramePerWorldEnd) {
    const Loaded l = load(
        "FrameBegin 1 WorldBegin Sphere 1 -1 1 360 WorldEnd FrameEnd\n"
        "FrameBegin 2 WorldBegin Disk 0 1 360 Disk 0 2 360 WorldEnd FrameEnd\n");
    ASSERT_EQ(l.scenes.size(), 2u);
    EXPECT_EQ(l.scenes[0].primitives.size(), 1u);
    EXPECT_EQ(l.scenes[1].primitives.size(), 2u);
}

TEST(SceneLoaderTest, ErrorHandlerIgnoreSilencesAndAbortStops) {
    const Loaded ignored = load("ErrorHandler \"ignore\"\nFoo\nWorldBegin WorldEnd\n");
    EXPECT_EQ(ignored.errors, 0u);
    EXPECT_EQ(ignored.scenes.size(), 1u);

    const Loaded aborted =
        load("ErrorHandler \"abort\"\nWorldBegin\nFoo\nBar\nSphere 1 -1 1 360\nWorldEnd\n");
    EXPECT_EQ(aborted.errors, 1u) << aborted.dump();
    EXPECT_EQ(aborted.messages.at(0).line, 3);
    EXPECT_TRUE(aborted.scenes.empty());

    const Loaded printed = load("ErrorHandler \"print\"\nFoo\nWorldBegin WorldEnd\n");
    EXPECT_EQ(printed.errors, 1u);
    EXPECT_EQ(printed.scenes.size(), 1u);
}

TEST(SceneLoaderTest, RandomJunkEndsWithBoundedMessages) {
    // Ten megabytes of printable junk with a few request names sprinkled in.
    std::mt19937 rng(12345);
    std::string junk;
    junk.reserve(10 << 20);
    const char* words[] = {"Sphere",     "[",   "]",    "\"", "SolidEnd", "AttributeBegin",
                           "WorldBegin", "1",   "-2.5", "#",  "\n",       "Color",
                           "x",          "01a3"};
    while (junk.size() < (10u << 20)) {
        if (rng() % 4 == 0) {
            junk += words[rng() % std::size(words)];
        } else {
            junk += static_cast<char>(' ' + rng() % 95);
        }
    }
    const auto start = std::chrono::steady_clock::now();
    const Loaded l = load(junk);
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(l.errors, 1u);
    EXPECT_LT(seconds, 20.0);  // a generous bound on a shared machine, not a speed test
    for (const Message& m : l.messages) {
        EXPECT_EQ(m.file, "a.rib");
        EXPECT_GE(m.line, 1);
    }
}

TEST(SceneLoaderTest, ArbitraryBytesNeverCrash) {
    // Short random byte strings, seeded, through the whole loader.
    std::mt19937 rng(7);
    const std::string alphabet = "SphereWorldBeginEndSolid\"[]# \n\\0123456789.-+eE\x80";
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        const std::size_t n = rng() % 200;
        for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
        const Loaded l = load(s);
        for (const Message& m : l.messages) ASSERT_GE(m.line, 1) << s;
    }
}

}  // namespace
}  // namespace rgl
