/*
 * Turns signals into bytes that an ordinary thread can read. The handler looks up the write end
 * for its signal and writes the number there; Next reads it back, and a zero byte means Wake. Each
 * signal belongs to one pipe at a time, claimed through the global table.
 */
#include "platform/service/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform::service {

namespace {

// The write end of the pipe that a signal goes to (-1: none), for the handler.
struct Slot {
  std::atomic<int> fd{-1};
};
Slot gWriteFd[NSIG];

extern "C" void OnSignal(int sig) {
  // The handler can interrupt code that is about to read errno, and write may change it.
  const int saved = errno;
  const int fd = sig > 0 && sig < NSIG ? gWriteFd[sig].fd.load() : -1;
  if (fd >= 0) {
    const char c = static_cast<char>(sig);
    [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
  }
  errno = saved;
}

}  // namespace

// Shared with the functions Waker returns, so the descriptors stay open until the last holder is
// gone.
struct SignalPipe::Ends {
  int read = -1;
  int write = -1;
  ~Ends() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  void Wake() const {
    constexpr char kWake = 0;
    [[maybe_unused]] ssize_t n = ::write(write, &kWake, 1);
  }
};

Result<std::unique_ptr<SignalPipe>> SignalPipe::Open(std::initializer_list<int> signals) {
  auto ends = std::make_shared<Ends>();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Errorf("cannot create a pipe: {}", std::strerror(errno));
  ends->read = fds[0];
  ends->write = fds[1];
  ::fcntl(ends->write, F_SETFL, O_NONBLOCK);

  std::vector<int> claimed;
  for (int sig : signals) {
    int expected = -1;
    // Claims the slot only if it is free, in one atomic step. A signal listed twice fails here
    // too.
    if (sig <= 0 || sig >= NSIG || !gWriteFd[sig].fd.compare_exchange_strong(expected, ends->write)) {
      // Undoes this call's own claims: if SIGINT was claimed and SIGTERM is taken, SIGINT is freed
      // again.
      for (int taken : claimed) gWriteFd[taken].fd.store(-1);
      return Errorf("signal {} is already being waited for", sig);
    }
    claimed.push_back(sig);
  }
  return std::unique_ptr<SignalPipe>(new SignalPipe(std::move(ends), std::move(claimed)));
}

SignalPipe::SignalPipe(std::shared_ptr<Ends> ends, std::vector<int> signals)
    : ends_(std::move(ends)), signals_(std::move(signals)), previous_(signals_.size()) {
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // Runs after the slots are claimed, so the handler finds a pipe from its first signal on.
  for (size_t i = 0; i < signals_.size(); ++i) ::sigaction(signals_[i], &action, &previous_[i]);
}

SignalPipe::~SignalPipe() {
  // The old handling returns before the slot is cleared; the other way round, a signal in between
  // would reach the handler and be dropped.
  for (size_t i = 0; i < signals_.size(); ++i) {
    ::sigaction(signals_[i], &previous_[i], nullptr);
    gWriteFd[signals_[i]].fd.store(-1);
  }
}

int SignalPipe::Next() {
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(ends_->read, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    return static_cast<unsigned char>(c);
  }
}

void SignalPipe::Wake() { ends_->Wake(); }

// The function owns a share of the ends, so it may be called even after the SignalPipe is
// destroyed.
std::function<void()> SignalPipe::Waker() const {
  return [ends = ends_] { ends->Wake(); };
}

}  // namespace platform::service
