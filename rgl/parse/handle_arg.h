#ifndef RGL_PARSE_HANDLE_ARG_H
#define RGL_PARSE_HANDLE_ARG_H

#include <string>
#include <string_view>

namespace rgl {

// An object handle as a request gives it: a sequence number, or (as later versions of the
// interface allow, and rgl accepts) a name. Valid only during the handler call, like the other
// arguments.
class HandleArg {
  public:
    explicit HandleArg(int number) : number_(number) {}
    explicit HandleArg(std::string_view name) : name_(name), named_(true) {}

    bool named() const { return named_; }
    int number() const { return number_; }
    std::string_view name() const { return name_; }
    // One key for both kinds that cannot mix them up: "7", or "\"seven\"".
    std::string key() const {
        return named_ ? "\"" + std::string(name_) + "\"" : std::to_string(number_);
    }
    // As messages name it: 7, or "seven".
    std::string describe() const { return key(); }

  private:
    int number_ = 0;
    std::string_view name_;
    bool named_ = false;
};

}  // namespace rgl

#endif
