/*
 * Spawns a program with its output streams on two pipes, which one thread per object drains until
 * both reach end of file. That thread appends under mu_ and signals changed_, so other threads can
 * copy partial output or sleep until a text shows up. The exit status comes separately, from
 * waitpid in the calling thread, and is cached in status_; once it is set the pid has been reaped
 * and is not signalled again.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace test_support {

namespace {

// The environment of the child: this process's, without unset, with env on top.
std::vector<std::string> childEnvironment(const ChildOptions& o) {
  auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = nameOf(entry);
    bool drop = false;
    // Whole names are compared, so unsetting PATH keeps PATHEXT. Names in o.env are dropped as
    // well, so each appears once: inherited HOME=/a with HOME set to /b leaves just HOME=/b.
    for (const auto& u : o.unsetEnv) drop = drop || name == u;
    for (const auto& [k, v] : o.env) drop = drop || name == k;
    if (!drop) out.emplace_back(entry);
  }
  for (const auto& [k, v] : o.env) out.push_back(k + "=" + v);
  return out;
}

// The result points into the strings' own buffers, so texts must outlive it unchanged. The closing
// null ends the array for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProcess::ChildProcess(ChildOptions o) {
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps these descriptors out of other children, where a stray write end would
  // delay end of file. The dup2 copies made for this child do not inherit the flag.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, o.cwd.c_str());

  // The child starts with default signal handling, whatever this process installed.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  // Without these flags the two sets are ignored. A blocked signal stays blocked across exec, so
  // the empty mask lets Signal reach the child.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv{o.program};
  argv.insert(argv.end(), o.args.begin(), o.args.end());
  std::vector<std::string> envp = childEnvironment(o);
  auto argvPtrs = pointers(argv);
  auto envPtrs = pointers(envp);
  int rc = ::posix_spawn(&pid_, o.program.c_str(), &actions, &attr, argvPtrs.data(), envPtrs.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) {
    pid_ = -1;
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    throw std::runtime_error("cannot start " + o.program + ": " + std::strerror(rc));
  }
  // The parent's write ends are closed by now; otherwise the reader would never see end of file.
  // The thread takes over both read ends, and collect closes them.
  reader_ = std::thread([this, outFd = outPipe[0], errFd = errPipe[0]] { collect(outFd, errFd); });
}

ChildProcess::~ChildProcess() {
  if (!status_) {
    ::kill(pid_, SIGKILL);
    Wait(milliseconds(10000));
  }
  // The reader uses mu_ and the buffers, so it must end before the members are destroyed.
  reader_.join();
}

void ChildProcess::collect(int outFd, int errFd) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed stream has fd -1, which poll skips. Any event leads to a read, including a
      // hangup, where read returns 0 after the remaining bytes.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      std::lock_guard lock(mu_);
      (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(n));
      changed_.notify_all();
    }
  }
  // Reached after a poll failure too, so waiters are released in either case.
  std::lock_guard lock(mu_);
  collected_ = true;
  changed_.notify_all();
}

void ChildProcess::Signal(int sig) {
  if (!status_) ::kill(pid_, sig);
}

std::optional<int> ChildProcess::Wait(milliseconds timeout) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (r < 0 && errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    // Checked after waitpid, so a zero timeout still looks once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(5));
  }
  // The output is complete once the streams have closed (a grandchild could keep them
  // open; then what came so far is what there is).
  std::unique_lock lock(mu_);
  // This wait comes on top of the caller's timeout.
  changed_.wait_for(lock, milliseconds(2000), [this] { return collected_; });
  return status_;
}

std::string ChildProcess::Stdout() const {
  std::lock_guard lock(mu_);
  return out_;
}

std::string ChildProcess::Stderr() const {
  std::lock_guard lock(mu_);
  return err_;
}

bool ChildProcess::WaitForStderr(std::string_view text, milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // The end of output also stops the wait, so a child that dies early does not cost the full
  // timeout. The second search, still under the lock, tells the two outcomes apart.
  return changed_.wait_for(lock, timeout,
                           [&] { return err_.find(text) != std::string::npos || collected_; }) &&
         err_.find(text) != std::string::npos;
}

ChildProcess::Outcome ChildProcess::Run(ChildOptions options, milliseconds timeout) {
  ChildProcess child(std::move(options));
  Outcome outcome;
  std::optional<int> status = child.Wait(timeout);
  if (!status) {
    child.Signal(SIGKILL);
    status = child.Wait(milliseconds(10000));
  }
  // A child killed on timeout normally reports 137 (128 + 9); -1 means it was not reaped even
  // then.
  outcome.status = status.value_or(-1);
  outcome.out = child.Stdout();
  outcome.err = child.Stderr();
  return outcome;
}

}  // namespace test_support
