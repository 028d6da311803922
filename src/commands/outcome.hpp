#pragma once
// A command's result: its record, or one English sentence saying what failed and on which file.
// Errors are values; nothing is thrown across a unit's boundary.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace zarvo {

struct Failure {
  std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

template <class T>
class [[nodiscard]] Outcome {
 public:
  Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Outcome(Failure failure) : state_(std::in_place_index<1>, std::move(failure.message)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }
  // Passes this failure on as the failure of an outcome of another type.
  Failure failure() const { return Failure{error()}; }

 private:
  std::variant<T, std::string> state_;
};

// Outcome of a step that yields nothing but may fail.
using Status = Outcome<std::monostate>;
inline Status success() { return Status(std::monostate{}); }

}  // namespace zarvo
