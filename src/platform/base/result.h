#pragma once
// Result<T>: either a value or a non-empty Error. Thread-safety: like T.
#include <cassert>
#include <utility>
#include <variant>

#include "platform/base/error.h"

namespace platform {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {  // NOLINT
    assert(std::get<1>(v_) && "Result built from an empty Error");
  }

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }

  // The error; the success value (empty Error) when ok().
  Error error() const { return ok() ? Error() : std::get<1>(v_); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace platform
