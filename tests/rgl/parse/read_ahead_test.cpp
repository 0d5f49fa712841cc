// A large file read ahead on other threads must reach the handler as the same requests, in the
// same order, at the same places, with the same messages, as when it is read in one piece.

#include "parse/read_ahead.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "parse/lexer.h"
#include "parse/parser.h"
#include "recording_diagnostics.h"
#include "recording_handler.h"

namespace rgl {
namespace {

// Also keeps where each of the requests a chunk may hold comes from, and can stop the parser
// at a given sphere.
class PlacedHandler : public RecordingHandler {
  public:
    // "file:line:column" for each overridden request, in the order they arrive.
    std::vector<std::string> places;
    // Set before parse so that sphere can call stop() on it.
    Parser* parser = nullptr;
    // Counts down once per sphere and stops the parser when it reaches 0; the default -1 only
    // moves further below 0, so it never stops.
    int stopAtSphere = -1;

    // The comma runs at(l) first, so each place is recorded before the base class records the
    // line.
    void attributeBegin(const SourceLoc& l) override { at(l), RecordingHandler::attributeBegin(l); }
    void attributeEnd(const SourceLoc& l) override { at(l), RecordingHandler::attributeEnd(l); }
    void solidBegin(const SourceLoc& l, std::string_view op) override {
        at(l), RecordingHandler::solidBegin(l, op);
    }
    void solidEnd(const SourceLoc& l) override { at(l), RecordingHandler::solidEnd(l); }
    void translate(const SourceLoc& l, float x, float y, float z) override {
        at(l), RecordingHandler::translate(l, x, y, z);
    }
    void rotate(const SourceLoc& l, float a, float x, float y, float z) override {
        at(l), RecordingHandler::rotate(l, a, x, y, z);
    }
    void color(const SourceLoc& l, std::span<const float, 3> rgb) override {
        at(l), RecordingHandler::color(l, rgb);
    }
    void sphere(const SourceLoc& l, float r, float z0, float z1, float t, ParamList p) override {
        at(l), RecordingHandler::sphere(l, r, z0, z1, t, p);
        // With stopAtSphere = 3000 the parser stops at the 3000th sphere, after that sphere has
        // been recorded.
        if (--stopAtSphere == 0) parser->stop();
    }
    void disk(const SourceLoc& l, float h, float r, float t, ParamList p) override {
        at(l), RecordingHandler::disk(l, h, r, t, p);
    }

  private:
    // Writes the place as file, line and column joined by colons.
    void at(const SourceLoc& l) {
        places.push_back(std::string(l.file) + ":" + std::to_string(l.line) + ":" +
                         std::to_string(l.column));
    }
};

// Everything one read produced, for comparing a read-ahead run with a run of the whole text.
struct Read {
    std::vector<std::string> lines, places;
    std::vector<Message> messages;
    // parser.requestsReadAhead(): 0 for the in-memory read, and above an eighth of the lines where
    // the cases expect reading ahead.
    std::size_t readAhead = 0;
};

// Reads text as the file "t.rib": from memory in one piece, or from a file read ahead.
Read read(const std::string& text, bool ahead, int stopAtSphere = -1) {
    RecordingDiagnostics diag;
    PlacedHandler handler;
    Parser parser(diag);
    handler.parser = &parser;
    handler.stopAtSphere = stopAtSphere;
    const std::string name = "t.rib";
    // The file name carries the process id, so test processes running at the same time write
    // separate files.
    if (ahead) {
        const std::filesystem::path path = std::filesystem::path(testing::TempDir()) /
                                           ("read_ahead_" + std::to_string(::getpid()) + ".rib");
        std::ofstream(path, std::ios::binary) << text;
        std::ifstream in(path, std::ios::binary);
        // Read-ahead is set up with the file's path and its exact byte size before parse starts;
        // ReadAhead::start refuses a size that differs from the file's.
        parser.readAheadFrom(path.string(), text.size(), 3);
        Lexer lexer(in, name);
        parser.parse(lexer, handler);
        // The file is removed only after parse returns.
        std::filesystem::remove(path);
    } else {
        std::istringstream in(text);
        Lexer lexer(in, name);
        parser.parse(lexer, handler);
    }
    return {handler.lines, handler.places, diag.messages, parser.requestsReadAhead()};
}

// A ball of the grid's kind, in its attribute block.
const char* const kBall =
    "AttributeBegin\nTranslate -1.32 0.98 0\nRotate 150 -1 0 0\n"
    "SolidBegin \"difference\"\nSolidBegin \"primitive\"\nColor 0.2 0.5 0.9\n"
    "Sphere 0.3 -0.3 0.3 360\nSolidEnd\nSolidBegin \"primitive\"\n"
    "Disk -0.15 0.03 360\nSolidEnd\nSolidEnd\nAttributeEnd\n";

// Repeats kBall until the text has at least the given number of bytes, between WorldBegin and
// WorldEnd.
std::string balls(std::size_t bytes) {
    std::string s = "WorldBegin\n";
    while (s.size() < bytes) s += kBall;
    return s + "WorldEnd\n";
}

// Puts text at the first line start at or after offset.
void insertAt(std::string& s, std::size_t offset, const std::string& text) {
    // The text is inserted just after the newline at or after offset, so it always starts a line.
    const std::size_t at = s.find('\n', offset);
    s.insert(at + 1, text);
}

// Compares lines, places and every message field, file and byte included.
void expectSame(const Read& a, const Read& b, const std::string& what) {
    EXPECT_EQ(a.lines, b.lines) << what;
    EXPECT_EQ(a.places, b.places) << what;
    ASSERT_EQ(a.messages.size(), b.messages.size()) << what;
    for (std::size_t i = 0; i < a.messages.size(); ++i) {
        const Message& m = a.messages[i];
        const Message& n = b.messages[i];
        EXPECT_EQ(std::tie(m.severity, m.file, m.line, m.column, m.text, m.byte),
                  std::tie(n.severity, n.file, n.line, n.column, n.text, n.byte))
            << what << ": " << m << " / " << n;
    }
}

constexpr std::size_t kChunk = ReadAhead::kChunkSize;

TEST(ReadAheadTest, ReadsAsInOnePiece) {
    struct Case {
        const char* what;
        std::function<std::string()> make;
        // Expected whenever the file is large enough and nothing keeps the chunks for the parser.
        bool anyAhead;  // an eighth of the requests at least come from chunks read ahead
    };
    // Puts text at the first line start at or after chunks 2, 5, 8 and 11, shifted by near bytes.
    auto withAtBoundaries = [](const std::string& text, int near = 0) {
        std::string s = balls(12 * kChunk);
        for (std::size_t k = 2; k < 12; k += 3) insertAt(s, k * kChunk + near, text);
        return s;
    };
    const Case cases[] = {
        {"balls only", [] { return balls(12 * kChunk); }, true},
        // Lines that start with capitals inside a string, across chunk starts.
        {"strings over lines",
         [&] {
             // Each note starts 6000 bytes before chunk k and holds 400 x 31 = 12,400 bytes of
             // lines that look like requests, so the string runs across the chunk start.
             std::string s = balls(12 * kChunk);
             for (std::size_t k = 2; k < 12; k += 3) {
                 std::string note = "Attribute \"user\" \"string note\" \"";
                 for (int i = 0; i < 400; ++i) note += "Sphere 1 -1 1 360\nAttributeEnd\n";
                 insertAt(s, k * kChunk - 6000, note + "\"\n");
             }
             return s;
         },
         true},
        {"errors at chunk starts",
         [&] {
             return withAtBoundaries("Bogus 1 2\nSphere 1 -1\nTranslate 1 2 \"x\"\nAttributeEnd\n");
         },
         true},
        {"errors inside chunks",
         [&] {
             return withAtBoundaries("Sphere 1e40 -1 1 360\nSolidBegin \"bogus\"\nColor 1 2\n",
                                     5000);
         },
         true},
        {"parameter lists and declarations",
         [&] {
             return "Declare \"foo\" \"uniform float\"\n" +
                    withAtBoundaries("Sphere 1 -1 1 360 \"foo\" 2\nDisk 0 1 360 \"Cs\" [1 0 0]\n",
                                     300);
         },
         true},
        // With one colour sample, a chunk's colours are the parser's to read.
        {"colour samples",
         [] { return "ColorSamples [1 1 1] [0.3 0.3 0.3]\n" + balls(12 * kChunk); }, false},
        {"motion blocks across chunk starts",
         [&] {
             // Each block begins 40,000 bytes before chunk 2, 4, 6, 8 or 10 and holds 2000 x 60 =
             // 120,000 bytes of motion blocks, so it runs across that chunk start.
             std::string s = balls(12 * kChunk);
             for (std::size_t k = 2; k < 12; k += 2) {
                 std::string block = "MotionBegin [0 1]\n";
                 for (int i = 0; i < 2000; ++i)
                     block += "Translate 0 0 0\nTranslate 1 0 0\nMotionEnd\nMotionBegin [0 1]\n";
                 insertAt(s, k * kChunk - 40000,
                          block + "Translate 0 0 0\nTranslate 1 0 0\nMotionEnd\n");
             }
             return s;
         },
         true},
        {"line breaks as CR LF",
         [] {
             // Every LF becomes CR LF; places and messages must still match the in-memory read.
             std::string s;
             for (char c : balls(12 * kChunk))
                 s += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return s;
         },
         true},
        {"binary tokens",
         [&] {
             // Binary tokens in place of text numbers, 2000 bytes after each chosen chunk start.
             return withAtBoundaries(
                 std::string("Translate 1 \xA4\x40\x20\x00\x00 3\nSphere \x80\x01 -1 1 360\n"),
                 2000);
         },
         true},
        {"comments and blank lines",
         [&] {
             return withAtBoundaries(
                 "# Sphere 1 2 3 4\n\n   \nAttributeBegin # Comment\n\tTranslate 1 2 "
                 "3\nAttributeEnd\n",
                 1);
         },
         true},
        // One line longer than a chunk may be: the parser reads it, and the chunks after.
        {"a very long line",
         [&] {
             // One line of at least 10 chunks' worth of polygon values, starting after chunk 2.
             std::string s = balls(12 * kChunk);
             std::string polygon = "Polygon \"P\" [";
             while (polygon.size() < 10 * kChunk) polygon += "0 0 0 1 0 0 0 1 0 ";
             insertAt(s, 2 * kChunk, polygon + "]\n");
             return s;
         },
         true},
        {"a string open at the end",
         [] { return balls(12 * kChunk) + "Sphere 1 -1 1 360\nSolidBegin \"open"; }, true},
    };
    // Each text is read twice, read ahead from a file and in one piece from memory, and the two
    // reads must agree in every detail.
    for (const Case& c : cases) {
        const std::string text = c.make();
        const Read ahead = read(text, true);
        const Read whole = read(text, false);
        expectSame(ahead, whole, c.what);
        // Reading from memory never reads ahead.
        EXPECT_EQ(whole.readAhead, 0u);
        if (c.anyAhead) {
            EXPECT_GT(ahead.readAhead, ahead.lines.size() / 8) << c.what;
        } else {
            EXPECT_EQ(ahead.readAhead, 0u) << c.what;
        }
    }
}

// Stopping at sphere 1, 3000, 5001 or 9000 must give the same lines, places and messages as the
// whole read stopped at the same sphere.
TEST(ReadAheadTest, AStopInAChunkEndsItThere) {
    const std::string text = balls(12 * kChunk);
    for (int sphere : {1, 3000, 5001, 9000}) {
        const Read ahead = read(text, true, sphere);
        const Read whole = read(text, false, sphere);
        expectSame(ahead, whole, "stop at sphere " + std::to_string(sphere));
    }
}

TEST(ReadAheadTest, SmallOrCompressedFilesAreNotReadAhead) {
    // ReadAhead::start returns nullptr for a file under kMinSize, for a file that starts with the
    // gzip header bytes, and for a size that differs from the file's; it starts only for a large
    // plain file with its true size.
    const std::string path = testing::TempDir() + "/read_ahead_small.rib";
    std::ofstream(path) << balls(ReadAhead::kMinSize / 2);
    EXPECT_EQ(ReadAhead::start(path, std::filesystem::file_size(path), standardRequests(), 3),
              nullptr);
    // The two gzip header bytes followed by zeros, making the file twice kMinSize.
    std::string gzip = "\x1f\x8b";
    gzip.resize(ReadAhead::kMinSize * 2, '\0');
    std::ofstream(path, std::ios::binary) << gzip;
    EXPECT_EQ(ReadAhead::start(path, gzip.size(), standardRequests(), 3), nullptr);
    // Another size than the stream's: not the file the stream reads.
    std::ofstream(path) << balls(ReadAhead::kMinSize * 2);
    EXPECT_EQ(ReadAhead::start(path, std::filesystem::file_size(path) + 1, standardRequests(), 3),
              nullptr);
    EXPECT_NE(ReadAhead::start(path, std::filesystem::file_size(path), standardRequests(), 3),
              nullptr);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace rgl
