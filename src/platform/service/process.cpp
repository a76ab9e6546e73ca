/*
 * Spawns a program with both output streams on one pipe, reads that pipe to its end, then reaps
 * the child. The order matters: a child that prints more than the pipe holds blocks until someone
 * reads, so waiting first could hang both sides.
 */
#include "platform/service/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform::service {

namespace {

Error SysError(std::string_view what, int err) { return Errorf("{}: {}", what, std::strerror(err)); }

// Sole owner of a descriptor. Reset may be repeated, which lets RunProcess close the write end
// early and leave the rest to the destructor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

Result<ProcessResult> RunProcess(const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return SysError("cannot create a pipe", errno);
  Fd readEnd(fds[0]), writeEnd(fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 lack close-on-exec, so they survive into the program while the
  // original pipe ends close there.
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);

  // Points into program and args, which must stay unchanged until the spawn; the list ends with a
  // null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // The error comes back as the return value, not through errno.
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return SysError(fmt::format("cannot run {}", program), rc);
  writeEnd.Reset();  // the child holds its copy; EOF comes when it ends

  ProcessResult result;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
    if (n > 0) {
      result.output.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return SysError(fmt::format("cannot wait for {}", program), errno);
  }
  // An exit with status 3 gives 3; an end by SIGKILL, number 9, gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace platform::service
