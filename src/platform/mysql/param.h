#pragma once
// A value bound to one "?" placeholder of a statement. Values travel separately from the
// statement text (the server never parses them as SQL).
// Thread-safety: a plain value.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace platform::mysql {

class Param {
 public:
  using Value = std::variant<std::monostate, int64_t, std::string>;  // NULL, integer, text

  Param(std::nullptr_t) {}                                // NOLINT: implicit by design
  Param(std::string text) : value_(std::move(text)) {}    // NOLINT
  Param(std::string_view text) : value_(std::string(text)) {}  // NOLINT
  Param(const char* text) : value_(std::string(text)) {}  // NOLINT
  template <std::integral T>
    requires(!std::same_as<T, bool> && (std::is_signed_v<T> || sizeof(T) < sizeof(int64_t)))
  Param(T number) : value_(static_cast<int64_t>(number)) {}  // NOLINT

  const Value& value() const noexcept { return value_; }

 private:
  Value value_;
};

}  // namespace platform::mysql
