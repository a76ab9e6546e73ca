#pragma once
// The durable storage of the running application (storage.path): the database opened and
// brought to the current schema, everything it holds read back into the store manager,
// then one group committer and the journal over it attached to the manager, so that every
// later write is committed before it is applied. The users' passwords are sealed under the
// key in "<storage.path>.key" (made with the database; secret_box.h).
//
// OpenDurableStorage returns nothing when storage.path is empty (memory only, exactly as
// without this unit). A file that cannot be opened, is not a database, is damaged, has a
// newer schema version or cannot be read back is a fatal error naming the path (the
// process ends with a non-zero status): the server never starts over empty on a file it
// could not read.
//
// Lifetime: the DurableStorage must outlive every write to the manager (servers and
// scheduler stopped) and be destroyed before the manager; its destruction commits what
// was handed over and closes the database.
// Thread-safety: OpenDurableStorage runs before the manager is shared; committer() may be
// used from any thread (see GroupCommitter).
#include <memory>

#include "app/config/config.h"
#include "app/storage/facade_state.h"
#include "app/storage/journal.h"
#include "app/storage/manager.h"
#include "app/storage/secret_box.h"
#include "platform/log/logger.h"
#include "platform/sqlite/group_commit.h"

namespace app::cmd {

class DurableStorage {
 public:
  DurableStorage(std::unique_ptr<platform::sqlite::GroupCommitter> committer, storage::SecretBox secrets)
      : committer_(std::move(committer)), secrets_(secrets), journal_(*committer_, secrets_) {}
  // The one writer of the database, for other durable state of the application.
  platform::sqlite::GroupCommitter& committer() { return *committer_; }
  storage::Journal& journal() { return journal_; }
  // The key that seals the secrets the database keeps.
  const storage::SecretBox& secrets() const { return secrets_; }

 private:
  std::unique_ptr<platform::sqlite::GroupCommitter> committer_;
  const storage::SecretBox secrets_;
  storage::Journal journal_;
};

std::unique_ptr<DurableStorage> OpenDurableStorage(const config::StorageConfig& cfg, storage::Manager& manager,
                                                   const platform::log::Logger& logger);

// The device server facade's journals over the durable storage, holding its stored state
// until the facade restores from it; none without durable storage (memory only). A state
// that cannot be read back is fatal, as above. The journals must be gone before storage.
storage::FacadeJournals OpenFacadeState(DurableStorage* storage, const config::Config& cfg,
                                        const platform::log::Logger& logger);

}  // namespace app::cmd
