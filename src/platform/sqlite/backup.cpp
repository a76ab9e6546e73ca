#include "platform/sqlite/backup.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/sqlite/detail/failure.h"

namespace platform::sqlite {

namespace {

using detail::Fail;

constexpr int kPagesPerStep = 1024;
constexpr int kBusyPauseMs = 10;

// Copies source into the new file at path, page by page, within one read transaction of
// source: writers on other connections go on (WAL) without making the copy start over,
// and the copy is the database as it was when the transaction began.
Error CopyTo(Database& source, const std::string& path) {
  sqlite3* dest = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> destOwner(dest, sqlite3_close_v2);
  if (rc != SQLITE_OK) return Fail(dest, rc, "open " + path);

  const bool ownRead = sqlite3_get_autocommit(source.Handle()) != 0;
  if (ownRead) {
    if (Error err = source.Exec("BEGIN; SELECT count(*) FROM sqlite_schema")) return err;
  }
  sqlite3_backup* backup = sqlite3_backup_init(dest, "main", source.Handle(), "main");
  Error err;
  if (backup == nullptr) {
    err = Fail(dest, sqlite3_errcode(dest), "backup");
  } else {
    do {
      rc = sqlite3_backup_step(backup, kPagesPerStep);
      if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(kBusyPauseMs);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    rc = sqlite3_backup_finish(backup);
    if (rc != SQLITE_OK) err = Fail(dest, rc, "backup");
  }
  if (ownRead) (void)source.Exec("COMMIT");
  // The copy is one self-contained file: no write-ahead log beside it, whoever opens it.
  if (!err && sqlite3_exec(dest, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    err = Fail(dest, sqlite3_errcode(dest), "journal mode of the copy");
  }
  if (err) return err;
  rc = sqlite3_close(destOwner.release());  // writes and syncs the copy
  if (rc != SQLITE_OK) return Fail(nullptr, rc, "close " + path);
  return {};
}

// Makes the rename itself durable.
void SyncDirectory(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Error Backup(Database& source, const std::string& destPath) {
  const std::filesystem::path dest(destPath);
  std::error_code ec;
  if (std::filesystem::equivalent(dest, source.Path(), ec)) {
    return Error::New(fmt::format("backup to {}: that is the database itself", destPath));
  }
  if (std::filesystem::exists(destPath + "-wal", ec)) {
    return Error::New(fmt::format("backup to {}: it has a write-ahead log beside it (a database in use?)", destPath));
  }
  const std::string temp = destPath + ".partial";
  std::filesystem::remove(temp, ec);  // left by a backup that was interrupted
  std::filesystem::remove(temp + "-journal", ec);

  Error err = CopyTo(source, temp);
  if (!err) {
    std::filesystem::rename(temp, dest, ec);
    if (ec) err = Error::New(fmt::format("rename {} to {}: {}", temp, destPath, ec.message()));
  }
  if (err) {
    std::filesystem::remove(temp, ec);
    std::filesystem::remove(temp + "-journal", ec);
    return Errorf("backup of {} to {}: {}", source.Path(), destPath, err);
  }
  SyncDirectory(dest.parent_path());
  return {};
}

}  // namespace platform::sqlite
