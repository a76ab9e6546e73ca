#pragma once
// The program as a service sees it: Start launches the application on a background task,
// Stop cancels it and waits for it to end. The same object serves `serve` (which calls
// Start and Stop itself) and `run-service-internal` (where platform::service::Run calls
// them when systemd starts and stops the service).
//
// The run task loads the configuration, builds the application logger from it and runs
// the application logic with a cancellation context until that returns, then closes the
// exit signal. Where its messages go depends on how the process was started: on the
// command logger (or the application logger) when interactive, on the service logger
// otherwise.
//
// The application's cancellation context is made when the program is built, so a Stop
// that comes before the run task has got going still reaches the application logic.
//
// Thread-safety: Start and Stop may be called from any thread, Start once. Exit may be
// read from any thread. Destroying the program waits for the run task unless a Stop has
// timed out; then the task is left to finish on its own (it owns what it uses).
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/config/config.h"
#include "app/config/load_config.h"
#include "platform/base/context.h"
#include "platform/base/duration.h"
#include "platform/log/logger.h"
#include "platform/service/program.h"
#include "platform/service/system_logger.h"

namespace app::cmd {

// The application logic: runs until ctx is cancelled or it fails; returns why it ended.
// reload reads the configuration again, from the same file (for reloads while it runs).
using AppLogicFunc = std::function<platform::Error(const platform::Context& ctx, const config::Config& cfg,
                                                   const platform::log::Logger& logger,
                                                   const config::ConfigLoader& reload)>;

struct ProgramSettings {
  std::string cfgFile;                                      // the path given to LoadConfig
  platform::log::Logger logger;                             // the command logger
  std::shared_ptr<platform::service::SystemLogger> slog;    // the service logger (not null)
  bool interactive = true;                                  // not started by systemd
  AppLogicFunc appLogic;                                    // startAppLogic
  platform::Duration stopTimeout = std::chrono::seconds(15);  // how long Stop waits
};

class Program final : public platform::service::Program {
 public:
  explicit Program(ProgramSettings settings);
  ~Program() override;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Logs that the service starts and launches the run task; "program already started"
  // on a second call.
  platform::Error Start() override;
  // Logs that the service stops, cancels the application and waits for the run task at
  // most stopTimeout; then "Service stop timed out." is logged and the error "service
  // stop timed out" returned.
  platform::Error Stop() override;
  // Done once the run task has ended (the exit signal).
  const platform::Context& Exit() const;

 private:
  struct RunState;
  static void run(RunState& state);

  std::shared_ptr<RunState> state_;
  std::thread task_;
};

}  // namespace app::cmd
