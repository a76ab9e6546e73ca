/*
 * Builds the database schema as a numbered list of steps, where a step is a function that creates
 * its tables on the connection it is given and returns the error if the SQL fails.
 */
#include "app/storage/schema.h"

#include "app/storage/audit_table.h"
#include "app/storage/facade_state.h"

namespace app::storage {

// No table is declared WITHOUT ROWID, so SQLite gives the rows a rowid to be read back by. The two
// batch tables have no UNIQUE key, because a device adds a further row with a later upload.
platform::Error CreateTenantTables(platform::sqlite::Database& db) {
  return db.Exec(R"sql(
    CREATE TABLE devices (
      tenant TEXT NOT NULL, serial TEXT NOT NULL, record BLOB NOT NULL,
      UNIQUE (tenant, serial));
    CREATE TABLE stamps (
      tenant TEXT NOT NULL, serial TEXT NOT NULL, key TEXT NOT NULL, value INTEGER NOT NULL,
      UNIQUE (tenant, serial, key));
    CREATE TABLE users (
      tenant TEXT NOT NULL, pin TEXT NOT NULL, record BLOB NOT NULL,
      UNIQUE (tenant, pin));
    CREATE TABLE fingerprints (
      tenant TEXT NOT NULL, pin TEXT NOT NULL, finger INTEGER NOT NULL, record BLOB NOT NULL,
      UNIQUE (tenant, pin, finger));
    CREATE TABLE faces (
      tenant TEXT NOT NULL, pin TEXT NOT NULL, face INTEGER NOT NULL, record BLOB NOT NULL,
      UNIQUE (tenant, pin, face));
    CREATE TABLE workcodes (
      tenant TEXT NOT NULL, code TEXT NOT NULL, record BLOB NOT NULL,
      UNIQUE (tenant, code));
    CREATE TABLE access_groups (
      tenant TEXT NOT NULL, id TEXT NOT NULL, name TEXT NOT NULL,
      UNIQUE (tenant, id));
    CREATE TABLE punch_batches (
      tenant TEXT NOT NULL, serial TEXT NOT NULL, punches BLOB NOT NULL);
    CREATE TABLE operation_log_batches (
      tenant TEXT NOT NULL, serial TEXT NOT NULL, logs BLOB NOT NULL);
  )sql");
}

// All key columns are NOT NULL because SQLite counts NULLs as distinct in a UNIQUE constraint,
// which would let the same punch in twice.
platform::Error CreateOwedPunchTable(platform::sqlite::Database& db) {
  return db.Exec(R"sql(
    CREATE TABLE owed_punches (
      tenant TEXT NOT NULL, serial TEXT NOT NULL,
      pin TEXT NOT NULL, time_sec INTEGER NOT NULL, time_nsec INTEGER NOT NULL,
      status INTEGER NOT NULL, verify INTEGER NOT NULL, workcode INTEGER NOT NULL,
      punch BLOB NOT NULL,
      UNIQUE (tenant, serial, pin, time_sec, time_nsec, status, verify, workcode));
  )sql");
}

// The array is static because the returned span only points at it.
std::span<const platform::sqlite::Migration> SchemaMigrations() {
  static const platform::sqlite::Migration steps[] = {
      {1, CreateTenantTables},
      {2, CreateOwedPunchTable},
      {3, CreateFacadeTables},
      {4, CreateAuditTable},
  };
  return steps;
}

}  // namespace app::storage
