#pragma once
// The low-level client of the outside HR system: reads users, workcodes, access zones
// and terminal identifiers from the tenant's own database, and registers punches with
// the system's HTTP activity endpoint.
//
// Product names: orvex is the push endpoint and the device server facade that terminals
// talk to; calvix is this client of the outside HR system; brisca ("brisca_v1") is that
// HR system's provider type.
//
// Databases: one connection pool per tenant, opened on the tenant's first operation and
// checked with a ping before every later one; a pool that fails its ping is replaced by a
// new one when reconnecting succeeds (and is released once no running operation holds it
// any more). The database is only read, and every statement is fixed text; the tenant
// reaches only the database name, and values travel as bound parameters. The tenant is
// expected to be validated by the caller (letters, digits, '-', '_').
//
// The database password is never written to a log line or into an error text.
//
// Thread-safety: every operation may be called from any number of threads at once. The
// tenant map is guarded by a reader/writer lock, taken briefly for a lookup; opening a
// pool holds it for writing, so lookups wait while one thread connects.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "calvix/client_config.h"
#include "calvix/http_client.h"
#include "model/records.h"
#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/log/logger.h"
#include "platform/mysql/pool.h"

namespace calvix {

class Client;

// Builds a client: parses the durations ("failed to parse duration strings from config:
// ..."), creates the HTTP client with log_push_timeout as its whole-request time-out and
// an empty pool map; connects to nothing. Without a logger, a console logger at info
// level is used.
platform::Result<std::unique_ptr<Client>> NewClient(ClientConfig config,
                                                    std::optional<platform::log::Logger> logger);

class Client {
 public:
  using PoolPtr = std::shared_ptr<platform::mysql::Pool>;

  Client(ClientConfig config, Durations durations, platform::log::Logger logger);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Users neither blocked nor deleted, as terminal users (PIN, name, password, card,
  // privilege), in the order the database returns them. The query ends when ctx does.
  platform::Result<std::vector<model::User>> GetUsersFromDB(const platform::Context& ctx, const std::string& tenant);
  // Workcodes flagged for the terminals. The query ends when ctx does.
  platform::Result<std::vector<model::Workcode>> GetActiveWorkcodes(const platform::Context& ctx,
                                                                    const std::string& tenant);
  // Access zones not deleted: identifier in decimal -> name. The query ends when ctx does.
  platform::Result<std::map<std::string, std::string>> GetAccessGroups(const platform::Context& ctx,
                                                                       const std::string& tenant);
  // The HR system's identifier of the terminal with this serial number (5 s limit).
  // A missing terminal fails with an error that wraps platform::mysql::ErrNoRows().
  platform::Result<int64_t> GetDeviceIDBySN(const std::string& tenant, const std::string& serialNumber);

  // Registers every punch with the tenant's activity endpoint, one request per punch,
  // with retries; returns the first punch's failure after all were tried, or ctx's error
  // as soon as ctx has ended before an attempt. Either failure is a
  // model::UnregisteredPunches node naming the punches not registered (those that failed
  // every attempt; on ctx's end also the one under way and all after it).
  platform::Error PushAttendanceLogs(const platform::Context& ctx, const std::string& tenant,
                                     const std::string& deviceSN,
                                     const std::vector<model::AttendanceRecord>& records);
  // Looks up the terminal's identifier, then RegisterActivity. An empty error means the
  // punch was registered.
  platform::Error RegisterActivityBySerialNumber(const std::string& baseURL, const std::string& tenant,
                                                 const std::string& serialNumber, int64_t workcode,
                                                 const std::string& userID, const platform::Time& timestamp,
                                                 int64_t access);
  // One request to <baseURL without one trailing "/">/new; only status 200 is success.
  platform::Error RegisterActivity(const std::string& baseURL, int64_t deviceID, int64_t workcode,
                                   const std::string& userID, const platform::Time& timestamp, int64_t access);

  // Closes every cached pool and empties the map; later operations open new pools.
  platform::Error Close();

 private:
  // The tenant's pool, opened (or re-opened after a failed ping) as needed.
  platform::Result<PoolPtr> getDBConnection(const std::string& tenant);
  // Opens and verifies a new pool; called with the write lock held.
  platform::Result<PoolPtr> openPool(const std::string& tenant);
  // Runs a statement on the tenant's database and reads every row with scan, in order.
  // Errors: "<caller>: failed to get DB for tenant <tenant>: <cause>" when the database
  // cannot be had; "failed to get <what> for tenant <tenant>: <cause>" when the statement
  // or a row fails. Defined in database_reads.cpp, beside its only callers.
  template <class Record>
  platform::Result<std::vector<Record>> queryRows(const platform::Context& ctx, const std::string& tenant,
                                                  std::string_view query, std::string_view caller,
                                                  std::string_view what,
                                                  platform::Error (*scan)(const platform::mysql::Row&, Record&));

  const ClientConfig config_;
  const Durations durations_;
  const platform::log::Logger logger_;
  HttpClient httpClient_;
  std::map<std::string, PoolPtr> dbConnections_;  // guarded by dbMutex_
  std::shared_mutex dbMutex_;
};

}  // namespace calvix
