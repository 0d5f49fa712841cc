// Turns requests into RIB: ASCII text (one request per line, exact numbers, escaped strings) or
// the binary encoding (request codes, defined strings, IEEE numbers).
#ifndef LIBRIBOUT_SRC_RIB_WRITER_H
#define LIBRIBOUT_SRC_RIB_WRITER_H

#include "destination.h"
#include "param_list.h"
#include "ri.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ribout {

// One positional argument of a request. `label` names it in messages.
struct Arg {
    enum class Kind : unsigned char { Float, Int, String, Floats, Ints, Strings };

    static Arg number(const char* label, RtFloat value) {
        Arg arg = make(Kind::Float, label);
        arg.f = value;
        return arg;
    }
    static Arg integer(const char* label, RtInt value) {
        Arg arg = make(Kind::Int, label);
        arg.i = value;
        return arg;
    }
    static Arg string(const char* label, const char* value) {
        Arg arg = make(Kind::String, label);
        arg.s = value;
        return arg;
    }
    // Several floats, written bare or as one bracketed array.
    static Arg floats(const char* label, const RtFloat* values, std::size_t count, bool bracketed) {
        Arg arg = make(Kind::Floats, label);
        arg.p = values;
        arg.n = count;
        arg.bracketed = bracketed;
        return arg;
    }
    // Several integers, written as one bracketed array.
    static Arg ints(const char* label, const RtInt* values, std::size_t count) {
        Arg arg = make(Kind::Ints, label);
        arg.ip = values;
        arg.n = count;
        arg.bracketed = true;
        return arg;
    }
    // Several strings, written as one bracketed array.
    static Arg strings(const char* label, const char* const* values, std::size_t count) {
        Arg arg = make(Kind::Strings, label);
        arg.sp = values;
        arg.n = count;
        arg.bracketed = true;
        return arg;
    }

    Kind kind = Kind::Float;
    bool bracketed = false;
    const char* label = nullptr;
    // The value, read by kind only: every call builds a few of these, so they are kept small.
    union {
        RtFloat f;
        RtInt i;
        const char* s;
        const RtFloat* p;
        const RtInt* ip;
        const char* const* sp = nullptr;
    };
    std::size_t n = 0;

  private:
    static Arg make(Kind kind, const char* label) {
        Arg arg;
        arg.kind = kind;
        arg.label = label;
        return arg;
    }
};

enum class RibFormat { Ascii, Binary };

// Numbers for names in a binary stream: each gets the next free number when first seen, up to a
// limit; after that, names that are new have none.
class NameNumbers {
  public:
    explicit NameNumbers(std::size_t limit) : limit_(limit) {}

    struct Found {
        int number = -1;     // -1: the table is full and the name has none
        bool added = false;  // the name was not known before: its definition must be written
    };
    Found find(std::string_view name);

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    // Names recently found, by where their text is: requests and tokens mostly come from the
    // same literals, and comparing the text is cheaper than hashing it.
    struct Recent {
        const char* data = nullptr;
        const std::string* name = nullptr;  // the key in numbers_, which never moves
        int number = -1;
    };
    static constexpr std::size_t kRecent = 16;
    Recent& recentFor(const char* data) {
        const auto key = reinterpret_cast<std::uintptr_t>(data) * 0x9E3779B97F4A7C15u;
        return recent_[key >> 60];
    }

    std::unordered_map<std::string, int, Hash, std::equal_to<>> numbers_;
    Recent recent_[kRecent];
    std::size_t limit_;
};

class RibWriter {
  public:
    explicit RibWriter(std::unique_ptr<Destination> destination);
    RibWriter(const RibWriter&) = delete;
    RibWriter& operator=(const RibWriter&) = delete;

    RibFormat format() const { return format_; }
    // Encodes the requests that follow in format.
    void setFormat(RibFormat format) { format_ = format; }
    bool compressed() const { return compressed_; }
    // Compresses everything handed to the destination from here on (gzip).
    void compress();
    // No request has been written and nothing has reached the destination: the encoding and
    // the compression of the whole stream can still be chosen.
    bool pristine() const { return !started_; }

    // Writes the structure comment and the version request that open every stream.
    void header();
    // Writes `name args... params...` and a newline.
    void request(std::string_view name, std::span<const Arg> args,
                 std::span<const Param> params = {});
    // Appends text as it is (already formatted requests).
    void raw(std::string_view text) { putText(text); }
    // Hands what is buffered to the destination.
    void flush();
    // Flushes and ends the destination (for the previewer: waits until it has ended).
    void close();

    // The most bytes one number takes (formatFloat, an RtInt).
    static constexpr std::size_t kNumberRoom = 32;
    // Request codes and string tokens a binary stream can define (one byte, two bytes).
    static constexpr std::size_t kRequestCodes = 256;
    static constexpr std::size_t kStringTokens = 65536;
    // Strings from this length up to kLongestDefined are defined on first use, then referred
    // to; shorter ones are no longer written out than a reference, longer ones rarely recur.
    static constexpr std::size_t kShortestDefined = 2;
    static constexpr std::size_t kLongestDefined = 128;
    // Appends the shortest text that reads back as exactly value; returns the end. Needs
    // kNumberRoom bytes.
    static char* formatFloat(char* out, RtFloat value);

  private:
    static constexpr std::size_t kCapacity = 64 * 1024;

    void room(std::size_t bytes) {
        if (kCapacity - size_ < bytes) spill();
    }
    // Hands what is buffered to the destination, without asking it to pass it on at once.
    void spill();
    void put(char c) {
        room(1);
        buffer_[size_++] = c;
    }
    void putText(std::string_view text);
    void putFloat(RtFloat value);
    void putInt(RtInt value);
    void putString(std::string_view text);
    void putParam(const Param& param);
    // Numbers separated by spaces (RtFloat or RtInt).
    template <class T>
    void putNumbers(const T* values, std::size_t count);

    // The binary encoding.
    void binaryRequest(std::string_view name, std::span<const Arg> args,
                       std::span<const Param> params);
    // Writes the request's code (defining it first if it is new), or its name if none is left.
    [[gnu::always_inline]] inline void putRequestName(std::string_view name);
    [[gnu::noinline]] void putNewRequestName(std::string_view name);
    void putBinaryString(std::string_view text);
    void putInlineString(std::string_view text);
    void putFloatArray(const RtFloat* values, std::size_t count);

    std::unique_ptr<Destination> destination_;
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
    RibFormat format_ = RibFormat::Ascii;
    bool compressed_ = false;
    bool started_ = false;
    NameNumbers requestCodes_{kRequestCodes};
    // Request codes by the address of the name's text, with a copy of it (the longest request
    // name has 23 bytes); a code, once given, never changes.
    struct CodeByAddress {
        const char* data = nullptr;
        std::size_t size = 0;
        int code = 0;
        char text[24] = {};
    };
    static constexpr std::size_t kCodesByAddress = 64;
    CodeByAddress& codeByAddress(const char* data) {
        const auto address = reinterpret_cast<std::uintptr_t>(data);
        return codesByAddress_[(address >> 3 ^ address >> 11) % kCodesByAddress];
    }
    CodeByAddress codesByAddress_[kCodesByAddress];
    NameNumbers stringTokens_{kStringTokens};
};

}  // namespace ribout

#endif  // LIBRIBOUT_SRC_RIB_WRITER_H
