#ifndef RGL_PARSE_REQUEST_SIGNATURE_H
#define RGL_PARSE_REQUEST_SIGNATURE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "parse/basis_arg.h"
#include "parse/handle_arg.h"
#include "parse/param_list.h"
#include "parse/request_handler.h"
#include "parse/request_table.h"
#include "parse/source_loc.h"

// Request table rows made from the handler method they call. The method's parameter types after
// the SourceLoc give both the steps the parser reads and how the values are handed back, so the
// two cannot drift apart:
//
//   float                       Float          int, bool (nonzero)       Int
//   std::string_view            String         std::span<const float, 3> Color
//   std::span<const float, 16>  Matrix         std::span<const float>    FloatArray
//   std::span<const int>        IntArray       BasisArg                  Basis
//   std::span<const std::string_view>  StringArray   HandleArg   Handle
//   ParamList (last only)       the parameter list
//
// The argument names, for messages, come as a list whose length is checked at compile time.

namespace rgl {

namespace detail {

template <class... Ts>
struct ArgList {};

// The parameters after the SourceLoc of a handler method, or of a function that takes the
// handler first (a row for something that is not a RequestHandler method, as in tests).
template <class F>
struct Signature;

template <class... Ts>
struct Signature<void (RequestHandler::*)(const SourceLoc&, Ts...)> {
    using Args = ArgList<Ts...>;
};

template <class... Ts>
struct Signature<void (*)(RequestHandler&, const SourceLoc&, Ts...)> {
    using Args = ArgList<Ts...>;
};

template <auto F>
using ArgsOf = typename Signature<decltype(F)>::Args;

template <class T>
inline constexpr bool kNoKind = false;

template <class T>
constexpr ArgKind kindOf() {
    if constexpr (std::is_same_v<T, float>)
        return ArgKind::Float;
    else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, bool>)
        return ArgKind::Int;
    else if constexpr (std::is_same_v<T, std::string_view>)
        return ArgKind::String;
    else if constexpr (std::is_same_v<T, std::span<const float, 3>>)
        return ArgKind::Color;
    else if constexpr (std::is_same_v<T, std::span<const float, 16>>)
        return ArgKind::Matrix;
    else if constexpr (std::is_same_v<T, std::span<const float>>)
        return ArgKind::FloatArray;
    else if constexpr (std::is_same_v<T, std::span<const int>>)
        return ArgKind::IntArray;
    else if constexpr (std::is_same_v<T, std::span<const std::string_view>>)
        return ArgKind::StringArray;
    else if constexpr (std::is_same_v<T, BasisArg>)
        return ArgKind::Basis;
    else if constexpr (std::is_same_v<T, HandleArg>)
        return ArgKind::Handle;
    else
        static_assert(kNoKind<T>, "no argument kind reads this parameter type");
}

// The values one step of a kind yields; 0 for an array of any length.
constexpr std::uint8_t valueCount(ArgKind kind) {
    switch (kind) {
        case ArgKind::Color:
            return 3;
        case ArgKind::Matrix:
        case ArgKind::Basis:
            return 16;
        case ArgKind::FloatArray:
        case ArgKind::IntArray:
        case ArgKind::StringArray:
            return 0;
        default:
            return 1;
    }
}

// The floats a parameter adds to a group of floats written bare or as one array.
template <class T>
constexpr std::size_t groupedFloats() {
    if constexpr (std::is_same_v<T, float>)
        return 1;
    else if constexpr (std::is_same_v<T, std::span<const float, 3>>)
        return 3;
    else if constexpr (std::is_same_v<T, ParamList>)
        return 0;
    else
        static_assert(kNoKind<T>, "a group holds only floats and float triples");
}

template <class Args>
struct Shape;

template <class... Ts>
struct Shape<ArgList<Ts...>> {
    static constexpr std::size_t kParamLists =
        (std::size_t{std::is_same_v<Ts, ParamList>} + ... + 0);
    static constexpr bool kTakesParams = kParamLists != 0;
    static constexpr std::size_t kPositional = sizeof...(Ts) - kParamLists;

    static constexpr bool lastIsParamList() {
        if constexpr (sizeof...(Ts) == 0)
            return false;
        else
            return std::is_same_v<std::tuple_element_t<sizeof...(Ts) - 1, std::tuple<Ts...>>,
                                  ParamList>;
    }
    static_assert(kParamLists == (lastIsParamList() ? 1 : 0),
                  "a parameter list can only be the last argument");

    static constexpr std::size_t groupedFloatCount() { return (groupedFloats<Ts>() + ... + 0); }

    static constexpr std::array<ArgKind, kPositional> kinds() {
        std::array<ArgKind, kPositional> out{};
        [[maybe_unused]] std::size_t i = 0;
        (
            [&] {
                if constexpr (!std::is_same_v<Ts, ParamList>) out[i++] = kindOf<Ts>();
            }(),
            ...);
        return out;
    }
};

// Reads a request's positional values back, in order, as the handler's parameter types.
class ArgReader {
  public:
    explicit ArgReader(const RequestArgs& args) : args_(args) {}

    template <class T>
    T next() {
        if constexpr (std::is_same_v<T, float>) {
            return args_.floats[floats_++];
        } else if constexpr (std::is_same_v<T, int>) {
            return args_.ints[ints_++];
        } else if constexpr (std::is_same_v<T, bool>) {
            return args_.ints[ints_++] != 0;
        } else if constexpr (std::is_same_v<T, std::string_view>) {
            return args_.strings[strings_++];
        } else if constexpr (std::is_same_v<T, std::span<const float, 3>> ||
                             std::is_same_v<T, std::span<const float, 16>>) {
            return fixed<T::extent>();
        } else if constexpr (std::is_same_v<T, std::span<const float>>) {
            const std::size_t n = args_.counts[counts_++];
            const T values = args_.floats.subspan(floats_, n);
            floats_ += n;
            return values;
        } else if constexpr (std::is_same_v<T, std::span<const int>>) {
            const std::size_t n = args_.counts[counts_++];
            const T values = args_.ints.subspan(ints_, n);
            ints_ += n;
            return values;
        } else if constexpr (std::is_same_v<T, std::span<const std::string_view>>) {
            const std::size_t n = args_.counts[counts_++];
            const T values = args_.strings.subspan(strings_, n);
            strings_ += n;
            return values;
        } else if constexpr (std::is_same_v<T, BasisArg>) {
            if (args_.counts[counts_++] == 0) return BasisArg(args_.strings[strings_++]);
            return BasisArg(fixed<16>());
        } else if constexpr (std::is_same_v<T, HandleArg>) {
            if (args_.counts[counts_++] == 0) return HandleArg(args_.ints[ints_++]);
            return HandleArg(args_.strings[strings_++]);
        } else if constexpr (std::is_same_v<T, ParamList>) {
            return args_.params;
        } else {
            static_assert(kNoKind<T>, "no argument kind reads this parameter type");
        }
    }

  private:
    template <std::size_t N>
    std::span<const float, N> fixed() {
        const std::span<const float, N> values(args_.floats.data() + floats_, N);
        floats_ += N;
        return values;
    }

    const RequestArgs& args_;
    std::size_t floats_ = 0, ints_ = 0, strings_ = 0, counts_ = 0;
};

template <class... Ts>
std::tuple<Ts...> decode(const RequestArgs& args, ArgList<Ts...>) {
    [[maybe_unused]] ArgReader reader(args);
    return std::tuple<Ts...>{reader.next<Ts>()...};  // a braced list reads left to right
}

template <auto F>
void dispatch(RequestHandler& handler, const RequestArgs& args) {
    std::apply([&](const auto&... values) { std::invoke(F, handler, args.loc, values...); },
               decode(args, ArgsOf<F>{}));
}

template <class Args>
std::vector<ArgStep> steps(std::span<const std::string_view> names) {
    constexpr auto kinds = Shape<Args>::kinds();
    std::vector<ArgStep> out;
    for (std::size_t i = 0; i < kinds.size(); ++i)
        out.push_back({kinds[i], valueCount(kinds[i]), {names[i]}});
    return out;
}

template <class Args>
RequestSpec spec(std::string_view name, std::vector<ArgStep> steps, VaryingItems varying,
                 RequestRole role, Dispatch dispatch) {
    RequestSpec s;
    s.name = name;
    s.steps = std::move(steps);
    s.takesParams = Shape<Args>::kTakesParams;
    s.varying = varying;
    s.role = role;
    s.dispatch = dispatch;
    return s;
}

}  // namespace detail

// A request handed on to F, a RequestHandler method (or a function taking the handler first).
// names holds one name per argument before the parameter list.
template <auto F, std::size_t N>
RequestSpec request(std::string_view name, const std::string_view (&names)[N],
                    VaryingItems varying = VaryingItems::Any,
                    RequestRole role = RequestRole::Plain) {
    using Args = detail::ArgsOf<F>;
    static_assert(N == detail::Shape<Args>::kPositional, "one name per argument");
    return detail::spec<Args>(name, detail::steps<Args>(names), varying, role,
                              &detail::dispatch<F>);
}

// A request handed on to F that has no arguments but perhaps a parameter list.
template <auto F>
RequestSpec request(std::string_view name, VaryingItems varying = VaryingItems::Any) {
    using Args = detail::ArgsOf<F>;
    static_assert(detail::Shape<Args>::kPositional == 0, "name each argument");
    return detail::spec<Args>(name, {}, varying, RequestRole::Plain, &detail::dispatch<F>);
}

// A request handed on to F whose floats (float triples count as three) may also be written
// as one bracketed array. names holds one name per float.
template <auto F, std::size_t N>
RequestSpec groupedRequest(std::string_view name, const std::string_view (&names)[N],
                           VaryingItems varying = VaryingItems::Any) {
    using Args = detail::ArgsOf<F>;
    static_assert(N == detail::Shape<Args>::groupedFloatCount(), "one name per float");
    std::vector<ArgStep> steps{{ArgKind::Group, static_cast<std::uint8_t>(N),
                                std::vector<std::string_view>(names, names + N)}};
    return detail::spec<Args>(name, std::move(steps), varying, RequestRole::Plain,
                              &detail::dispatch<F>);
}

// A request the parser acts on itself, by its role, and hands on to no one. Ts are the types of
// its arguments, as for a handler method.
template <class... Ts, std::size_t N>
RequestSpec parserRequest(std::string_view name, const std::string_view (&names)[N],
                          RequestRole role) {
    using Args = detail::ArgList<Ts...>;
    static_assert(N == detail::Shape<Args>::kPositional, "one name per argument");
    return detail::spec<Args>(name, detail::steps<Args>(names), VaryingItems::Any, role, nullptr);
}

template <class... Ts>
RequestSpec parserRequest(std::string_view name, RequestRole role) {
    using Args = detail::ArgList<Ts...>;
    static_assert(detail::Shape<Args>::kPositional == 0, "name each argument");
    return detail::spec<Args>(name, {}, VaryingItems::Any, role, nullptr);
}

// A standard request this reader reads, checks and skips (it goes to no handler). Ts are the
// types of its arguments, as for a handler method; the steps from optionalFrom on may be left
// out together.
template <class... Ts, std::size_t N>
RequestSpec skippedRequest(std::string_view name, const std::string_view (&names)[N],
                           std::size_t optionalFrom = static_cast<std::size_t>(-1)) {
    using Args = detail::ArgList<Ts...>;
    static_assert(N == detail::Shape<Args>::kPositional, "one name per argument");
    RequestSpec s = detail::spec<Args>(name, detail::steps<Args>(names), VaryingItems::Any,
                                       RequestRole::Plain, nullptr);
    s.optionalFrom = optionalFrom;
    s.uniformPerPiece = true;
    return s;
}

template <class... Ts>
RequestSpec skippedRequest(std::string_view name) {
    using Args = detail::ArgList<Ts...>;
    static_assert(detail::Shape<Args>::kPositional == 0, "name each argument");
    RequestSpec s = detail::spec<Args>(name, {}, VaryingItems::Any, RequestRole::Plain, nullptr);
    s.uniformPerPiece = true;
    return s;
}

// A skipped request whose N floats may also be written as one bracketed array, perhaps with a
// parameter list; optional: the floats may be left out altogether.
template <std::size_t N>
RequestSpec skippedGroup(std::string_view name, const std::string_view (&names)[N],
                         bool optional = false) {
    RequestSpec s;
    s.name = name;
    s.steps = {{ArgKind::Group, static_cast<std::uint8_t>(N),
                std::vector<std::string_view>(names, names + N)}};
    if (optional) s.optionalFrom = 0;
    s.uniformPerPiece = true;
    return s;
}

// The positional values of a request read back as the arguments of F, in a tuple; for a role
// the parser acts on with the same arguments as the method the request goes to.
template <auto F>
auto argsOf(const RequestArgs& args) {
    return detail::decode(args, detail::ArgsOf<F>{});
}

}  // namespace rgl

#endif
