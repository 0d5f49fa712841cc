/*
 * Tests the scene loader by feeding it request streams through the `load` helper and checking the
 * scenes it builds and the messages it reports. A table of malformed streams checks that each one
 * ends in an error with the expected text, the file "a.rib" and the expected line. Other tests
 * cover: recovery from deep nesting and unclosed blocks; several inputs read as one stream; frames
 * ending at WorldEnd; the ErrorHandler modes; random junk; gzip and binary input; frames handed to
 * a sink while reading is still under way. The random tests use fixed seeds, so every run sees the
 * same bytes.
 */
#include "scene/scene_loader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <iostream>
#include <random>
#include <sstream>

#include "parse/limits.h"
#include "scene_test_util.h"

namespace rgl {
namespace {

// Malformed streams: each must end with an error naming file and line, never a crash or hang.
struct MalformedCase {
    // Label printed with any failed assertion, so the failing case can be told apart from the
    // others.
    const char* what;
    std::string rib;
    const char* fragment;  // of the error expected
    int line;              // where that error is reported
};

// A parameterized fixture with no state of its own; each MalformedCase below becomes one run of
// ReportsFileAndLine.
class MalformedStreamTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedStreamTest, ReportsFileAndLine) {
    const MalformedCase& c = GetParam();
    const Loaded l = load(c.rib);
    ASSERT_GE(l.errors, 1u) << c.what;
    // Returns null when no message contains the fragment; the dump then shows everything that was
    // reported instead.
    const Message* m = l.find(c.fragment);
    ASSERT_NE(m, nullptr) << c.what << "\n" << l.dump();
    EXPECT_EQ(m->severity, Severity::Error) << *m;
    // The helper names its first input "a.rib", so every case here reports against that name.
    EXPECT_EQ(m->file, "a.rib");
    EXPECT_EQ(m->line, c.line) << *m;
}

// Builds n copies of s back to back, reserving the full size first; n of 0 gives an empty string.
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
                      "unknown operation \"xor\"", 2},
        // The camera's lens, shutter and crop window, and motion blocks.
        MalformedCase{"negative f-stop", "Format 8 8 1\nDepthOfField -2 1 5\n",
                      "DepthOfField: the f-stop, the focal length and the focal distance must be "
                      "positive; the request is ignored",
                      2},
        MalformedCase{"shutter closing before it opens", "Shutter 1 0.5\n",
                      "Shutter: the close time must be finite and not before the open time", 1},
        MalformedCase{"crop window inside out", "CropWindow 0.5 0.2 0 1\n",
                      "CropWindow: each bound must lie between 0 and 1", 1},
        MalformedCase{"fog without a distance", kWorld + "Atmosphere \"fog\" \"distance\" [0]\n",
                      "Atmosphere: the fog \"distance\" must be positive", 2},
        MalformedCase{
            "motion block with too few copies",
            kWorld + "MotionBegin [0 0.5 1]\nTranslate 1 0 0\nTranslate 2 0 0\nMotionEnd\n",
            "MotionEnd: the motion block at a.rib:2 has 3 times but 2 Translate requests; "
            "it is dropped",
            5},
        MalformedCase{"motion block with too many copies",
                      kWorld + "MotionBegin [0]\nSphere 1 -1 1 360\nSphere 2 -2 2 360\nMotionEnd\n",
                      "Sphere: more copies than the 1 times of the motion block at a.rib:2", 4},
        MalformedCase{"motion block of two requests",
                      kWorld + "MotionBegin [0 1]\nTranslate 1 0 0\nRotate 90 0 0 1\nMotionEnd\n",
                      "Rotate: a motion block of Translate requests cannot hold Rotate; the motion "
                      "block at a.rib:2 is dropped",
                      4},
        MalformedCase{"a request that cannot move in a motion block",
                      kWorld + "MotionBegin [0 1]\nScale 1 1 1\nLightSource \"ambientlight\" 1\n"
                               "Scale 2 2 2\nMotionEnd\n",
                      "LightSource: cannot be part of a motion block (MotionBegin at line 2)", 4},
        MalformedCase{"motion times out of order", kWorld + "MotionBegin [1 0]\nMotionEnd\n",
                      "MotionBegin: the times must be one or more finite numbers, each greater "
                      "than the one before",
                      2},
        MalformedCase{"polygons of different sizes in a motion block",
                      kWorld + "MotionBegin [0 1]\nPolygon \"P\" [0 0 0 1 0 0 0 1 0]\n"
                               "Polygon \"P\" [0 0 0 1 0 0 1 1 0 0 1 0]\nMotionEnd\n",
                      "Polygon: every copy in a motion block needs as many vertices as the first "
                      "(3)",
                      4}));

// Nests 3000 solids against a limit of 512. Only one error is allowed, and the sphere after the
// last SolidEnd still lands at world level. Both hold only if every refused SolidBegin still
// absorbs its own SolidEnd.
TEST(SceneLoaderTest, DeepNestingRecoversAtTheMatchingEnds) {
    // The refused blocks' Ends are matched by count, so only the limit itself is reported and
    // the world completes normally.
    const Loaded l = load(kWorld + repeat("SolidBegin \"union\"\n", 3000) +
                          repeat("SolidEnd\n", 3000) + "Sphere 1 -1 1 360\nWorldEnd\n");
    // Exactly one: the limit is reported once, not once per refused block.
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
    // Expected order 3, 2, 1: the blocks are closed from the inside out, and each message uses the
    // line of its own Begin.
    EXPECT_EQ(lines, (std::vector<int>{3, 2, 1})) << l.dump();
    // Closing the difference with a single operand also produces this separate complaint.
    EXPECT_TRUE(l.find("a difference needs at least two")) << l.dump();
}

TEST(SceneLoaderTest, InputsFormOneStreamWithLinesPerFile) {
    const Loaded l = load(std::vector<std::string>{"Format 200 100 1\nWorldBegin\nColor 1 0 0\n",
                                                   "\n\nSphere 1 -1 1 360\nSpher\nWorldEnd\n"});
    ASSERT_EQ(l.scenes.size(), 1u);
    EXPECT_EQ(l.scenes[0].camera.xResolution, 200);
    ASSERT_EQ(l.scenes[0].primitives.size(), 1u);
    // The Color set in the first input still applies to the sphere in the second, so state carries
    // across the input boundary.
    EXPECT_EQ(l.scenes[0].attributes[0].color, (Color{1, 0, 0}));
    // "Spher" is the only error, so messages[0] can be taken as that error.
    ASSERT_EQ(l.errors, 1u);
    EXPECT_EQ(l.messages[0].file, "b.rib");
    EXPECT_EQ(l.messages[0].line, 4);
}

TEST(SceneLoaderTest, OneFramePerWorldEnd) {
    // Requests need not sit on separate lines: two frames on two lines give two scenes, with one
    // and two primitives.
    const Loaded l = load(
        "FrameBegin 1 WorldBegin Sphere 1 -1 1 360 WorldEnd FrameEnd\n"
        "FrameBegin 2 WorldBegin Disk 0 1 360 Disk 0 2 360 WorldEnd FrameEnd\n");
    ASSERT_EQ(l.scenes.size(), 2u);
    EXPECT_EQ(l.scenes[0].primitives.size(), 1u);
    EXPECT_EQ(l.scenes[1].primitives.size(), 2u);
}

TEST(SceneLoaderTest, ErrorHandlerIgnoreSilencesAndAbortStops) {
    // Under "ignore" the unknown request Foo is not counted, and the world still yields a scene.
    const Loaded ignored = load("ErrorHandler \"ignore\"\nFoo\nWorldBegin WorldEnd\n");
    EXPECT_EQ(ignored.errors, 0u);
    EXPECT_EQ(ignored.scenes.size(), 1u);

    const Loaded aborted =
        load("ErrorHandler \"abort\"\nWorldBegin\nFoo\nBar\nSphere 1 -1 1 360\nWorldEnd\n");
    EXPECT_EQ(aborted.errors, 1u) << aborted.dump();
    EXPECT_EQ(aborted.messages.at(0).line, 3);
    EXPECT_TRUE(aborted.scenes.empty());

    // Under "print" Foo is counted as an error, but loading goes on and the scene is still built.
    const Loaded printed = load("ErrorHandler \"print\"\nFoo\nWorldBegin WorldEnd\n");
    EXPECT_EQ(printed.errors, 1u);
    EXPECT_EQ(printed.scenes.size(), 1u);
}

TEST(SceneLoaderTest, RandomJunkEndsWithBoundedMessages) {
    // Ten megabytes of printable junk with a few request names sprinkled in.
    std::mt19937 rng(12345);
    std::string junk;
    // 10 << 20 is 10,485,760 bytes; reserving it up front avoids regrowing the string while
    // filling it.
    junk.reserve(10 << 20);
    const char* words[] = {"Sphere",     "[",   "]",    "\"", "SolidEnd", "AttributeBegin",
                           "WorldBegin", "1",   "-2.5", "#",  "\n",       "Color",
                           "x",          "01a3"};
    while (junk.size() < (10u << 20)) {
        // About one draw in four appends a whole word from the list; the other draws add one
        // character from ' ' to '~', that is 32 plus 0 to 94.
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
    // Every message must still name the file and a line of at least 1, however confused the parser
    // became.
    for (const Message& m : l.messages) {
        EXPECT_EQ(m.file, "a.rib");
        EXPECT_GE(m.line, 1);
    }
}

TEST(SceneLoaderTest, ArbitraryBytesNeverCrash) {
    // Short random byte strings, seeded, through the whole loader.
    std::mt19937 rng(7);
    // Request fragments mixed with quotes, brackets, comment and escape characters, number
    // characters and one byte above 127.
    const std::string alphabet = "SphereWorldBeginEndSolid\"[]# \n\\0123456789.-+eE\x80";
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        // Lengths run from 0 to 199, so the empty input is among those tried.
        const std::size_t n = rng() % 200;
        for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
        const Loaded l = load(s);
        // ASSERT stops at the first bad line number and prints the input that produced it.
        for (const Message& m : l.messages) ASSERT_GE(m.line, 1) << s;
    }
}

// Compresses text into a single gzip stream in memory.
std::string gzipOf(const std::string& text) {
    z_stream z{};
    // In zlib, adding 16 to MAX_WBITS selects a gzip header and trailer instead of the zlib
    // wrapper; 6 is the compression level.
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives an upper bound on the output size, so one deflate call with Z_FINISH can
    // write the whole stream.
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // Trims the unused tail: avail_out is what was left of the buffer after deflate.
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// The same scene in ASCII, gzip-compressed, and binary-encoded (hand-written bytes: requests
// defined as codes 0-5, integers 80 xx, floats A4, a colour as a float array C8 03).
TEST(SceneLoaderTest, BinaryAndCompressedInputLoadTheSameScene) {
    const std::string ascii =
        "Format 32 24 1\nWorldBegin\nColor [1 0 0]\nTranslate 0 0 5\nSphere 1 -1 1 360\n"
        "WorldEnd\n";
    // The length constructor keeps embedded NUL bytes, which constructing from a plain C string
    // would stop at. The 51 and 53 are the exact byte counts of the two literals.
    const std::string binary = std::string(
                                   "\xCC\x00\x96"
                                   "Format"
                                   "\xA6\x00\x80\x20\x80\x18"
                                   "\xA4\x3F\x80\x00\x00"
                                   "\xCC\x01\x9AWorldBegin\xA6\x01"
                                   "\xCC\x02\x95"
                                   "Color"
                                   "\xA6\x02"
                                   "\xC8\x03\x3F\x80\x00\x00",
                                   51) +
                               std::string(8, '\0') +
                               std::string(
                                   "\xCC\x03\x99Translate\xA6\x03\x80\x00\x80\x00\x80\x05"
                                   "\xCC\x04\x96Sphere\xA6\x04\x80\x01\x80\xFF\x80\x01"
                                   "\x81\x01\x68"
                                   "\xCC\x05\x98WorldEnd\xA6\x05",
                                   53);
    const Loaded plain = load(ascii);
    ASSERT_EQ(plain.errors, 0u) << plain.dump();
    ASSERT_EQ(plain.scenes.size(), 1u);
    // Gzip of the binary bytes is also tried, so decompression must come before the binary
    // decoding.
    for (const std::string& input : {gzipOf(ascii), binary, gzipOf(binary)}) {
        const Loaded l = load(input);
        // Warnings count too: the encoded forms must load with no message at all.
        EXPECT_EQ(l.errors + l.warnings, 0u) << l.dump();
        ASSERT_EQ(l.scenes.size(), 1u) << l.dump();
        const Scene& a = plain.scenes[0];
        const Scene& b = l.scenes[0];
        EXPECT_EQ(b.camera.xResolution, 32);
        EXPECT_EQ(b.camera.yResolution, 24);
        ASSERT_EQ(b.primitives.size(), a.primitives.size());
        // Besides the resolution, the attributes and every placement matrix must match the ASCII
        // scene exactly.
        EXPECT_EQ(b.attributes, a.attributes);
        ASSERT_EQ(b.placements.size(), a.placements.size());
        for (std::size_t i = 0; i < a.placements.size(); ++i)
            EXPECT_EQ(b.placements[i].worldFromObject.m, a.placements[i].worldFromObject.m);
    }
}

TEST(SceneLoaderTest, BrokenCompressedOrBinaryInputNamesTheFile) {
    std::string ascii = kWorld;
    // 2000 sphere lines make the compressed data long enough that cutting its end still leaves
    // many complete requests.
    for (int i = 0; i < 2000; ++i) ascii += "Sphere 1 -1 1 " + std::to_string(i % 360 + 1) + "\n";
    ascii += "WorldEnd\n";
    const std::string packed = gzipOf(ascii);
    // Dropping the last 20 bytes removes the 8-byte gzip trailer and part of the compressed data.
    const Loaded cut = load(packed.substr(0, packed.size() - 20));
    const Message* m = cut.find("the compressed input is truncated");
    ASSERT_NE(m, nullptr) << cut.dump();
    EXPECT_EQ(m->file, "a.rib");
    EXPECT_EQ(cut.scenes.size(), 1u);  // the world read so far is completed

    // "WorldBegin\n" is 11 bytes and "Sphere 1 -1 1 " is 14 more, so the undefined binary token
    // starts at byte offset 25.
    const Loaded binary = load(kWorld + "Sphere 1 -1 1 \xA6\x07 WorldEnd\n");
    const Message* b = binary.find("binary request code 7 is not defined");
    ASSERT_NE(b, nullptr) << binary.dump();
    EXPECT_EQ(b->file, "a.rib");
    EXPECT_EQ(b->byte, 25);
    // The world is still completed into one scene despite the binary error.
    ASSERT_EQ(binary.scenes.size(), 1u);
}

// A frame reaches the sink when its WorldEnd is read, before the rest of the stream exists.
TEST(SceneLoaderTest, FramesReachTheSinkAsTheirWorldEndIsRead) {
    // Messages are written to standard error here, instead of being collected by the test helper.
    StreamDiagnostics diagnostics(std::cerr);
    // The loader keeps its state across read calls, so several streams feed one sequence of
    // frames.
    SceneLoader loader(diagnostics);
    std::vector<int> widths;
    // The sink takes each Scene as an rvalue; only its width is kept, to show which frames arrived
    // and in what order.
    loader.onFrame([&](Scene&& s) { widths.push_back(s.camera.xResolution); });
    std::istringstream first("Format 10 10 1\nWorldBegin\nSphere 1 -1 1 360\nWorldEnd\n");
    loader.read(first, "a.rib");
    // The frame reached the sink during read, before any later stream was given.
    EXPECT_EQ(widths, std::vector<int>{10});
    std::istringstream second("Format 20 10 1\nWorldBegin\nWorldEnd\nFormat 30 10 1\n"
                              "WorldBegin\n");
    // The second stream finishes the width-20 frame and opens a width-30 world that it never ends.
    loader.read(second, "b.rib");
    EXPECT_EQ(widths, (std::vector<int>{10, 20}));
    // finish completes the world left open and passes it to the sink, which adds the third width.
    EXPECT_TRUE(loader.finish().empty());  // the world left open goes to the sink too
    EXPECT_EQ(widths, (std::vector<int>{10, 20, 30}));
}

}  // namespace
}  // namespace rgl
