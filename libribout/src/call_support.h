// What every Ri entry point shares: the call guard, the context checks, the "..." reader and the
// checked writing of a request.
#ifndef LIBRIBOUT_SRC_CALL_SUPPORT_H
#define LIBRIBOUT_SRC_CALL_SUPPORT_H

#include "context.h"
#include "errors.h"
#include "param_list.h"
#include "ri.h"
#include "rib_writer.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ribout {

// Reports without letting an exception out (report builds strings, which may throw).
void reportSafely(RtInt code, RtInt severity, const char* problem) noexcept;

// Runs body as the named call: refuses calls from handlers, maps exceptions to errors. Returns
// what body returns, or a value-initialised one if body did not finish.
template <class Body, class Result = std::invoke_result_t<Body&>>
Result guarded(const char* call, Body&& body) noexcept {
    if constexpr (!std::is_void_v<Result>) {
        Result result{};
        guarded(call, [&] { result = body(); });
        return result;
    } else {
        if (inHandler()) {
            refuseReentrantCall(call);
            return;
        }
        CallScope scope(call);
        try {
            body();
        } catch (const std::bad_alloc&) {
            reportSafely(RIE_NOMEM, RIE_SEVERE, "out of memory");
        } catch (const std::exception& error) {
            reportSafely(RIE_BUG, RIE_SEVERE, error.what());
        } catch (...) {
            reportSafely(RIE_BUG, RIE_SEVERE, "unexpected internal failure");
        }
    }
}

// Reports RIE_NOTSTARTED; nullptr.
Context* notStarted();

// The open context; reports RIE_NOTSTARTED and returns nullptr if there is none.
inline Context* started() {
    Context* context = Context::current();
    return context != nullptr ? context : notStarted();
}

// The open context if the request's mode rule allows it here.
inline Context* startedFor(RequestKind kind) {
    Context* context = started();
    return context != nullptr && context->allow(kind) ? context : nullptr;
}

// Runs body on the open context as the named call.
template <class Body>
void withContext(const char* call, Body&& body) {
    guarded(call, [&] {
        if (Context* context = started()) body(*context);
    });
}

// The (token, value) pairs of a V call.
inline ParamInput pairsOf(RtInt n, const RtToken tokens[], const RtPointer parms[]) {
    ParamInput pairs;
    pairs.n = n;
    pairs.tokens = tokens;
    pairs.parms = parms;
    return pairs;
}

// The (token, value) pairs of a "..." list up to RI_NULL, held as the arrays of a V call.
class VarParams {
  public:
    explicit VarParams(va_list args) {
        for (;;) {
            RtToken token = va_arg(args, RtToken);
            if (token == nullptr) break;
            RtPointer value = va_arg(args, RtPointer);
            add(token, value);
        }
    }
    VarParams(const VarParams&) = delete;
    VarParams& operator=(const VarParams&) = delete;

    ParamInput pairs() const {
        const bool held = size_ <= kInline;
        return pairsOf(static_cast<RtInt>(size_), held ? inlineTokens_ : moreTokens_.data(),
                       held ? inlineValues_ : moreValues_.data());
    }

  private:
    static constexpr std::size_t kInline = 16;

    void add(RtToken token, RtPointer value) {
        if (size_ == kInline) {
            moreTokens_.assign(inlineTokens_, inlineTokens_ + kInline);
            moreValues_.assign(inlineValues_, inlineValues_ + kInline);
        }
        if (size_ < kInline) {
            inlineTokens_[size_] = token;
            inlineValues_[size_] = value;
        } else {
            moreTokens_.push_back(token);
            moreValues_.push_back(value);
        }
        ++size_;
    }

    // Only the first size_ entries are ever read.
    RtToken inlineTokens_[kInline];
    RtPointer inlineValues_[kInline];
    std::vector<RtToken> moreTokens_;
    std::vector<RtPointer> moreValues_;
    std::size_t size_ = 0;
};

// Runs a "..." call: collects its (token, value) pairs up to RI_NULL and hands them to vBody, the
// body its V form runs, under the "..." call's own name. The one place that reads varargs.
template <class VBody>
auto varargsCall(const char* call, va_list args, VBody&& vBody) {
    return guarded(call, [&] {
        // Most calls end their list at once: they need no room for pairs.
        va_list ahead;
        va_copy(ahead, args);
        const RtToken first = va_arg(ahead, RtToken);
        va_end(ahead);
        if (first == nullptr) return vBody(ParamInput{});
        VarParams params(args);
        return vBody(params.pairs());
    });
}

// Reports a bad positional argument; returns false, for "return refuse(...)".
bool refuse(RtInt code, const std::string& problem);

// Refuses a positional argument that is not finite or a null string or array; true if all pass.
bool checkEveryArg(std::span<const Arg> args);
inline bool checkArgs(std::span<const Arg> args) {
    // Most requests are of finite numbers only: checked here, without a call.
    for (const Arg& arg : args) {
        if (arg.kind != Arg::Kind::Float || !std::isfinite(arg.f)) return checkEveryArg(args);
    }
    return true;
}

// Checks the positional arguments, then turns the caller's pairs into the typed list against
// dictionary. Returns nullopt (after reporting) if the request must not be written.
// Colours take colorSamples values each (RiColorSamples).
std::optional<std::span<const Param>> checkedParams(const Dictionary& dictionary,
                                                    std::span<const Arg> args,
                                                    const ParamInput& pairs,
                                                    std::size_t colorSamples = 3);

// Writes the request if its arguments and its parameter list pass their checks; true if written.
bool writeChecked(Context& context, std::string_view name, std::span<const Arg> args,
                  const ParamInput& pairs = {});

// Writes the request of kind if the mode rule allows it here and its arguments pass.
void writeRequest(RequestKind kind, std::string_view name, std::initializer_list<Arg> args,
                  const ParamInput& pairs = {});

}  // namespace ribout

#endif  // LIBRIBOUT_SRC_CALL_SUPPORT_H
