#pragma once
// What a system service is: its name, how it is described, how the service manager
// launches it, and what it waits for.
// Thread-safety: a plain value.
#include <string>
#include <vector>

namespace platform::service {

struct Definition {
  // The unit's name without ".service": letters, digits and "_", "-", ".", ":", "@".
  std::string name;
  // The short human name the service manager shows (the unit's Description).
  std::string displayName;
  // A longer text about the service, kept as a comment at the top of the unit file.
  std::string description;
  // Given to the executable, in this order.
  std::vector<std::string> arguments;
  // Start the service when the system boots (the unit is enabled).
  bool runAtLoad = false;
  // Start the service again whenever it ends; when false it is never restarted.
  bool keepAlive = false;
  // The program reads its settings again on SIGHUP: the service manager's reload
  // ("systemctl reload") sends it one. When false a reload is refused.
  bool reloadsOnHangup = false;
  // Units started before this one, such as "network-online.target" and
  // "nss-lookup.target" (network and name resolution). The service is ordered after all
  // of them and pulls in those that are not passive targets.
  std::vector<std::string> dependencies;
};

}  // namespace platform::service
