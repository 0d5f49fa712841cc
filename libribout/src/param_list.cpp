/*
 * Turns the untyped (token, value) pairs of a V call into checked Param entries that point into
 * the caller's arrays. A declaration is an optional storage class, a type and an optional "[n]".
 * Dictionary::lookup checks the tokens declared in this context before a fixed table of
 * predeclared tokens. buildParams runs addPairs, which resolves each token by its bare name or an
 * in-line declaration, computes its scalar count and checks its values; it then checks that any
 * required token was kept. Bad pairs are reported and dropped, while a non-finite float, an
 * unknown count or a missing required token makes the request unwritable.
 */
#include "param_list.h"

#include "errors.h"

#include <array>
#include <charconv>
#include <cmath>
#include <unordered_set>
#include <utility>

namespace ribout {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits off the next word; '[' ... ']' is a word of its own even when glued to the type.
std::string_view nextWord(std::string_view& text) {
    // Skips leading whitespace and advances text past the word it returns. "uniform float[2]"
    // gives "uniform", then "float" (stopping at '['), then "[2]". An unclosed '[' takes the rest
    // of the text, and an exhausted text gives an empty word.
    std::size_t start = 0;
    while (start < text.size() && isSpace(text[start])) ++start;
    text.remove_prefix(start);
    if (text.empty()) return {};
    std::size_t end = 0;
    if (text[0] == '[') {
        end = text.find(']');
        end = end == std::string_view::npos ? text.size() : end + 1;
    } else {
        while (end < text.size() && !isSpace(text[end]) && text[end] != '[') ++end;
    }
    std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

std::optional<StorageClass> storageClassNamed(std::string_view word) {
    if (word == "constant") return StorageClass::Constant;
    if (word == "uniform") return StorageClass::Uniform;
    if (word == "varying") return StorageClass::Varying;
    if (word == "vertex") return StorageClass::Vertex;
    if (word == "facevarying") return StorageClass::FaceVarying;
    return std::nullopt;
}

// Exact, case-sensitive match by linear scan; an empty word matches nothing.
std::optional<ValueType> valueTypeNamed(std::string_view word) {
    static constexpr std::array<std::pair<std::string_view, ValueType>, 9> kTypes = {{
        {"float", ValueType::Float},
        {"integer", ValueType::Integer},
        {"string", ValueType::String},
        {"color", ValueType::Color},
        {"point", ValueType::Point},
        {"vector", ValueType::Vector},
        {"normal", ValueType::Normal},
        {"matrix", ValueType::Matrix},
        {"hpoint", ValueType::HPoint},
    }};
    for (const auto& [name, type] : kTypes) {
        if (word == name) return type;
    }
    return std::nullopt;
}

// Parses "[class] type [n]" from words; rest must be empty afterwards.
std::optional<Declaration> parseWords(std::string_view& text) {
    // The storage class defaults to Uniform from Declaration's initializer, so "float[2]" parses
    // as uniform float with arraySize 2. A first word that is not a storage class is tried as the
    // type.
    Declaration declaration;
    std::string_view word = nextWord(text);
    if (auto storage = storageClassNamed(word)) {
        declaration.storage = *storage;
        word = nextWord(text);
    }
    auto type = valueTypeNamed(word);
    if (!type) return std::nullopt;
    declaration.type = *type;
    // The size word is read from a copy, so text advances only when a bracket was really present;
    // parseDeclaration then rejects whatever words remain.
    std::string_view probe = text;
    std::string_view size = nextWord(probe);
    if (!size.empty() && size.front() == '[') {
        // Rejects "[]" and an unclosed "[3". Spaces inside the brackets are trimmed, so "[ 3 ]" is
        // accepted.
        if (size.size() < 3 || size.back() != ']') return std::nullopt;
        std::string_view digits = size.substr(1, size.size() - 2);
        while (!digits.empty() && isSpace(digits.front())) digits.remove_prefix(1);
        while (!digits.empty() && isSpace(digits.back())) digits.remove_suffix(1);
        std::size_t n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // from_chars on size_t accepts no sign, so "[-1]" fails. Overflow, trailing characters and
        // "[0]" are also rejected.
        if (ec != std::errc() || end != digits.data() + digits.size() || n == 0) {
            return std::nullopt;
        }
        declaration.arraySize = n;
        text = probe;
    }
    return declaration;
}

struct Predeclared {
    std::string_view name;
    Declaration declaration;
};

constexpr Declaration uniformOf(ValueType type, std::size_t n = 1) {
    return {StorageClass::Uniform, type, n};
}
constexpr Declaration varyingOf(ValueType type, std::size_t n = 1) {
    return {StorageClass::Varying, type, n};
}

// Every parameter token the interface names: the standard shaders, options, attributes and
// primitives.
constexpr std::array<Predeclared, 44> kPredeclared = {{
    {"fov", uniformOf(ValueType::Float)},
    {"intensity", uniformOf(ValueType::Float)},
    {"lightcolor", uniformOf(ValueType::Color)},
    {"from", uniformOf(ValueType::Point)},
    {"to", uniformOf(ValueType::Point)},
    {"coneangle", uniformOf(ValueType::Float)},
    {"conedeltaangle", uniformOf(ValueType::Float)},
    {"beamdistribution", uniformOf(ValueType::Float)},
    {"Ka", uniformOf(ValueType::Float)},
    {"Kd", uniformOf(ValueType::Float)},
    {"Ks", uniformOf(ValueType::Float)},
    {"Kr", uniformOf(ValueType::Float)},
    {"Km", uniformOf(ValueType::Float)},
    {"roughness", uniformOf(ValueType::Float)},
    {"specularcolor", uniformOf(ValueType::Color)},
    {"texturename", uniformOf(ValueType::String)},
    {"amplitude", uniformOf(ValueType::Float)},
    {"mindistance", uniformOf(ValueType::Float)},
    {"maxdistance", uniformOf(ValueType::Float)},
    {"background", uniformOf(ValueType::Color)},
    {"distance", uniformOf(ValueType::Float)},
    {"P", {StorageClass::Vertex, ValueType::Point, 1}},
    {"Pz", {StorageClass::Vertex, ValueType::Float, 1}},
    {"Pw", {StorageClass::Vertex, ValueType::HPoint, 1}},
    {"N", varyingOf(ValueType::Normal)},
    {"Np", uniformOf(ValueType::Normal)},
    {"Cs", varyingOf(ValueType::Color)},
    {"Os", varyingOf(ValueType::Color)},
    {"s", varyingOf(ValueType::Float)},
    {"t", varyingOf(ValueType::Float)},
    {"st", varyingOf(ValueType::Float, 2)},
    {"origin", uniformOf(ValueType::Integer, 2)},
    {"width", varyingOf(ValueType::Float)},
    {"constantwidth", {StorageClass::Constant, ValueType::Float, 1}},
    {"name", uniformOf(ValueType::String)},
    {"shadinggroup", uniformOf(ValueType::String)},
    {"archive", uniformOf(ValueType::String)},  // searchpath
    {"texture", uniformOf(ValueType::String)},
    {"shader", uniformOf(ValueType::String)},
    {"procedural", uniformOf(ValueType::String)},
    {"endofframe", uniformOf(ValueType::Integer)},  // statistics
    {"sphere", uniformOf(ValueType::Float)},        // displacementbound
    {"coordinatesystem", uniformOf(ValueType::String)},
    {"sense", uniformOf(ValueType::String)},  // trimcurve
}};

// Constant always takes one item. FaceVarying falls back to the varying count when facevarying is
// 0. Any kUnknown in counts is passed through for addPairs to act on.
std::size_t itemsFor(StorageClass storage, const ValueCounts& counts) {
    switch (storage) {
        case StorageClass::Constant:
            return 1;
        case StorageClass::Uniform:
            return counts.uniform;
        case StorageClass::Varying:
            return counts.varying;
        case StorageClass::Vertex:
            return counts.vertex;
        case StorageClass::FaceVarying:
            return counts.facevarying != 0 ? counts.facevarying : counts.varying;
    }
    return 1;
}

// The pairs as typed parameters; false if the request must not be written.
bool addPairs(const Dictionary& dictionary, const ParamInput& input, std::vector<Param>& out) {
    // Returns true after dropping bad pairs and false only when the whole request must be
    // abandoned. Each kept Param holds views of the caller's token and value arrays, so out is
    // usable only while those arrays live.
    const RtInt n = input.n;
    const RtToken* tokens = input.tokens;
    const RtPointer* parms = input.parms;
    // An empty list is normal. A negative count is reported, but the request is still written
    // without parameters.
    if (n <= 0) {
        if (n < 0) report(RIE_RANGE, RIE_ERROR, "negative parameter count; the list is ignored");
        return true;
    }
    if (tokens == nullptr || parms == nullptr) {
        report(RIE_MISSINGDATA, RIE_ERROR, "null token or value array; the list is ignored");
        return true;
    }
    for (RtInt i = 0; i < n; ++i) {
        if (tokens[i] == nullptr) {
            report(RIE_BADTOKEN, RIE_ERROR,
                   "null token at position " + std::to_string(i) + "; the pair is dropped");
            continue;
        }
        Param param;
        param.token = tokens[i];
        std::optional<Declaration> declaration;
        // A token without whitespace is a bare name and must be declared. Any whitespace marks an
        // in-line declaration, which is used for this pair only and is not added to the
        // dictionary.
        if (param.token.find_first_of(" \t\n\r") == std::string_view::npos) {
            param.name = param.token;
            declaration = dictionary.lookup(param.name);
            if (!declaration) {
                report(RIE_BADTOKEN, RIE_ERROR,
                       "undeclared parameter " + quoted(param.token) + "; the pair is dropped");
                continue;
            }
        } else {
            // In-line declaration: the last word is the name, the words before it the type.
            std::string_view text = param.token;
            while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
            // The name starts after the last whitespace or ']'. "float [2]st" yields name "st" and
            // type "float [2]". For "P " (only trailing space), split is npos, so the name is "P"
            // and the empty type text fails to parse.
            std::size_t split = text.find_last_of(" \t\n\r]");
            param.name = text.substr(split + 1);
            declaration = parseDeclaration(text.substr(0, split + 1));
            // An empty name happens when the trimmed token ends in ']', as in "float[2]".
            if (!declaration || param.name.empty()) {
                report(RIE_SYNTAX, RIE_ERROR,
                       "bad in-line declaration " + quoted(param.token) + "; the pair is dropped");
                continue;
            }
        }
        param.declaration = *declaration;
        param.values = parms[i];
        // The count is computed before the null-value check and is the number of scalars read from
        // the values. For example, "st" (varying float[2]) with a varying count of 4 gives 4 × 2 ×
        // 1 = 8.
        const std::size_t items = itemsFor(param.declaration.storage, input.counts);
        // Unlike the per-pair drops, this stops processing at once and abandons the whole request.
        if (items == ValueCounts::kUnknown) {
            report(RIE_CONSISTENCY, RIE_ERROR,
                   "the number of values of parameter " + quoted(param.token) +
                       " is unknown for this primitive; the request is not written");
            return false;
        }
        // Colours use the context's colorSamples instead of the fixed 3 from scalarsPerItem.
        const std::size_t scalars = param.declaration.type == ValueType::Color
                                        ? input.colorSamples
                                        : scalarsPerItem(param.declaration.type);
        param.count = items * param.declaration.arraySize * scalars;
        if (param.values == nullptr) {
            report(RIE_MISSINGDATA, RIE_ERROR,
                   "no value for parameter " + quoted(param.token) + "; the pair is dropped");
            continue;
        }
        bool keep = true;
        // Every float scalar is checked, and the first non-finite one abandons the request.
        // Integers are not inspected. A null string drops only its pair, and the keep flag stops
        // the scan at the first one found.
        switch (scalarOf(param.declaration.type)) {
            case Scalar::Float: {
                const auto* values = static_cast<const RtFloat*>(param.values);
                for (std::size_t k = 0; k < param.count; ++k) {
                    if (!std::isfinite(values[k])) {
                        report(RIE_RANGE, RIE_ERROR,
                               "value " + std::to_string(k) + " of parameter " +
                                   quoted(param.token) + " is not a finite number (" +
                                   describeNumber(values[k]) + "); the request is not written");
                        return false;
                    }
                }
                break;
            }
            case Scalar::String: {
                const auto* values = static_cast<const RtString*>(param.values);
                for (std::size_t k = 0; k < param.count && keep; ++k) {
                    if (values[k] == nullptr) {
                        report(RIE_MISSINGDATA, RIE_ERROR,
                               "string " + std::to_string(k) + " of parameter " +
                                   quoted(param.token) + " is null; the pair is dropped");
                        keep = false;
                    }
                }
                break;
            }
            case Scalar::Integer:
                break;
        }
        if (keep) out.push_back(param);
    }
    return true;
}

}  // namespace

// Leftover words make the text malformed, so "float x" is rejected.
std::optional<Declaration> parseDeclaration(std::string_view text) {
    auto declaration = parseWords(text);
    if (!declaration || !nextWord(text).empty()) return std::nullopt;
    return declaration;
}

std::size_t scalarsPerItem(ValueType type) {
    switch (type) {
        case ValueType::Float:
        case ValueType::Integer:
        case ValueType::String:
            return 1;
        // RiColorSamples can change the real count; addPairs applies ParamInput::colorSamples
        // instead of this value.
        case ValueType::Color:  // with the default three samples; see ParamInput::colorSamples
        case ValueType::Point:
        case ValueType::Vector:
        case ValueType::Normal:
            return 3;
        case ValueType::HPoint:
            return 4;
        case ValueType::Matrix:
            return 16;
    }
    return 1;
}

// Every type except Integer and String is stored as floats, including colour, point, hpoint and
// matrix.
Scalar scalarOf(ValueType type) {
    if (type == ValueType::Integer) return Scalar::Integer;
    if (type == ValueType::String) return Scalar::String;
    return Scalar::Float;
}

void Dictionary::declare(std::string_view name, const Declaration& declaration) {
    // A repeated name replaces its earlier declaration. Because lookup searches declared_ first,
    // this can also override a predeclared token.
    declared_[std::string(name)] = declaration;
}

std::optional<Declaration> Dictionary::lookup(std::string_view name) const {
    // Skips building a std::string key when nothing has been declared, which is the common case.
    if (!declared_.empty()) {
        auto it = declared_.find(std::string(name));
        if (it != declared_.end()) return it->second;
    }
    // Linear scan of the 44 predeclared entries, with exact, case-sensitive matches.
    for (const auto& entry : kPredeclared) {
        if (entry.name == name) return entry.declaration;
    }
    return std::nullopt;
}

bool buildParams(const Dictionary& dictionary, const ParamInput& input, std::vector<Param>& out) {
    // Cleared first, so entries from a previous request never survive into a failed or new one.
    out.clear();
    if (!addPairs(dictionary, input, out)) return false;
    if (input.required == nullptr) return true;
    for (const Param& param : out) {
        // Matches the bare name, so an in-line "vertex point P" satisfies a requirement for "P". A
        // pair dropped above does not count, so a P with a null value is reported twice: once as
        // dropped and once as missing.
        if (param.name == input.required) return true;
    }
    report(RIE_MISSINGDATA, RIE_ERROR,
           std::string("the parameter \"") + input.required +
               "\" is required; the request is not written");
    return false;
}

RtToken internToken(std::string_view text) {
    // Never destroyed: tokens handed out stay valid even while the process exits.
    static auto* pool = new std::unordered_set<std::string>();
    // Equal texts share one stored copy and so return the same pointer. Elements of an
    // unordered_set stay at the same address when the set rehashes, so earlier pointers remain
    // valid as more strings are added.
    return pool->emplace(text).first->c_str();
}

}  // namespace ribout
