#include "platform/service/signal_waiter.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace platform::service {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
// Written to the pipe when the context of a Wait ends; never a signal number.
constexpr char kWake = 0;

// The write end of the current waiter's pipe, for the handler (-1: none).
std::atomic<int> gWriteFd{-1};
struct sigaction gPrevious[std::size(kSignals)];

extern "C" void OnSignal(int sig) {
  int saved = errno;
  int fd = gWriteFd.load();
  if (fd >= 0) {
    char c = static_cast<char>(sig);
    [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
  }
  errno = saved;
}

}  // namespace

struct SignalWaiter::Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

Result<std::unique_ptr<SignalWaiter>> SignalWaiter::Subscribe() {
  auto pipe = std::make_shared<Pipe>();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Errorf("cannot create a pipe: {}", std::strerror(errno));
  pipe->read = fds[0];
  pipe->write = fds[1];
  // A full pipe drops further signals instead of blocking the handler.
  ::fcntl(pipe->write, F_SETFL, O_NONBLOCK);

  int expected = -1;
  if (!gWriteFd.compare_exchange_strong(expected, pipe->write)) {
    return Error::New("signals are already being waited for");
  }
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &gPrevious[i]);
  return std::unique_ptr<SignalWaiter>(new SignalWaiter(std::move(pipe)));
}

SignalWaiter::SignalWaiter(std::shared_ptr<Pipe> pipe) : pipe_(std::move(pipe)) {}

SignalWaiter::~SignalWaiter() {
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
  gWriteFd.store(-1);
}

std::optional<int> SignalWaiter::Wait(const Context& ctx) {
  // The callback may run after Wait has returned; it keeps the pipe open until then.
  DoneRegistration wake = ctx.OnDone([pipe = pipe_] {
    [[maybe_unused]] ssize_t n = ::write(pipe->write, &kWake, 1);
  });
  for (;;) {
    char c = 0;
    ssize_t n = ::read(pipe_->read, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c != kWake) return static_cast<unsigned char>(c);
    if (ctx.Done()) return std::nullopt;  // else a wake left over from an earlier Wait
  }
}

std::string SignalName(int sig) {
  switch (sig) {
    case SIGINT: return "interrupt";
    case SIGTERM: return "terminated";
    default: return "signal " + std::to_string(sig);
  }
}

}  // namespace platform::service
