#pragma once
// A real child process for tests: a program started with its arguments, extra
// environment variables and a working directory, whose standard output and standard
// error are collected as they come, which the test can signal and wait for with time
// limits, so a test never hangs on a child that does not end.
//
//   ChildProcess server({.program = exe, .args = {"serve"}, .cwd = dir.path()});
//   ASSERT_TRUE(server.WaitForStderr("Application started", 10s));
//   server.Signal(SIGINT);
//   EXPECT_EQ(server.Wait(20s), 0);
//
// A child still running when the object goes away is killed (SIGKILL) and reaped.
// Thread-safety: Signal, Wait and destruction belong to one thread; Stdout, Stderr and
// WaitForStderr may be called from any thread. The output is collected by a thread of the
// object's own.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

using std::chrono::milliseconds;

struct ChildOptions {
  std::string program;  // a path; not searched in PATH
  std::vector<std::string> args;
  // Set (or replaced) on top of this process's environment.
  std::vector<std::pair<std::string, std::string>> env;
  // Removed from the inherited environment (before env is applied).
  std::vector<std::string> unsetEnv;
  std::filesystem::path cwd;  // empty: this process's
};

class ChildProcess {
 public:
  explicit ChildProcess(ChildOptions options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Sends sig to the child while it runs.
  void Signal(int sig);
  // The exit status (128 + the signal's number when a signal ended it), or nullopt when
  // the child is still running after timeout.
  std::optional<int> Wait(milliseconds timeout);

  std::string Stdout() const;
  std::string Stderr() const;
  // True once the standard error stream holds text (waiting at most timeout).
  bool WaitForStderr(std::string_view text, milliseconds timeout) const;

  // Runs a program to its end (at most timeout, then it is killed): its status and output.
  struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
  };
  static Outcome Run(ChildOptions options, milliseconds timeout = milliseconds(30000));

 private:
  void collect(int outFd, int errFd);

  pid_t pid_ = -1;
  std::optional<int> status_;
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::string out_, err_;
  bool collected_ = false;  // both streams closed
  std::thread reader_;
};

}  // namespace test_support
