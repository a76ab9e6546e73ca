/*
 * Runs the application on a thread of its own behind Start and Stop. The shared RunState carries
 * two signals: Stop cancels app to ask for the end, and run cancels exit as its last step to
 * report it. Stop waits on exit, and the destructor uses it to choose between joining and
 * detaching the thread. Messages go to a logger or to slog, depending on interactive.
 */
#include "app/cmd/program.h"

#include <fmt/format.h>

#include "app/cmd/logger_setup.h"
#include "app/config/load_config.h"

namespace app::cmd {

struct Program::RunState {
  explicit RunState(ProgramSettings s) : settings(std::move(s)) {}

  const ProgramSettings settings;
  // Cancelled by run on both of its ways out, a configuration that fails to load included;
  // otherwise Stop would wait for its whole timeout.
  const platform::CancelableContext exit = platform::WithCancel(platform::Context::Background());
  const platform::CancelableContext app = platform::WithCancel(platform::Context::Background());
};

namespace {

// "<message>: <error>", the form of the service logger's error reports.
std::string withError(std::string_view message, const platform::Error& err) {
  return fmt::format("{}: {}", message, err.Text());
}

}  // namespace

Program::Program(ProgramSettings settings) : state_(std::make_shared<RunState>(std::move(settings))) {}

Program::~Program() {
  if (!task_.joinable()) return;
  if (state_->exit.ctx.Done()) {
    // exit is cancelled at the very end of run, so this join has next to nothing left to wait for.
    task_.join();
  } else {
    task_.detach();  // a stop timed out: the task keeps its state alive until it ends
  }
}

const platform::Context& Program::Exit() const { return state_->exit.ctx; }

platform::Error Program::Start() {
  // The thread stays joinable after run has returned, so a finished program cannot be started
  // again either.
  if (task_.joinable()) return platform::Error::New("program already started");
  const ProgramSettings& s = state_->settings;
  if (s.interactive) {
    s.logger.Info().Msg("Service (simulated) starting in interactive mode.");
  } else {
    s.slog->Info("Service starting under service manager.");
  }
  // Captures the shared pointer and not this, so run must use nothing of Program beyond RunState.
  task_ = std::thread([state = state_] { run(*state); });
  return {};
}

platform::Error Program::Stop() {
  const ProgramSettings& s = state_->settings;
  if (s.interactive) {
    s.logger.Info().Msg("Service (simulated) stopping in interactive mode.");
  } else {
    s.slog->Info("Service stopping.");
  }
  state_->app.cancel();
  if (state_->exit.ctx.WaitFor(s.stopTimeout)) return {};
  if (s.interactive) {
    s.logger.Warn().Msg("Service stop timed out.");
  } else {
    s.slog->Warning("Service stop timed out.");
  }
  return platform::Error::New("service stop timed out");
}

void Program::run(RunState& state) {
  const ProgramSettings& s = state.settings;
  auto cfg = config::LoadConfig(s.cfgFile);
  if (!cfg) {
    constexpr std::string_view kMessage = "Failed to load configuration in service run";
    if (s.interactive) {
      s.logger.Fatal().Err(cfg.error()).Msg(kMessage);
    } else {
      s.slog->Error(withError(kMessage, cfg.error()));
    }
    state.exit.cancel();
    return;
  }

  const platform::log::Logger appLogger = installConfiguredLogger(cfg->Logging);
  if (s.interactive) {
    appLogger.Info().Msg("Application logic running interactively via service run.");
  } else {
    s.slog->Info("Application logic starting via service manager.");
  }

  // A normal stop (Stop cancels state.app, and nothing else does) ends the application
  // logic with that cancellation: it is the requested end, not a failure. Any other error,
  // a server failure included, is reported as one.
  const platform::Error err =
      s.appLogic(state.app.ctx, *cfg, appLogger, [file = s.cfgFile] { return config::LoadConfig(file); });
  // Both parts are needed: a server failure that arrives after Stop is still logged as an error,
  // and so is a cancellation that no Stop asked for.
  const bool stopRequested = state.app.ctx.Done() && err.Is(platform::ErrCanceled());
  if (err && !stopRequested) {
    constexpr std::string_view kMessage = "Application logic returned an error";
    if (s.interactive) {
      appLogger.Error().Err(err).Msg(kMessage);
    } else {
      s.slog->Error(withError(kMessage, err));
    }
  } else if (s.interactive) {
    appLogger.Info().Msg("Application logic completed.");
  } else {
    s.slog->Info("Application logic completed.");
  }
  state.exit.cancel();
}

}  // namespace app::cmd
