/*
 * Writes tenant tables by handing the group committer closures that prepare one statement and run
 * it once per row. The Put methods are keyed upserts, apart from the owed punches, which keep the
 * row already there; punches and operation logs are inserted as whole batches. Commit closures
 * capture by reference, which works because the caller stays blocked until they have run; Post
 * closures outlive the call and so own their arguments. A closure reports failure by returning the
 * error, which stops its remaining rows and statements.
 */
#include "app/storage/journal.h"

#include <utility>
#include <vector>

#include "app/storage/record_codec.h"

namespace app::storage {
namespace {

using platform::sqlite::Database;
using platform::sqlite::Statement;

// One statement run once per set of values: bind(statement, value) binds all but the
// tenant (parameter 1) before each run.
template <class Values, class Bind>
platform::Error RunEach(Database& db, std::string_view sql, const std::string& tenant, const Values& values,
                        Bind bind) {
  // Prepared once for the whole set. With no values the statement is still prepared, so bad SQL is
  // reported even then, but nothing runs and the result is success.
  platform::Result<Statement> stmt = db.Prepare(sql);
  if (!stmt) return stmt.error();
  for (const auto& value : values) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // has to come before the binds of each round.
    stmt->Reset();
    stmt->Bind(1, std::string_view(tenant));
    bind(*stmt, value);
    // The first failing row ends the loop. Rows before it have already run, and nothing here
    // undoes them.
    if (platform::Error err = stmt->Exec()) return err;
  }
  return {};
}

// A keyed record and its encoding, ready to bind.
struct Encoded {
  // The first key column after the tenant: a PIN, a code, a group ID or a serial number.
  std::string key;
  // The finger or face number of a template. PostStamp carries the stamp's value here, and it
  // stays 0 where the statement has no such parameter.
  int64_t id = 0;
  // Encoded bytes for the record columns, but plain text for an access group's name and a stamp's
  // key, which are bound as text.
  std::string record;
};

// Keeps the input order, one row per record. If a key comes twice in a batch, the later record is
// upserted last and is the one that stays.
template <class T, class Encode>
std::vector<Encoded> EncodeAll(std::span<const T> records, Encode encode) {
  std::vector<Encoded> out;
  out.reserve(records.size());
  for (const T& r : records) out.push_back(encode(r));
  return out;
}

// DO UPDATE changes the row in place and keeps its rowid, which the load sorts by; INSERT OR
// REPLACE would delete the row and add a new one. After writing PINs 7, 9 and 7 again, the users
// still load as 7, 9.
constexpr std::string_view kPutUser =
    "INSERT INTO users (tenant, pin, record) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (tenant, pin) DO UPDATE SET record = excluded.record";
constexpr std::string_view kPutFingerprint =
    "INSERT INTO fingerprints (tenant, pin, finger, record) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (tenant, pin, finger) DO UPDATE SET record = excluded.record";
constexpr std::string_view kPutFace =
    "INSERT INTO faces (tenant, pin, face, record) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (tenant, pin, face) DO UPDATE SET record = excluded.record";
constexpr std::string_view kPutWorkcode =
    "INSERT INTO workcodes (tenant, code, record) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (tenant, code) DO UPDATE SET record = excluded.record";
constexpr std::string_view kPutAccessGroup =
    "INSERT INTO access_groups (tenant, id, name) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (tenant, id) DO UPDATE SET name = excluded.name";
constexpr std::string_view kPutDevice =
    "INSERT INTO devices (tenant, serial, record) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (tenant, serial) DO UPDATE SET record = excluded.record";
// The new value replaces the old one without comparing them, so a stamp can also go down.
constexpr std::string_view kPutStamp =
    "INSERT INTO stamps (tenant, serial, key, value) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (tenant, serial, key) DO UPDATE SET value = excluded.value";

// Binds a keyed record as (key, record) or, for templates, (key, id, record).
constexpr auto kBindKeyed = [](Statement& s, const Encoded& e) {
  s.Bind(2, std::string_view(e.key)).BindBlob(3, AsBytes(e.record));
};
// Serves fingerprints and faces alike, since both tables have the number as parameter 3 and the
// blob as parameter 4.
constexpr auto kBindTemplate = [](Statement& s, const Encoded& e) {
  s.Bind(2, std::string_view(e.key)).Bind(3, e.id).BindBlob(4, AsBytes(e.record));
};

}  // namespace

// All passwords are sealed before anything is handed to the committer, so a password that cannot
// be sealed fails the call with none of the batch written.
platform::Error Journal::PutUsers(const std::string& tenant, std::span<const model::User> users) {
  std::vector<Encoded> rows;
  rows.reserve(users.size());
  for (const model::User& user : users) {
    platform::Result<std::string> sealed = secrets_.Seal(user.Password);
    if (!sealed) return sealed.error();
    // The caller's user is const and keeps its clear password. Only this copy, with the sealed
    // text in place, reaches EncodeUser.
    model::User stored = user;
    stored.Password = std::move(*sealed);
    rows.push_back({user.PIN, 0, EncodeUser(stored)});
  }
  return committer_.Commit([&](Database& db) { return RunEach(db, kPutUser, tenant, rows, kBindKeyed); });
}

platform::Error Journal::PutFingerprints(const std::string& tenant, std::span<const model::Fingerprint> templates) {
  // The key columns repeat fields that are also inside the encoded record. Both come from the same
  // object and must agree, because the load reads only the record.
  const auto rows = EncodeAll(
      templates, [](const model::Fingerprint& f) { return Encoded{f.PIN, f.FingerID, EncodeFingerprint(f)}; });
  return committer_.Commit([&](Database& db) { return RunEach(db, kPutFingerprint, tenant, rows, kBindTemplate); });
}

platform::Error Journal::PutFaces(const std::string& tenant, std::span<const model::Face> templates) {
  const auto rows =
      EncodeAll(templates, [](const model::Face& f) { return Encoded{f.PIN, f.FaceID, EncodeFace(f)}; });
  return committer_.Commit([&](Database& db) { return RunEach(db, kPutFace, tenant, rows, kBindTemplate); });
}

platform::Error Journal::PutWorkcode(const std::string& tenant, const model::Workcode& workcode) {
  // An array of one lets a single record go through the same loop as a batch.
  const Encoded rows[] = {{workcode.Code, 0, EncodeWorkcode(workcode)}};
  return committer_.Commit([&](Database& db) { return RunEach(db, kPutWorkcode, tenant, rows, kBindKeyed); });
}

platform::Error Journal::PutAccessGroup(const std::string& tenant, const std::string& id, const std::string& name) {
  // The name is not encoded: it is bound as text, and the load reads it back as text.
  const Encoded rows[] = {{id, 0, name}};
  return committer_.Commit([&](Database& db) {
    return RunEach(db, kPutAccessGroup, tenant, rows,
                   [](Statement& s, const Encoded& e) { s.Bind(2, std::string_view(e.key)).Bind(3, std::string_view(e.record)); });
  });
}

platform::Error Journal::DeleteUser(const std::string& tenant, const std::string& pin) {
  // All three deletes sit in one closure and so share its transaction. Split over several commits,
  // a crash between them could leave templates whose user is gone. A PIN without rows deletes
  // nothing and still succeeds.
  return committer_.Commit([&](Database& db) -> platform::Error {
    const std::string_view statements[] = {"DELETE FROM users WHERE tenant = ?1 AND pin = ?2",
                                           "DELETE FROM fingerprints WHERE tenant = ?1 AND pin = ?2",
                                           "DELETE FROM faces WHERE tenant = ?1 AND pin = ?2"};
    // A single-element list, so that RunEach runs each statement once with the PIN as parameter 2.
    const std::string_view pins[] = {pin};
    for (std::string_view sql : statements) {
      if (platform::Error err =
              RunEach(db, sql, tenant, pins, [](Statement& s, std::string_view p) { s.Bind(2, p); })) {
        return err;
      }
    }
    return {};
  });
}

platform::Error Journal::DeleteFingerprint(const std::string& tenant, const std::string& pin, int64_t fingerID) {
  // The record stays empty because the delete binds only the PIN and the finger number.
  const Encoded rows[] = {{pin, fingerID, {}}};
  return committer_.Commit([&](Database& db) {
    return RunEach(db, "DELETE FROM fingerprints WHERE tenant = ?1 AND pin = ?2 AND finger = ?3", tenant, rows,
                   [](Statement& s, const Encoded& e) { s.Bind(2, std::string_view(e.key)).Bind(3, e.id); });
  });
}

platform::Error Journal::DeleteWorkcode(const std::string& tenant, const std::string& code) {
  const std::string_view codes[] = {code};
  // Deleting a code that has no row is not an error here; the result does not tell whether a row
  // was removed.
  return committer_.Commit([&](Database& db) {
    return RunEach(db, "DELETE FROM workcodes WHERE tenant = ?1 AND code = ?2", tenant, codes,
                   [](Statement& s, std::string_view c) { s.Bind(2, c); });
  });
}

platform::Error Journal::AppendPunches(const std::string& tenant, const std::string& serial,
                                       std::span<const model::AttendanceRecord> punches) {
  // Encoded before the commit, so the writer thread only binds the finished blob. The batch must
  // live until Commit returns, as the closure refers to it.
  const std::string batch = EncodePunches(punches);
  return committer_.Commit([&](Database& db) {
    // The loop runs over the one serial number, which makes exactly one row however many punches
    // the batch holds; 200 punches are one insert.
    const std::string_view serials[] = {serial};
    return RunEach(db, "INSERT INTO punch_batches (tenant, serial, punches) VALUES (?1, ?2, ?3)", tenant, serials,
                   [&](Statement& s, std::string_view sn) { s.Bind(2, sn).BindBlob(3, AsBytes(batch)); });
  });
}

platform::Error Journal::AppendOperationLogs(const std::string& tenant, const std::string& serial,
                                             std::span<const model::OperationLog> logs) {
  // The same scheme as for punches: one blob, one row, and no conflict clause, so appending the
  // same logs twice stores them twice.
  const std::string batch = EncodeOperationLogs(logs);
  return committer_.Commit([&](Database& db) {
    const std::string_view serials[] = {serial};
    return RunEach(db, "INSERT INTO operation_log_batches (tenant, serial, logs) VALUES (?1, ?2, ?3)", tenant,
                   serials, [&](Statement& s, std::string_view sn) { s.Bind(2, sn).BindBlob(3, AsBytes(batch)); });
  });
}

namespace {

// The columns of a punch's identity (punch_identity.h), as parameters 3 to 8.
void BindPunchIdentity(Statement& s, const model::AttendanceRecord& p) {
  // Shared by the insert and the delete of owed punches, whose SQL must keep these columns at
  // parameters 3 to 8. If the two bound a column differently, a settled punch would not find its
  // row. Punches of one PIN in the same second but with different status are two identities.
  s.Bind(3, std::string_view(p.PIN))
      .Bind(4, p.DateTime.sec)
      .Bind(5, int64_t{p.DateTime.nsec})
      .Bind(6, p.Status)
      .Bind(7, p.Verify)
      .Bind(8, p.Workcode);
}

}  // namespace

platform::Error Journal::PutOwedPunches(const std::string& tenant, const std::string& serial,
                                        std::span<const model::AttendanceRecord> punches) {
  std::vector<std::string> encoded;
  encoded.reserve(punches.size());
  // Each punch is encoded as a batch of one, so the load can read it with DecodePunches, the
  // decoder it also uses for whole batches.
  for (const model::AttendanceRecord& p : punches) encoded.push_back(EncodePunches({&p, 1}));
  return committer_.Commit([&](Database& db) {
    // DO NOTHING keeps the row that is already there, so owing a punch again neither fails nor
    // moves it in the order.
    platform::Result<Statement> stmt = db.Prepare(
        "INSERT INTO owed_punches (tenant, serial, pin, time_sec, time_nsec, status, verify, workcode, punch) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT DO NOTHING");
    if (!stmt) return stmt.error();
    // The index pairs each punch, which supplies the identity columns, with its encoding at the
    // same position.
    for (size_t i = 0; i < punches.size(); ++i) {
      stmt->Reset();
      stmt->Bind(1, std::string_view(tenant)).Bind(2, std::string_view(serial));
      BindPunchIdentity(*stmt, punches[i]);
      stmt->BindBlob(9, AsBytes(encoded[i]));
      if (platform::Error err = stmt->Exec()) return err;
    }
    return platform::Error();
  });
}

void Journal::PostSettledPunches(std::string tenant, std::string serial, std::vector<model::AttendanceRecord> punches) {
  // The caller does not wait, so the closure takes over the strings and the punches instead of
  // referring to them.
  committer_.Post([tenant = std::move(tenant), serial = std::move(serial), punches = std::move(punches)](Database& db) {
    platform::Result<Statement> stmt = db.Prepare(
        "DELETE FROM owed_punches WHERE tenant = ?1 AND serial = ?2 AND pin = ?3 AND time_sec = ?4 "
        "AND time_nsec = ?5 AND status = ?6 AND verify = ?7 AND workcode = ?8");
    if (!stmt) return stmt.error();
    // A punch with no matching row deletes nothing and does not stop the loop.
    for (const model::AttendanceRecord& p : punches) {
      stmt->Reset();
      stmt->Bind(1, std::string_view(tenant)).Bind(2, std::string_view(serial));
      BindPunchIdentity(*stmt, p);
      if (platform::Error err = stmt->Exec()) return err;
    }
    return platform::Error();
  });
}

void Journal::PostDevice(std::string tenant, std::string serial, std::function<std::optional<Device>()> read) {
  committer_.Post([tenant = std::move(tenant), serial = std::move(serial), read = std::move(read)](Database& db) {
    // Read only now, on the writer thread, so the encoding below has to happen here too.
    std::optional<Device> device = read();
    // No device means no write: a row stored earlier stays as it is and is not deleted.
    if (!device) return platform::Error();
    const Encoded rows[] = {{serial, 0, EncodeDevice(*device)}};
    return RunEach(db, kPutDevice, tenant, rows, kBindKeyed);
  });
}

void Journal::PostStamp(std::string tenant, std::string serial, std::string key, std::function<int64_t()> read) {
  committer_.Post([tenant = std::move(tenant), serial = std::move(serial), key = std::move(key),
                   read = std::move(read)](Database& db) {
    // If a stamp is set to 5 and then 9 before the writer gets here, both posts read 9 and the row
    // ends at 9 whichever runs last.
    const int64_t value = read();
    // Encoded is borrowed for other fields here: key is the serial number, id the stamp's value
    // and record the stamp's key. The binder below puts them back in column order.
    const Encoded rows[] = {{serial, value, key}};
    return RunEach(db, kPutStamp, tenant, rows, [](Statement& s, const Encoded& e) {
      s.Bind(2, std::string_view(e.key)).Bind(3, std::string_view(e.record)).Bind(4, e.id);
    });
  });
}

}  // namespace app::storage
