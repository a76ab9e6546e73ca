#pragma once
// A service under systemd: installing it as a unit, removing it, and asking systemd to
// start, stop and restart it or how it is.
//
// Install writes <unitDirectory>/<name>.service (mode 0644) for the executable with the
// definition's arguments, reloads systemd and, for runAtLoad, enables the unit. Uninstall
// disables the unit, deletes the file and reloads; it does not stop a running service.
// Failures of systemctl are reported with its exit status and what it printed.
//
// Thread-safety: the object is immutable; concurrent operations on the same service are
// left to systemd to sort out.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/service/definition.h"

namespace platform::service {

struct SystemdSettings {
  std::filesystem::path unitDirectory = "/etc/systemd/system";
  std::string systemctl = "/usr/bin/systemctl";
  // The program the unit starts; empty: the running executable.
  std::filesystem::path executable;
};

enum class ServiceStatus { kNotInstalled, kRunning, kStopped };

class Service {
 public:
  // Fails when the name, or the name of a dependency, cannot be a unit name.
  static Result<Service> New(Definition definition, SystemdSettings settings = {});

  const Definition& definition() const noexcept { return def_; }
  std::filesystem::path UnitPath() const;

  // Fails, changing nothing, when the unit file already exists.
  Error Install() const;
  // Fails when the unit file does not exist.
  Error Uninstall() const;
  Error Start() const;
  Error Stop() const;
  Error Restart() const;
  Result<ServiceStatus> Status() const;

 private:
  Service(Definition definition, SystemdSettings settings);
  std::string UnitName() const { return def_.name + ".service"; }
  Error Systemctl(std::vector<std::string> args) const;
  Error WriteUnit(const std::filesystem::path& path) const;

  Definition def_;
  SystemdSettings settings_;
};

}  // namespace platform::service
