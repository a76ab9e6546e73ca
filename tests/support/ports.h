#pragma once
// Loopback TCP ports in tests: finding a free one, holding one taken, and waiting until a
// server accepts on one.
// Thread-safety: the functions may be called from any thread; a TakenPort belongs to one.
#include <chrono>

namespace test_support {

// A TCP port on 127.0.0.1 that was free a moment ago (bound and released).
int FreePort();
// True when something accepts connections on 127.0.0.1:port now.
bool PortAccepts(int port);
// True once something accepts connections on 127.0.0.1:port (trying for at most timeout).
bool WaitForPort(int port, std::chrono::milliseconds timeout);

// A port on 127.0.0.1 with a listening socket on it for as long as the object lives, so
// that a server asked to listen there fails with "address already in use".
class TakenPort {
 public:
  TakenPort();
  ~TakenPort();
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace test_support
