#pragma once
// The device server facade's durable state: its tables (schema version 3), their load at
// start, and the journals through which the facade (orvex/*_journal.h) and the push
// endpoint's registration book (server/registration_journal.h) write to them.
//
//   facade_stamps              one row per terminal and stamp key
//   facade_pending_commands    one row per command waiting for its terminal, in queue order
//   facade_command_statuses    one row per command ID, with the time of its last change
//   facade_registrations       one row per terminal registered under the communication key
//   facade_counters            the highest numeric command ID ever queued
//
// Commands and statuses are stored in the record form of record_codec.h, so a row reads
// back exactly, time offsets included.
//
// Secrets: the password argument ("Passwd") of a pending command is sealed (secret_box.h)
// in its row, so the file holds no terminal password in the clear.
//
// Writes: queued commands, hand-outs, replies and registrations are committed through the
// group committer before the facade changes memory (the journals' contracts). Stamps are
// posted: the facade sets a stamp only after the upload's data was committed, and a posted
// stamp is written in a later transaction than that data, so a stored stamp never claims
// data that is not stored. Stamps set while an earlier stamp write is still waiting join
// that write (one row per terminal and key, the latest value), so an upload costs the
// writer at most one more statement. Statuses older than the retention are deleted as
// statuses are written.
//
// Thread-safety: CreateFacadeTables and LoadFacadeState use the database on the caller's
// thread; the journals may be used from any thread as their interfaces say, and run their
// work on the committer's writer thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/storage/secret_box.h"
#include "orvex/command_journal.h"
#include "orvex/stamp_journal.h"
#include "platform/base/duration.h"
#include "platform/base/error.h"
#include "platform/base/result.h"
#include "platform/sqlite/database.h"
#include "platform/sqlite/group_commit.h"
#include "server/registration_journal.h"

namespace app::storage {

// Creates the facade's tables (schema step 3).
platform::Error CreateFacadeTables(platform::sqlite::Database& db);

// Everything the facade's tables hold.
struct FacadeState {
  orvex::StoredStamps stamps;
  orvex::StoredCommands commands;
  int64_t lastCommandID = 0;
  std::vector<server::StoredRegistration> registrations;  // oldest first
};

// Reads the facade's tables whole, opening sealed passwords with secrets. A row that does
// not decode, or whose password does not open, is an error naming the database's path.
platform::Result<FacadeState> LoadFacadeState(platform::sqlite::Database& db, const SecretBox& secrets);

// Made by make_shared only: a posted write keeps its journal alive until it has run.
class FacadeStampJournal final : public orvex::StampJournal,
                                 public std::enable_shared_from_this<FacadeStampJournal> {
 public:
  FacadeStampJournal(platform::sqlite::GroupCommitter& committer, orvex::StoredStamps stored);
  orvex::StoredStamps Restore() override;
  void Set(const std::string& serialNumber, std::string_view key, int64_t value) override;

 private:
  // The writer's work: stores every value set since the last write.
  platform::Error write(platform::sqlite::Database& db);

  platform::sqlite::GroupCommitter& committer_;
  std::mutex mu_;                    // guards the three below
  orvex::StoredStamps stored_;       // until Restore
  orvex::StoredStamps unwritten_;    // set, not yet taken by a write
  bool writePosted_ = false;         // a write is handed over and has not taken unwritten_ yet
};

class FacadeCommandJournal final : public orvex::CommandJournal {
 public:
  // Statuses whose last change is older than retention before the one being written are
  // deleted.
  FacadeCommandJournal(platform::sqlite::GroupCommitter& committer, const SecretBox& secrets,
                       platform::Duration retention, orvex::StoredCommands stored, int64_t lastCommandID);
  orvex::StoredCommands Restore() override;
  int64_t LastCommandID() const override { return lastCommandID_; }
  platform::Error Queued(const std::string& serialNumber, const model::Command& command,
                         const orvex::JournaledStatus* dropped) override;
  platform::Error HandedOut(const std::string& serialNumber, const std::vector<orvex::JournaledStatus>& sent) override;
  platform::Error Replied(const std::vector<orvex::JournaledStatus>& executed) override;

 private:
  platform::sqlite::GroupCommitter& committer_;
  const SecretBox secrets_;
  const platform::Duration retention_;
  const int64_t lastCommandID_;
  std::mutex mu_;                  // guards stored_
  orvex::StoredCommands stored_;   // until Restore
};

class FacadeRegistrationJournal final : public server::RegistrationJournal {
 public:
  FacadeRegistrationJournal(platform::sqlite::GroupCommitter& committer,
                            std::vector<server::StoredRegistration> stored);
  std::vector<server::StoredRegistration> Restore() override;
  platform::Error Record(const std::string& serialNumber, const std::string& address,
                         const std::optional<std::string>& forgotten) override;

 private:
  platform::sqlite::GroupCommitter& committer_;
  std::mutex mu_;                                    // guards stored_
  std::vector<server::StoredRegistration> stored_;  // until Restore
};

// The three journals over one database, holding its stored state until the facade
// restores from them. The journals keep a reference to the committer, which must outlive
// them.
struct FacadeJournals {
  std::shared_ptr<FacadeStampJournal> stamps;
  std::shared_ptr<FacadeCommandJournal> commands;
  std::shared_ptr<FacadeRegistrationJournal> registrations;
};
// Loads the facade's state on the committer's writer thread and makes the journals;
// retention is the command statuses' (the facade's command status retention).
platform::Result<FacadeJournals> OpenFacadeJournals(platform::sqlite::GroupCommitter& committer,
                                                    const SecretBox& secrets, platform::Duration retention);

}  // namespace app::storage
