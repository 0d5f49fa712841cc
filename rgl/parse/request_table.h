#ifndef RGL_PARSE_REQUEST_TABLE_H
#define RGL_PARSE_REQUEST_TABLE_H

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "parse/param_list.h"
#include "parse/request_handler.h"
#include "parse/source_loc.h"

namespace rgl {

// One positional argument, or a run of them, of a request.
enum class ArgKind : std::uint8_t {
    Float,        // a number; an integer is promoted
    Int,          // an integer
    String,       // a quoted string
    Group,        // count floats, written bare or as one bracketed array
    Color,        // three floats, bare or bracketed; a wrong count is a colour error
    Matrix,       // one bracketed array of 16 floats
    FloatArray,   // one bracketed array of floats of any length
    IntArray,     // one bracketed array of integers of any length
    StringArray,  // one bracketed array of strings of any length
    Basis,        // a basis name, or 16 floats bare or bracketed
    Handle,       // an integer or a string
};

struct ArgStep {
    ArgKind kind;
    std::uint8_t count;                   // values the step yields
    std::vector<std::string_view> names;  // one per value, for messages
};

// How many items a varying or vertex parameter must have. Mesh: a request whose handler counts
// the items of every class itself (per face, per vertex, per face corner); the parser passes
// any whole number of items.
enum class VaryingItems : std::uint8_t { Any, Four, PerVertex, Mesh };

// Requests the parser itself acts on besides handing them on.
enum class RequestRole : std::uint8_t {
    Plain,
    Declare,
    MotionBegin,
    MotionEnd,
    ColorSamples,  // sets how many components a colour has
    FrameBegin,    // also handed on; the parser keeps what the frame must restore
    FrameEnd,
};

// The positional values of one request in order, split by type, and its parameter list.
struct RequestArgs {
    SourceLoc loc;
    std::span<const float> floats;
    std::span<const int> ints;
    std::span<const std::string_view> strings;
    // One entry per FloatArray, IntArray, StringArray and Basis step in order: the values it put
    // in floats, ints or strings (0 for a basis given by name, which is in strings).
    std::span<const std::uint32_t> counts;
    ParamList params;
};

using Dispatch = void (*)(RequestHandler&, const RequestArgs&);

// A request's argument shape and what to do with it. Rows are made by the functions in
// parse/request_signature.h, which derive both from the handler method.
struct RequestSpec {
    std::string_view name;
    std::vector<ArgStep> steps;
    bool takesParams = false;
    VaryingItems varying = VaryingItems::Any;
    RequestRole role = RequestRole::Plain;
    Dispatch dispatch = nullptr;  // null: a standard request that this reader skips
    std::size_t index = 0;        // position in the table, for per-request bookkeeping
    // The steps from this one on may be left out, all together: the request then ends, or its
    // parameter list starts, where they would.
    std::size_t optionalFrom = static_cast<std::size_t>(-1);
    // May stand in a motion block: one copy of it per time.
    bool moves = false;
    // Uniform parameters may hold a value per face, patch or curve: any whole number of items
    // passes, since only a handler that knows the primitive could count them.
    bool uniformPerPiece = false;

    // Filled by RequestTable for a request whose arguments are all floats (alone or in a group
    // written bare) and strings, none of them optional, at most kQuickValues in all and
    // kQuickStrings of them strings: one entry
    // per value, in order. The parser reads such a request without its value stores while the
    // input holds what it expects. Empty (quickValues 0) for any other request.
    static constexpr std::size_t kQuickValues = 16, kQuickStrings = 4;
    struct QuickValue {
        bool string = false;
        std::uint8_t step = 0;
        std::uint8_t index = 0;  // in its step
        std::uint8_t run = 0;    // numbers from this one on before a string or the end
    };
    std::uint8_t quickValues = 0;
    std::array<QuickValue, kQuickValues> quick{};

    bool skipped() const { return dispatch == nullptr && role == RequestRole::Plain; }
};

// The requests a parser knows, by name.
class RequestTable {
    static constexpr std::size_t kSlots = 512;

  public:
    template <std::size_t N>
    explicit RequestTable(RequestSpec (&&specs)[N])
        : RequestTable(std::vector<RequestSpec>(std::make_move_iterator(specs),
                                                std::make_move_iterator(specs + N))) {
        // Lookup stops at an empty slot, and a half-empty table finds each name in a probe or two.
        static_assert(N < kSlots / 2, "too many requests for the name table");
    }
    // A table of the requests given, for a reader that hands on other requests than the
    // standard set (a test recording every request, say). Throws std::length_error past
    // kSlots / 2 requests. quickReads false leaves every RequestSpec::quick empty, so that the
    // parser reads each request the general way (to check the quick reader against).
    explicit RequestTable(std::vector<RequestSpec> specs, bool quickReads = true);
    RequestTable(const RequestTable&) = delete;
    RequestTable& operator=(const RequestTable&) = delete;

    // Returns the request of that exact (case-sensitive) name, or null for a word that is no
    // request here. Inline: it runs once a request, and the call was a fifth of its cost.
    const RequestSpec* find(std::string_view name) const {
        // The slots keep each name's words, so a probe compares them without touching the row;
        // the words are the whole of a name of up to 24 bytes.
        if (name.size() > 24) return findLong(name);
        const NameWords words = wordsOf(name);
        for (std::size_t i = slotOf(words, name.size());; i = (i + 1) & (kSlots - 1)) {
            const Slot& slot = slots_[i];
            if (slot.spec == nullptr) return nullptr;
            if (((slot.first ^ words.first) | (slot.middle ^ words.middle) |
                 (slot.last ^ words.last) | (slot.size ^ name.size())) == 0)
                return slot.spec;
        }
    }
    // The number of requests; RequestSpec::index is below it.
    std::size_t size() const { return specs_.size(); }
    // Every request, in table order (RequestSpec::index).
    std::span<const RequestSpec> specs() const { return specs_; }

  private:
    // Request names are short (at most 23 bytes): a name is read as at most three words, which
    // overlap rather than reach past its end; those hash it and compare it without a loop or a
    // call.
    struct NameWords {
        std::uint64_t first = 0, middle = 0, last = 0;
    };
    [[gnu::always_inline]] static NameWords wordsOf(std::string_view name) {
        const char* data = name.data();
        const std::size_t size = name.size();
        NameWords words;
        auto load = [](const char* at, std::size_t bytes) {
            std::uint64_t value = 0;
            std::memcpy(&value, at, bytes);
            return value;
        };
        if (size >= 8) {
            words.first = load(data, 8);
            words.last = load(data + size - 8, 8);
            if (size > 16) words.middle = load(data + 8, 8);
        } else if (size >= 4) {
            words.first = load(data, 4);
            words.last = load(data + size - 4, 4);
        } else if (size > 0) {
            words.first = load(data, size);
        }
        return words;
    }
    // Into an open table some five times larger than the set: a probe or two finds each.
    static std::size_t slotOf(const NameWords& words, std::size_t size) {
        std::uint64_t h = (words.first * 0x9E3779B97F4A7C15u) ^
                          (words.middle * 0xC2B2AE3D27D4EB4Fu) ^
                          (words.last * 0x165667B19E3779F9u) ^ size;
        h *= 0xFF51AFD7ED558CCDu;
        return static_cast<std::size_t>(h >> 40) & (kSlots - 1);
    }
    const RequestSpec* findLong(std::string_view name) const;

    // A name's words as request_table.cpp reads them (its first, middle and last 8 bytes, or
    // fewer for a short name), its length and its row; spec is null in an empty slot.
    struct Slot {
        std::uint64_t first = 0, middle = 0, last = 0;
        std::size_t size = 0;
        const RequestSpec* spec = nullptr;
    };
    std::vector<RequestSpec> specs_;
    std::array<Slot, kSlots> slots_{};
};

// The standard requests: those handed on to a RequestHandler, those the parser acts on itself,
// and the rest, which are recognised and skipped.
const RequestTable& standardRequests();

}  // namespace rgl

#endif
