#include "rib_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace ribout {

NameNumbers::Found NameNumbers::find(std::string_view name) {
    Recent& recent = recentFor(name.data());
    if (recent.data == name.data() && recent.name != nullptr && *recent.name == name) {
        return {recent.number, false};
    }
    if (auto it = numbers_.find(name); it != numbers_.end()) {
        recent = {name.data(), &it->first, it->second};
        return {it->second, false};
    }
    if (numbers_.size() >= limit_) return {};
    const int number = static_cast<int>(numbers_.size());
    auto added = numbers_.emplace(std::string(name), number).first;
    recent = {name.data(), &added->first, number};
    return {number, true};
}

RibWriter::RibWriter(std::unique_ptr<Destination> destination)
    : destination_(std::move(destination)), buffer_(new char[kCapacity]) {}

void RibWriter::header() { putText("##RenderMan RIB-Structure 1.0\nversion 3.03\n"); }

void RibWriter::compress() {
    if (compressed_) return;
    destination_ = gzipDestination(std::move(destination_));
    compressed_ = true;
}

namespace {

// Copies a request name (at most 23 bytes, or any longer text) without a call: words that
// overlap cover every length, and none reads past the end of the name. Returns the end.
char* copyName(char* out, std::string_view name) {
    const char* data = name.data();
    const std::size_t size = name.size();
    if (size > 24) {
        std::memcpy(out, data, size);
    } else if (size >= 8) {
        // All loads before the stores, so that they need not wait on one another.
        std::uint64_t first, middle = 0, last;
        std::memcpy(&first, data, 8);
        std::memcpy(&last, data + size - 8, 8);
        if (size > 16) std::memcpy(&middle, data + 8, 8);
        std::memcpy(out, &first, 8);
        if (size > 16) std::memcpy(out + 8, &middle, 8);
        std::memcpy(out + size - 8, &last, 8);
    } else if (size >= 4) {
        std::uint32_t first, last;
        std::memcpy(&first, data, 4);
        std::memcpy(&last, data + size - 4, 4);
        std::memcpy(out, &first, 4);
        std::memcpy(out + size - 4, &last, 4);
    } else {
        for (std::size_t k = 0; k < size; ++k) out[k] = data[k];
    }
    return out + size;
}

}  // namespace

void RibWriter::request(std::string_view name, std::span<const Arg> args,
                        std::span<const Param> params) {
    started_ = true;
    if (format_ == RibFormat::Binary) {
        binaryRequest(name, args, params);
        return;
    }
    // Requests of numbers only (most of them) take their room once and skip the checks.
    std::size_t bound = name.size() + 1;
    bool numbersOnly = params.empty();
    for (const Arg& arg : args) {
        if (arg.kind == Arg::Kind::Float || arg.kind == Arg::Kind::Int) {
            bound += 1 + kNumberRoom;
        } else {
            numbersOnly = false;
        }
    }
    if (numbersOnly && bound <= kCapacity) {
        room(bound);
        char* out = copyName(buffer_.get() + size_, name);
        for (const Arg& arg : args) {
            *out++ = ' ';
            out = arg.kind == Arg::Kind::Float ? formatFloat(out, arg.f)
                                               : std::to_chars(out, out + kNumberRoom, arg.i).ptr;
        }
        *out++ = '\n';
        size_ = static_cast<std::size_t>(out - buffer_.get());
        return;
    }
    putText(name);
    for (const Arg& arg : args) {
        switch (arg.kind) {
            case Arg::Kind::Float:
                put(' ');
                putFloat(arg.f);
                break;
            case Arg::Kind::Int:
                put(' ');
                putInt(arg.i);
                break;
            case Arg::Kind::String:
                put(' ');
                putString(arg.s);
                break;
            case Arg::Kind::Floats:
                put(' ');
                if (arg.bracketed) put('[');
                putNumbers(arg.p, arg.n);
                if (arg.bracketed) put(']');
                break;
            case Arg::Kind::Ints:
                putText(" [");
                putNumbers(arg.ip, arg.n);
                put(']');
                break;
            case Arg::Kind::Strings:
                putText(" [");
                for (std::size_t k = 0; k < arg.n; ++k) {
                    if (k > 0) put(' ');
                    putString(arg.sp[k]);
                }
                put(']');
                break;
        }
    }
    for (const Param& param : params) putParam(param);
    put('\n');
}

void RibWriter::spill() {
    if (size_ == 0) return;
    started_ = true;
    destination_->write(buffer_.get(), size_);
    size_ = 0;
}

void RibWriter::flush() {
    spill();
    destination_->flush();
}

void RibWriter::close() {
    spill();
    destination_->close();
}

namespace {

constexpr double kPowersOfTen[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
constexpr std::uint64_t kIntegerPowersOfTen[] = {1,         10,         100,       1000,
                                                 10000,     100000,     1000000,   10000000,
                                                 100000000, 1000000000, 10000000000};

// The eight decimal digits of n < 10^8, with leading zeros, as the bytes of a word that,
// stored, reads most significant digit first. Worked out in the register, all lanes at once:
// digits stored one by one and then copied out in one piece would make the load wait for
// each store (the copy cannot take them from the store buffer).
std::uint64_t eightDigits(std::uint32_t n) {
    // Two lanes of four digits, then four of two, then eight of one.
    std::uint64_t v = std::uint64_t{n / 10000} << 32 | (n % 10000);
    const std::uint64_t hundreds = ((v * 5243) >> 19) & 0x0000007F0000007Fu;
    v = hundreds << 16 | (v - 100 * hundreds);
    const std::uint64_t tens = ((v * 103) >> 10) & 0x000F000F000F000Fu;
    v = tens << 8 | (v - 10 * tens);
    // The most significant digit is in the top byte: the first in memory must be.
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v + 0x3030303030303030u;
}

// Stores the last count (1 to 8) of the eight digits of n; returns the end. Writes 8 bytes.
char* putLastDigits(char* out, std::uint32_t n, int count) {
    std::uint64_t digits = eightDigits(n);
    // Leading digits dropped: on a little-endian machine they are the low bytes.
    if constexpr (std::endian::native == std::endian::little) {
        digits >>= 8 * (8 - count);
    } else {
        digits <<= 8 * (8 - count);
    }
    std::memcpy(out, &digits, 8);
    return out + count;
}

// The decimals that scenes are made of ("0.3", "-0.15", "360") without the general algorithm:
// the smallest k for which the nearest multiple of 10^-k rounds to value when read back. For
// 0.01 <= |value| < 1e4 every float is found with k <= 10, and everything is exact in a double:
// value * 10^k (at most 48 significant bits), the midpoints to the neighbouring floats (25
// bits) times 10^k (at most 49), and n. The test is therefore round-to-nearest-even itself. In
// that range the fixed form is never longer than the exponent form, so the text is the one
// std::to_chars gives (checked against it for every float of the range).
char* formatShortDecimal(char* out, float value) {
    const float magnitude = std::fabs(value);
    if (!(magnitude >= 0.01f && magnitude < 1e4f)) return nullptr;
    // The neighbouring floats, one step of the bit pattern away: magnitude is positive, normal
    // and far from the largest float, so neither step leaves the finite floats.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(magnitude);
    const double below = 0.5 * (static_cast<double>(magnitude) +
                                static_cast<double>(std::bit_cast<float>(bits - 1)));
    const double above = 0.5 * (static_cast<double>(magnitude) +
                                static_cast<double>(std::bit_cast<float>(bits + 1)));
    // A decimal exactly on a midpoint reads back as the neighbour with the even significand.
    const bool evenSignificand = (bits & 1u) == 0;
    for (int k = 0; k <= 10; ++k) {
        const double scale = kPowersOfTen[k];
        const double scaled = static_cast<double>(magnitude) * scale;
        // Rounded to the nearest integer, ties to even, by the current (default) rounding of an
        // addition: below 2^52 adding 2^52 leaves no fraction bits.
        const double candidate = (scaled + 0x1p52) - 0x1p52;
        const double low = below * scale;
        const double high = above * scale;
        const bool inside = evenSignificand ? candidate >= low && candidate <= high
                                            : candidate > low && candidate < high;
        if (!inside) continue;
        // candidate / 10^k as whole part and k decimals. The whole part is that of magnitude,
        // or one more when the rounding carried into it (9.9999995 -> "10"); it stays below
        // 10^4, as the text reads back below 1e4.
        const auto n = static_cast<std::uint64_t>(candidate);
        const std::uint64_t unit = kIntegerPowersOfTen[k];
        auto whole = static_cast<std::uint32_t>(magnitude);
        std::uint64_t fraction = n - whole * unit;
        if (fraction >= unit) {
            ++whole;
            fraction -= unit;
        }
        // The room is there for the whole words stored (see kNumberRoom).
        if (value < 0) *out++ = '-';
        const int wholeDigits = whole >= 1000 ? 4 : whole >= 100 ? 3 : whole >= 10 ? 2 : 1;
        out = putLastDigits(out, whole, wholeDigits);
        if (k == 0) return out;
        *out++ = '.';
        if (k <= 8) return putLastDigits(out, static_cast<std::uint32_t>(fraction), k);
        out = putLastDigits(out, static_cast<std::uint32_t>(fraction / 100000000), k - 8);
        return putLastDigits(out, static_cast<std::uint32_t>(fraction % 100000000), 8);
    }
    return nullptr;
}

}  // namespace

char* RibWriter::formatFloat(char* out, RtFloat value) {
    if (value == 0) {
        // "-0" would read back as the integer 0 and lose the sign.
        const char* text = std::signbit(value) ? "-0.0" : "0";
        const std::size_t length = std::strlen(text);
        std::memcpy(out, text, length);
        return out + length;
    }
    if (char* end = formatShortDecimal(out, value)) return end;
    // Beyond 1e9 a plain integer form could overflow a reader's integer; the exponent form can't.
    auto result = std::fabs(value) >= 1e9f
                      ? std::to_chars(out, out + kNumberRoom, value, std::chars_format::scientific)
                      : std::to_chars(out, out + kNumberRoom, value);
    return result.ptr;
}

void RibWriter::putText(std::string_view text) {
    while (!text.empty()) {
        room(1);
        std::size_t chunk = std::min(text.size(), kCapacity - size_);
        std::memcpy(buffer_.get() + size_, text.data(), chunk);
        size_ += chunk;
        text.remove_prefix(chunk);
    }
}

void RibWriter::putFloat(RtFloat value) {
    room(kNumberRoom);
    size_ = static_cast<std::size_t>(formatFloat(buffer_.get() + size_, value) - buffer_.get());
}

void RibWriter::putInt(RtInt value) {
    room(kNumberRoom);
    auto result = std::to_chars(buffer_.get() + size_, buffer_.get() + kCapacity, value);
    size_ = static_cast<std::size_t>(result.ptr - buffer_.get());
}

void RibWriter::putString(std::string_view text) {
    put('"');
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
            put(c);
            continue;
        }
        // Nothing but the closing quote may end the string, and no raw line break may appear.
        room(4);
        char* out = buffer_.get() + size_;
        out[0] = '\\';
        switch (c) {
            case '"':
                out[1] = '"';
                size_ += 2;
                continue;
            case '\\':
                out[1] = '\\';
                size_ += 2;
                continue;
            case '\n':
                out[1] = 'n';
                size_ += 2;
                continue;
            case '\r':
                out[1] = 'r';
                size_ += 2;
                continue;
            case '\t':
                out[1] = 't';
                size_ += 2;
                continue;
            case '\b':
                out[1] = 'b';
                size_ += 2;
                continue;
            case '\f':
                out[1] = 'f';
                size_ += 2;
                continue;
            default:
                break;
        }
        // Always three octal digits, so a following digit is never taken into the escape.
        out[1] = static_cast<char>('0' + (byte >> 6));
        out[2] = static_cast<char>('0' + ((byte >> 3) & 7));
        out[3] = static_cast<char>('0' + (byte & 7));
        size_ += 4;
    }
    put('"');
}

template <class T>
void RibWriter::putNumbers(const T* values, std::size_t count) {
    // Meshes are mostly long runs of numbers: one check for room per number, none per space.
    for (std::size_t k = 0; k < count; ++k) {
        room(1 + kNumberRoom);
        char* out = buffer_.get() + size_;
        if (k > 0) *out++ = ' ';
        if constexpr (std::is_same_v<T, RtFloat>) {
            out = formatFloat(out, values[k]);
        } else {
            out = std::to_chars(out, out + kNumberRoom, values[k]).ptr;
        }
        size_ = static_cast<std::size_t>(out - buffer_.get());
    }
}

void RibWriter::putParam(const Param& param) {
    put(' ');
    putString(param.token);
    putText(" [");
    switch (scalarOf(param.declaration.type)) {
        case Scalar::Float:
            putNumbers(static_cast<const RtFloat*>(param.values), param.count);
            break;
        case Scalar::Integer:
            putNumbers(static_cast<const RtInt*>(param.values), param.count);
            break;
        case Scalar::String:
            for (std::size_t k = 0; k < param.count; ++k) {
                if (k > 0) put(' ');
                putString(static_cast<const RtString*>(param.values)[k]);
            }
            break;
    }
    put(']');
}

// ---- Binary encoding ----------------------------------------------------------------------

namespace {

// The first bytes of the binary tokens.
constexpr unsigned char kInteger = 0x80;        // + bytes - 1: a signed integer, 1 to 4 bytes
constexpr unsigned char kShortString = 0x90;    // + length (0 to 15), then the bytes
constexpr unsigned char kLongString = 0xA0;     // + bytes of the length - 1, the length, the bytes
constexpr unsigned char kFloat = 0xA4;          // then an IEEE single
constexpr unsigned char kRequest = 0xA6;        // then a defined request code
constexpr unsigned char kFloatArray = 0xC8;     // + bytes of the count - 1, the count, the floats
constexpr unsigned char kDefineRequest = 0xCC;  // then the code and the name as a string
constexpr unsigned char kDefineString = 0xCD;   // + token bytes - 1, the token, the string
constexpr unsigned char kStringReference = 0xCF;  // + token bytes - 1, the token

// The most bytes an integer or a float takes.
constexpr std::size_t kBinaryNumberRoom = 5;
// The most bytes the token and length bytes of a string, or a reference to it, take.
constexpr std::size_t kStringHeadRoom = 5;

// Bytes an unsigned length takes, most significant first: 1 to 4.
int lengthBytes(std::size_t length) {
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("a string or array too long for the binary encoding");
    }
    return length < 0x100 ? 1 : length < 0x10000 ? 2 : length < 0x1000000 ? 3 : 4;
}

char* putBigEndian(char* out, std::uint32_t value, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) *out++ = static_cast<char>(value >> (8 * k));
    return out;
}

char* encodeInt(char* out, RtInt value) {
    const int bytes = value >= -0x80 && value < 0x80           ? 1
                      : value >= -0x8000 && value < 0x8000     ? 2
                      : value >= -0x800000 && value < 0x800000 ? 3
                                                               : 4;
    *out++ = static_cast<char>(kInteger + bytes - 1);
    return putBigEndian(out, static_cast<std::uint32_t>(value), bytes);
}

char* encodeFloatBits(char* out, RtFloat value) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    if constexpr (std::endian::native == std::endian::little) bits = __builtin_bswap32(bits);
    std::memcpy(out, &bits, 4);
    return out + 4;
}

char* encodeFloat(char* out, RtFloat value) {
    *out++ = static_cast<char>(kFloat);
    return encodeFloatBits(out, value);
}

}  // namespace

void RibWriter::binaryRequest(std::string_view name, std::span<const Arg> args,
                              std::span<const Param> params) {
    putRequestName(name);
    // Requests of numbers only (most of them) take their room once and skip the checks.
    // One pass: the numbers are encoded into the room taken, and only kept once every argument
    // has turned out to be one.
    if (params.empty() && args.size() * kBinaryNumberRoom <= kCapacity) {
        room(args.size() * kBinaryNumberRoom);
        char* out = buffer_.get() + size_;
        bool numbersOnly = true;
        for (const Arg& arg : args) {
            if (arg.kind == Arg::Kind::Float) {
                out = encodeFloat(out, arg.f);
            } else if (arg.kind == Arg::Kind::Int) {
                out = encodeInt(out, arg.i);
            } else {
                numbersOnly = false;
                break;
            }
        }
        if (numbersOnly) {
            size_ = static_cast<std::size_t>(out - buffer_.get());
            return;
        }
    }
    auto putNumber = [this](auto value) {
        room(kBinaryNumberRoom);
        char* out = buffer_.get() + size_;
        if constexpr (std::is_same_v<decltype(value), RtFloat>) {
            out = encodeFloat(out, value);
        } else {
            out = encodeInt(out, value);
        }
        size_ = static_cast<std::size_t>(out - buffer_.get());
    };
    for (const Arg& arg : args) {
        switch (arg.kind) {
            case Arg::Kind::Float:
                putNumber(arg.f);
                break;
            case Arg::Kind::Int:
                putNumber(arg.i);
                break;
            case Arg::Kind::String:
                putBinaryString(arg.s);
                break;
            case Arg::Kind::Floats:
                if (arg.bracketed) {
                    putFloatArray(arg.p, arg.n);
                } else {
                    for (std::size_t k = 0; k < arg.n; ++k) putNumber(arg.p[k]);
                }
                break;
            case Arg::Kind::Ints:
                put('[');
                for (std::size_t k = 0; k < arg.n; ++k) putNumber(arg.ip[k]);
                put(']');
                break;
            case Arg::Kind::Strings:
                put('[');
                for (std::size_t k = 0; k < arg.n; ++k) putBinaryString(arg.sp[k]);
                put(']');
                break;
        }
    }
    for (const Param& param : params) {
        putBinaryString(param.token);
        switch (scalarOf(param.declaration.type)) {
            case Scalar::Float:
                putFloatArray(static_cast<const RtFloat*>(param.values), param.count);
                break;
            case Scalar::Integer:
                put('[');
                for (std::size_t k = 0; k < param.count; ++k) {
                    putNumber(static_cast<const RtInt*>(param.values)[k]);
                }
                put(']');
                break;
            case Scalar::String:
                put('[');
                for (std::size_t k = 0; k < param.count; ++k) {
                    putBinaryString(static_cast<const RtString*>(param.values)[k]);
                }
                put(']');
                break;
        }
    }
}

namespace {

// Whether text (at most 24 bytes) equals the first text.size() bytes of copy, without a call:
// words that overlap cover every length, and none reads past the end of text.
bool sameShortText(const char* copy, std::string_view text) {
    const std::size_t size = text.size();
    auto word = [](const char* at, std::size_t bytes) {
        std::uint64_t value = 0;
        std::memcpy(&value, at, bytes);
        return value;
    };
    const char* data = text.data();
    if (size >= 8) {
        bool same = word(copy, 8) == word(data, 8) &&
                    word(copy + size - 8, 8) == word(data + size - 8, 8);
        if (size > 16) same = same && word(copy + 8, 8) == word(data + 8, 8);
        return same;
    }
    if (size >= 4) {
        return word(copy, 4) == word(data, 4) && word(copy + size - 4, 4) == word(data + size - 4, 4);
    }
    for (std::size_t k = 0; k < size; ++k) {
        if (copy[k] != data[k]) return false;
    }
    return true;
}

}  // namespace

void RibWriter::putRequestName(std::string_view name) {
    // A name sent before, mostly from the same literal: found by where its text is, and
    // checked against a copy of it, without hashing it. Everything else is out of line.
    const CodeByAddress& known = codeByAddress(name.data());
    if (known.data == name.data() && known.size == name.size() &&
        sameShortText(known.text, name)) {
        room(2);
        buffer_[size_++] = static_cast<char>(kRequest);
        buffer_[size_++] = static_cast<char>(known.code);
        return;
    }
    putNewRequestName(name);
}

void RibWriter::putNewRequestName(std::string_view name) {
    CodeByAddress& known = codeByAddress(name.data());
    const NameNumbers::Found code = requestCodes_.find(name);
    if (code.number >= 0 && name.size() <= sizeof known.text) {
        known.data = name.data();
        known.size = name.size();
        known.code = code.number;
        std::memcpy(known.text, name.data(), name.size());
    }
    if (code.number < 0) {
        // Every code is taken: the name goes in ASCII, which binary tokens may follow.
        putText(name);
        put(' ');
        return;
    }
    if (code.added) {
        put(static_cast<char>(kDefineRequest));
        put(static_cast<char>(code.number));
        putInlineString(name);
    }
    room(2);
    buffer_[size_++] = static_cast<char>(kRequest);
    buffer_[size_++] = static_cast<char>(code.number);
}

void RibWriter::putBinaryString(std::string_view text) {
    if (text.size() < kShortestDefined || text.size() > kLongestDefined) {
        putInlineString(text);
        return;
    }
    const NameNumbers::Found token = stringTokens_.find(text);
    if (token.number < 0) {
        putInlineString(text);
        return;
    }
    const int bytes = token.number < 0x100 ? 1 : 2;
    const auto value = static_cast<std::uint32_t>(token.number);
    if (token.added) {
        room(kStringHeadRoom);
        buffer_[size_++] = static_cast<char>(kDefineString + bytes - 1);
        size_ = static_cast<std::size_t>(putBigEndian(buffer_.get() + size_, value, bytes) -
                                         buffer_.get());
        putInlineString(text);
    }
    room(kStringHeadRoom);
    buffer_[size_++] = static_cast<char>(kStringReference + bytes - 1);
    size_ =
        static_cast<std::size_t>(putBigEndian(buffer_.get() + size_, value, bytes) - buffer_.get());
}

void RibWriter::putInlineString(std::string_view text) {
    room(kStringHeadRoom);
    if (text.size() <= 15) {
        buffer_[size_++] = static_cast<char>(kShortString + text.size());
    } else {
        const int bytes = lengthBytes(text.size());
        buffer_[size_++] = static_cast<char>(kLongString + bytes - 1);
        size_ = static_cast<std::size_t>(
            putBigEndian(buffer_.get() + size_, static_cast<std::uint32_t>(text.size()), bytes) -
            buffer_.get());
    }
    putText(text);
}

void RibWriter::putFloatArray(const RtFloat* values, std::size_t count) {
    const int bytes = lengthBytes(count);
    room(kStringHeadRoom);
    buffer_[size_++] = static_cast<char>(kFloatArray + bytes - 1);
    size_ = static_cast<std::size_t>(
        putBigEndian(buffer_.get() + size_, static_cast<std::uint32_t>(count), bytes) -
        buffer_.get());
    while (count > 0) {
        room(4);
        const std::size_t chunk = std::min(count, (kCapacity - size_) / 4);
        char* out = buffer_.get() + size_;
        for (std::size_t k = 0; k < chunk; ++k) out = encodeFloatBits(out, values[k]);
        size_ = static_cast<std::size_t>(out - buffer_.get());
        values += chunk;
        count -= chunk;
    }
}

}  // namespace ribout
