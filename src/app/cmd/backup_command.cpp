/*
 * Copies the SQLite database at storage.path to a file, with the configuration loading and logger
 * setup the server uses. Each step runs only if the one before it succeeded; a failure ends in a
 * fatal log entry.
 */
#include <memory>
#include <string>

#include "app/cmd/commands.h"
#include "app/cmd/logger_setup.h"
#include "app/config/load_config.h"
#include "platform/sqlite/backup.h"
#include "platform/sqlite/database.h"

namespace app::cmd {

void backupCommand(CommandState& state, const std::string& file) {
  auto cfg = config::LoadConfig(state.cfgFile);
  if (!cfg) {
    state.logger.Fatal().Err(cfg.error()).Msg("Failed to load configuration for backup command");
    return;
  }
  // From here on entries follow the logging section; the failure above can only go to the command
  // logger that was passed in.
  state.logger = installConfiguredLogger(cfg->Logging);
  const std::string& path = cfg->Storage.Path;
  if (path.empty()) {
    state.logger.Fatal().Msg("Nothing to back up: storage.path is empty (the server keeps its data in memory only)");
    return;
  }
  // Read-only: a running server goes on writing while the copy is taken (WAL).
  auto db = platform::sqlite::Database::Open(path, {.readOnly = true, .create = false});
  if (!db) {
    state.logger.Fatal().Err(db.error()).Msg("Failed to open the database for backup");
    return;
  }
  if (platform::Error err = platform::sqlite::Backup(**db, file)) {
    state.logger.Fatal().Err(err).Msg("Backup failed");
    return;
  }
  state.logger.Info().Str("database", path).Str("file", file).Msg("Database backed up");
}

}  // namespace app::cmd
