/*
 * Each call to Start builds one runtime, publishes it in the shared state, listens and serves on
 * the calling thread, then withdraws it. Shutdown and ReloadTLS copy the shared pointer under the
 * mutex and work on the copy after unlocking, so a long drain blocks no other call and the runtime
 * outlives their use of it.
 */
#include "platform/http/server.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

#include "platform/base/fd_limit.h"

#include "platform/http/detail/runtime.h"

namespace platform::http {

const Error& ErrServerClosed() {
  static const Error e = Error::New("http: Server closed");
  return e;
}

const Error& ErrServerRunning() {
  static const Error e = Error::New("server is already running");
  return e;
}

size_t DefaultConnectionCap() {
  constexpr uint64_t kMinCap = 64;
  const uint64_t limit = DescriptorSoftLimit();
  // Tested before subtracting because unsigned subtraction would wrap to a huge cap; a limit equal
  // to the reserve gives 0, which the clamp raises to 64.
  const uint64_t cap = limit > kReservedDescriptors ? limit - kReservedDescriptors : 0;
  return static_cast<size_t>(std::clamp<uint64_t>(cap, kMinCap, SIZE_MAX));
}

struct Server::State {
  ServerOptions options;
  Handler handler;
  Classifier classify;
  mutable std::mutex mu;
  std::shared_ptr<detail::Runtime> runtime;  // set from Start to the end of its run; guarded by mu
  bool closeNextStart = false;               // a Shutdown found no run to end; guarded by mu
};

Server::Server(ServerOptions options, Handler handler, Classifier classify)
    : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  state_->handler = std::move(handler);
  state_->classify = std::move(classify);
}

Server::~Server() = default;

Error Server::Start(const std::function<void()>& begun) {
  std::shared_ptr<detail::Runtime> rt;
  bool shutDown = false;
  {
    std::lock_guard lock(state_->mu);
    if (state_->runtime) return ErrServerRunning();
    rt = std::make_shared<detail::Runtime>(state_->options, state_->handler, state_->classify);
    state_->runtime = rt;
    // Consumed under the lock that publishes the runtime, so a concurrent Shutdown either set the
    // flag before this or finds the run. Several early Shutdowns end just one run.
    shutDown = std::exchange(state_->closeNextStart, false);
  }
  if (shutDown) rt->BeginShutdown();
  if (begun) begun();
  // A run shut down before its listener opened still opens it, so that a listener failure
  // is reported as always, and then serves nothing.
  Error err = rt->Listen();
  if (!err) {
    rt->Run();
    err = ErrServerClosed();
  }
  // Declared after rt, the lock is released first, so a last reference held by rt is dropped
  // outside the mutex.
  std::lock_guard lock(state_->mu);
  state_->runtime.reset();
  return err;
}

Error Server::Shutdown(const Context& ctx) {
  std::shared_ptr<detail::Runtime> rt;
  {
    std::lock_guard lock(state_->mu);
    rt = state_->runtime;
    if (!rt) {
      state_->closeNextStart = true;
      return Error();
    }
  }
  rt->BeginShutdown();
  if (rt->WaitDrained(ctx)) return Error();
  // Reached when the wait ended without a full drain.
  rt->ForceClose();
  return ctx.Err();
}

bool Server::Running() const {
  std::lock_guard lock(state_->mu);
  return state_->runtime && !state_->runtime->Stopping();
}

int Server::Port() const {
  std::lock_guard lock(state_->mu);
  return state_->runtime ? state_->runtime->Port() : 0;
}

Error Server::ReloadTLS() {
  std::shared_ptr<detail::Runtime> rt;
  {
    std::lock_guard lock(state_->mu);
    rt = state_->runtime;
  }
  return rt ? rt->ReloadTLS() : Error();
}

}  // namespace platform::http
