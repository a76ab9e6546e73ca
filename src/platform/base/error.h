#pragma once
// Error values. An empty Error means success; a non-empty one carries its text and may
// wrap a cause. Wrapping follows the "%w" convention: the wrapper's text already contains
// the cause's text, and the cause stays reachable through Unwrap, Is and As.
//
// Typed errors (a codec error with its class, the integration framework's error) are
// classes derived from Error::Node; As<T>() finds the first such node along the chain.
// Sentinels are Errors created once and compared by identity with Is().
//
// Thread-safety: an Error is immutable once built and may be copied and read from any
// number of threads.
#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace platform {

class Error {
 public:
  // One link of an error chain (ErrorNode, below). Derive from it to carry typed data.
  using Node = class ErrorNode;

  Error() noexcept = default;
  explicit Error(std::shared_ptr<const Node> node) noexcept : node_(std::move(node)) {}

  // A plain error with the given text and no cause.
  static Error New(std::string text);
  // An error whose text is prefix followed by the cause's text, wrapping the cause.
  static Error Wrap(std::string_view prefix, const Error& cause);

  explicit operator bool() const noexcept { return node_ != nullptr; }
  bool ok() const noexcept { return node_ == nullptr; }

  // The full text; empty for the success value.
  const std::string& Text() const noexcept;
  // The wrapped cause, or the success value.
  Error Unwrap() const noexcept;
  // True when this error or one of its causes is the very same error as target.
  bool Is(const Error& target) const noexcept;
  // The first node of type T along the chain (this error first), or nullptr.
  template <class T>
  const T* As() const noexcept;

  const Node* node() const noexcept { return node_.get(); }

 private:
  std::shared_ptr<const Node> node_;
};

class ErrorNode {
 public:
  ErrorNode(std::string text, Error cause) : text_(std::move(text)), cause_(std::move(cause)) {}
  virtual ~ErrorNode() = default;
  ErrorNode(const ErrorNode&) = delete;
  ErrorNode& operator=(const ErrorNode&) = delete;

  const std::string& text() const noexcept { return text_; }
  const Error& cause() const noexcept { return cause_; }

 private:
  std::string text_;
  Error cause_;
};

inline Error Error::Unwrap() const noexcept { return node_ ? node_->cause() : Error(); }

template <class T>
const T* Error::As() const noexcept {
  for (const Node* n = node_.get(); n != nullptr; n = n->cause().node_.get()) {
    if (auto* t = dynamic_cast<const T*>(n)) return t;
  }
  return nullptr;
}

namespace detail {
template <class T>
constexpr bool kIsError = std::is_same_v<std::remove_cvref_t<T>, Error>;

inline Error FirstError() { return Error(); }
template <class A, class... Rest>
Error FirstError(const A& a, const Rest&... rest) {
  if constexpr (kIsError<A>) {
    return a;
  } else {
    return FirstError(rest...);
  }
}
}  // namespace detail

// Formats an error message with {fmt} placeholders. The first argument that is an Error
// is the wrapped cause ("%w"); pass err.Text() instead to embed an error's text without
// wrapping it ("%v").
template <class... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  std::string text = fmt::vformat(format, fmt::make_format_args(args...));
  return Error(std::make_shared<const Error::Node>(std::move(text), detail::FirstError(args...)));
}

// Builds a node of a derived type T from its constructor arguments.
template <class T, class... Args>
Error MakeError(Args&&... args) {
  return Error(std::make_shared<const T>(std::forward<Args>(args)...));
}

}  // namespace platform

template <>
struct fmt::formatter<platform::Error> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(const platform::Error& e, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(e.Text(), ctx);
  }
};
