// Reading speed of RIB made of quadric requests: a grid of drilled balls, each in its own
// attribute block, as a scene grows; in ASCII, in the binary encoding and gzip-compressed.
// Reports bytes per second of RIB read (for gzip, of the text it inflates to).
#include <benchmark/benchmark.h>
#include <ri.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "drilled_ball.h"

#include "parse/lexer.h"
#include "parse/parser.h"
#include "scene/scene_loader.h"

namespace {

std::string ballGrid(int balls) {
    std::ostringstream rib;
    rib << "##RenderMan RIB-Structure 1.1\nversion 3.03\n"
           "Projection \"perspective\" \"fov\" [40]\nLightSource \"distantlight\" 1\n"
           "Translate 0 0 20\nWorldBegin\nSurface \"plastic\" \"Kd\" [0.7]\n";
    for (int i = 0; i < balls; ++i) {
        rib << "AttributeBegin\nTranslate " << (i % 100) * 0.7 - 35 << ' ' << (i / 100) * 0.7 - 35
            << " 0\nRotate " << i * 7 % 360 << " 0 1 0\n"
            << "SolidBegin \"difference\"\nAttributeBegin\nSolidBegin \"primitive\"\n"
               "Color [0.2 0.5 0.9]\nSphere 0.3 -0.3 0.3 360\nSolidEnd\nAttributeEnd\n"
               "SolidBegin \"union\"\nColor [1 1 0.9]\nRotate 170 1 0 0\n";
        for (int h = 0; h < 3; ++h) {
            if (h == 1) rib << "SolidBegin \"union\"\nRotate 30 -1 1 0\n";
            if (h == 2) rib << "Rotate 30 1 0 0\n";
            rib << "SolidBegin \"union\"\nSolidBegin \"primitive\"\n"
                   "Cylinder 0.03 -0.3 -0.15 360\nDisk -0.15 0.03 360\nDisk -0.3 0.03 360\n"
                   "SolidEnd\nTranslate 0 0 -0.315\nSolidBegin \"primitive\"\n"
                   "Cone 0.075 0.045 360\nDisk 0 0.045 360\nSolidEnd\nSolidEnd\n";
        }
        rib << "SolidEnd\nSolidEnd\nSolidEnd\nAttributeEnd\n";
    }
    rib << "WorldEnd\n";
    return rib.str();
}

class NullDiagnostics : public rgl::Diagnostics {};

// The same stream in the binary encoding, as a binary writer would put it: each request name
// defined once and then sent as a code, integers and strings in their short forms, other
// numbers as single floats, arrays of reals as float arrays.
std::string toBinary(const std::string& ascii) {
    std::istringstream in(ascii);
    rgl::Lexer lexer(in, "bench.rib");
    std::string out;
    std::unordered_map<std::string, int> codes;
    auto putInt = [&](int v) {
        if (v >= -128 && v < 128) {
            out += '\x80';
        } else {
            out += '\x83';
            out += static_cast<char>(v >> 24);
            out += static_cast<char>(v >> 16);
            out += static_cast<char>(v >> 8);
        }
        out += static_cast<char>(v);
    };
    auto putFloatBits = [&](float f) {
        std::uint32_t b;
        std::memcpy(&b, &f, 4);
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(b >> shift);
    };
    auto putString = [&](std::string_view s) {
        if (s.size() < 16) {
            out += static_cast<char>(0x90 + s.size());
        } else {
            out += '\xA1';
            out += static_cast<char>(s.size() >> 8);
            out += static_cast<char>(s.size());
        }
        out.append(s);
    };
    struct Item {
        rgl::TokenKind kind;
        double number;
        int integer;
    };
    std::vector<Item> array;
    bool inArray = false;
    for (const rgl::Token* t = &lexer.next(); t->kind != rgl::TokenKind::End; t = &lexer.next()) {
        if (inArray && t->kind != rgl::TokenKind::ArrayEnd) {
            array.push_back({t->kind, t->number, t->integer});
            continue;
        }
        switch (t->kind) {
            case rgl::TokenKind::Name: {
                auto [it, added] = codes.try_emplace(std::string(t->text), int(codes.size()));
                if (added) {
                    out += '\xCC';
                    out += static_cast<char>(it->second);
                    putString(t->text);
                }
                out += '\xA6';
                out += static_cast<char>(it->second);
                break;
            }
            case rgl::TokenKind::Integer:
                putInt(t->integer);
                break;
            case rgl::TokenKind::Real:
                out += '\xA4';
                putFloatBits(static_cast<float>(t->number));
                break;
            case rgl::TokenKind::String:
                putString(t->text);
                break;
            case rgl::TokenKind::ArrayBegin:
                inArray = true;
                array.clear();
                break;
            case rgl::TokenKind::ArrayEnd: {
                inArray = false;
                bool reals = false;
                for (const Item& i : array) reals = reals || i.kind == rgl::TokenKind::Real;
                if (reals) {
                    out += '\xC8';
                    out += static_cast<char>(array.size());
                    for (const Item& i : array) putFloatBits(static_cast<float>(i.number));
                } else {
                    out += '[';
                    for (const Item& i : array) putInt(i.integer);
                    out += ']';
                }
                break;
            }
            default:
                break;
        }
    }
    return out;
}

std::string gzip(const std::string& text) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// Parses input, counting textBytes per round.
void parseInput(benchmark::State& state, const std::string& input, std::size_t textBytes) {
    std::size_t errors = 0;
    for (auto _ : state) {
        std::istringstream in(input);
        NullDiagnostics diag;
        rgl::RequestHandler handler;
        rgl::Parser parser(diag);
        rgl::Lexer lexer(in, "bench.rib");
        parser.parse(lexer, handler);
        errors = diag.errorCount() + diag.warningCount();
        benchmark::DoNotOptimize(errors);
    }
    if (errors != 0) state.SkipWithError("the stream does not read cleanly");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * textBytes));
    state.counters["rib_bytes"] = static_cast<double>(input.size());
}

// The ball grid in the binary encoding: compare its time with BM_ParseRib's.
void BM_ParseBinaryRib(benchmark::State& state) {
    const std::string rib = toBinary(ballGrid(static_cast<int>(state.range(0))));
    parseInput(state, rib, rib.size());
}

// The ball grid gzip-compressed; the rate is of the text it inflates to.
void BM_ParseGzipRib(benchmark::State& state) {
    const std::string text = ballGrid(static_cast<int>(state.range(0)));
    parseInput(state, gzip(text), text.size());
}

// The lexer and parser only, into a handler that does nothing.
void BM_ParseRib(benchmark::State& state) {
    const std::string rib = ballGrid(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::istringstream in(rib);
        NullDiagnostics diag;
        rgl::RequestHandler handler;
        rgl::Parser parser(diag);
        rgl::Lexer lexer(in, "bench.rib");
        parser.parse(lexer, handler);
        benchmark::DoNotOptimize(diag.errorCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rib.size()));
    state.counters["rib_bytes"] = static_cast<double>(rib.size());
}

// Lexing alone, every token read in turn by next(): what the parser's costs sit on.
void BM_LexRib(benchmark::State& state) {
    const std::string rib = ballGrid(10000);
    std::size_t tokens = 0;
    for (auto _ : state) {
        std::istringstream in(rib);
        rgl::Lexer lexer(in, "bench.rib");
        tokens = 0;
        while (lexer.next().kind != rgl::TokenKind::End) ++tokens;
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rib.size()));
    state.counters["tokens"] = static_cast<double>(tokens);
}

// The whole loader: parse, graphics state and the Scene (world space, camera apart).
void loadRib(benchmark::State& state, const std::string& rib) {
    std::size_t primitives = 0;
    for (auto _ : state) {
        std::istringstream in(rib);
        NullDiagnostics diag;
        rgl::SceneLoader loader(diag);
        loader.read(in, "bench.rib");
        const auto scenes = loader.finish();
        primitives = scenes.empty() ? 0 : scenes[0].primitives.size();
        benchmark::DoNotOptimize(primitives);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rib.size()));
    state.counters["rib_bytes"] = static_cast<double>(rib.size());
    state.counters["primitives"] = static_cast<double>(primitives);
}

void BM_LoadRib(benchmark::State& state) {
    loadRib(state, ballGrid(static_cast<int>(state.range(0))));
}

// The whole loader on the grid as a file, whose later parts are parsed ahead on the other cores
// (ReadAhead) while the builder takes the requests.
void BM_LoadRibFile(benchmark::State& state) {
    const std::string rib = ballGrid(static_cast<int>(state.range(0)));
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("rib_read_bench_" + std::to_string(::getpid()) + ".rib"))
                                 .string();
    std::ofstream(path, std::ios::binary) << rib;
    std::size_t primitives = 0;
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        NullDiagnostics diag;
        rgl::SceneLoader loader(diag);
        loader.read(in, path);
        const auto scenes = loader.finish();
        primitives = scenes.empty() ? 0 : scenes[0].primitives.size();
        benchmark::DoNotOptimize(primitives);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rib.size()));
    state.counters["primitives"] = static_cast<double>(primitives);
}

// The whole loader on the binary encoding.
void BM_LoadBinaryRib(benchmark::State& state) {
    loadRib(state, toBinary(ballGrid(static_cast<int>(state.range(0)))));
}

// ---- Streams as libribout writes them --------------------------------------------------------

enum Encoding { kAscii, kBinary, kGzipAscii };
const char* const kEncodingNames[] = {"ascii", "binary", "gzip ascii"};

// What calls write through the C API in that encoding.
std::string writtenBy(const std::function<void()>& calls, int encoding) {
    char pattern[] = "/tmp/rib-read-bench-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string path = dir + "/scene.rib";
    RtString format[] = {encoding == kBinary ? "binary" : "ascii"};
    RtString compression[] = {encoding == kGzipAscii ? "gzip" : "none"};
    RiOption("rib", "format", format, "compression", compression, RI_NULL);
    RiBegin(path.c_str());
    calls();
    RiEnd();
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
    return text.str();
}

// The N-ball grid as the ball-grid program writes it.
void ballGridCalls(int balls) {
    const int columns = static_cast<int>(std::ceil(std::sqrt(balls * 4.0 / 3.0)));
    const float cell = 2.0f / static_cast<float>(columns);
    RiProjection(RI_PERSPECTIVE, RI_NULL);
    RiLightSource(RI_DISTANTLIGHT, RI_NULL);
    RiTranslate(0, 0, 1);
    RiWorldBegin();
    RiSurface(RI_CONSTANT, RI_NULL);
    for (int i = 0; i < balls; ++i) {
        RiAttributeBegin();
        RiTranslate(static_cast<float>(i % columns) * cell - 1.3f,
                    static_cast<float>(i / columns) * cell - 1.0f, 0);
        RiRotate(std::fmod(static_cast<float>(i) * 37.0f, 360.0f), 0, 1, 0);
        RiRotate(150, -1, 0, 0);
        RiScale(cell, cell, cell);
        drawBall();
        RiAttributeEnd();
    }
    RiWorldEnd();
}

// The 1 M-triangle grid of ribout_bench (501 x 1001 vertices), as ten PointsPolygons of 50 rows
// each: one request of it would pass rgl's limit of 1,048,576 values in one request.
void millionTrianglesCalls() {
    constexpr int kColumns = 1001;
    constexpr int kRows = 51;  // per strip, sharing its edges with the next
    std::vector<RtInt> vertices;
    for (int row = 0; row + 1 < kRows; ++row) {
        for (int column = 0; column + 1 < kColumns; ++column) {
            const int corner = row * kColumns + column;
            for (int v : {corner, corner + 1, corner + kColumns, corner + 1, corner + kColumns + 1,
                          corner + kColumns}) {
                vertices.push_back(v);
            }
        }
    }
    std::vector<RtInt> counts(vertices.size() / 3, 3);
    RiWorldBegin();
    for (int strip = 0; strip < 10; ++strip) {
        std::vector<RtFloat> points;
        for (int row = strip * (kRows - 1); row < strip * (kRows - 1) + kRows; ++row) {
            for (int column = 0; column < kColumns; ++column) {
                points.insert(points.end(), {static_cast<float>(column) * 0.001f,
                                             static_cast<float>(row) * 0.002f,
                                             0.25f * static_cast<float>((row ^ column) & 7)});
            }
        }
        RiPointsPolygons(static_cast<RtInt>(counts.size()), counts.data(), vertices.data(), RI_P,
                         points.data(), RI_NULL);
    }
    RiWorldEnd();
}

// Parses a written stream; the rate is of the ASCII text of the same calls, so that the three
// encodings compare by time and gzip's is the rate of the text it inflates to.
void parseWritten(benchmark::State& state, const std::function<void()>& calls) {
    const int encoding = static_cast<int>(state.range(0));
    const std::string input = writtenBy(calls, encoding);
    const std::size_t textBytes = encoding == kAscii ? input.size() : writtenBy(calls, kAscii).size();
    std::size_t problems = 0;
    for (auto _ : state) {
        std::istringstream in(input);
        NullDiagnostics diag;
        rgl::RequestHandler handler;
        rgl::Parser parser(diag);
        rgl::Lexer lexer(in, "bench.rib");
        parser.parse(lexer, handler);
        problems = diag.errorCount();
        benchmark::DoNotOptimize(problems);
    }
    if (problems != 0) state.SkipWithError("the stream does not read cleanly");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * textBytes));
    state.counters["stream_bytes"] = static_cast<double>(input.size());
    state.SetLabel(kEncodingNames[encoding]);
}

// The 10000-ball grid written by libribout: ASCII, binary, gzip-compressed ASCII.
void BM_ParseWrittenBallGrid(benchmark::State& state) {
    parseWritten(state, [] { ballGridCalls(10000); });
}

// 1 M triangles of mesh written by libribout (rgl reads and checks PointsPolygons, then skips them).
void BM_ParseWrittenMesh(benchmark::State& state) { parseWritten(state, millionTrianglesCalls); }

BENCHMARK(BM_ParseWrittenBallGrid)
    ->Arg(kAscii)
    ->Arg(kBinary)
    ->Arg(kGzipAscii)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseWrittenMesh)
    ->Arg(kAscii)
    ->Arg(kBinary)
    ->Arg(kGzipAscii)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexRib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRib)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBinaryRib)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseGzipRib)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRib)->Arg(1)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRibFile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadBinaryRib)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
