#include "parse/lexer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <istream>
#include <limits>
#include <streambuf>
#include <thread>
#include <condition_variable>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "parse/limits.h"

namespace rgl {

namespace {

constexpr std::size_t kBlockSize = 1 << 16;
// Zero bytes after a block's data, so that the word and number scanners may read 16 bytes at a
// time without a bound check per byte: a zero ends no number, and the scanners stop at the
// block's end whatever they read past it.
constexpr std::size_t kPad = 16;

// Token starts (Regular and Special) first, so that one comparison tells them.
enum CharClass : std::uint8_t { Regular, Special, Blank, Newline, Comment, High };

constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> c{};
    for (int i = 128; i < 256; ++i) c[i] = High;
    c[' '] = c['\t'] = Blank;
    c['\n'] = c['\r'] = Newline;
    c['"'] = c['['] = c[']'] = Special;
    c['#'] = Comment;
    return c;
}
constexpr std::array<std::uint8_t, 256> kClass = makeClasses();

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a number read as a double becomes a finite float: everything below the midpoint
// between the largest float and 2^128 rounds to a float, "3.4028235e+38" (the largest float's
// shortest text, a little above it) included.
bool fitsFloat(double v) {
    constexpr double kLimit = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;
    return std::fabs(v) < kLimit;
}

// Binary-encoded token bytes.
constexpr unsigned kFirstString = 0x90, kFirstLongString = 0xA0, kFloat = 0xA4, kDouble = 0xA5,
                   kRequest = 0xA6, kFirstFloatArray = 0xC8, kDefineRequest = 0xCC,
                   kDefineString = 0xCD, kDefineLongString = 0xCE, kString = 0xCF,
                   kLongString = 0xD0;

}  // namespace

// Inflates gzip data (one member or several in a row) on a thread of its own, a few blocks
// ahead of the lexer, so that inflating and lexing overlap. The lexer's thread does all the
// reading of the compressed input, as it would without the thread: the inflating thread never
// waits on the input, only on the lexer, so it ends promptly whenever the lexer goes.
class Lexer::Inflater {
  public:
    // first holds the n bytes already read from in.
    Inflater(std::streambuf* in, const char* first, std::size_t n) : in_(in) {
        for (auto& block : blocks_) block = std::make_unique<char[]>(kBlockSize + kPad);
        for (auto& chunk : input_) chunk = std::make_unique<unsigned char[]>(kBlockSize);
        std::memcpy(input_[0].get(), first, n);
        inputSize_[0] = n;
        inputReady_ = true;
        if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) {
            fail("cannot start inflating");
            done_ = true;
            return;
        }
        started_ = true;
        thread_ = std::thread([this] { run(); });
    }
    ~Inflater() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        if (started_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Swaps the next block of inflated bytes into block (which must hold kBlockSize + kPad bytes
    // and is taken back for reuse); returns how many it holds, 0 at the end or once failed().
    std::size_t read(std::unique_ptr<char[]>& block) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!inputReady_ && !inputEnded_) {
                // The inflating thread has taken the last chunk: the next is read here, at once
                // if the lexer has nothing else to go on with, or else as much of it as the
                // input holds without waiting, so that inflating goes on meanwhile.
                const bool starved = filled_ == 0;
                lock.unlock();
                const std::size_t now = starved ? kBlockSize : available();
                if (now > 0) readInput(now);
                lock.lock();
                if (now > 0) {
                    changed_.notify_all();
                    continue;
                }
            }
            if (filled_ > 0) {
                const std::size_t slot = first_;
                const std::size_t size = sizes_[slot];
                std::swap(block, blocks_[slot]);
                first_ = (first_ + 1) % kBlocks;
                --filled_;
                lock.unlock();
                changed_.notify_all();
                return size;
            }
            if (done_) return 0;
            changed_.wait(lock);
        }
    }
    // Only after read() has returned 0.
    bool failed() const { return failed_; }
    bool truncated() const { return truncated_; }
    const std::string& reason() const { return reason_; }

  private:
    static constexpr std::size_t kBlocks = 8;

    // The lexer's thread: bytes the input holds now, which reading would not wait for (as far
    // as the stream can tell; one that cannot says none).
    std::size_t available() const {
        const std::streamsize n = in_ ? in_->in_avail() : 0;
        return n > 0 ? std::min(static_cast<std::size_t>(n), kBlockSize) : 0;
    }
    // The lexer's thread: fills the chunk the inflating thread does not hold with up to n bytes.
    void readInput(std::size_t n) {
        const std::size_t spare = 1 - inputIndex_;
        const std::streamsize got =
            in_ ? in_->sgetn(reinterpret_cast<char*>(input_[spare].get()),
                             static_cast<std::streamsize>(n))
                : 0;
        std::lock_guard lock(mutex_);
        if (got <= 0) {
            inputEnded_ = true;
        } else {
            inputSize_[spare] = static_cast<std::size_t>(got);
            inputReady_ = true;
        }
    }

    // The inflating thread.
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] {
                return stopping_ || (filled_ < kBlocks && (z_.avail_in > 0 || inputReady_ ||
                                                           inputEnded_));
            });
            if (stopping_) return;
            if (z_.avail_in == 0 && inputReady_) {
                inputIndex_ = 1 - inputIndex_;
                z_.next_in = input_[inputIndex_].get();
                z_.avail_in = static_cast<uInt>(inputSize_[inputIndex_]);
                inputReady_ = false;
                lock.unlock();
                changed_.notify_all();  // the lexer may read the next chunk now
                lock.lock();
            }
            const std::size_t slot = (first_ + filled_) % kBlocks;
            char* out = blocks_[slot].get();
            lock.unlock();
            const std::size_t size = inflateInto(out);
            lock.lock();
            if (size > 0) {
                sizes_[slot] = size;
                ++filled_;
            }
            if (finished_) done_ = true;
            if (size > 0 || done_) {
                lock.unlock();
                changed_.notify_all();
                lock.lock();
            }
            if (done_) return;
        }
    }

    // Inflates what input there is into out, up to a whole block; sets finished_ at the end of
    // the data or on failure. Runs without the lock: only this thread touches z_ meanwhile.
    std::size_t inflateInto(char* out) {
        z_.next_out = reinterpret_cast<Bytef*>(out);
        z_.avail_out = static_cast<uInt>(kBlockSize);
        while (z_.avail_out > 0) {
            if (z_.avail_in == 0) {
                bool ended;
                {
                    std::lock_guard lock(mutex_);
                    ended = inputEnded_ && !inputReady_;
                }
                if (!ended) break;  // more input to come: hand on what there is
                if (betweenMembers_) {
                    finished_ = true;
                } else {
                    truncated_ = true;
                    fail("the input ends inside the compressed data");
                }
                break;
            }
            if (betweenMembers_) {
                inflateReset(&z_);
                betweenMembers_ = false;
            }
            const int r = inflate(&z_, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                betweenMembers_ = true;
            } else if (r != Z_OK && r != Z_BUF_ERROR) {
                fail(z_.msg ? z_.msg : "invalid compressed data");
                break;
            }
        }
        return kBlockSize - z_.avail_out;
    }

    void fail(const char* why) {
        failed_ = true;
        finished_ = true;
        reason_ = why;
    }

    std::streambuf* in_;
    z_stream z_{};
    bool started_ = false;
    // The inflating thread's own, read by the lexer only after done_.
    bool betweenMembers_ = false;
    bool finished_ = false;
    bool failed_ = false;
    bool truncated_ = false;
    std::string reason_;
    std::thread thread_;

    // Under mutex_: a ring of inflated blocks, and two chunks of compressed input, one being
    // inflated and one being read.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<char[]> blocks_[kBlocks];
    std::size_t sizes_[kBlocks] = {};
    std::size_t first_ = 0, filled_ = 0;
    std::unique_ptr<unsigned char[]> input_[2];
    std::size_t inputSize_[2] = {};
    std::size_t inputIndex_ = 1;  // the chunk the inflating thread holds (none, at first)
    bool inputReady_ = false;     // the other chunk holds input not yet taken
    bool inputEnded_ = false;
    bool done_ = false;
    bool stopping_ = false;
};

Lexer::Lexer(std::istream& in, std::string_view fileName)
    : in_(in), fileName_(fileName), buf_(new char[kBlockSize + kPad]) {
    word_.reserve(64);
    str_.reserve(256);
}

Lexer::~Lexer() = default;

bool Lexer::refill() {
    if (eof_) return false;
    bufStart_ += end_;
    pos_ = end_ = 0;
    std::size_t got = 0;
    if (inflater_) {
        got = inflater_->read(buf_);
    } else {
        std::streambuf* sb = in_.rdbuf();
        const std::streamsize n = sb ? sb->sgetn(buf_.get(), kBlockSize) : 0;
        got = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (!started_) {
            // Compressed input is known by its first two bytes, whatever the input's name.
            started_ = true;
            if (got >= 2 && static_cast<unsigned char>(buf_[0]) == 0x1f &&
                static_cast<unsigned char>(buf_[1]) == 0x8b) {
                inflater_ = std::make_unique<Inflater>(sb, buf_.get(), got);
                got = inflater_->read(buf_);
            }
        }
    }
    if (got == 0) {
        if (inflater_ && inflater_->failed()) inflateFailed_ = true;
        eof_ = true;
        return false;
    }
    end_ = got;
    std::memset(buf_.get() + end_, 0, kPad);
    return true;
}

SourceLoc Lexer::here() const {
    return {fileName_, line_, static_cast<int>(bufStart_ + pos_ - lineStart_)};
}

SourceLoc Lexer::endLoc() const { return here(); }

bool Lexer::skipTo(std::uint64_t offset, int line) {
    if (inflater_ || arrayOpen_ || finished_ || !started_ || offset < bufStart_ + pos_)
        return false;
    if (offset <= bufStart_ + end_) {
        pos_ = static_cast<std::size_t>(offset - bufStart_);
    } else {
        std::streambuf* sb = in_.rdbuf();
        const auto to = static_cast<std::streamoff>(offset);
        if (!sb || sb->pubseekpos(to, std::ios_base::in) != std::streampos(to)) return false;
        // The next read refills from here.
        bufStart_ = offset;
        pos_ = end_ = 0;
        eof_ = false;
    }
    line_ = line;
    lineStart_ = offset;
    return true;
}

// Counts a line that ends at the byte before nextPos (a CR LF pair counts once).
void Lexer::newline(std::size_t nextPos) {
    ++line_;
    lineStart_ = bufStart_ + nextPos;
}

// Skips white space and comments; false at the end of the input.
// Inlined: it runs before every token, and a call costs the ASCII reader a few per cent. It
// scans with locals: the bytes are chars, which may alias any member, so a loop over pos_
// itself would store and reload it at every byte.
[[gnu::always_inline]] inline bool Lexer::skipBlank() {
    bool afterCR = false;
    bool inComment = false;  // a comment runs on into the next block
    for (;;) {
        if (pos_ == end_ && !refill()) return false;
        const char* const buf = buf_.get();
        const std::size_t end = end_;
        std::size_t pos = pos_;
        if (inComment) {
            while (pos < end && kClass[static_cast<unsigned char>(buf[pos])] != Newline) ++pos;
            inComment = pos == end;
        }
        while (pos < end) {
            const unsigned char c = static_cast<unsigned char>(buf[pos]);
            const std::uint8_t cls = kClass[c];
            if (cls == Blank) {
                ++pos;
                afterCR = false;
            } else if (cls == Newline) {
                ++pos;
                if (c != '\n' || !afterCR) ++line_;  // the LF of CR LF ends no second line
                lineStart_ = bufStart_ + pos;
                afterCR = c == '\r';
            } else if (c == '#') {
                // A comment runs to the end of the line; the newline itself is handled above.
                while (pos < end && kClass[static_cast<unsigned char>(buf[pos])] != Newline) ++pos;
                afterCR = false;
                inComment = pos == end;
            } else {
                pos_ = pos;
                return true;
            }
        }
        pos_ = pos;
    }
}

namespace {

// Where the word starting at p ends: at the first byte that is not Regular, or at stop. Reads up
// to 15 bytes past stop.
const char* wordEnd(const char* p, const char* stop) {
#if defined(__SSE2__)
    // Every byte that ends a word is below '$' (as a signed byte: the top-bit ones too), '[' or
    // ']'; the few others below '$' ('!' and control bytes) are looked up.
    const __m128i below = _mm_set1_epi8('$'), open = _mm_set1_epi8('['),
                  close = _mm_set1_epi8(']');
    for (;; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits = _mm_or_si128(
            _mm_cmplt_epi8(v, below),
            _mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)));
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0;
             mask &= mask - 1) {
            const char* at = p + __builtin_ctz(mask);
            if (at >= stop) return stop;
            if (kClass[static_cast<unsigned char>(*at)] != Regular) return at;
        }
        if (p + 16 >= stop) return stop;
    }
#else
    while (p < stop && kClass[static_cast<unsigned char>(*p)] == Regular) ++p;
    return p;
#endif
}

// The first quote, backslash or line break from p on, or stop. Reads up to 15 bytes past stop.
const char* stringEnd(const char* p, const char* stop) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                  lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (;; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0) return std::min(p + __builtin_ctz(mask), stop);
        if (p + 16 >= stop) return stop;
    }
#else
    while (p < stop && *p != '"' && *p != '\\' && *p != '\n' && *p != '\r') ++p;
    return p;
#endif
}

// The value of the first count digits (0 to 9 each, at most 7) in the low bytes of t, first
// digit lowest: moved to the top end behind zeros (none at all for count 0: two shifts, as one
// of 64 is undefined), then summed pairwise.
std::uint32_t digitsValue(std::uint64_t t, unsigned count) {
    std::uint64_t v = (t << (63 - 8 * count)) << 1;
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
         (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
        32;
    return static_cast<std::uint32_t>(v);
}

// The decimal digits at the start of the 8 bytes at p: how many (8 if all are), and the value
// of at most the first 7 of them, read 8 bytes at a time rather than one by one.
struct DigitRun {
    unsigned count;
    std::uint32_t value;
};

DigitRun digitRun(const char* p) {
    if constexpr (std::endian::native != std::endian::little) {
        DigitRun run{0, 0};
        while (run.count < 8 && isDigit(p[run.count]))
            run.value = run.value * 10 + static_cast<unsigned>(p[run.count++] - '0');
        return run;
    }
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    const std::uint64_t t = x ^ 0x3030303030303030u;  // a digit becomes 0 to 9
    // The top bit of each byte that is not a digit (a carry out of one such byte may mark those
    // after it too, which does not matter: only the first is wanted).
    const std::uint64_t other = ((t + 0x7676767676767676u) | t) & 0x8080808080808080u;
    if (other == 0) return {8, 0};
    const unsigned count = static_cast<unsigned>(__builtin_ctzll(other)) / 8;
    return {count, digitsValue(t, count)};
}

// A number as the quick path reads it: a real, or an integer (with its value as a double too).
struct ShortNumber {
    double value;
    int integer;  // 0 for a real
    bool real;

    // Both readings made, one kept: the sign goes onto the real's bits, so "-0.0" stays
    // negative, and no branch decides which was wanted.
    void set(bool point, bool negative, double unsignedReal, int signedInteger) {
        const std::uint64_t realBits =
            std::bit_cast<std::uint64_t>(unsignedReal) | std::uint64_t{negative} << 63;
        const std::uint64_t integerBits =
            std::bit_cast<std::uint64_t>(static_cast<double>(signedInteger));
        real = point;
        integer = point ? 0 : signedInteger;
        value = std::bit_cast<double>(point ? realBits : integerBits);
    }
};

// The number after its sign at p when it ends within 8 bytes (at most 7 digits): one load
// finds both digit runs, and the digits either side of the point, closed up, are converted at
// once. Null if it does not end there, or is no number.
[[gnu::always_inline]] inline const char* numberInOneLoad(const char* p, const char* stop,
                                                          bool negative, ShortNumber& out) {
    static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    const std::uint64_t t = x ^ 0x3030303030303030u;
    // As in digitRun: the first mark is right, and a point makes no carry, so the next is too.
    const std::uint64_t other = ((t + 0x7676767676767676u) | t) & 0x8080808080808080u;
    const std::uint64_t afterFirst = other & (other - 1);
    if (other == 0) return nullptr;
    const unsigned dot = static_cast<unsigned>(__builtin_ctzll(other)) / 8;
    const bool point = p[dot] == '.';
    if (point && afterFirst == 0) return nullptr;
    const unsigned stopAt = point ? static_cast<unsigned>(__builtin_ctzll(afterFirst)) / 8 : dot;
    const unsigned count = stopAt - point;  // digits
    const char* const end = p + stopAt;
    if (count == 0 || end == stop || kClass[static_cast<unsigned char>(*end)] == Regular)
        return nullptr;
    const std::uint64_t before = point ? (std::uint64_t{1} << (8 * dot)) - 1 : ~0ull;
    const std::uint64_t v = digitsValue((t & before) | ((t >> 8) & ~before), count);
    const unsigned fraction = point ? stopAt - dot - 1 : 0;
    // Exact digits over an exact power of ten: correctly rounded, as std::from_chars has it.
    const double real = static_cast<double>(static_cast<std::int64_t>(v)) / kTens[fraction];
    const int integer = negative ? -static_cast<int>(v) : static_cast<int>(v);
    out.set(point, negative, real, integer);
    return end;
}

// An integer of up to 7 digits or a real of up to 7 digits each side of the point and no
// exponent at start, followed by a byte that ends a word before stop: where it ends, with its
// value as classifyWord would give it. Null for anything else.
[[gnu::always_inline]] inline const char* shortNumber(const char* start, const char* stop,
                                                      ShortNumber& out) {
    // Integers and reals alike, without a branch on which it is (they come mixed, and a
    // mispredicted branch costs more than computing both).
    const char first = *start;
    const bool negative = first == '-';
    const char* p = start + (negative || first == '+');
    static constexpr std::uint64_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
    if constexpr (std::endian::native == std::endian::little) {
        if (const char* const end = numberInOneLoad(p, stop, negative, out)) return end;
    }
    const DigitRun whole = digitRun(p);
    p += whole.count;
    const bool point = *p == '.';
    const DigitRun fraction = digitRun(p + point);
    p += point + fraction.count;
    if (whole.count == 8 || fraction.count == 8 || whole.count + fraction.count == 0 ||
        p == stop || kClass[static_cast<unsigned char>(*p)] == Regular)
        return nullptr;
    // At most 14 digits: an exact double, and so is the power of ten, so the quotient is
    // correctly rounded, as std::from_chars would give it.
    const std::uint64_t digits = whole.value * kPowers[fraction.count] + fraction.value;
    const double real =
        static_cast<double>(static_cast<std::int64_t>(digits)) / kTens[fraction.count];
    const int integer = negative ? -static_cast<int>(whole.value) : static_cast<int>(whole.value);
    out.set(point, negative, real, integer);
    return p;
}

}  // namespace

// The commonest words whole in the block: a name, an integer of up to 7 digits, a real of up
// to 7 digits each side of the point and no exponent. They come out as classifyWord would make
// them, and it returns where they end; anything else returns null, to be read as it comes.
[[gnu::always_inline]] inline const char* Lexer::lexShortWord(const char* start, const char* stop) {
    const char first = *start;
    if (!isDigit(first) && first != '-' && first != '+' && first != '.') {
        const char* const end = wordEnd(start + 1, stop);
        if (end == stop || static_cast<std::size_t>(end - start) > kMaxTokenLength) return nullptr;
        token_.kind = TokenKind::Name;
        token_.text = std::string_view(start, static_cast<std::size_t>(end - start));
        return end;
    }
    ShortNumber number;
    const char* const end = shortNumber(start, stop, number);
    if (end == nullptr) return nullptr;
    token_.kind = number.real ? TokenKind::Real : TokenKind::Integer;
    token_.integer = number.integer;
    token_.number = number.value;
    token_.text = std::string_view(start, static_cast<std::size_t>(end - start));
    return end;
}

// A string with no escape or line break, whole in the block: its text is a view of the block.
// Returns where it ends, or null for any other string, to be read as it comes.
[[gnu::always_inline]] inline const char* Lexer::lexPlainString(const char* quote,
                                                                const char* stop) {
    const char* const start = quote + 1;
    const char* const p = stringEnd(start, stop);
    if (p == stop || *p != '"' || static_cast<std::size_t>(p - start) > kMaxStringLength)
        return nullptr;
    token_.kind = TokenKind::String;
    token_.text = std::string_view(start, static_cast<std::size_t>(p - start));
    return p + 1;
}

const Token& Lexer::nextToken() {
    // The commonest ASCII tokens, after no white space or one space or line feed, are read here
    // with the state in locals and no branch on the kind of gap; everything else (and whatever
    // of these the fast readers turn down) is read by nextTokenAsItComes.
    const std::size_t pos = pos_;
    if (!arrayOpen_ && !finished_ && end_ - pos >= 2) {
        const char* const buf = buf_.get();
        const unsigned char c = static_cast<unsigned char>(buf[pos]);
        const bool gap = c == ' ' || c == '\n';
        const std::size_t at = pos + gap;
        const unsigned char first = static_cast<unsigned char>(buf[at]);
        const std::uint8_t cls = kClass[first];
        if (cls <= Special) {
            const bool newline = c == '\n';
            line_ += newline;
            lineStart_ = newline ? bufStart_ + at : lineStart_;
            pos_ = at;
            token_.error = LexError::None;
            token_.loc = {fileName_, line_, static_cast<int>(bufStart_ + at - lineStart_), -1};
            token_.text = {};
            token_.number = 0;
            token_.integer = 0;
            token_.requestId = 0;
            const char* const start = buf + at;
            const char* end;
            if (cls == Regular) {
                end = lexShortWord(start, buf + end_);
            } else if (first == '"') {
                end = lexPlainString(start, buf + end_);
            } else {
                token_.kind = first == '[' ? TokenKind::ArrayBegin : TokenKind::ArrayEnd;
                end = start + 1;
            }
            if (end != nullptr) {
                pos_ = static_cast<std::size_t>(end - buf);
                return token_;
            }
        }
    }
    return nextTokenAsItComes();
}

bool Lexer::takeShortNumber(double& value, bool& real) {
    // As nextToken's quick path, for a number only, and without a token.
    const std::size_t pos = pos_;
    if (arrayOpen_ || finished_ || end_ - pos < 2) return false;
    const char* const buf = buf_.get();
    const unsigned char c = static_cast<unsigned char>(buf[pos]);
    const bool gap = c == ' ' || c == '\n';
    const std::size_t at = pos + gap;
    const char first = buf[at];
    if (!isDigit(first) && first != '-' && first != '+' && first != '.') return false;
    ShortNumber number;
    const char* const end = shortNumber(buf + at, buf + end_, number);
    if (end == nullptr) return false;
    const bool newline = c == '\n';
    line_ += newline;
    lineStart_ = newline ? bufStart_ + at : lineStart_;
    pos_ = static_cast<std::size_t>(end - buf);
    value = number.value;
    real = number.real;
    return true;
}

std::size_t Lexer::takeShortNumbers(float* out, std::size_t max) {
    // takeShortNumber over and over, with the state in locals.
    if (arrayOpen_ || finished_) return 0;
    const char* const buf = buf_.get();
    const char* const stop = buf + end_;
    std::size_t pos = pos_;
    int line = line_;
    std::uint64_t lineStart = lineStart_;
    std::size_t n = 0;
    while (n < max && end_ - pos >= 2) {
        const unsigned char c = static_cast<unsigned char>(buf[pos]);
        const bool gap = c == ' ' || c == '\n';
        const std::size_t at = pos + gap;
        const char first = buf[at];
        if (!isDigit(first) && first != '-' && first != '+' && first != '.') break;
        ShortNumber number;
        const char* const end = shortNumber(buf + at, stop, number);
        if (end == nullptr) break;
        const bool newline = c == '\n';
        line += newline;
        lineStart = newline ? bufStart_ + at : lineStart;
        pos = static_cast<std::size_t>(end - buf);
        out[n++] = static_cast<float>(number.value);
    }
    pos_ = pos;
    line_ = line;
    lineStart_ = lineStart;
    return n;
}

const Token& Lexer::nextTokenAsItComes() {
    if (arrayOpen_) {
        token_ = Token{};
        nextArrayFloat();
        return token_;
    }
    // Binary definitions yield no token and come round again.
    for (;;) {
        token_ = Token{};
        if (pos_ < end_ && kClass[static_cast<unsigned char>(buf_[pos_])] == High) {
            // Binary tokens come back to back, with no white space to skip.
            token_.loc = here();
            if (lexBinary()) return token_;
            continue;
        }
        if (finished_ || !skipBlank()) return endToken();
        token_.loc = here();
        const unsigned char c = static_cast<unsigned char>(buf_[pos_]);
        switch (kClass[c]) {
            case Special:
                if (c == '"') {
                    lexString();
                } else {
                    token_.kind = c == '[' ? TokenKind::ArrayBegin : TokenKind::ArrayEnd;
                    ++pos_;
                }
                break;
            case High:
                if (!lexBinary()) continue;
                break;
            default:
                lexWord();
                break;
        }
        return token_;
    }
}

const Token& Lexer::endToken() {
    finished_ = true;
    token_.loc = here();
    if (inflateFailed_) {
        // Reported once, where the readable text stops.
        inflateFailed_ = false;
        token_.kind = TokenKind::Error;
        token_.error = inflater_->truncated() ? LexError::GzipTruncated : LexError::GzipCorrupt;
        token_.text = inflater_->reason();
    }
    return token_;
}

void Lexer::lexString() {
    ++pos_;  // opening quote
    str_.clear();
    bool tooLong = false;
    auto put = [&](char ch) {
        if (str_.size() < kMaxStringLength) {
            str_.push_back(ch);
        } else {
            tooLong = true;
        }
    };
    // peek() returns the next byte without consuming it, or -1 at the end of input.
    auto peek = [&]() -> int {
        if (pos_ == end_ && !refill()) return -1;
        return static_cast<unsigned char>(buf_[pos_]);
    };
    auto countNewline = [&](int ch) {
        // Called after consuming ch, a CR or LF; swallows the LF of a CR LF pair into the same
        // line (the caller decides whether the LF belongs to the string).
        newline(pos_);
        if (ch == '\r' && peek() == '\n') {
            lineStart_ = bufStart_ + pos_ + 1;
            return true;  // an LF follows and is part of this line break
        }
        return false;
    };
    for (;;) {
        // Copy the plain run in one go.
        std::size_t start = pos_;
        while (pos_ < end_) {
            const char ch = buf_[pos_];
            if (ch == '"' || ch == '\\' || ch == '\n' || ch == '\r') break;
            ++pos_;
        }
        if (pos_ > start) {
            const std::size_t room = kMaxStringLength - str_.size();
            const std::size_t n = pos_ - start;
            if (n > room) tooLong = true;
            str_.append(buf_.get() + start, std::min(n, room));
        }
        const int ch = peek();
        if (ch < 0) {
            token_.kind = TokenKind::Error;
            token_.error = LexError::UnterminatedString;
            finished_ = true;
            return;
        }
        if (ch != '"' && ch != '\\' && ch != '\n' && ch != '\r') continue;  // a new block
        ++pos_;
        if (ch == '"') break;
        if (ch == '\n' || ch == '\r') {
            put(static_cast<char>(ch));
            if (countNewline(ch)) {
                put('\n');
                ++pos_;
            }
            continue;
        }
        // A backslash escape.
        const int e = peek();
        if (e < 0) continue;  // reported as unterminated on the next round
        ++pos_;
        switch (e) {
            case 'n':
                put('\n');
                break;
            case 'r':
                put('\r');
                break;
            case 't':
                put('\t');
                break;
            case 'b':
                put('\b');
                break;
            case 'f':
                put('\f');
                break;
            case '\n':
            case '\r':
                // A backslash before a line break continues the string on the next line.
                if (countNewline(e)) ++pos_;
                break;
            default:
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    for (int digits = 1; digits < 3; ++digits) {
                        const int d = peek();
                        if (d < '0' || d > '7') break;
                        value = value * 8 + (d - '0');
                        ++pos_;
                    }
                    put(static_cast<char>(value & 0xff));  // high-order overflow is ignored
                } else {
                    put(static_cast<char>(e));  // \\, \" and any other character stand for itself
                }
                break;
        }
    }
    if (tooLong) {
        token_.kind = TokenKind::Error;
        token_.error = LexError::StringTooLong;
        return;
    }
    token_.kind = TokenKind::String;
    token_.text = str_;
}

void Lexer::lexWord() {
    const std::size_t start = pos_;
    {
        // With locals, as in skipBlank.
        const char* const buf = buf_.get();
        const std::size_t end = end_;
        std::size_t pos = start;
        while (pos < end && kClass[static_cast<unsigned char>(buf[pos])] == Regular) ++pos;
        pos_ = pos;
    }
    if (pos_ < end_ || eof_) {
        // The common case: the whole word lies in this block.
        classifyWord(std::string_view(buf_.get() + start, pos_ - start));
        return;
    }
    // The word runs on into the next block.
    word_.assign(buf_.get() + start, pos_ - start);
    bool tooLong = word_.size() > kMaxTokenLength;
    while (refill()) {
        const std::size_t from = pos_;
        while (pos_ < end_ && kClass[static_cast<unsigned char>(buf_[pos_])] == Regular) ++pos_;
        if (!tooLong) word_.append(buf_.get() + from, pos_ - from);
        if (word_.size() > kMaxTokenLength) tooLong = true;
        if (pos_ < end_) break;
    }
    if (tooLong) {
        word_.resize(32);
        token_.kind = TokenKind::Error;
        token_.error = LexError::TokenTooLong;
        token_.text = word_;
        return;
    }
    classifyWord(word_);
}

// Decides between a number and a name. A word that starts like a number (a digit, or a sign or
// point followed by one) must be a whole number; "01a3" is an error, not a name.
void Lexer::classifyWord(std::string_view w) {
    token_.text = w;
    if (w.size() > kMaxTokenLength) {
        token_.text = w.substr(0, 32);
        token_.kind = TokenKind::Error;
        token_.error = LexError::TokenTooLong;
        return;
    }
    const std::size_t n = w.size();
    std::size_t i = (w[0] == '+' || w[0] == '-') ? 1 : 0;
    const bool startsNumeric =
        i < n && (isDigit(w[i]) || (w[i] == '.' && i + 1 < n && isDigit(w[i + 1])));
    if (!startsNumeric) {
        token_.kind = TokenKind::Name;
        return;
    }
    // One pass over the digits, which are gathered as they go by (wrapping past 19 of them,
    // where only std::from_chars below reads the text).
    const std::size_t intStart = i;
    std::uint64_t digits = 0;
    for (; i < n && isDigit(w[i]); ++i) digits = digits * 10 + static_cast<unsigned>(w[i] - '0');
    const std::size_t intDigits = i - intStart;
    bool real = false;
    std::size_t fracDigits = 0;
    if (i < n && w[i] == '.') {
        real = true;
        ++i;
        const std::size_t fracStart = i;
        for (; i < n && isDigit(w[i]); ++i)
            digits = digits * 10 + static_cast<unsigned>(w[i] - '0');
        fracDigits = i - fracStart;
    }
    bool expOk = true;
    int exponent = 0;  // as written, capped far beyond any float
    if (i < n && (w[i] == 'e' || w[i] == 'E')) {
        real = true;
        ++i;
        const bool negative = i < n && w[i] == '-';
        if (i < n && (w[i] == '+' || w[i] == '-')) ++i;
        const std::size_t expStart = i;
        for (; i < n && isDigit(w[i]); ++i) exponent = std::min(exponent * 10 + (w[i] - '0'), 9999);
        expOk = i > expStart;
        if (negative) exponent = -exponent;
    }
    if (i != n || !expOk) {
        token_.kind = TokenKind::Error;
        token_.error = LexError::BadNumber;
        return;
    }
    if (!real && intDigits <= 10) {
        long long v = static_cast<long long>(digits);
        if (w[0] == '-') v = -v;
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) {
            token_.kind = TokenKind::Integer;
            token_.integer = static_cast<int>(v);
            token_.number = static_cast<double>(v);
            return;
        }
    }
    // The commonest reals ("0.3", "-0.15", "1e-3"): with at most 15 digits they are an exact
    // double, and so is a power of ten up to 1e22; one multiplication or division of the two is
    // then the correctly rounded value, the very one std::from_chars gives, at a fraction of its
    // cost.
    const int scale = exponent - static_cast<int>(fracDigits);
    if (real && intDigits + fracDigits <= 15 && scale >= -22 && scale <= 22) {
        static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        double v = static_cast<double>(digits);
        v = scale < 0 ? v / kTens[-scale] : v * kTens[scale];
        token_.kind = TokenKind::Real;
        token_.number = w[0] == '-' ? -v : v;
        return;
    }
    // A real, or an integer too large for an int (kept as a real, so it still serves as a float).
    const char* first = w.data() + (w[0] == '+' ? 1 : 0);
    double v = 0;
    const auto [ptr, ec] = std::from_chars(first, w.data() + n, v);
    if (ec == std::errc::result_out_of_range) {
        // Tell underflow (harmless: it is zero) from overflow by the decimal magnitude.
        long long exponent = 0;
        const std::size_t e = w.find_first_of("eE");
        if (e != std::string_view::npos) {
            std::size_t k = e + 1;
            const bool negative = k < n && w[k] == '-';
            if (k < n && (w[k] == '+' || w[k] == '-')) ++k;
            for (; k < n; ++k) exponent = std::min(exponent * 10 + (w[k] - '0'), 100000LL);
            if (negative) exponent = -exponent;
        }
        std::size_t k = intStart;
        while (k < n && (w[k] == '0' || w[k] == '.')) ++k;
        const long long lead = static_cast<long long>(intDigits) -
                               static_cast<long long>(std::min(k - intStart, intDigits));
        v = lead + exponent > 0 ? HUGE_VAL : 0.0;
    } else if (ec != std::errc() || ptr != w.data() + n) {
        token_.kind = TokenKind::Error;
        token_.error = LexError::BadNumber;
        return;
    }
    if (!fitsFloat(v)) {
        token_.kind = TokenKind::Error;
        token_.error = LexError::NumberOutOfRange;
        return;
    }
    token_.kind = TokenKind::Real;
    token_.number = v;
}

// Copies the next n bytes, across blocks; false if the input ends first.
bool Lexer::readBytes(unsigned char* out, std::size_t n) {
    while (n > 0) {
        if (pos_ == end_ && !refill()) return false;
        const std::size_t k = std::min(n, end_ - pos_);
        std::memcpy(out, buf_.get() + pos_, k);
        pos_ += k;
        out += k;
        n -= k;
    }
    return true;
}

bool Lexer::skipBytes(std::uint64_t n) {
    while (n > 0) {
        if (pos_ == end_ && !refill()) return false;
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - pos_));
        pos_ += k;
        n -= k;
    }
    return true;
}

// An unsigned number of n bytes (at most 8), most significant first.
bool Lexer::readUnsigned(std::size_t n, std::uint64_t& value) {
    value = 0;
    if (end_ - pos_ >= n) {
        const auto* b = reinterpret_cast<const unsigned char*>(buf_.get() + pos_);
        for (std::size_t k = 0; k < n; ++k) value = value << 8 | b[k];
        pos_ += n;
        return true;
    }
    unsigned char b[8];
    if (!readBytes(b, n)) return false;
    for (std::size_t k = 0; k < n; ++k) value = value << 8 | b[k];
    return true;
}

void Lexer::binaryError(LexError error, int value) {
    token_.kind = TokenKind::Error;
    token_.error = error;
    token_.integer = value;
    token_.text = {};
    if (error == LexError::Truncated) {
        finished_ = true;
        arrayOpen_ = false;
    }
}

void Lexer::binaryNumber(double value) {
    if (!fitsFloat(value)) {
        // Infinities and NaNs too: no ASCII number reads as one.
        const int n = std::snprintf(numberText_, sizeof numberText_, "%g", value);
        binaryError(LexError::NumberOutOfRange);
        token_.text = std::string_view(numberText_, static_cast<std::size_t>(std::max(n, 0)));
        return;
    }
    token_.kind = TokenKind::Real;
    token_.number = value;
}

void Lexer::nextArrayFloat() {
    token_.loc = here();
    token_.loc.byte = static_cast<long long>(bufStart_ + pos_);
    if (arrayFloats_ == 0) {
        arrayOpen_ = false;
        token_.kind = TokenKind::ArrayEnd;
        return;
    }
    --arrayFloats_;
    std::uint32_t bits;
    if (pos_ + 4 <= end_) {
        const auto* b = reinterpret_cast<const unsigned char*>(buf_.get() + pos_);
        bits =
            std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
        pos_ += 4;
    } else {
        std::uint64_t v;
        if (!readUnsigned(4, v)) return binaryError(LexError::Truncated);
        bits = static_cast<std::uint32_t>(v);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    binaryNumber(f);
}

std::size_t Lexer::takeBinaryRun(std::vector<double>& out, std::size_t max, bool& reals) {
    const auto* b = reinterpret_cast<const unsigned char*>(buf_.get() + pos_);
    const std::size_t first = out.size();
    if (arrayOpen_) {
        // The floats of the open float array that this block holds whole.
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>({arrayFloats_, max, (end_ - pos_) / 4}));
        out.resize(first + n);
        double* to = out.data() + first;
        std::size_t k = 0;
        for (; k < n; ++k, b += 4) {
            const std::uint32_t bits = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
                                       std::uint32_t{b[2]} << 8 | b[3];
            float f;
            std::memcpy(&f, &bits, 4);
            if (!std::isfinite(f)) break;  // next() reports it
            to[k] = f;
        }
        out.resize(first + k);
        pos_ += 4 * k;
        arrayFloats_ -= k;
        reals = k > 0;
        return k;
    }
    // Integers of 1 to 4 bytes with nothing after the binary point.
    const unsigned char* const stop = reinterpret_cast<const unsigned char*>(buf_.get() + end_);
    std::size_t k = 0;
    while (k < max && b < stop && b[0] - 0x80u <= 3u) {
        const std::size_t w = (b[0] & 3u) + 1;
        if (static_cast<std::size_t>(stop - b) <= w) break;
        std::uint32_t u = 0;
        for (std::size_t i = 1; i <= w; ++i) u = u << 8 | b[i];
        const unsigned shift = static_cast<unsigned>(32 - 8 * w);
        // Sign extension from w bytes.
        const auto v = static_cast<std::int32_t>(u << shift) >> shift;
        out.push_back(v);
        b += w + 1;
        ++k;
    }
    pos_ = static_cast<std::size_t>(reinterpret_cast<const char*>(b) - buf_.get());
    reals = false;
    return k;
}

// A string of length bytes, taken as they are (no escapes).
void Lexer::binaryString(std::uint64_t length) {
    if (length > kMaxStringLength) {
        if (!skipBytes(length)) return binaryError(LexError::Truncated);
        return binaryError(LexError::StringTooLong);
    }
    const std::size_t n = static_cast<std::size_t>(length);
    token_.kind = TokenKind::String;
    if (pos_ + n <= end_) {
        token_.text = std::string_view(buf_.get() + pos_, n);
        pos_ += n;
        return;
    }
    str_.resize(n);
    if (!readBytes(reinterpret_cast<unsigned char*>(str_.data()), n))
        return binaryError(LexError::Truncated);
    token_.text = str_;
}

// The string a definition binds: ASCII quoted or binary-encoded, right after the code. Leaves
// a String or an Error token; false if no string starts here.
bool Lexer::definedString() {
    if (pos_ == end_ && !refill()) {
        binaryError(LexError::Truncated);
        return true;
    }
    const unsigned c = static_cast<unsigned char>(buf_[pos_]);
    if (c == '"') {
        lexString();
        return true;
    }
    if (c < kFirstString || c >= kFloat) return false;
    ++pos_;
    if (c < kFirstLongString) {
        binaryString(c - kFirstString);
    } else {
        std::uint64_t length;
        if (!readUnsigned(c - kFirstLongString + 1, length)) {
            binaryError(LexError::Truncated);
        } else {
            binaryString(length);
        }
    }
    return true;
}

// Decodes the binary token at pos_. Returns false after a definition, which yields no token.
bool Lexer::lexBinary() {
    token_.loc.byte = static_cast<long long>(bufStart_ + pos_);
    const unsigned c = static_cast<unsigned char>(buf_[pos_++]);
    if (c < kFirstString) {
        // A signed integer of w bytes, the last d of them after the binary point.
        const std::size_t w = (c & 3) + 1, d = (c >> 2) & 3;
        std::uint64_t u;
        if (pos_ + w <= end_) {
            u = 0;
            for (std::size_t k = 0; k < w; ++k)
                u = u << 8 | static_cast<unsigned char>(buf_[pos_ + k]);
            pos_ += w;
        } else if (!readUnsigned(w, u)) {
            binaryError(LexError::Truncated);
            return true;
        }
        const unsigned bits = static_cast<unsigned>(8 * w);
        if (u >> (bits - 1)) u |= ~std::uint64_t{0} << bits;  // sign extension
        const auto v = static_cast<std::int64_t>(u);
        if (d == 0) {
            token_.kind = TokenKind::Integer;
            token_.integer = static_cast<int>(v);
            token_.number = static_cast<double>(v);
        } else {
            token_.kind = TokenKind::Real;
            token_.number = static_cast<double>(v) / static_cast<double>(1u << (8 * d));
        }
        return true;
    }
    if (c < kFirstLongString) {
        binaryString(c - kFirstString);
        return true;
    }
    std::uint64_t value = 0;
    if (c < kFloat) {
        if (!readUnsigned(c - kFirstLongString + 1, value)) {
            binaryError(LexError::Truncated);
        } else {
            binaryString(value);
        }
        return true;
    }
    switch (c) {
        case kFloat: {
            if (!readUnsigned(4, value)) break;
            const auto bits = static_cast<std::uint32_t>(value);
            float f;
            std::memcpy(&f, &bits, 4);
            binaryNumber(f);
            return true;
        }
        case kDouble: {
            if (!readUnsigned(8, value)) break;
            double f;
            std::memcpy(&f, &value, 8);
            binaryNumber(f);
            return true;
        }
        case kRequest:
            if (!readUnsigned(1, value)) break;
            if (requestIds_[value] == 0) {
                binaryError(LexError::UndefinedRequest, static_cast<int>(value));
            } else {
                token_.kind = TokenKind::Name;
                token_.text = requestNames_[value];
                token_.requestId = requestIds_[value];
            }
            return true;
        case kDefineRequest: {
            if (!readUnsigned(1, value)) break;
            if (!definedString()) {
                binaryError(LexError::BadDefinition, static_cast<int>(c));
                return true;
            }
            if (token_.kind == TokenKind::Error) return true;
            if (!requestNames_) requestNames_ = std::make_unique<std::string[]>(256);
            requestNames_[value] = token_.text;
            if ((++definitions_ & 0xffffffu) == 0) ++definitions_;  // an id is never 0
            requestIds_[value] = definitions_ << 8 | static_cast<std::uint32_t>(value);
            return false;
        }
        case kDefineString:
        case kDefineLongString: {
            if (!readUnsigned(c - kDefineString + 1, value)) break;
            if (!definedString()) {
                binaryError(LexError::BadDefinition, static_cast<int>(c));
                return true;
            }
            if (token_.kind == TokenKind::Error) return true;
            if (strings_.size() <= value) {
                strings_.resize(value + 1);
                stringDefined_.resize(value + 1);
            }
            std::string& slot = strings_[value];
            const std::size_t bytes = definedBytes_ - slot.size() + token_.text.size();
            if (bytes > kMaxDefinedStringBytes) {
                binaryError(LexError::TooManyDefinitions, static_cast<int>(value));
                return true;
            }
            definedBytes_ = bytes;
            slot.assign(token_.text);
            stringDefined_[value] = true;
            return false;
        }
        case kString:
        case kLongString:
            if (!readUnsigned(c - kString + 1, value)) break;
            if (value >= strings_.size() || !stringDefined_[value]) {
                binaryError(LexError::UndefinedString, static_cast<int>(value));
            } else {
                token_.kind = TokenKind::String;
                token_.text = strings_[value];
            }
            return true;
        default:
            if (c >= kFirstFloatArray && c < kDefineRequest) {
                if (!readUnsigned(c - kFirstFloatArray + 1, value)) break;
                token_.kind = TokenKind::ArrayBegin;
                arrayOpen_ = true;
                arrayFloats_ = value;
                return true;
            }
            binaryError(LexError::BadBinaryByte, static_cast<int>(c));
            return true;
    }
    binaryError(LexError::Truncated);
    return true;
}

}  // namespace rgl
