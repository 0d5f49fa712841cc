/*
 * Reads and writes parameter declarations such as "uniform float[2]", and keeps the dictionary of
 * declared parameter names. Two tables map class words and type words to their enums:
 * parseDeclaration reads them forward, and describe looks them up backward to write a declaration
 * out. valuesPerItem turns a declaration into a count of values. ParamDictionary starts with a set
 * of predeclared names, and declare adds a name or replaces its declaration, so find always
 * returns the latest one.
 */
#include "parse/param_list.h"

#include <array>

namespace rgl {

namespace {

struct Word {
    std::string_view text;
    ParamClass cls;
};
// Each class word appears once, so describe matches at most one entry per class.
constexpr std::array<Word, 5> kClasses = {{{"constant", ParamClass::Constant},
                                           {"uniform", ParamClass::Uniform},
                                           {"varying", ParamClass::Varying},
                                           {"vertex", ParamClass::Vertex},
                                           {"facevarying", ParamClass::FaceVarying}}};
struct TypeWord {
    std::string_view text;
    ParamType type;
};
// "integer" comes before "int", so describe, which stops at the first match, writes "integer".
// "matrix" is not in this table; describe and parseDeclaration each handle it on their own.
constexpr std::array<TypeWord, 9> kTypes = {{{"float", ParamType::Float},
                                             {"integer", ParamType::Integer},
                                             {"int", ParamType::Integer},
                                             {"string", ParamType::String},
                                             {"color", ParamType::Color},
                                             {"point", ParamType::Point},
                                             {"vector", ParamType::Vector},
                                             {"normal", ParamType::Normal},
                                             {"hpoint", ParamType::HPoint}}};

// Only these four characters count as white space; a form feed or vertical tab is part of a word.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Multiplies the values one item of the type takes by the array size: "point[2]" gives 3 * 2 = 6,
// and a matrix gives 16. The arraySize of 0 that an empty declaration carries gives 0.
int valuesPerItem(const ParamDecl& decl) {
    int per = 1;
    switch (decl.type) {
        case ParamType::Float:
        case ParamType::Integer:
        case ParamType::String:
            per = 1;
            break;
        case ParamType::Color:
        case ParamType::Point:
        case ParamType::Vector:
        case ParamType::Normal:
            per = 3;
            break;
        case ParamType::HPoint:
            per = 4;
            break;
        case ParamType::Matrix:
            per = 16;
            break;
    }
    return per * decl.arraySize;
}

// Writes the class word, a space, the type word, then "[n]" only when the array size is not 1;
// Varying Float with size 2 gives "varying float[2]".
std::string describe(const ParamDecl& decl) {
    std::string s;
    for (const Word& w : kClasses)
        if (w.cls == decl.cls) s = w.text;
    s += ' ';
    if (decl.type == ParamType::Matrix) {
        s += "matrix";
    } else {
        for (const TypeWord& t : kTypes)
            if (t.type == decl.type) {
                s += t.text;
                break;
            }
    }
    if (decl.arraySize != 1) {
        s += '[';
        s += std::to_string(decl.arraySize);
        s += ']';
    }
    return s;
}

std::optional<ParamDecl> parseDeclaration(std::string_view text, std::string_view* nameOut) {
    // Split into words; "[n]" is a word of its own even when written "float[2]".
    std::array<std::string_view, 8> words;
    std::size_t count = 0;
    std::size_t i = 0;
    // A bracketed word runs through its closing ']', and any other word stops at white space or
    // '['. So "float[2]" splits into "float" and "[2]".
    while (i < text.size()) {
        if (isSpace(text[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        if (text[i] == '[') {
            while (i < text.size() && text[i] != ']') ++i;
            // An unclosed '[' rejects the whole declaration.
            if (i == text.size()) return std::nullopt;
            ++i;
        } else {
            while (i < text.size() && !isSpace(text[i]) && text[i] != '[') ++i;
        }
        // A ninth word rejects the declaration instead of being dropped.
        if (count == words.size()) return std::nullopt;
        words[count++] = text.substr(start, i - start);
    }
    ParamDecl decl;
    std::size_t w = 0;
    bool sawWord = false;
    // The class is optional: when the first word is not a class word, decl.cls keeps its default
    // and the same word is tried as a type.
    if (w < count) {
        for (const Word& c : kClasses)
            if (words[w] == c.text) {
                decl.cls = c.cls;
                ++w;
                sawWord = true;
                break;
            }
    }
    // The type is optional too and keeps its default when absent; sawWord records whether a class
    // or type word was found at all.
    if (w < count) {
        if (words[w] == "matrix") {
            decl.type = ParamType::Matrix;
            ++w;
            sawWord = true;
        } else {
            for (const TypeWord& t : kTypes)
                if (words[w] == t.text) {
                    decl.type = t.type;
                    ++w;
                    sawWord = true;
                    break;
                }
        }
    }
    // A size is accepted only after a class or type word, so "[2]" on its own fails.
    if (w < count && words[w].front() == '[') {
        if (!sawWord) return std::nullopt;
        // The split guarantees that a bracketed word ends with ']', so this drops both brackets.
        std::string_view inner = words[w].substr(1, words[w].size() - 2);
        while (!inner.empty() && isSpace(inner.front())) inner.remove_prefix(1);
        while (!inner.empty() && isSpace(inner.back())) inner.remove_suffix(1);
        // At most six digits keeps n under 1,000,000, so the sum below cannot overflow an int. "[
        // 3 ]" gives 3; "[0]" fails on n <= 0, and "[-1]" fails because '-' is not a digit.
        if (inner.empty() || inner.size() > 6) return std::nullopt;
        int n = 0;
        for (char c : inner) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        if (n <= 0) return std::nullopt;
        decl.arraySize = n;
        ++w;
    }
    // When a name is wanted, exactly one word must follow the class, type and size, and it becomes
    // the name: "vertex point P" yields P.
    if (nameOut) {
        if (!sawWord || w + 1 != count) return std::nullopt;
        *nameOut = words[w];
        return decl;
    }
    // Without a name, every word must have been used as a class, type or size; any word left over
    // fails the declaration.
    if (w != count) return std::nullopt;
    if (!sawWord) decl.arraySize = 0;  // an empty declaration: the token carries no value
    return decl;
}

// A linear scan that returns the first parameter with this name, or nullptr; the pointer refers
// into params' own storage.
const Param* findParam(ParamList params, std::string_view name) {
    for (const Param& p : params)
        if (p.name == name) return &p;
    return nullptr;
}

// emplace keeps the first entry under a name, whereas declare replaces an existing one; each
// predeclared name here appears once.
ParamDictionary::ParamDictionary() {
    using C = ParamClass;
    using T = ParamType;
    struct Entry {
        const char* name;
        ParamClass cls;
        ParamType type;
        int n;
    };
    static constexpr Entry kPredeclared[] = {
        // Geometry.
        {"P", C::Vertex, T::Point, 1},
        {"Pz", C::Vertex, T::Float, 1},
        {"Pw", C::Vertex, T::HPoint, 1},
        {"N", C::Varying, T::Normal, 1},
        {"Np", C::Uniform, T::Normal, 1},
        {"Cs", C::Varying, T::Color, 1},
        {"Os", C::Varying, T::Color, 1},
        {"s", C::Varying, T::Float, 1},
        {"t", C::Varying, T::Float, 1},
        {"st", C::Varying, T::Float, 2},
        {"width", C::Varying, T::Float, 1},
        {"constantwidth", C::Constant, T::Float, 1},
        // Camera and display.
        {"fov", C::Uniform, T::Float, 1},
        {"origin", C::Uniform, T::Integer, 2},
        // Shaders.
        {"Ka", C::Uniform, T::Float, 1},
        {"Kd", C::Uniform, T::Float, 1},
        {"Ks", C::Uniform, T::Float, 1},
        {"Kr", C::Uniform, T::Float, 1},
        {"Km", C::Uniform, T::Float, 1},
        {"roughness", C::Uniform, T::Float, 1},
        {"specularcolor", C::Uniform, T::Color, 1},
        {"texturename", C::Uniform, T::String, 1},
        {"intensity", C::Uniform, T::Float, 1},
        {"lightcolor", C::Uniform, T::Color, 1},
        {"from", C::Uniform, T::Point, 1},
        {"to", C::Uniform, T::Point, 1},
        {"coneangle", C::Uniform, T::Float, 1},
        {"conedeltaangle", C::Uniform, T::Float, 1},
        {"beamdistribution", C::Uniform, T::Float, 1},
        {"amplitude", C::Uniform, T::Float, 1},
        {"mindistance", C::Uniform, T::Float, 1},
        {"maxdistance", C::Uniform, T::Float, 1},
        {"distance", C::Uniform, T::Float, 1},
        {"background", C::Uniform, T::Color, 1},
        // Attribute "identifier" and friends.
        {"name", C::Uniform, T::String, 1},
        {"shadinggroup", C::Uniform, T::String, 1},
        // Common options.
        {"gridsize", C::Uniform, T::Integer, 1},
        {"bucketsize", C::Uniform, T::Integer, 2},
        {"texturememory", C::Uniform, T::Integer, 1},
        {"shader", C::Uniform, T::String, 1},
        {"texture", C::Uniform, T::String, 1},
        {"archive", C::Uniform, T::String, 1},
        {"procedural", C::Uniform, T::String, 1},
        {"resource", C::Uniform, T::String, 1},
        // Option "statistics", Attribute "displacementbound" and "trimcurve".
        {"endofframe", C::Uniform, T::Integer, 1},
        {"sphere", C::Uniform, T::Float, 1},
        {"coordinatesystem", C::Uniform, T::String, 1},
        {"sense", C::Uniform, T::String, 1},
    };
    for (const Entry& e : kPredeclared) decls_.emplace(e.name, ParamDecl{e.cls, e.type, e.n});
}

// Looks the name up by string_view without building a std::string; a missing name gives nullptr.
const ParamDecl* ParamDictionary::find(std::string_view name) const {
    const auto it = decls_.find(name);
    return it == decls_.end() ? nullptr : &it->second;
}

// Redeclaring a name, predeclared ones such as "st" included, overwrites its entry in place. A new
// name is stored as its own std::string, because the view need not outlive the call.
void ParamDictionary::declare(std::string_view name, const ParamDecl& decl) {
    const auto it = decls_.find(name);
    if (it != decls_.end()) {
        it->second = decl;
    } else {
        decls_.emplace(std::string(name), decl);
    }
}

}  // namespace rgl
