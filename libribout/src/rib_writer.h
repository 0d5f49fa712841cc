// Turns requests into ASCII RIB text: one request per line, exact numbers, escaped strings.
#ifndef LIBRIBOUT_SRC_RIB_WRITER_H
#define LIBRIBOUT_SRC_RIB_WRITER_H

#include "destination.h"
#include "param_list.h"
#include "ri.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace ribout {

// One positional argument of a request. `label` names it in messages.
struct Arg {
    enum class Kind { Float, Int, String, Floats, Ints, Strings };

    static Arg number(const char* label, RtFloat value) {
        Arg arg{Kind::Float, label};
        arg.f = value;
        return arg;
    }
    static Arg integer(const char* label, RtInt value) {
        Arg arg{Kind::Int, label};
        arg.i = value;
        return arg;
    }
    static Arg string(const char* label, const char* value) {
        Arg arg{Kind::String, label};
        arg.s = value;
        return arg;
    }
    // Several floats, written bare or as one bracketed array.
    static Arg floats(const char* label, const RtFloat* values, std::size_t count, bool bracketed) {
        Arg arg{Kind::Floats, label};
        arg.p = values;
        arg.n = count;
        arg.bracketed = bracketed;
        return arg;
    }
    // Several integers, written as one bracketed array.
    static Arg ints(const char* label, const RtInt* values, std::size_t count) {
        Arg arg{Kind::Ints, label};
        arg.ip = values;
        arg.n = count;
        arg.bracketed = true;
        return arg;
    }
    // Several strings, written as one bracketed array.
    static Arg strings(const char* label, const char* const* values, std::size_t count) {
        Arg arg{Kind::Strings, label};
        arg.sp = values;
        arg.n = count;
        arg.bracketed = true;
        return arg;
    }

    Kind kind;
    const char* label;
    RtFloat f = 0;
    RtInt i = 0;
    const char* s = nullptr;
    const RtFloat* p = nullptr;
    const RtInt* ip = nullptr;
    const char* const* sp = nullptr;
    std::size_t n = 0;
    bool bracketed = false;
};

class RibWriter {
  public:
    explicit RibWriter(std::unique_ptr<Destination> destination);
    RibWriter(const RibWriter&) = delete;
    RibWriter& operator=(const RibWriter&) = delete;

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
    // Appends the shortest text that reads back as exactly value; returns the end. Needs
    // kNumberRoom bytes.
    static char* formatFloat(char* out, RtFloat value);

  private:
    static constexpr std::size_t kCapacity = 64 * 1024;

    void room(std::size_t bytes) {
        if (kCapacity - size_ < bytes) flush();
    }
    void put(char c) {
        room(1);
        buffer_[size_++] = c;
    }
    void putText(std::string_view text);
    void putFloat(RtFloat value);
    void putInt(RtInt value);
    void putString(std::string_view text);
    void putParam(const Param& param);

    std::unique_ptr<Destination> destination_;
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
};

}  // namespace ribout

#endif  // LIBRIBOUT_SRC_RIB_WRITER_H
