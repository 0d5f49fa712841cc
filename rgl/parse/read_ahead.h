#ifndef RGL_PARSE_READ_AHEAD_H
#define RGL_PARSE_READ_AHEAD_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "parse/request_handler.h"
#include "parse/request_table.h"

namespace rgl {

// Parses a large ASCII RIB file's later parts on other threads while the parser reads its
// start, so that reading it is bound by the handler rather than the parser.
//
// The file is cut into chunks at line starts that begin with a capital letter, found near
// every kChunkSize bytes: where the stream is read correctly from its start, such a line
// start is either the start of a request or inside a string. A worker reads each chunk on its
// own, with a parser of its own in the default state, and records its requests. Only a chunk
// made entirely of requests that change nothing but the handler's state (transformations,
// attribute and solid blocks, quadrics without parameters; see the .cpp) and read without a
// single message is kept; anything else, and every chunk whose start the parser does not reach
// as the start of a request, is read by the parser as usual. So the requests reach the handler
// in order, on the parser's thread, with the messages and locations of reading the file in
// one piece.
class ReadAhead {
  public:
    // The requests of one chunk, from its start (a request) to the next chunk's.
    struct Chunk {
        bool usable = false;  // read cleanly, every request recorded
        std::uint64_t begin = 0, end = 0;
        int lines = 0;  // the line breaks in it
        // The records; see forEach.
        std::vector<std::byte> records;
    };

    // Starts reading the regular file at path ahead, on threads workers. size: its size as the
    // parser's stream reads it, from its start. Null where the file cannot be read so (too
    // small, compressed, not the same size, unreadable).
    static std::unique_ptr<ReadAhead> start(const std::string& path, std::uint64_t size,
                                            const RequestTable& requests, unsigned workers);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Where the parser should look again: a request starting at or past this offset may be the
    // start of the current chunk.
    std::uint64_t nextCheck() const { return nextCheck_; }
    // For a request name that starts at offset at, with at >= nextCheck(): the chunk that
    // starts there, read, or null (and nextCheck() moves on). The parser calls done() once it
    // is through with the chunk, handed on or not.
    const Chunk* chunkAt(std::uint64_t at);
    void done();

    // Calls f(spec, args) for each request of the chunk in order; the lines of the locations
    // count from firstLine, the chunk's first. Stops when f returns false.
    template <typename F>
    void forEach(const Chunk& chunk, std::string_view file, int firstLine, F&& f) const;

    // Files from this size on are read ahead.
    static constexpr std::uint64_t kMinSize = std::uint64_t{1} << 20;
    static constexpr std::uint64_t kChunkSize = std::uint64_t{1} << 17;

    // The layout of a record: this header, then its floats, its counts, then each string's
    // length (a byte) and bytes; padded to 4 bytes.
    static constexpr std::size_t kMaxFloats = 32, kMaxCounts = 8, kMaxStrings = 8;
    struct Header {
        std::uint16_t spec;      // RequestSpec::index
        std::uint16_t lineStep;  // lines from the record before (from the chunk's first line)
        std::uint32_t column;
        std::uint8_t floats, counts, strings, pad;
    };

  private:
    ReadAhead(int fd, std::uint64_t size, const RequestTable& requests, unsigned workers);
    void work();
    // Reads chunk k into chunk; buffer is the worker's own.
    void read(std::size_t k, Chunk& chunk, std::vector<char>& buffer) const;
    // The first line start from from on that begins with a capital letter (where a chunk
    // starts), size_ if the file ends first, or the largest offset if limit comes first. Reads
    // from the file as needed into buffer, which holds the file's bytes from bufferStart on.
    std::uint64_t boundary(std::uint64_t from, std::uint64_t limit, std::vector<char>& buffer,
                           std::uint64_t bufferStart) const;
    bool readRange(std::vector<char>& buffer, std::uint64_t bufferStart, std::uint64_t to) const;

    const int fd_;
    const std::uint64_t size_;
    const RequestTable& requests_;
    const std::size_t chunks_;
    const std::size_t ahead_;    // chunks read ahead of the parser at most
    std::vector<bool> allowed_;  // by RequestSpec::index, the requests a chunk may hold

    // The parser's thread.
    std::size_t current_ = 1;  // chunk 0 is the parser's own
    std::uint64_t nextCheck_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Chunk> slots_;            // by chunk index % ahead_, reused
    std::vector<std::size_t> slotChunk_;  // the chunk each slot holds, when ready
    std::size_t claimed_ = 1;             // the next chunk a worker takes
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

template <typename F>
void ReadAhead::forEach(const Chunk& chunk, std::string_view file, int firstLine, F&& f) const {
    const std::byte* const begin = chunk.records.data();
    const std::byte* p = begin;
    const std::byte* const end = p + chunk.records.size();
    const std::span<const RequestSpec> specs = requests_.specs();
    int line = firstLine;
    float floats[kMaxFloats];
    std::uint32_t counts[kMaxCounts];
    std::string_view strings[kMaxStrings];
    while (p < end) {
        Header h;
        std::memcpy(&h, p, sizeof h);
        p += sizeof h;
        std::memcpy(floats, p, h.floats * sizeof(float));
        p += h.floats * sizeof(float);
        std::memcpy(counts, p, h.counts * sizeof(std::uint32_t));
        p += h.counts * sizeof(std::uint32_t);
        for (std::size_t i = 0; i < h.strings; ++i) {
            const std::size_t n = static_cast<std::size_t>(*p++);
            strings[i] = std::string_view(reinterpret_cast<const char*>(p), n);
            p += n;
        }
        p += (4 - static_cast<std::size_t>(p - begin) % 4) % 4;
        line += h.lineStep;
        const RequestArgs args{SourceLoc{file, line, static_cast<int>(h.column), -1},
                               std::span<const float>(floats, h.floats),
                               {},
                               std::span<const std::string_view>(strings, h.strings),
                               std::span<const std::uint32_t>(counts, h.counts),
                               {}};
        if (!f(specs[h.spec], args)) return;
    }
}

}  // namespace rgl

#endif
