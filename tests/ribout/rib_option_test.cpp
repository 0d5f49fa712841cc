// RiOption("rib", ...): choosing the encoding and the compression, its checks, and gzip streams.
#include "destination.h"

#include <ri.h>
#include "support/binary_rib.h"
#include "support/ri_session.h"
#include "support/rib_tokenizer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

using ribtest::ErrorRecorder;

// RiOption takes string values as arrays of RtString, so each choice is a one-element array.
RtString kBinary[] = {"binary"};
RtString kAscii[] = {"ascii"};
RtString kGzip[] = {"gzip"};

// The same requests go into every stream, so two streams differ only through the options set
// before them.
void calls() {
    RtColor color = {0.9f, 0.9f, 0.5f};
    RiProjection(RI_PERSPECTIVE, RI_NULL);
    RiWorldBegin();
    RiColor(color);
    RiSphere(0.3f, -0.3f, 0.3f, 360.0f, RI_NULL);
    RiWorldEnd();
}

// What the calls write to a file of that name, run after before (inside the context).
std::string fileOf(const std::string& name, const std::function<void()>& before) {
    // The file is read back only after RiEnd, once the context has finished writing it.
    ribtest::TempDir dir;
    const std::string path = dir.file(name);
    RiBegin(path.c_str());
    before();
    calls();
    RiEnd();
    return ribtest::readFile(path);
}

// Inflates a whole gzip stream, or returns "<not gzip>".
std::string gunzip(const std::string& data) {
    z_stream stream{};
    // A window of 15 plus 16 makes zlib expect a gzip header and trailer rather than a bare zlib
    // stream.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return "<no inflate>";
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    int result = Z_OK;
    // Loops until inflate returns anything but Z_OK, which can be the end of the stream, an error,
    // or no progress.
    while (result == Z_OK) {
        char chunk[4096];
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    // Only a complete stream with no bytes left over after it counts as gzip.
    return result == Z_STREAM_END && stream.avail_in == 0 ? out : "<not gzip>";
}

bool isGzip(const std::string& data) {
    // 1f 8b are the two magic bytes that start every gzip stream.
    return data.size() > 2 && data[0] == '\x1f' && data[1] == '\x8b';
}

// The reference stream, with no option set, is built once when the tests start and compared
// against by the tests below.
const std::string kAsciiStream = [] { return fileOf("plain.rib", [] {}); }();

TEST(RibFormat, AsciiIsTheDefaultAndTheOptionIsNotWritten) {
    ErrorRecorder errors;
    EXPECT_EQ(fileOf("a.rib", [] { RiOption("rib", "format", kAscii, RI_NULL); }), kAsciiStream);
    EXPECT_TRUE(errors.errors().empty()) << errors.summary();
    EXPECT_EQ(kAsciiStream.find("Option"), std::string::npos);
}

TEST(RibFormat, BinaryAfterBeginAndBeforeBeginWriteTheSameStream) {
    ErrorRecorder errors;
    const std::string after = fileOf("a.rib", [] { RiOption("rib", "format", kBinary, RI_NULL); });
    // The inline "string format" declaration is set before RiBegin, with no context open.
    RiOption("rib", "string format", kBinary, RI_NULL);
    const std::string before = fileOf("b.rib", [] {});
    EXPECT_TRUE(errors.errors().empty()) << errors.summary();
    EXPECT_EQ(after, before);
    EXPECT_NE(after, kAsciiStream);
    // A choice before RiBegin is for the next context only.
    EXPECT_EQ(fileOf("c.rib", [] {}), kAsciiStream);
}

// Once a request has been written, switching to binary is refused with RIE_ILLSTATE. Asking for
// ascii again changes nothing, so it brings no second error.
TEST(RibFormat, RefusedOnceARequestIsWritten) {
    ErrorRecorder errors;
    const std::string stream = fileOf("a.rib", [] {
        RiIdentity();
        RiOption("rib", "format", kBinary, RI_NULL);
        RiOption("rib", "format", kAscii, RI_NULL);  // what it already is: nothing to refuse
    });
    ASSERT_EQ(errors.errors().size(), 1u) << errors.summary();
    EXPECT_EQ(errors.errors()[0].code, RIE_ILLSTATE);
    EXPECT_EQ(errors.errors()[0].severity, RIE_ERROR);
    // The stream is the reference one with the Identity line inserted right after the header.
    EXPECT_EQ(stream, std::string(ribtest::kRibHeader) + "Identity\n" +
                          kAsciiStream.substr(std::strlen(ribtest::kRibHeader)));
}

TEST(RibFormat, CompressionRefusedOnceARequestIsWritten) {
    ErrorRecorder errors;
    const std::string stream = fileOf("a.rib", [] {
        RiIdentity();
        RiOption("rib", "compression", kGzip, RI_NULL);
    });
    ASSERT_EQ(errors.errors().size(), 1u) << errors.summary();
    EXPECT_EQ(errors.errors()[0].code, RIE_ILLSTATE);
    EXPECT_FALSE(isGzip(stream));
}

// A bad value or an undeclared name gives RIE_BADTOKEN, and a declaration of the wrong type gives
// RIE_CONSISTENCY. In every case the stream stays plain ascii.
TEST(RibFormat, UnknownValuesAndTypesAreRefused) {
    struct Case {
        const char* token;
        RtPointer value;
        RtInt code;
    };
    static RtString ebcdic[] = {"ebcdic"};
    static RtString zip[] = {"zip"};
    static RtFloat one[] = {1};
    const Case cases[] = {
        {"format", ebcdic, RIE_BADTOKEN},       {"compression", zip, RIE_BADTOKEN},
        {"compression", kBinary, RIE_BADTOKEN}, {"float format", one, RIE_CONSISTENCY},
        {"encoding", kBinary, RIE_BADTOKEN},  // undeclared
    };
    for (const Case& c : cases) {
        ErrorRecorder errors;
        const std::string stream =
            fileOf("a.rib", [&] { RiOption("rib", c.token, c.value, RI_NULL); });
        ASSERT_EQ(errors.errors().size(), 1u) << c.token << "\n" << errors.summary();
        EXPECT_EQ(errors.errors()[0].code, c.code) << c.token;
        EXPECT_EQ(stream, kAsciiStream) << c.token;
    }
}

// ---- gzip --------------------------------------------------------------------------------------

TEST(Gzip, FilesNamedGzAreCompressed) {
    ErrorRecorder errors;
    const std::string stream = fileOf("out.rib.gz", [] {});
    EXPECT_TRUE(errors.errors().empty()) << errors.summary();
    ASSERT_TRUE(isGzip(stream));
    EXPECT_EQ(gunzip(stream), kAsciiStream);
}

// Set before RiBegin, the option applies to the next context only, which is why "d.rib" below
// comes out plain.
TEST(Gzip, TheOptionCompressesAnyFileBeforeOrAfterBegin) {
    ErrorRecorder errors;
    const std::string after =
        fileOf("a.rib", [] { RiOption("rib", "compression", kGzip, RI_NULL); });
    RiOption("rib", "compression", kGzip, RI_NULL);
    const std::string before = fileOf("b.rib", [] {});
    // Both ways on a ".gz" file compress once.
    const std::string both =
        fileOf("c.rib.gz", [] { RiOption("rib", "compression", kGzip, RI_NULL); });
    EXPECT_TRUE(errors.errors().empty()) << errors.summary();
    EXPECT_EQ(gunzip(after), kAsciiStream);
    EXPECT_EQ(gunzip(before), kAsciiStream);
    EXPECT_EQ(gunzip(both), kAsciiStream);
    EXPECT_FALSE(isGzip(fileOf("d.rib", [] {})));
}

TEST(Gzip, BinaryStreamsCompressToo) {
    ErrorRecorder errors;
    const std::string binary = fileOf("a.rib", [] { RiOption("rib", "format", kBinary, RI_NULL); });
    // Both options set in one call give the binary stream, gzipped.
    const std::string packed =
        fileOf("b.rib", [] { RiOption("rib", "format", kBinary, "compression", kGzip, RI_NULL); });
    EXPECT_TRUE(errors.errors().empty()) << errors.summary();
    EXPECT_EQ(gunzip(packed), binary);
}

// Appends everything written to a string the caller owns, and records whether close was called.
class MemoryDestination final : public ribout::Destination {
  public:
    explicit MemoryDestination(std::string& text) : text_(text) {}
    void write(const char* data, std::size_t size) override { text_.append(data, size); }
    void close() override { closed_ = true; }
    bool closed_ = false;

  private:
    std::string& text_;
};

// What has reached the inner destination, inflated as far as it goes.
std::string inflatedSoFar(const std::string& data) {
    // Unlike gunzip, this needs no stream end: one inflate call into a 64 KiB buffer returns
    // whatever can be decoded so far, and its result code is ignored.
    z_stream stream{};
    inflateInit2(&stream, 15 + 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out(1 << 16, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    inflate(&stream, Z_SYNC_FLUSH);
    out.resize(out.size() - stream.avail_out);
    inflateEnd(&stream);
    return out;
}

// Flush must make everything written so far decodable before the stream ends, and close must also
// close the inner destination.
TEST(Gzip, FlushHandsOnEverythingWrittenSoFar) {
    std::string sent;
    auto inner = std::make_unique<MemoryDestination>(sent);
    MemoryDestination* innerView = inner.get();
    auto gzip = ribout::gzipDestination(std::move(inner));
    gzip->write("FrameBegin 1\n", 13);
    gzip->write("FrameEnd\n", 9);
    gzip->flush();
    // The previewer gets the frame at its end, before the stream is over.
    EXPECT_EQ(inflatedSoFar(sent), "FrameBegin 1\nFrameEnd\n");
    gzip->write("FrameBegin 2\n", 13);
    gzip->close();
    EXPECT_TRUE(innerView->closed_);
    EXPECT_EQ(gunzip(sent), "FrameBegin 1\nFrameEnd\nFrameBegin 2\n");
}

// Only a name ending in ".gz" with something before it counts; "gz" on its own, a null name and
// "rgl" do not.
TEST(Gzip, TheNameRule) {
    EXPECT_TRUE(ribout::namesGzipFile("scene.rib.gz"));
    EXPECT_TRUE(ribout::namesGzipFile("a.gz"));
    EXPECT_FALSE(ribout::namesGzipFile("scene.rib"));
    EXPECT_FALSE(ribout::namesGzipFile("scene.gzip"));
    EXPECT_FALSE(ribout::namesGzipFile("gz"));
    EXPECT_FALSE(ribout::namesGzipFile(nullptr));
    EXPECT_FALSE(ribout::namesGzipFile("rgl"));
}

}  // namespace
