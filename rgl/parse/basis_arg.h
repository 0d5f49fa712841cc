#ifndef RGL_PARSE_BASIS_ARG_H
#define RGL_PARSE_BASIS_ARG_H

#include <span>
#include <string_view>

namespace rgl {

// A basis argument of a request: the name of a basis, or the 16 numbers of a matrix of its own
// in row-major order. Like the other arguments it is valid only during the handler call.
class BasisArg {
  public:
    explicit BasisArg(std::string_view name) : name_(name) {}
    explicit BasisArg(std::span<const float, 16> matrix) : matrix_(matrix.data()) {}

    // Whether the basis came as a name (possibly empty) rather than as numbers.
    bool named() const { return matrix_ == nullptr; }
    // The name; empty for a matrix.
    std::string_view name() const { return name_; }
    // The matrix; only when the basis is not named.
    std::span<const float, 16> matrix() const { return std::span<const float, 16>(matrix_, 16); }

  private:
    std::string_view name_;
    const float* matrix_ = nullptr;
};

}  // namespace rgl

#endif
