#pragma once
// Ties a context to a connected socket for the length of one blocking call: when the
// context ends before Disarm, the socket is shut down in both directions, so that a read
// or write blocked on it returns at once with an error.
//
// The socket must stay open until Disarm has returned; after that it is never touched.
// Thread-safety: the context may end on any thread; Disarm is called by the thread that
// made the call, once.
#include <memory>

#include "platform/base/context.h"

namespace platform::mysql {

class SocketCancel {
 public:
  SocketCancel(const Context& ctx, int fd);
  ~SocketCancel() { Disarm(); }
  SocketCancel(const SocketCancel&) = delete;
  SocketCancel& operator=(const SocketCancel&) = delete;

  // Stops watching; true when the context ended and the socket was shut down.
  bool Disarm();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  DoneRegistration registration_;
};

}  // namespace platform::mysql
