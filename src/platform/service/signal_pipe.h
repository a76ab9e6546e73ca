#pragma once
// Delivering signals as bytes on a pipe, the one safe way to act on a signal outside its
// handler: while a SignalPipe lives, each of its signals no longer has its previous effect
// (ending the process, for most); the handler writes the signal's number to the pipe, on
// whatever thread the signal arrived, and Next reads it on the thread that waits. The
// previous handling of each signal is restored when the pipe goes.
//
// A signal belongs to at most one live SignalPipe; Open refuses one that is taken. A full
// pipe drops further signals rather than blocking the handler.
//
// Thread-safety: Next is called by one thread at a time; Wake may be called from any
// thread, also from inside a signal handler or a context callback.
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include <csignal>

#include "platform/base/result.h"

namespace platform::service {

class SignalPipe {
 public:
  static Result<std::unique_ptr<SignalPipe>> Open(std::initializer_list<int> signals);
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // Blocks until a byte arrives: the number of a signal that came, 0 for a Wake, and -1
  // when the pipe cannot be read.
  int Next();
  // Makes a waiting (or the next) Next return 0.
  void Wake();
  // Does what Wake does, and may be called after the SignalPipe is gone (it keeps the
  // pipe's descriptors open for as long as it lives): for callbacks that may outlive it.
  std::function<void()> Waker() const;

 private:
  struct Ends;
  SignalPipe(std::shared_ptr<Ends> ends, std::vector<int> signals);

  std::shared_ptr<Ends> ends_;
  std::vector<int> signals_;
  std::vector<struct sigaction> previous_;  // of signals_, in the same order
};

}  // namespace platform::service
