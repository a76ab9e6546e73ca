#pragma once
// The schema of the server's database, as its list of migrations (platform/sqlite/
// migrate.h): step N brings a file from version N-1 to N. Steps are only ever added at the
// end; a released step never changes.
//
//   1  the tenant tables (below)
//   2  the punches owed to the HR system: one row per punch, keyed by its identity
//      (punch_identity.h) with the encoded punch beside it
//   3  the device server facade's tables (facade_state.h)
//   4  the REST API's audit trail (audit_table.h)
//
// Tenant tables: every row carries its tenant (the host name). Keyed records (devices,
// users, templates, workcodes, access groups) are one row per key, in the compact form of
// record_codec.h; an update keeps the row's rowid, so reading the rows in rowid order
// repeats the order in which the keys first came. Punches and operation logs are one row
// per upload (a packed batch), in arrival order by rowid. Stamps are one row per device
// and stamp key.
//
// Thread-safety: plain data and functions; the steps run on the caller's connection.
#include <span>

#include "platform/base/error.h"
#include "platform/sqlite/database.h"
#include "platform/sqlite/migrate.h"

namespace app::storage {

// The steps, in order.
std::span<const platform::sqlite::Migration> SchemaMigrations();

// Step 1: creates the tenant tables.
platform::Error CreateTenantTables(platform::sqlite::Database& db);
// Step 2: creates the table of punches owed to the HR system.
platform::Error CreateOwedPunchTable(platform::sqlite::Database& db);

}  // namespace app::storage
