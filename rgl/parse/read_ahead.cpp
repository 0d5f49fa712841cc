#include "parse/read_ahead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <istream>
#include <limits>
#include <streambuf>
#include <system_error>

#include "parse/lexer.h"
#include "parse/parser.h"

namespace rgl {
namespace {

// The requests a chunk may hold: each changes nothing but the handler's own state, and none
// depends on the parser's (declarations, colour samples, motion blocks, frames).
constexpr std::string_view kRecordable[] = {
    "AttributeBegin", "AttributeEnd", "TransformBegin",  "TransformEnd", "SolidBegin", "SolidEnd",
    "Identity",       "Transform",    "ConcatTransform", "Translate",    "Rotate",     "Scale",
    "Skew",           "Color",        "Opacity",         "Sphere",       "Cylinder",   "Cone",
    "Disk",           "Hyperboloid",  "Paraboloid",      "Torus",
};

// A chunk longer than this (a line that long) is left to the parser.
constexpr std::uint64_t kMaxChunk = 8 * ReadAhead::kChunkSize;

bool capital(char c) { return c >= 'A' && c <= 'Z'; }

// boundary(): none before the limit.
constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// The chunk's bytes as a stream, without a copy.
class MemoryBuf : public std::streambuf {
  public:
    MemoryBuf(char* begin, std::size_t size) { setg(begin, begin, begin + size); }
};

// Any message spoils the chunk, and stops its parser: the parser of the file reads the chunk
// again and reports it.
class Spoiled : public Diagnostics {
  public:
    void report(Severity, const SourceLoc&, std::string_view) override { parser->stop(); }
    Parser* parser = nullptr;
};

class Recorder : public RequestRecorder {
  public:
    Recorder(const std::vector<bool>& allowed, std::vector<std::byte>& out)
        : allowed_(allowed), out_(out) {}

    bool record(const RequestSpec& spec, const RequestArgs& args) override {
        if (spec.index >= allowed_.size() || !allowed_[spec.index] || !args.ints.empty() ||
            !args.params.empty() || args.floats.size() > ReadAhead::kMaxFloats ||
            args.counts.size() > ReadAhead::kMaxCounts ||
            args.strings.size() > ReadAhead::kMaxStrings || args.loc.binary() ||
            args.loc.line < line_ || args.loc.line - line_ > 0xffff || args.loc.column < 0)
            return false;
        std::size_t stringBytes = 0;
        for (std::string_view s : args.strings) {
            if (s.size() > 0xff) return false;
            stringBytes += 1 + s.size();
        }
        const ReadAhead::Header header{static_cast<std::uint16_t>(spec.index),
                                       static_cast<std::uint16_t>(args.loc.line - line_),
                                       static_cast<std::uint32_t>(args.loc.column),
                                       static_cast<std::uint8_t>(args.floats.size()),
                                       static_cast<std::uint8_t>(args.counts.size()),
                                       static_cast<std::uint8_t>(args.strings.size()),
                                       0};
        line_ = args.loc.line;
        const std::size_t at = out_.size();
        const std::size_t size = sizeof header + args.floats.size() * sizeof(float) +
                                 args.counts.size() * sizeof(std::uint32_t) + stringBytes;
        out_.resize(at + (size + 3) / 4 * 4);
        std::byte* p = out_.data() + at;
        auto put = [&](const void* from, std::size_t n) {
            if (n != 0) std::memcpy(p, from, n);
            p += n;
        };
        put(&header, sizeof header);
        put(args.floats.data(), args.floats.size() * sizeof(float));
        put(args.counts.data(), args.counts.size() * sizeof(std::uint32_t));
        for (std::string_view s : args.strings) {
            *p++ = static_cast<std::byte>(s.size());
            put(s.data(), s.size());
        }
        return true;
    }

  private:
    const std::vector<bool>& allowed_;
    std::vector<std::byte>& out_;
    int line_ = 1;
};

}  // namespace

std::unique_ptr<ReadAhead> ReadAhead::start(const std::string& path, std::uint64_t size,
                                            const RequestTable& requests, unsigned workers) {
    workers = std::min(workers, 7u);
    if (size < kMinSize || workers == 0) return nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    unsigned char magic[2] = {};
    // The same file as the stream's, as far as its size tells, and not compressed.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) != size || ::pread(fd, magic, 2, 0) != 2 ||
        (magic[0] == 0x1f && magic[1] == 0x8b)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<ReadAhead>(new ReadAhead(fd, size, requests, workers));
}

ReadAhead::ReadAhead(int fd, std::uint64_t size, const RequestTable& requests, unsigned workers)
    : fd_(fd),
      size_(size),
      requests_(requests),
      chunks_(static_cast<std::size_t>((size + kChunkSize - 1) / kChunkSize)),
      ahead_(std::max<std::size_t>(4, 2 * std::size_t{workers})),
      allowed_(requests.size(), false),
      nextCheck_(kChunkSize),
      slots_(ahead_),
      slotChunk_(ahead_, std::numeric_limits<std::size_t>::max()) {
    for (std::string_view name : kRecordable)
        if (const RequestSpec* spec = requests.find(name); spec && !spec->skipped())
            allowed_[spec->index] = spec->index <= 0xffff;
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(workers, chunks_ - 1));
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for; with none, the parser reads everything itself.
        if (threads_.empty()) nextCheck_ = std::numeric_limits<std::uint64_t>::max();
    }
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
    ::close(fd_);
}

void ReadAhead::work() {
    std::vector<char> buffer;
    for (;;) {
        std::size_t k;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(
                lock, [&] { return quit_ || claimed_ >= chunks_ || claimed_ < current_ + ahead_; });
            if (quit_ || claimed_ >= chunks_) return;
            k = claimed_++;
        }
        // The slot's last chunk, k - ahead_, has been handed on, and the parser reads a slot
        // only once it holds the chunk it waits for: the slot is this thread's until then.
        Chunk& chunk = slots_[k % ahead_];
        try {
            read(k, chunk, buffer);
        } catch (const std::exception&) {
            chunk.usable = false;  // out of memory, say: the parser reads the chunk itself
        }
        {
            std::lock_guard lock(mutex_);
            slotChunk_[k % ahead_] = k;
        }
        changed_.notify_all();
    }
}

bool ReadAhead::readRange(std::vector<char>& buffer, std::uint64_t bufferStart,
                          std::uint64_t to) const {
    to = std::min(to, size_);
    while (bufferStart + buffer.size() < to) {
        const std::size_t have = buffer.size();
        const std::size_t want = static_cast<std::size_t>(to - bufferStart) - have;
        buffer.resize(have + want);
        const ssize_t got =
            ::pread(fd_, buffer.data() + have, want, static_cast<off_t>(bufferStart + have));
        if (got <= 0) {
            buffer.resize(have);
            return false;
        }
        buffer.resize(have + static_cast<std::size_t>(got));
    }
    return true;
}

std::uint64_t ReadAhead::boundary(std::uint64_t from, std::uint64_t limit,
                                  std::vector<char>& buffer, std::uint64_t bufferStart) const {
    // Makes byte at of the file held, or says it is past the end (or unreadable).
    auto hold = [&](std::uint64_t at) {
        if (at >= size_) return false;
        if (at < bufferStart + buffer.size()) return true;
        return readRange(buffer, bufferStart, at + kChunkSize) && at < bufferStart + buffer.size();
    };
    // Line breaks from the byte before from on: the line after one is the boundary if it
    // starts with a capital.
    std::uint64_t at = from - 1;
    while (at < limit && hold(at)) {
        const std::size_t i = static_cast<std::size_t>(at - bufferStart);
        const void* nl = std::memchr(buffer.data() + i, '\n', buffer.size() - i);
        if (nl == nullptr) {
            at = bufferStart + buffer.size();
            continue;
        }
        const std::uint64_t start =
            bufferStart + static_cast<std::uint64_t>(static_cast<const char*>(nl) - buffer.data()) +
            1;
        if (!hold(start)) break;
        if (capital(buffer[static_cast<std::size_t>(start - bufferStart)])) return start;
        at = start;
    }
    return at < limit ? size_ : kNone;
}

void ReadAhead::read(std::size_t k, Chunk& chunk, std::vector<char>& buffer) const {
    chunk.usable = false;
    chunk.records.clear();
    const std::uint64_t nominal = k * kChunkSize;
    const std::uint64_t bufferStart = nominal - 1;
    buffer.clear();
    chunk.begin = boundary(nominal, nominal + kChunkSize, buffer, bufferStart);
    if (chunk.begin >= std::min(nominal + kChunkSize, size_)) return;  // none in this chunk
    chunk.end = boundary(nominal + kChunkSize, chunk.begin + kMaxChunk, buffer, bufferStart);
    if (chunk.end == kNone || !readRange(buffer, bufferStart, chunk.end) ||
        bufferStart + buffer.size() < chunk.end)
        return;
    char* const text = buffer.data() + (chunk.begin - bufferStart);
    const std::size_t length = static_cast<std::size_t>(chunk.end - chunk.begin);
    // Binary tokens depend on definitions made before: such a chunk is the parser's.
    if (std::any_of(text, text + length,
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return;

    MemoryBuf memory(text, length);
    std::istream in(&memory);
    Lexer lexer(in, std::string_view());
    Spoiled diagnostics;
    Parser parser(diagnostics, requests_);
    diagnostics.parser = &parser;
    Recorder recorder(allowed_, chunk.records);
    parser.recordTo(&recorder);
    RequestHandler none;
    parser.parse(lexer, none);
    if (parser.stopped()) return;  // a message, or a request that cannot be recorded
    chunk.lines = lexer.endLoc().line - 1;
    chunk.usable = true;
}

const ReadAhead::Chunk* ReadAhead::chunkAt(std::uint64_t at) {
    while (current_ < chunks_) {
        const std::size_t slot = current_ % ahead_;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return slotChunk_[slot] == current_; });
        }
        const Chunk& chunk = slots_[slot];
        if (!chunk.usable || at > chunk.begin) {
            done();
            continue;
        }
        if (at < chunk.begin) {
            nextCheck_ = chunk.begin;
            return nullptr;
        }
        return &chunk;
    }
    nextCheck_ = std::numeric_limits<std::uint64_t>::max();
    return nullptr;
}

void ReadAhead::done() {
    {
        std::lock_guard lock(mutex_);
        ++current_;
    }
    changed_.notify_all();
    nextCheck_ =
        current_ < chunks_ ? current_ * kChunkSize : std::numeric_limits<std::uint64_t>::max();
}

}  // namespace rgl
