#include "call_support.h"

#include <cmath>

namespace ribout {

// Reports without letting an exception out (report builds strings, which may throw).
void reportSafely(RtInt code, RtInt severity, const char* problem) noexcept {
    try {
        report(code, severity, problem);
    } catch (...) {
    }
}

Context* notStarted() {
    report(RIE_NOTSTARTED, RIE_ERROR, "no context is open; RiBegin must come first");
    return nullptr;
}

// Reports a bad positional argument; returns false, for "return refuse(...)".
bool refuse(RtInt code, const std::string& problem) {
    report(code, RIE_ERROR, problem + "; the request is not written");
    return false;
}

// Refuses a positional argument that is not finite or a null string or array; true if all pass.
bool checkEveryArg(std::span<const Arg> args) {
    for (const Arg& arg : args) {
        switch (arg.kind) {
            case Arg::Kind::Float:
                if (!std::isfinite(arg.f)) {
                    return refuse(RIE_RANGE, std::string(arg.label) + " is not a finite number (" +
                                                 describeNumber(arg.f) + ")");
                }
                break;
            case Arg::Kind::Floats:
                if (arg.p == nullptr && arg.n > 0) {
                    return refuse(RIE_MISSINGDATA, std::string(arg.label) + " is null");
                }
                for (std::size_t k = 0; k < arg.n; ++k) {
                    if (!std::isfinite(arg.p[k])) {
                        return refuse(RIE_RANGE, "element " + std::to_string(k) + " of " +
                                                     arg.label + " is not a finite number (" +
                                                     describeNumber(arg.p[k]) + ")");
                    }
                }
                break;
            case Arg::Kind::String:
                if (arg.s == nullptr) {
                    return refuse(RIE_MISSINGDATA, std::string(arg.label) + " is null");
                }
                break;
            case Arg::Kind::Ints:
                if (arg.ip == nullptr && arg.n > 0) {
                    return refuse(RIE_MISSINGDATA, std::string(arg.label) + " is null");
                }
                break;
            case Arg::Kind::Strings:
                if (arg.sp == nullptr && arg.n > 0) {
                    return refuse(RIE_MISSINGDATA, std::string(arg.label) + " is null");
                }
                for (std::size_t k = 0; k < arg.n; ++k) {
                    if (arg.sp[k] == nullptr) {
                        return refuse(RIE_MISSINGDATA, "string " + std::to_string(k) + " of " +
                                                           arg.label + " is null");
                    }
                }
                break;
            case Arg::Kind::Int:
                break;
        }
    }
    return true;
}

// The typed parameter list of the request being made. Reused, so that requests allocate
// nothing; handlers cannot make Ri calls, so only one request at a time fills it.
namespace {
std::vector<Param> requestParams;
}  // namespace

// Checks the positional arguments, then turns the caller's pairs into the typed list against
// dictionary. Returns nullopt (after reporting) if the request must not be written.
std::optional<std::span<const Param>> checkedParams(const Dictionary& dictionary,
                                                    std::span<const Arg> args,
                                                    const ParamInput& pairs,
                                                    std::size_t colorSamples) {
    if (!checkArgs(args)) return std::nullopt;
    // Most requests have no parameter list: nothing to type.
    if (pairs.n == 0 && pairs.required == nullptr) return std::span<const Param>();
    ParamInput typed = pairs;
    typed.colorSamples = colorSamples;
    if (!buildParams(dictionary, typed, requestParams)) return std::nullopt;
    return requestParams;
}

bool writeChecked(Context& context, std::string_view name, std::span<const Arg> args,
                  const ParamInput& pairs) {
    if (auto params = checkedParams(context.dictionary(), args, pairs, context.colorSamples())) {
        return context.write(name, args, *params);
    }
    return false;
}

void writeRequest(RequestKind kind, std::string_view name, std::initializer_list<Arg> args,
                  const ParamInput& pairs) {
    if (Context* context = startedFor(kind)) {
        writeChecked(*context, name, std::span<const Arg>(args.begin(), args.size()), pairs);
    }
}

}  // namespace ribout
