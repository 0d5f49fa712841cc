// Typed parameter lists: declarations, the token dictionary, and the checked (token, value) list.
#ifndef LIBRIBOUT_SRC_PARAM_LIST_H
#define LIBRIBOUT_SRC_PARAM_LIST_H

#include "ri.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ribout {

enum class StorageClass { Constant, Uniform, Varying, Vertex, FaceVarying };
enum class ValueType { Float, Integer, String, Color, Point, Vector, Normal, Matrix, HPoint };

// What a token's values are: "[class] type ['[' n ']']".
struct Declaration {
    StorageClass storage = StorageClass::Uniform;
    ValueType type = ValueType::Float;
    std::size_t arraySize = 1;
};

// Parses a declaration ("uniform color", "float[2]"); nullopt if it is malformed.
std::optional<Declaration> parseDeclaration(std::string_view text);

// Number of scalars (floats, integers or strings) in one item of the type.
std::size_t scalarsPerItem(ValueType type);

// Whether values of the type are stored as RtFloat, RtInt or RtString.
enum class Scalar { Float, Integer, String };
Scalar scalarOf(ValueType type);

// How many items a parameter of each class takes on a given request.
struct ValueCounts {
    // A count the request cannot give (varying values of an implementation's own primitive).
    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

    std::size_t uniform = 1;
    std::size_t varying = 1;
    std::size_t vertex = 1;
    std::size_t facevarying = 0;  // 0: as many as varying (primitives without faces)
};

// One checked parameter: the token as given, its bare name, and a view of the caller's values.
struct Param {
    std::string_view token;
    std::string_view name;
    Declaration declaration;
    const void* values = nullptr;
    std::size_t count = 0;  // scalars
};

// The predeclared standard tokens plus those added by RiDeclare in this context.
class Dictionary {
  public:
    // Declares name; later lookups of the bare name use it.
    void declare(std::string_view name, const Declaration& declaration);
    // The declaration of a bare name, if any.
    std::optional<Declaration> lookup(std::string_view name) const;

  private:
    std::unordered_map<std::string, Declaration> declared_;
};

// A parameter list as a V call passes it: n untyped (token, value) pairs, with what the request
// makes of them.
struct ParamInput {
    RtInt n = 0;
    const RtToken* tokens = nullptr;
    const RtPointer* parms = nullptr;
    ValueCounts counts;
    const char* required = nullptr;  // a token the request cannot go without ("P")
    std::size_t colorSamples = 3;    // floats per colour (RiColorSamples)
};

// Turns the pairs into the typed list, checked against the dictionary. Bad pairs are reported
// and dropped. Returns false (after reporting) if a value is not finite or the required token is
// missing, so the request must not be written.
bool buildParams(const Dictionary& dictionary, const ParamInput& input, std::vector<Param>& out);

// Interns a string for the life of the process, for tokens returned by RiDeclare.
RtToken internToken(std::string_view text);

}  // namespace ribout

#endif  // LIBRIBOUT_SRC_PARAM_LIST_H
