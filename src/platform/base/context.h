#pragma once
// Context: the immutable request-scoped values, cancellation and deadline that every
// request and background task carries.
//
// Values are added by deriving a new context (WithValue); the parent is unchanged. Keys
// are ContextKey objects compared by identity, so two packages whose keys share a name
// never collide. A default-constructed Context is the absent context (IsNull()); use
// Context::Background() as the root of real work.
//
// Cancellation: WithCancel, WithDeadline and WithTimeout derive a context that ends when
// its cancel function is called, its deadline passes, or its parent ends. Done(), Err()
// and WaitFor() observe the end; OnDone() runs a callback when it happens.
//
// Thread-safety: a Context may be copied and read from any number of threads; a cancel
// function may be called from any thread, any number of times.
#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/base/duration.h"
#include "platform/base/error.h"

namespace platform {

class ContextKey {
 public:
  explicit constexpr ContextKey(const char* name) : name_(name) {}
  ContextKey(const ContextKey&) = delete;
  ContextKey& operator=(const ContextKey&) = delete;
  const char* name() const noexcept { return name_; }

 private:
  const char* name_;
};

// "context canceled" and "context deadline exceeded".
const Error& ErrCanceled();
const Error& ErrDeadlineExceeded();

namespace detail {
struct CancelState;
struct ContextNode;
}  // namespace detail

using SteadyTime = std::chrono::steady_clock::time_point;

class Context;
struct CancelableContext;
CancelableContext WithCancel(const Context& parent);
CancelableContext WithDeadline(const Context& parent, SteadyTime deadline);

// Keeps a callback registered with OnDone; unregisters it when destroyed.
class DoneRegistration {
 public:
  DoneRegistration() = default;
  DoneRegistration(std::shared_ptr<detail::CancelState> state, uint64_t id) : state_(std::move(state)), id_(id) {}
  DoneRegistration(DoneRegistration&& other) noexcept;
  DoneRegistration& operator=(DoneRegistration&& other) noexcept;
  ~DoneRegistration();
  DoneRegistration(const DoneRegistration&) = delete;
  DoneRegistration& operator=(const DoneRegistration&) = delete;

 private:
  void Release();
  std::shared_ptr<detail::CancelState> state_;
  uint64_t id_ = 0;
};

class Context {
 public:
  Context() = default;
  static Context Background();

  bool IsNull() const noexcept { return node_ == nullptr; }

  Context WithValue(const ContextKey& key, std::any value) const;
  // The value stored under key by this context or an ancestor, or nullptr.
  const std::any* Value(const ContextKey& key) const;
  template <class T>
  const T* ValueAs(const ContextKey& key) const {
    const std::any* v = Value(key);
    return v ? std::any_cast<T>(v) : nullptr;
  }

  bool Done() const;
  // Empty while running; ErrCanceled() or ErrDeadlineExceeded() once done.
  Error Err() const;
  std::optional<SteadyTime> Deadline() const;
  // Blocks until the context is done or d has passed; returns Done().
  bool WaitFor(Duration d) const;
  // Runs fn once when the context ends (at once, on this thread, if it already has).
  // fn runs on the thread that cancels; it must not block.
  [[nodiscard]] DoneRegistration OnDone(std::function<void()> fn) const;

 private:
  friend CancelableContext WithCancel(const Context&);
  friend CancelableContext WithDeadline(const Context&, SteadyTime);
  explicit Context(std::shared_ptr<const detail::ContextNode> node) : node_(std::move(node)) {}
  const std::shared_ptr<detail::CancelState>& State() const;

  std::shared_ptr<const detail::ContextNode> node_;
};

struct CancelableContext {
  Context ctx;
  std::function<void()> cancel;
};

CancelableContext WithTimeout(const Context& parent, Duration timeout);

}  // namespace platform
