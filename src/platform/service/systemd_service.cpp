/*
 * Manages one systemd unit through its file on disk and calls to systemctl. New checks the names,
 * Install renders the file through WriteUnit and has systemd load it, and Uninstall takes it out
 * again. Whether the service is installed is read from the presence of the file each time, not
 * kept in the object. Systemctl turns a nonzero exit into an error; Status runs the program
 * itself, because it needs the printed state.
 */
#include "platform/service/systemd_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/fd_write.h"
#include "platform/base/strings.h"
#include "platform/service/process.h"
#include "platform/service/unit_file.h"

namespace platform::service {

namespace {

Result<std::filesystem::path> RunningExecutable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Errorf("cannot find the running executable: {}", ec.message());
  return path;
}

}  // namespace

Result<Service> Service::New(Definition definition, SystemdSettings settings) {
  // The name becomes part of a path and of systemctl arguments, and the constructor checks
  // nothing, so bad names must be stopped here.
  if (Error err = ValidateUnitName(definition.name)) return err;
  for (const auto& dep : definition.dependencies) {
    if (Error err = ValidateUnitName(dep)) return Errorf("dependency: {}", err);
  }
  return Service(std::move(definition), std::move(settings));
}

Service::Service(Definition definition, SystemdSettings settings)
    : def_(std::move(definition)), settings_(std::move(settings)) {}

std::filesystem::path Service::UnitPath() const { return settings_.unitDirectory / UnitName(); }

Error Service::Systemctl(std::vector<std::string> args) const {
  auto run = RunProcess(settings_.systemctl, args);
  if (!run) return run.error();
  if (run->exitCode == 0) return Error();
  return Errorf("systemctl {} failed: exit status {}: {}", Join(args, " "), run->exitCode, TrimSpace(run->output));
}

Error Service::WriteUnit(const std::filesystem::path& path) const {
  std::filesystem::path executable = settings_.executable;
  if (executable.empty()) {
    auto running = RunningExecutable();
    if (!running) return running.error();
    executable = *running;
  }
  if (!executable.is_absolute()) return Errorf("executable {} is not an absolute path", executable.string());
  const std::string text = RenderUnit(def_, executable.string());

  // Written beside the target and renamed into place, so that systemd never reads half
  // a file; the mode is set explicitly, whatever the umask.
  const std::filesystem::path tmp = path.string() + ".tmp";
  // O_TRUNC drops what an interrupted write may have left under this name; O_NOFOLLOW makes the
  // open fail if the name is a symbolic link, instead of writing to its target.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Errorf("cannot write {}: {}", tmp.string(), std::strerror(errno));
  Error err;
  // err keeps the first failure and the steps after it are skipped, except close, which must run
  // in either case to release the descriptor.
  if (const int errnum = WriteAll(fd, text)) err = Error::New(std::strerror(errnum));
  if (!err && ::fchmod(fd, 0644) != 0) err = Error::New(std::strerror(errno));
  // The contents must be on disk before the rename, or a crash could leave the final name on an
  // empty or partial file.
  if (!err && ::fsync(fd) != 0) err = Error::New(std::strerror(errno));
  if (::close(fd) != 0 && !err) err = Error::New(std::strerror(errno));
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = Error::New(std::strerror(errno));
  if (err) {
    ::unlink(tmp.c_str());
    return Errorf("cannot write {}: {}", path.string(), err.Text());
  }
  return Error();
}

Error Service::Install() const {
  const auto path = UnitPath();
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link at the path also counts as installed
  // and is not replaced.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    return Errorf("service {} is already installed ({})", def_.name, path.string());
  }
  if (Error err = WriteUnit(path)) return err;
  Error err = Systemctl({"daemon-reload"});
  if (!err && def_.runAtLoad) err = Systemctl({"enable", UnitName()});
  if (err) {
    // No half-installed service is left behind.
    std::filesystem::remove(path, ec);
    // Run after the removal so that systemd forgets the unit. Its own result is dropped: the
    // caller gets the error that made the installation fail.
    Systemctl({"daemon-reload"});
    return err;
  }
  return Error();
}

Error Service::Uninstall() const {
  const auto path = UnitPath();
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    return Errorf("service {} is not installed", def_.name);
  }
  // Done while the file still exists; if it fails, the file stays and Uninstall can be called
  // again.
  if (Error err = Systemctl({"disable", UnitName()})) return err;
  // remove returns false without an error when the file is already gone, which is as good as
  // having deleted it.
  if (!std::filesystem::remove(path, ec) && ec) return Errorf("cannot remove {}: {}", path.string(), ec.message());
  return Systemctl({"daemon-reload"});
}

Error Service::Start() const { return Systemctl({"start", UnitName()}); }
Error Service::Stop() const { return Systemctl({"stop", UnitName()}); }
Error Service::Restart() const { return Systemctl({"restart", UnitName()}); }

Result<ServiceStatus> Service::Status() const {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(UnitPath(), ec))) return ServiceStatus::kNotInstalled;
  // is-active prints the state; its exit status is not 0 for every state but "active".
  auto run = RunProcess(settings_.systemctl, {"is-active", UnitName()});
  if (!run) return run.error();
  std::string_view state = TrimSpace(run->output);
  // The state is judged by the printed word, not the exit status: a stopped unit prints "inactive"
  // and exits nonzero, yet gives kStopped. Units on their way up or down count as running; a word
  // outside both lists is reported as an error.
  if (state == "active" || state == "activating" || state == "reloading" || state == "deactivating") {
    return ServiceStatus::kRunning;
  }
  if (state == "inactive" || state == "failed") return ServiceStatus::kStopped;
  return Errorf("systemctl is-active {} failed: exit status {}: {}", UnitName(), run->exitCode, state);
}

}  // namespace platform::service
