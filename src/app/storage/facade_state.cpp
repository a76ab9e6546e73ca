/*
 * Keeps the device server's state in SQLite, so that it survives a restart. OpenFacadeJournals
 * loads everything in one exclusive run on the committer and gives each journal its share, which
 * Restore then hands over once. Later changes go through the same committer: commands, statuses
 * and registrations use Commit and return its error, while stamps are gathered in memory and
 * posted without waiting. A password in a pending command is sealed before it is stored and opened
 * on loading, so the SecretBox used at loading must be able to open what an earlier run sealed.
 */
#include "app/storage/facade_state.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <utility>

#include "app/storage/record_codec.h"

namespace app::storage {
namespace {

namespace sql = platform::sqlite;

// Loading sorts statuses and registrations by rowid to get the order written, so those two tables
// must not become WITHOUT ROWID. For pending commands seq is itself the rowid: SQLite gives a new
// row one more than the largest in the table, which keeps the queue order.
constexpr std::string_view kSchema = R"(
CREATE TABLE facade_stamps (
  serial TEXT NOT NULL,
  key TEXT NOT NULL,
  value INTEGER NOT NULL,
  PRIMARY KEY (serial, key)
) WITHOUT ROWID;
CREATE TABLE facade_pending_commands (
  seq INTEGER PRIMARY KEY,
  serial TEXT NOT NULL,
  command BLOB NOT NULL
);
CREATE INDEX facade_pending_commands_by_serial ON facade_pending_commands (serial, seq);
CREATE TABLE facade_command_statuses (
  id TEXT PRIMARY KEY,
  changed INTEGER NOT NULL,
  status BLOB NOT NULL
);
CREATE INDEX facade_command_statuses_by_change ON facade_command_statuses (changed);
CREATE TABLE facade_registrations (
  serial TEXT PRIMARY KEY,
  address TEXT NOT NULL
);
CREATE TABLE facade_counters (
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL
) WITHOUT ROWID;
)";

constexpr std::string_view kLastCommandID = "last_command_id";

// The time of a status's last change is kept in Unix milliseconds.
int64_t toMilli(const platform::Time& t) { return t.UnixMilli(); }
platform::Time fromMilli(int64_t ms) {
  // Division rounds toward zero, so times before 1970 need a correction to keep the nanoseconds
  // from being negative: -1500 ms gives -1 s and -500 ms, which becomes -2 s and 500,000,000 ns.
  int64_t sec = ms / 1000;
  int64_t rest = ms % 1000;
  if (rest < 0) {
    --sec;
    rest += 1000;
  }
  return platform::Time::FromUnix(sec, rest * 1'000'000);
}

// The value of a command ID made only of decimal digits that fits 64 bits; 0 otherwise.
int64_t numericID(std::string_view id) {
  // The check of the first character is needed because from_chars would accept a minus sign. "42"
  // gives 42; "42a" stops before the end and a number too large for 64 bits is out of range, so
  // both give 0.
  int64_t value = 0;
  if (id.empty() || id.front() < '0' || id.front() > '9') return 0;
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), value);
  return ec == std::errc() && end == id.data() + id.size() ? value : 0;
}

// The argument of a pending command that holds the user's terminal password.
constexpr std::string_view kPasswordArg = "Passwd";

// An error in one table ends the load, and the caller then drops the partly filled state: a
// command or status that can't be decoded stops the load with an error instead of being lost
// silently.
platform::Error loadInto(sql::Database& db, const SecretBox& secrets, FacadeState& state) {
  if (platform::Error err = sql::ForEachRow(db, "SELECT serial, key, value FROM facade_stamps", [&](sql::Statement& s) {
        state.stamps[std::string(s.Text(0))].insert_or_assign(std::string(s.Text(1)), s.Int64(2));
        return platform::Error();
      })) {
    return err;
  }
  // Sorting by seq puts the commands of each device back in the order they were queued.
  if (platform::Error err = sql::ForEachRow(db, "SELECT serial, command, seq FROM facade_pending_commands ORDER BY seq",
                                    [&](sql::Statement& s) {
                                      orvex::JournaledCommand& c = state.commands.pending.emplace_back();
                                      c.serialNumber = s.Text(0);
                                      if (platform::Error err = DecodeCommand(s.Blob(1), c.command)) {
                                        return platform::Errorf("pending command {}: {}", s.Int64(2), err);
                                      }
                                      // Undoes the sealing done in Queued. A command without this
                                      // argument is complete as decoded.
                                      auto password = c.command.Args.find(std::string(kPasswordArg));
                                      if (password == c.command.Args.end()) return platform::Error();
                                      platform::Result<std::string> opened = secrets.Open(password->second);
                                      if (!opened) {
                                        return platform::Errorf("pending command {}: {}", s.Int64(2), opened.error());
                                      }
                                      password->second = std::move(*opened);
                                      return platform::Error();
                                    })) {
    return err;
  }
  // The id is read only to name a status whose blob can't be decoded.
  if (platform::Error err = sql::ForEachRow(db, "SELECT status, changed, id FROM facade_command_statuses ORDER BY rowid",
                                    [&](sql::Statement& s) {
                                      orvex::JournaledStatus& status = state.commands.statuses.emplace_back();
                                      status.changed = fromMilli(s.Int64(1));
                                      if (platform::Error err = DecodeCommandStatus(s.Blob(0), status.status)) {
                                        return platform::Errorf("status of command {}: {}", s.Text(2), err);
                                      }
                                      return platform::Error();
                                    })) {
    return err;
  }
  if (platform::Error err = sql::ForEachRow(db, "SELECT serial, address FROM facade_registrations ORDER BY rowid",
                                    [&](sql::Statement& s) {
                                      state.registrations.emplace_back(std::string(s.Text(0)), std::string(s.Text(1)));
                                      return platform::Error();
                                    })) {
    return err;
  }
  // Without a row for the counter, lastCommandID keeps its initial value; rows with other names
  // are ignored.
  return sql::ForEachRow(db, "SELECT name, value FROM facade_counters", [&](sql::Statement& s) {
    if (s.Text(0) == kLastCommandID) state.lastCommandID = s.Int64(1);
    return platform::Error();
  });
}

// Stores the statuses (replacing those of the same IDs, which then count as the latest
// written) and deletes those whose last change is older than retention before the newest.
platform::Error storeStatuses(sql::Database& db, const std::vector<orvex::JournaledStatus>& statuses,
                              platform::Duration retention) {
  // Without this return, newest would still be the smallest 64-bit value below, and subtracting
  // the retention from it would overflow.
  if (statuses.empty()) return {};
  platform::Result<sql::Statement> insert =
      db.Prepare("INSERT OR REPLACE INTO facade_command_statuses (id, changed, status) VALUES (?, ?, ?)");
  if (!insert) return insert.error();
  int64_t newest = std::numeric_limits<int64_t>::min();
  for (const orvex::JournaledStatus& s : statuses) {
    const std::string blob = EncodeCommandStatus(s.status);
    const int64_t changed = toMilli(s.changed);
    newest = std::max(newest, changed);
    insert->Bind(1, s.status.CommandID).Bind(2, changed).BindBlob(3, AsBytes(blob));
    if (platform::Error err = insert->Exec()) return err;
    // SQLite refuses new bindings on a statement that has run and has not been reset.
    insert->Reset();
  }
  platform::Result<sql::Statement> prune = db.Prepare("DELETE FROM facade_command_statuses WHERE changed < ?");
  if (!prune) return prune.error();
  const int64_t retentionMs = std::chrono::duration_cast<std::chrono::milliseconds>(retention).count();
  // The limit counts back from the newest change in this batch, not from the clock. With a newest
  // change at 10,000,000 ms and a retention of one hour (3,600,000 ms), rows below 6,400,000 go
  // and one at exactly that time stays.
  prune->Bind(1, newest - retentionMs);
  return prune->Exec();
}

// Runs one statement with the given text bindings.
template <class... Values>
platform::Error execute(sql::Database& db, std::string_view text, const Values&... values) {
  platform::Result<sql::Statement> stmt = db.Prepare(text);
  if (!stmt) return stmt.error();
  // The fold below runs from left to right and raises index before each binding, so the first
  // value goes to parameter 1.
  int index = 0;
  (stmt->Bind(++index, values), ...);
  return stmt->Exec();
}

}  // namespace

// The script has no IF NOT EXISTS, so it fails on a database that already has these tables; it is
// meant to run once.
platform::Error CreateFacadeTables(sql::Database& db) { return db.Exec(kSchema); }

platform::Result<FacadeState> LoadFacadeState(sql::Database& db, const SecretBox& secrets) {
  FacadeState state;
  if (platform::Error err = loadInto(db, secrets, state)) {
    return platform::Errorf("database {}: load the device server's state: {}", db.Path(), err);
  }
  return state;
}

FacadeStampJournal::FacadeStampJournal(sql::GroupCommitter& committer, orvex::StoredStamps stored)
    : committer_(committer), stored_(std::move(stored)) {}

// Leaves stored_ empty, so a second call returns nothing. The same holds for Restore in the other
// two journals.
orvex::StoredStamps FacadeStampJournal::Restore() {
  std::lock_guard lock(mu_);
  return std::exchange(stored_, {});
}

// Gathers values so that many calls share one write: if 5, 6 and 7 are set for one key before the
// write runs, only 7 reaches the table. The caller does not wait and gets no error.
void FacadeStampJournal::Set(const std::string& serialNumber, std::string_view key, int64_t value) {
  std::lock_guard lock(mu_);
  unwritten_[serialNumber].insert_or_assign(std::string(key), value);
  if (writePosted_) return;  // the waiting write takes this value too
  writePosted_ = true;
  // The posted work holds a shared pointer, so the journal lives until the write has run. This
  // requires the journal itself to be owned by a shared_ptr, as OpenFacadeJournals makes it.
  committer_.Post([self = shared_from_this()](sql::Database& db) { return self->write(db); });
}

platform::Error FacadeStampJournal::write(sql::Database& db) {
  orvex::StoredStamps values;
  {
    // The values are taken and the flag is cleared under one lock. A concurrent Set therefore
    // either gets its value into this batch or sees the flag cleared and posts another write;
    // clearing it later could leave a value with no write to take it. The database work below runs
    // without the lock, so it does not hold up Set.
    std::lock_guard lock(mu_);
    values = std::exchange(unwritten_, {});
    writePosted_ = false;
  }
  platform::Error err;
  platform::Result<sql::Statement> insert =
      db.Prepare("INSERT OR REPLACE INTO facade_stamps (serial, key, value) VALUES (?, ?, ?)");
  if (!insert) err = insert.error();
  for (auto it = values.begin(); !err && it != values.end(); ++it) {
    for (const auto& [key, value] : it->second) {
      insert->Bind(1, it->first).Bind(2, key).Bind(3, value);
      if ((err = insert->Exec())) break;
      insert->Reset();
    }
  }
  if (err) {
    // Kept for the next write, unless a newer value was set meanwhile.
    std::lock_guard lock(mu_);
    // All values go back, even those inserted before the failure, since writing one again just
    // replaces its row. try_emplace leaves a key that is already there: if writing 5 failed and 6
    // was set meanwhile, 6 stays.
    for (auto& [serialNumber, stamps] : values) {
      model::StampMap& pending = unwritten_[serialNumber];
      for (auto& [key, value] : stamps) pending.try_emplace(key, value);
    }
  }
  return err;
}

FacadeCommandJournal::FacadeCommandJournal(sql::GroupCommitter& committer, const SecretBox& secrets,
                                           platform::Duration retention, orvex::StoredCommands stored,
                                           int64_t lastCommandID)
    : committer_(committer),
      secrets_(secrets),
      retention_(retention),
      lastCommandID_(lastCommandID),
      stored_(std::move(stored)) {}

orvex::StoredCommands FacadeCommandJournal::Restore() {
  std::lock_guard lock(mu_);
  return std::exchange(stored_, {});
}

platform::Error FacadeCommandJournal::Queued(const std::string& serialNumber, const model::Command& command,
                                             const orvex::JournaledStatus* dropped) {
  std::string blob;
  // Sealing works on a copy, so the caller's command keeps the plain password, and it happens
  // before Commit, so a failure here leaves the database untouched.
  if (auto password = command.Args.find(std::string(kPasswordArg)); password != command.Args.end()) {
    platform::Result<std::string> sealed = secrets_.Seal(password->second);
    if (!sealed) return sealed.error();
    model::Command stored = command;
    stored.Args.insert_or_assign(std::string(kPasswordArg), std::move(*sealed));
    blob = EncodeCommand(stored);
  } else {
    blob = EncodeCommand(command);
  }
  const int64_t id = numericID(command.ID);
  // The work refers to locals of this call, so it relies on Commit returning only after the work
  // has run.
  return committer_.Commit([&](sql::Database& db) -> platform::Error {
    // Removes the device's oldest pending command: of rows 4, 7 and 9 it takes 4. The ID in
    // dropped is not compared with that row, so the caller must have dropped the oldest one. This
    // comes before the insert, so that the new command can't be the row removed.
    if (dropped) {
      if (platform::Error err = execute(db,
                                        "DELETE FROM facade_pending_commands WHERE seq = "
                                        "(SELECT min(seq) FROM facade_pending_commands WHERE serial = ?)",
                                        serialNumber)) {
        return err;
      }
      if (platform::Error err = storeStatuses(db, {*dropped}, retention_)) return err;
    }
    platform::Result<sql::Statement> insert =
        db.Prepare("INSERT INTO facade_pending_commands (serial, command) VALUES (?, ?)");
    if (!insert) return insert.error();
    if (platform::Error err = insert->Bind(1, serialNumber).BindBlob(2, AsBytes(blob)).Exec()) return err;
    // An ID that is not a plain positive number is stored with its command but does not touch the
    // counter.
    if (id == 0) return {};
    // Taking the larger value keeps the counter from going back: if 42 is stored and 41 comes
    // after it, 42 stays.
    return execute(db,
                   "INSERT INTO facade_counters (name, value) VALUES (?, ?) "
                   "ON CONFLICT (name) DO UPDATE SET value = max(value, excluded.value)",
                   kLastCommandID, id);
  });
}

// Deletes every pending command of the device, whatever sent contains, so the caller must have
// handed out the whole queue. The deletion and the new statuses share one Commit, so a command
// does not stay pending once its status is stored.
platform::Error FacadeCommandJournal::HandedOut(const std::string& serialNumber,
                                                const std::vector<orvex::JournaledStatus>& sent) {
  return committer_.Commit([&](sql::Database& db) -> platform::Error {
    if (platform::Error err = execute(db, "DELETE FROM facade_pending_commands WHERE serial = ?", serialNumber)) {
      return err;
    }
    return storeStatuses(db, sent, retention_);
  });
}

// Only statuses change here, because HandedOut has already deleted the pending rows. A status with
// a known ID replaces the earlier one.
platform::Error FacadeCommandJournal::Replied(const std::vector<orvex::JournaledStatus>& executed) {
  return committer_.Commit([&](sql::Database& db) { return storeStatuses(db, executed, retention_); });
}

FacadeRegistrationJournal::FacadeRegistrationJournal(sql::GroupCommitter& committer,
                                                     std::vector<server::StoredRegistration> stored)
    : committer_(committer), stored_(std::move(stored)) {}

std::vector<server::StoredRegistration> FacadeRegistrationJournal::Restore() {
  std::lock_guard lock(mu_);
  return std::exchange(stored_, {});
}

platform::Error FacadeRegistrationJournal::Record(const std::string& serialNumber, const std::string& address,
                                                  const std::optional<std::string>& forgotten) {
  return committer_.Commit([&](sql::Database& db) -> platform::Error {
    // The forgotten device is deleted first, so the new row survives even if both serial numbers
    // are the same.
    if (forgotten) {
      if (platform::Error err = execute(db, "DELETE FROM facade_registrations WHERE serial = ?", *forgotten)) {
        return err;
      }
    }
    // REPLACE deletes the earlier row, so the new one is the latest written (rows load in
    // the order written).
    return execute(db, "INSERT OR REPLACE INTO facade_registrations (serial, address) VALUES (?, ?)", serialNumber,
                   address);
  });
}

platform::Result<FacadeJournals> OpenFacadeJournals(sql::GroupCommitter& committer, const SecretBox& secrets,
                                                    platform::Duration retention) {
  // Filled inside the lambda, because RunExclusive returns only an error. The lambda reports
  // success only after setting it, which the accesses below rely on.
  std::optional<FacadeState> loaded;
  if (platform::Error err = committer.RunExclusive([&](sql::Database& db) -> platform::Error {
        platform::Result<FacadeState> state = LoadFacadeState(db, secrets);
        if (!state) return state.error();
        loaded = std::move(*state);
        return {};
      })) {
    return err;
  }
  FacadeJournals journals;
  // Each journal moves a different member out of loaded, so none of them receives one already
  // emptied.
  journals.stamps = std::make_shared<FacadeStampJournal>(committer, std::move(loaded->stamps));
  journals.commands = std::make_shared<FacadeCommandJournal>(committer, secrets, retention, std::move(loaded->commands),
                                                             loaded->lastCommandID);
  journals.registrations = std::make_shared<FacadeRegistrationJournal>(committer, std::move(loaded->registrations));
  return journals;
}

}  // namespace app::storage
