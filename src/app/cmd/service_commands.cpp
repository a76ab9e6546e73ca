/*
 * Carries out the service subcommands. They all go through getSvcObject, which builds the service
 * from a definition and, as a side effect, puts the service logger into the shared state.
 * Installing writes a definition whose arguments lead back to run-service-internal, so the unit
 * later enters runServiceInternalCommand, which runs the same Program as the foreground command
 * but under service::Run.
 */
#include <fmt/format.h>

#include <cstdlib>

#include "app/cmd/app_logic.h"
#include "app/cmd/commands.h"
#include "app/cmd/program.h"
#include "app/cmd/service_logger.h"
#include "platform/service/interactive.h"
#include "platform/service/program.h"

namespace app::cmd {

namespace service = platform::service;

namespace {

service::Definition defaultDefinition() {
  service::Definition def;
  def.name = kServiceName;
  def.displayName = "Orvex REST Server";
  def.description = "Server for ZKTeco Push Protocol and REST API management.";
  return def;
}

}  // namespace

service::SystemdSettings systemdSettings() {
  service::SystemdSettings settings;
  // A variable that is set but empty counts as unset, so the default from SystemdSettings stays;
  // the same holds for the next one.
  if (const char* dir = std::getenv("ORVEX_SYSTEMD_UNIT_DIR"); dir != nullptr && *dir != '\0') {
    settings.unitDirectory = dir;
  }
  if (const char* systemctl = std::getenv("ORVEX_SYSTEMCTL"); systemctl != nullptr && *systemctl != '\0') {
    settings.systemctl = systemctl;
  }
  return settings;
}

// Without a definition the default one is used, which is enough for commands that need no more
// than the service's name. An empty result means the failure has already been logged, so callers
// just return.
std::optional<service::Service> getSvcObject(CommandState& state, std::optional<service::Definition> def) {
  auto svc = service::Service::New(def ? std::move(*def) : defaultDefinition(), systemdSettings());
  if (!svc) {
    state.logger.Fatal().Err(svc.error()).Msg("Failed to create service object");
    return std::nullopt;
  }
  // Set only once the service exists, as the log is opened under its name.
  state.slog = openServiceLogger(svc->definition().name, state.logger);
  return std::move(svc.value());
}

void serviceInstallCommand(CommandState& state, const std::vector<GivenFlag>& flags) {
  service::Definition def = defaultDefinition();
  def.arguments.push_back("run-service-internal");
  // The flags given at install time are frozen into the unit: loglevel with the value debug
  // becomes the single argument --loglevel=debug. Keeping name and value in one argument means a
  // value with spaces or a leading dash is not taken for something else.
  for (const auto& [name, value] : flags) def.arguments.push_back(fmt::format("--{}={}", name, value));
  def.runAtLoad = true;
  def.keepAlive = false;
  def.reloadsOnHangup = true;  // new API tokens and certificates without a restart
  // Up only once the network is, with host names resolvable.
  def.dependencies = {"network-online.target", "nss-lookup.target"};

  auto svc = getSvcObject(state, std::move(def));
  if (!svc) return;
  if (platform::Error err = svc->Install()) {
    state.logger.Fatal().Err(err).Msg("Failed to install service");
    return;
  }
  state.logger.Info().Msgf("Service '{}' installed successfully.", svc->definition().name);
}

void serviceRemoveCommand(CommandState& state) {
  auto svc = getSvcObject(state, std::nullopt);
  if (!svc) return;
  // A failed stop does not end the removal, because a service that is not running must still be
  // removable.
  if (platform::Error err = svc->Stop()) {
    state.logger.Warn().Err(err).Msg("Failed to stop service during removal (it might not be running).");
  }
  if (platform::Error err = svc->Uninstall()) {
    state.logger.Fatal().Err(err).Msg("Failed to remove service");
    return;
  }
  state.logger.Info().Msgf("Service '{}' removed successfully.", kServiceName);
}

void serviceSignalCommand(CommandState& state, ServiceSignal signal) {
  struct Action {
    platform::Error (service::Service::*call)() const;
    const char* failure;
    const char* done;
  };
  // Indexed by the numeric value of ServiceSignal, so the rows must keep the order of its
  // enumerators: 0 picks Start, 1 Stop and 2 Restart.
  static constexpr Action kActions[] = {
      {&service::Service::Start, "Failed to start service", "Service '{}' start signal sent."},
      {&service::Service::Stop, "Failed to stop service", "Service '{}' stop signal sent."},
      {&service::Service::Restart, "Failed to restart service", "Service '{}' restart signal sent."},
  };
  const Action& a = kActions[static_cast<int>(signal)];

  auto svc = getSvcObject(state, std::nullopt);
  if (!svc) return;
  if (platform::Error err = ((*svc).*a.call)()) {
    state.logger.Fatal().Err(err).Msg(a.failure);
    return;
  }
  // The text is chosen at run time, so fmt cannot check it while compiling; each done text must
  // hold exactly one placeholder for the name.
  state.logger.Info().Msg(fmt::format(fmt::runtime(a.done), kServiceName));
}

void runServiceInternalCommand(CommandState& state) {
  raiseOpenFileLimit(state.logger);
  // The service object is dropped at once: the call is made for state.slog, which the Program and
  // the error report below use.
  if (!getSvcObject(state, std::nullopt)) return;
  Program prg(ProgramSettings{
      .cfgFile = state.cfgFile,
      .logger = state.logger,
      .slog = state.slog,
      .interactive = service::Interactive(),
      .appLogic = startAppLogic,
  });
  if (platform::Error err = service::Run(prg)) {
    state.slog->Error(fmt::format("{}: {}", "Service run command failed", err.Text()));
  }
}

}  // namespace app::cmd
