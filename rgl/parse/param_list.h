#ifndef RGL_PARSE_PARAM_LIST_H
#define RGL_PARSE_PARAM_LIST_H

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "parse/source_loc.h"

namespace rgl {

enum class ParamClass { Constant, Uniform, Varying, Vertex, FaceVarying };
enum class ParamType { Float, Integer, String, Color, Point, Vector, Normal, HPoint, Matrix };

// The type of a parameter token, from the predeclared set, Declare, or an inline declaration.
struct ParamDecl {
    ParamClass cls = ParamClass::Uniform;
    ParamType type = ParamType::Float;
    int arraySize = 1;  // 0 for a token declared with no value

    friend bool operator==(const ParamDecl&, const ParamDecl&) = default;
};

// Returns how many numbers (or strings) one item of this declaration takes: 3 for a colour
// (three colour samples), 16 for a matrix, times the array size.
int valuesPerItem(const ParamDecl& decl);
// Names the declaration as the stream would write it, e.g. "uniform float[2]".
std::string describe(const ParamDecl& decl);

// Reads "[class] [type] ['[' n ']']" (nameOut null) or the inline form with a name after it
// (nameOut set to the name). Returns nothing when the text is not a declaration.
std::optional<ParamDecl> parseDeclaration(std::string_view text, std::string_view* nameOut);

// One parameter of a request, valid only during the handler call that receives it.
struct Param {
    std::string_view name;
    ParamDecl decl;
    SourceLoc loc;
    std::span<const float> floats;              // every numeric type except Integer
    std::span<const int> ints;                  // Integer
    std::span<const std::string_view> strings;  // String
};

using ParamList = std::span<const Param>;

// Returns the parameter of that name, or null.
const Param* findParam(ParamList params, std::string_view name);

// The global table of token types: the predeclared standard tokens plus whatever Declare adds.
class ParamDictionary {
  public:
    ParamDictionary();

    const ParamDecl* find(std::string_view name) const;
    void declare(std::string_view name, const ParamDecl& decl);

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, ParamDecl, Hash, std::equal_to<>> decls_;
};

}  // namespace rgl

#endif
