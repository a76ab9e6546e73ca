#include "app/storage/audit_table.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace app::storage {

namespace sql = platform::sqlite;

platform::Error CreateAuditTable(sql::Database& db) {
  return db.Exec(R"sql(
    CREATE TABLE api_audit (
      time_ns INTEGER NOT NULL, tenant TEXT NOT NULL, token TEXT NOT NULL, role TEXT NOT NULL,
      method TEXT NOT NULL, path TEXT NOT NULL, status INTEGER NOT NULL, command_ids TEXT NOT NULL);
    CREATE INDEX api_audit_by_tenant_time ON api_audit (tenant, time_ns);
  )sql");
}

namespace {

// The characters of a path listed whole; a longer one (only a hostile client sends such)
// is listed cut, with "..." after it, so that a listing stays small whatever the paths
// stored. The row keeps the whole path, and so does the log line.
constexpr int64_t kMaxListedPath = 1024;

// Command IDs are the server's own numbers, so a comma never occurs in one.
constexpr char kIDSeparator = ',';

std::string joinIDs(const std::vector<std::string>& ids) {
  std::string joined;
  for (const std::string& id : ids) {
    if (!joined.empty()) joined.push_back(kIDSeparator);
    joined += id;
  }
  return joined;
}

std::vector<std::string> splitIDs(std::string_view joined) {
  std::vector<std::string> ids;
  while (!joined.empty()) {
    const size_t end = joined.find(kIDSeparator);
    ids.emplace_back(joined.substr(0, end));
    joined = end == std::string_view::npos ? std::string_view() : joined.substr(end + 1);
  }
  return ids;
}

// Unix nanoseconds of t, held to what 64 bits hold (the years 1678 to 2262), so that any
// bound a client gives compares as it should.
int64_t clampedNano(const platform::Time& t) {
  constexpr int64_t kMaxSec = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
  if (t.sec > kMaxSec) return std::numeric_limits<int64_t>::max();
  if (t.sec < -kMaxSec) return std::numeric_limits<int64_t>::min();
  return t.UnixNano();
}

}  // namespace

void StoredAuditTrail::Record(auth::AuditRecord record) {
  committer_.Post([record = std::move(record)](sql::Database& db) -> platform::Error {
    platform::Result<sql::Statement> insert = db.Prepare(
        "INSERT INTO api_audit (time_ns, tenant, token, role, method, path, status, command_ids) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert) return insert.error();
    const std::string ids = joinIDs(record.commandIds);
    insert->Bind(1, record.time.UnixNano())
        .Bind(2, record.tenant)
        .Bind(3, record.token)
        .Bind(4, record.role)
        .Bind(5, record.method)
        .Bind(6, record.path)
        .Bind(7, int64_t{record.status})
        .Bind(8, ids);
    return insert->Exec();
  });
}

platform::Result<std::vector<auth::AuditRecord>> StoredAuditTrail::Read(const auth::AuditQuery& query) {
  std::vector<auth::AuditRecord> records;
  platform::Error err = committer_.RunExclusive([&](sql::Database& db) -> platform::Error {
    platform::Result<sql::Statement> select = db.Prepare(
        "SELECT time_ns, token, role, method, "
        "CASE WHEN length(path) > ?5 THEN substr(path, 1, ?5) || '...' ELSE path END, status, command_ids "
        "FROM api_audit "
        "WHERE tenant = ?1 AND time_ns BETWEEN ?2 AND ?3 ORDER BY time_ns DESC, rowid DESC LIMIT ?4");
    if (!select) return select.error();
    select->Bind(1, query.tenant)
        .Bind(2, query.from ? clampedNano(*query.from) : std::numeric_limits<int64_t>::min())
        .Bind(3, query.to ? clampedNano(*query.to) : std::numeric_limits<int64_t>::max())
        .Bind(4, static_cast<int64_t>(query.limit))
        .Bind(5, kMaxListedPath);
    return sql::ForEachRow(*select, [&](const sql::Statement& row) {
      records.push_back(auth::AuditRecord{
          .time = platform::Time::FromUnixNano(row.Int64(0)),
          .token = std::string(row.Text(1)),
          .role = std::string(row.Text(2)),
          .tenant = query.tenant,
          .method = std::string(row.Text(3)),
          .path = std::string(row.Text(4)),
          .status = static_cast<int>(row.Int64(5)),
          .commandIds = splitIDs(row.Text(6)),
      });
      return platform::Error();
    });
  });
  if (err) return platform::Errorf("read the audit trail: {}", err);
  return records;
}

}  // namespace app::storage
