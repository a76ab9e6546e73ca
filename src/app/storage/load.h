#pragma once
// Start-up: reads every tenant table of the database back into the Manager's stores, so
// that each listing reads as it did before the process ended. Keyed records are put in the
// order their keys first came (rowid order), punches and operation logs appended per
// device in arrival order (punches through AddAttendanceRecords, which also fills the
// duplicate index), devices restored with their stamps, punches owed to the HR system
// owed again.
//
// Runs before a journal is attached (nothing is written back) and before the Manager is
// shared. A row that cannot be read or decoded fails the load with an error naming the
// database and the table.
//
// Thread-safety: not thread-safe; the caller owns both the Database and the Manager.
#include "app/storage/manager.h"
#include "app/storage/secret_box.h"
#include "platform/base/error.h"
#include "platform/sqlite/database.h"

namespace app::storage {

// secrets opens the users' sealed passwords.
platform::Error LoadTenantTables(platform::sqlite::Database& db, Manager& manager, const SecretBox& secrets);

}  // namespace app::storage
