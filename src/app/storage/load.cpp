/*
 * Refills the Manager's stores by walking one table after another, decoding each row and passing
 * it to the store of its tenant. A step runs only while no error has occurred, so the first
 * failure skips all later tables and leaves the stores partly filled. Stamps have to come before
 * devices, because a device is joined to the stamps object its store already holds.
 */
#include "app/storage/load.h"

#include <string>
#include <string_view>
#include <vector>

#include "app/storage/record_codec.h"

namespace app::storage {
namespace {

using platform::sqlite::Database;
using platform::sqlite::Statement;

// Runs sql (its first column the tenant) and calls row(store, statement) for each row, in
// order; the first error ends the walk and is returned naming the table.
template <class Row>
platform::Error EachRow(Database& db, Manager& manager, std::string_view table, std::string_view sql, Row row) {
  // Consecutive rows mostly share a tenant: its store is looked up once per run.
  std::string tenant;
  // Null until the first row, so the first row always looks up its store, whatever its tenant ID
  // is.
  TenantStore* store = nullptr;
  platform::Error err = platform::sqlite::ForEachRow(db, sql, [&](Statement& s) {
    // Rows come in rowid order, not grouped by tenant. Tenants a, a, b, a cost three lookups: one
    // at each change.
    if (store == nullptr || s.Text(0) != tenant) {
      tenant = s.Text(0);
      // Creates the store at a tenant's first row. The pointer stays good while further tenants
      // are added, since the Manager holds each store through a pointer of its own.
      store = &manager.GetTenantStoreByTenantID(tenant);
    }
    return row(*store, s);
  });
  // Puts the path and the table in front of the row's own error, so the row functions need not
  // name them.
  return err ? platform::Errorf("database {}: load {}: {}", db.Path(), table, err) : platform::Error();
}

}  // namespace

platform::Error LoadTenantTables(Database& db, Manager& manager, const SecretBox& secrets) {
  // Stamps first, so that the devices find their stamps filled in.
  platform::Error err = EachRow(db, manager, "stamps", "SELECT tenant, serial, key, value FROM stamps ORDER BY rowid",
                                [](TenantStore& store, Statement& s) {
                                  // Sets the value in the stamps object the store keeps for this
                                  // serial number, the one the device step fetches again.
                                  store.GetStamps(std::string(s.Text(1)))->Set(s.Text(2), s.Int64(3));
                                  return platform::Error();
                                });
  if (!err) {
    err = EachRow(db, manager, "devices", "SELECT tenant, record FROM devices ORDER BY rowid",
                  [](TenantStore& store, Statement& s) {
                    Device device;
                    // Set by the decoder: tells a device saved with stamps from one without, whose
                    // Stamps are then left unset.
                    bool hasStamps = false;
                    if (platform::Error err = DecodeDevice(s.Blob(1), device, hasStamps)) return err;
                    // The values come from the stamps table; the device only gets the shared
                    // object. This must precede the move of the device below.
                    if (hasStamps) device.Stamps = store.GetStamps(device.SerialNumber);
                    store.RestoreDevice(std::move(device));
                    return platform::Error();
                  });
  }
  if (!err) {
    err = EachRow(db, manager, "users", "SELECT tenant, record FROM users ORDER BY rowid",
                  [&](TenantStore& store, Statement& s) {
                    model::User user;
                    if (platform::Error err = DecodeUser(s.Blob(1), user)) return err;
                    // The row holds the sealed password and the store gets the opened one. One
                    // password that does not open, for instance under a different key, ends the
                    // whole load.
                    platform::Result<std::string> password = secrets.Open(user.Password);
                    // The PIN shows which row failed; EachRow adds the rest, giving "database
                    // PATH: load users: user 7: ...".
                    if (!password) return platform::Errorf("user {}: {}", user.PIN, password.error());
                    user.Password = std::move(*password);
                    return store.AddOrUpdateUser(std::move(user));
                  });
  }
  if (!err) {
    // Only the record is read. PIN and finger number come from inside it, not from the key
    // columns.
    err = EachRow(db, manager, "fingerprints", "SELECT tenant, record FROM fingerprints ORDER BY rowid",
                  [](TenantStore& store, Statement& s) {
                    model::Fingerprint fp;
                    if (platform::Error err = DecodeFingerprint(s.Blob(1), fp)) return err;
                    return store.AddOrUpdateFingerprint(std::move(fp));
                  });
  }
  if (!err) {
    err = EachRow(db, manager, "faces", "SELECT tenant, record FROM faces ORDER BY rowid",
                  [](TenantStore& store, Statement& s) {
                    model::Face face;
                    if (platform::Error err = DecodeFace(s.Blob(1), face)) return err;
                    return store.AddOrUpdateFace(std::move(face));
                  });
  }
  if (!err) {
    err = EachRow(db, manager, "workcodes", "SELECT tenant, record FROM workcodes ORDER BY rowid",
                  [](TenantStore& store, Statement& s) {
                    model::Workcode wc;
                    if (platform::Error err = DecodeWorkcode(s.Blob(1), wc)) return err;
                    return store.AddOrUpdateWorkcode(wc.Code, wc.Name, wc.Description);
                  });
  }
  if (!err) {
    // This table has no encoded record, so there is nothing to decode: ID and name are plain text
    // columns.
    err = EachRow(db, manager, "access groups", "SELECT tenant, id, name FROM access_groups ORDER BY rowid",
                  [](TenantStore& store, Statement& s) {
                    return store.AddOrUpdateAccessGroup(std::string(s.Text(1)), std::string(s.Text(2)));
                  });
  }
  // One buffer for all batches, used again for the owed punches, so its memory is reused from row
  // to row. Each row clears it first, so no batch carries over into the next.
  std::vector<model::AttendanceRecord> punches;
  if (!err) {
    err = EachRow(db, manager, "punches", "SELECT tenant, serial, punches FROM punch_batches ORDER BY rowid",
                  [&](TenantStore& store, Statement& s) {
                    punches.clear();
                    if (platform::Error err = DecodePunches(s.Blob(2), punches)) return err;
                    // Only the error matters here; the rest of the result, such as which punches
                    // were new, is dropped.
                    return store.AddAttendanceRecords(std::string(s.Text(1)), punches).error;
                  });
  }
  std::vector<model::OperationLog> logs;
  if (!err) {
    err = EachRow(db, manager, "operation logs",
                  "SELECT tenant, serial, logs FROM operation_log_batches ORDER BY rowid",
                  [&](TenantStore& store, Statement& s) {
                    // Cleared for the same reason as the punches: each row must hand over its own
                    // logs only.
                    logs.clear();
                    if (platform::Error err = DecodeOperationLogs(s.Blob(2), logs)) return err;
                    return store.AddOperationLogs(std::string(s.Text(1)), logs);
                  });
  }
  if (!err) {
    // Each of these rows holds a single punch, encoded as a batch of one, so the batch decoder
    // fits.
    err = EachRow(db, manager, "owed punches", "SELECT tenant, serial, punch FROM owed_punches ORDER BY rowid",
                  [&](TenantStore& store, Statement& s) {
                    punches.clear();
                    if (platform::Error err = DecodePunches(s.Blob(2), punches)) return err;
                    return store.OwePunches(std::string(s.Text(1)), punches);
                  });
  }
  return err;
}

}  // namespace app::storage
