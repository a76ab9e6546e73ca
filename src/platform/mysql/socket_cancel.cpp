#include "platform/mysql/socket_cancel.h"

#include <sys/socket.h>

#include <mutex>

namespace platform::mysql {

struct SocketCancel::Shared {
  std::mutex mu;
  int fd = -1;  // -1 once disarmed
  bool fired = false;
};

SocketCancel::SocketCancel(const Context& ctx, int fd) : shared_(std::make_shared<Shared>()) {
  shared_->fd = fd;
  // The callback may run after Disarm (the context hands callbacks out before running
  // them), so it holds the shared state and checks that the call is still going on.
  registration_ = ctx.OnDone([shared = shared_] {
    std::lock_guard lock(shared->mu);
    if (shared->fd < 0 || shared->fired) return;
    shared->fired = true;
    ::shutdown(shared->fd, SHUT_RDWR);
  });
}

bool SocketCancel::Disarm() {
  std::lock_guard lock(shared_->mu);
  shared_->fd = -1;
  return shared_->fired;
}

}  // namespace platform::mysql
