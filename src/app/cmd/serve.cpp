/*
 * Runs the server in the foreground. The configuration comes first because the logger for the
 * later steps is built from it; then the open-file limit is raised, the Program is started and
 * this thread waits until a signal arrives or the program ends by itself. Only a signal leads to
 * Stop, since a program that has already exited has nothing left to stop.
 */
#include <memory>

#include "app/cmd/app_logic.h"
#include "app/cmd/commands.h"
#include "app/cmd/logger_setup.h"
#include "app/cmd/program.h"
#include "app/cmd/service_logger.h"
#include "app/config/load_config.h"
#include "platform/base/fd_limit.h"
#include "platform/service/interactive.h"
#include "platform/service/signal_waiter.h"

namespace app::cmd {

// A failure costs only a warning: the process goes on with the limit it already has.
void raiseOpenFileLimit(const platform::log::Logger& logger) {
  auto limit = platform::RaiseDescriptorLimit();
  if (!limit) {
    logger.Warn().Err(limit.error()).Msg("Could not raise the open-file limit");
    return;
  }
  logger.Debug()
      .Int("before", limit->before)
      .Int("limit", limit->now)
      .Int("hard", limit->hard)
      .Msg("Open-file limit raised to the hard limit");
}

void serveCommand(CommandState& state) {
  auto cfg = config::LoadConfig(state.cfgFile);
  if (!cfg) {
    state.logger.Fatal().Err(cfg.error()).Msg("Failed to load configuration for serve command");
    return;
  }
  // Replaced in the shared state before the Program is built, so the program and its service
  // messages use the configured logger; a load failure above can only go to the command logger.
  state.logger = installConfiguredLogger(cfg->Logging);
  raiseOpenFileLimit(state.logger);

  // No service logger is obtained in the foreground; should serve itself run under
  // systemd, the service messages go to the command logger.
  Program prg(ProgramSettings{
      .cfgFile = state.cfgFile,
      .logger = state.logger,
      .slog = std::make_shared<FallbackServiceLogger>(state.logger),
      .interactive = platform::service::Interactive(),
      .appLogic = startAppLogic,
  });
  if (platform::Error err = prg.Start()) {
    state.logger.Fatal().Err(err).Msg("Failed to start program logic via service machinery");
    return;
  }

  auto signals = platform::service::SignalWaiter::Subscribe();
  if (!signals) {
    state.logger.Fatal().Err(signals.error()).Msg("Failed to subscribe to signals");
    return;
  }
  state.logger.Info().Msg("Application started directly. Press Ctrl+C to exit.");

  // Wait gives the signal's number, or nothing when prg.Exit() ends the wait: Ctrl+C yields 2
  // (SIGINT) and takes the Stop branch.
  if (std::optional<int> sig = (*signals)->Wait(prg.Exit())) {
    state.logger.Info().Str("signal", platform::service::SignalName(*sig)).Msg("Received signal, stopping program...");
    if (platform::Error err = prg.Stop()) {
      state.logger.Error().Err(err).Msg("Error during program stop sequence");
    }
  } else {
    state.logger.Info().Msg("Program logic exited independently.");
  }
  state.logger.Info().Msg("Serve command finished.");
}

}  // namespace app::cmd
