// A value or one user-facing Italian sentence. Failures that reach the user travel as values;
// exceptions are kept for broken invariants.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace norvex {

struct Error {
  std::string message;
};

inline Error fail(std::string message) {
  return Error{std::move(message)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  // Both constructors are implicit so that a function can return either a T or an Error directly.
  // Each selects its alternative by index, and ok() reads that same index.
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return checked(); }
  // The const overloads cast const away only to share the one test in checked(); they hand back a
  // const reference and nothing is written.
  const T& value() const& { return const_cast<Result*>(this)->checked(); }
  // On an expiring Result the value can be moved out, which also lets move-only types leave it.
  T&& value() && { return std::move(checked()); }
  T* operator->() { return &checked(); }
  const T* operator->() const { return &const_cast<Result*>(this)->checked(); }
  T& operator*() & { return checked(); }
  const T& operator*() const& { return const_cast<Result*>(this)->checked(); }

  const std::string& error() const {
    // Asking a success for its error is a caller's mistake, so it throws; test ok() first.
    if (ok()) throw std::logic_error("Result::error() on a success");
    return std::get<1>(data_).message;
  }

 private:
  T& checked() {
    if (!ok())
      throw std::logic_error("Result::value() on a failure: " + std::get<1>(data_).message);
    return std::get<0>(data_);
  }
  std::variant<T, Error> data_;
};

// Success without a value.
struct Unit {};
using Status = Result<Unit>;
inline Status success() {
  return Unit{};
}

}  // namespace norvex
