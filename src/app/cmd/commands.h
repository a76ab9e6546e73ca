#pragma once
// The actions of the sub-commands and the state they share: the value of --config, the
// command logger and the service logger. Used by root.cpp, which parses the command line
// and calls one action.
// Thread-safety: the actions run on the main thread, one per process.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/log/logger.h"
#include "platform/service/definition.h"
#include "platform/service/system_logger.h"
#include "platform/service/systemd_service.h"

namespace app::cmd {

struct CommandState {
  std::string cfgFile;                                    // --config
  platform::log::Logger logger;                           // the command logger
  std::shared_ptr<platform::service::SystemLogger> slog;  // set by getSvcObject
};

// A flag given on the command line: its name (without dashes) and value text.
using GivenFlag = std::pair<std::string, std::string>;

inline constexpr const char* kServiceName = "OrvexRESTServer";

// Loads the configuration, replaces the command logger by the configured one and runs the
// program in the foreground until it ends or SIGINT/SIGTERM arrives.
void serveCommand(CommandState& state);

// Loads the configuration like serve and writes a consistent copy of the database at
// storage.path to file (read-only: a running server goes on). Fatal when storage.path is
// empty, the database cannot be opened or the copy fails.
void backupCommand(CommandState& state, const std::string& file);

// Prints a new API token (random, from the kernel's source) on its own line, then the
// configuration entry that holds its hash (auth/token_issue.h). No tenants: every tenant.
// An invalid name, role or tenant is fatal.
void tokenCreateCommand(CommandState& state, const std::string& name, const std::string& role,
                        const std::vector<std::string>& tenants);

// Raises the process's soft limit on open descriptors to the hard limit, so that the
// servers can hold as many connections as the system allows; logged at debug level (a
// failure warns). Called first by the commands that serve.
void raiseOpenFileLimit(const platform::log::Logger& logger);

// Installs the service; its unit starts "run-service-internal" followed by "--name=value"
// for each of flags (given in alphabetical order of their names).
void serviceInstallCommand(CommandState& state, const std::vector<GivenFlag>& flags);
// Stops the service (a failure only warns), then uninstalls it.
void serviceRemoveCommand(CommandState& state);
enum class ServiceSignal { kStart, kStop, kRestart };
void serviceSignalCommand(CommandState& state, ServiceSignal signal);
// Runs the program as the service: Start, then Stop on SIGTERM (or SIGINT at a console).
void runServiceInternalCommand(CommandState& state);

// The service with the given definition (the name, display name and description of
// OrvexRESTServer when absent), under the systemd settings of systemdSettings(). Sets the
// service logger. A definition that cannot be used is fatal ("Failed to create service
// object"); nullopt is returned only when fatal entries are not written.
std::optional<platform::service::Service> getSvcObject(CommandState& state,
                                                       std::optional<platform::service::Definition> def);

// Where units are written and which systemctl runs: the system's, unless the environment
// variables ORVEX_SYSTEMD_UNIT_DIR and ORVEX_SYSTEMCTL name others (packaging, tests).
platform::service::SystemdSettings systemdSettings();

}  // namespace app::cmd
