/*
 * Brings the database up in a fixed order: sync mode, database, key, tables, and only then the
 * committer and journal. Each step needs the ones before it, and a failure at any of them is fatal
 * and leaves the manager without a journal. The facade's journals are opened afterwards over the
 * same committer and key.
 */
#include "app/cmd/storage_setup.h"

#include <chrono>

#include "app/storage/database.h"
#include "app/storage/load.h"

namespace app::cmd {

std::unique_ptr<DurableStorage> OpenDurableStorage(const config::StorageConfig& cfg, storage::Manager& manager,
                                                   const platform::log::Logger& logger) {
  if (cfg.Path.empty()) return nullptr;
  auto fatal = [&](const platform::Error& err) {
    logger.Fatal().Err(err).Str("path", cfg.Path).Msg("Failed to open the storage database");
  };
  platform::Result<platform::sqlite::Sync> sync = platform::sqlite::ParseSync(cfg.Sync);
  if (!sync) {
    fatal(sync.error());
    return nullptr;
  }
  auto db = storage::OpenStorageDatabase(cfg.Path, *sync);
  if (!db) {
    fatal(db.error());
    return nullptr;
  }
  // The key file sits beside the database: a path of data.db gives data.db.key.
  platform::Result<storage::SecretBox> secrets = storage::SecretBox::OpenOrCreate(cfg.Path + ".key");
  if (!secrets) {
    fatal(secrets.error());
    return nullptr;
  }
  const auto started = std::chrono::steady_clock::now();
  // Loads before the journal is attached, so the rows being read back are not journaled as new
  // writes.
  if (platform::Error err = storage::LoadTenantTables(**db, manager, *secrets)) {
    fatal(err);
    return nullptr;
  }
  logger.Info()
      .Str("path", cfg.Path)
      .Dur("took", std::chrono::duration_cast<platform::Duration>(std::chrono::steady_clock::now() - started))
      .Msg("Storage database loaded");
  // Takes over the database handle; from here on it is reached through the committer.
  auto storage = std::make_unique<DurableStorage>(
      std::make_unique<platform::sqlite::GroupCommitter>(std::move(*db), logger), *secrets);
  // The manager keeps a bare pointer into the heap object, which stays valid when the unique_ptr
  // is returned.
  manager.AttachJournal(&storage->journal());
  return storage;
}

storage::FacadeJournals OpenFacadeState(DurableStorage* storage, const config::Config& cfg,
                                        const platform::log::Logger& logger) {
  if (storage == nullptr) return {};
  platform::Result<storage::FacadeJournals> journals =
      storage::OpenFacadeJournals(storage->committer(), storage->secrets(), cfg.Server.Orvex.CommandStatusRetention);
  if (!journals) {
    logger.Fatal().Err(journals.error()).Str("path", cfg.Storage.Path).Msg("Failed to open the storage database");
    return {};
  }
  return std::move(*journals);
}

}  // namespace app::cmd
