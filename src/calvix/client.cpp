/*
 * Builds the client from its configuration and gives each tenant its own database pool, opened on
 * first use and kept in a map under dbMutex_. A request takes the cached pool if it still answers
 * a ping; otherwise a new one is opened, pinged and stored in its place. Close shuts the pools and
 * empties the map.
 */
#include "calvix/client.h"

#include <fmt/format.h>

#include <mutex>

#include "platform/base/strings.h"

namespace calvix {
namespace {

using platform::Error;
using platform::Result;

// The database library named in connection messages.
constexpr std::string_view kDriverName = "MariaDB Connector/C";

// The connection text shown in the logs, built from its parts with "****" in the place
// of the password (the password itself never enters it).
std::string loggedDSN(const ClientConfig& config, const std::string& dbName) {
  // User "hr" with a password on host "db", port 3306, gives "hr:****@tcp(db:3306)/...". With no
  // password nothing follows the colon, so the log still shows whether one was set.
  std::string dsn = fmt::format("{}:{}@tcp({}:{})/{}?parseTime=true", config.DBUser,
                                config.DBPass.empty() ? "" : "****", config.DBHost, config.DBPort, dbName);
  if (!config.DBConnectTimeout.empty()) dsn += "&timeout=" + config.DBConnectTimeout;
  return dsn;
}

}  // namespace

Result<std::unique_ptr<Client>> NewClient(ClientConfig config, std::optional<platform::log::Logger> logger) {
  platform::log::Logger log = logger ? std::move(*logger) : platform::log::NewConsoleLogger(platform::log::Level::kInfo);
  // Has to come before config is moved into the client below.
  auto durations = parseDurations(config);
  if (!durations) return platform::Errorf("failed to parse duration strings from config: {}", durations.error());
  auto client = std::make_unique<Client>(std::move(config), *durations, log);
  log.Info().Msg("Low-level Calvix client initialized.");
  return client;
}

// httpClient_ is built from durations_, so the class must declare durations_ first: members are
// initialised in declaration order.
Client::Client(ClientConfig config, Durations durations, platform::log::Logger logger)
    : config_(std::move(config)),
      durations_(durations),
      logger_(std::move(logger)),
      httpClient_(durations_.logPushTimeout) {}

Client::~Client() = default;

Result<Client::PoolPtr> Client::getDBConnection(const std::string& tenant) {
  if (tenant.empty()) return Error::New("tenantID cannot be empty for DB connection");
  if (config_.DBHost.empty() || config_.DBNameTemplate.empty()) {
    return Error::New("database host or name template is not configured");
  }

  PoolPtr cached;
  {
    std::shared_lock lock(dbMutex_);
    if (auto it = dbConnections_.find(tenant); it != dbConnections_.end()) cached = it->second;
  }
  if (cached) {
    // Ping returns an error, so the negation means the pool is alive. It runs on a copied pointer
    // after the shared lock is released, so a slow ping doesn't hold up other threads.
    if (!cached->Ping(platform::Context::Background())) return cached;
    logger_.Warn().Str("tenant", tenant).Msg("Cached DB connection failed ping, attempting to reconnect.");
  }

  // Held while the pool is opened, so two threads can't both open one for the same tenant; lookups
  // for other tenants wait meanwhile.
  std::unique_lock lock(dbMutex_);
  if (auto it = dbConnections_.find(tenant); it != dbConnections_.end()) {
    // Another thread may have reconnected meanwhile.
    if (it->second != cached && !it->second->Ping(platform::Context::Background())) return it->second;
  }
  auto pool = openPool(tenant);
  // The map is untouched on failure, so an old entry stays and the next call pings it again.
  if (!pool) return pool.error();
  // A pool replaced here is released when the last operation still holding it ends.
  dbConnections_[tenant] = *pool;
  return pool;
}

Result<Client::PoolPtr> Client::openPool(const std::string& tenant) {
  // A template "hr_{tenant}" with tenant "acme" names the database "hr_acme".
  const std::string dbName = platform::ReplaceAll(config_.DBNameTemplate, "{tenant}", tenant);
  logger_.Debug().Str("tenant", tenant).Str("dsn", loggedDSN(config_, dbName)).Msg("Attempting to open new DB connection");

  platform::mysql::Settings settings;
  settings.host = config_.DBHost;
  settings.port = config_.DBPort;
  settings.user = config_.DBUser;
  settings.password = config_.DBPass;
  settings.database = dbName;
  settings.connectTimeout = durations_.dbConnectTimeout;
  // Zero or negative limits keep the defaults of Settings.
  if (config_.DBMaxOpenConns > 0) settings.maxOpen = config_.DBMaxOpenConns;
  if (config_.DBMaxIdleConns > 0) settings.maxIdle = config_.DBMaxIdleConns;
  if (durations_.dbConnMaxLifetime > platform::Duration::zero()) settings.maxLifetime = durations_.dbConnMaxLifetime;

  auto fail = [&](const Error& cause) {
    return platform::Errorf("failed to connect to DB for tenant '{}' (db: {}) using {}: {}", tenant, dbName,
                            kDriverName, cause);
  };
  auto pool = platform::mysql::Pool::Open(std::move(settings), logger_);
  if (!pool) return fail(pool.error());
  // A pool is handed out only once the server has answered.
  if (Error err = (*pool)->Ping(platform::Context::Background())) return fail(err);

  logger_.Info().Str("tenant", tenant).Str("dbName", dbName).Msgf("Successfully connected to tenant database ({})",
                                                                    kDriverName);
  return pool;
}

Error Client::Close() {
  std::unique_lock lock(dbMutex_);
  for (const auto& [tenant, pool] : dbConnections_) {
    logger_.Debug().Str("tenant", tenant).Msg("Closing DB connection");
    pool->Close();  // cannot fail: idle connections are dropped, busy ones end when returned
  }
  dbConnections_.clear();
  logger_.Info().Msg("Calvix client closed, DB connections released.");
  return {};
}

}  // namespace calvix
