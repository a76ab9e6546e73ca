#pragma once
// HR databases for the client tests: the tables the client reads and a client
// configuration pointing at the fixture's server. CTest runs test processes at once
// against one server, so each process has databases of its own: the tenant acme of
// process 1234 lives in "calvix1234_acme".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calvix/client.h"
#include "platform/mysql/pool.h"
#include "support/mariadb_server.h"

namespace calvix::testing {

// The database of a tenant of this test process; DbName("{tenant}") is the template.
inline std::string DbName(std::string_view tenant) { return fmt::format("calvix{}_{}", ::getpid(), tenant); }

// The fixture's server, for set-up shared by a suite; none when no fixture is configured
// (the tests then skip themselves).
inline std::optional<test_support::MariaDbServer> FixtureServer() {
  const char* dir = std::getenv(test_support::kMariaDbEnv);
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  auto server = test_support::MariaDbServer::Load(dir);
  EXPECT_TRUE(server.ok()) << server.error().Text();
  if (!server.ok()) return std::nullopt;
  return std::move(server.value());
}

inline std::shared_ptr<platform::mysql::Pool> AdminPool(const test_support::MariaDbServer& server) {
  auto pool = platform::mysql::Pool::Open(server.AdminSettings(), platform::log::Logger());
  EXPECT_TRUE(pool.ok()) << pool.error().Text();
  return pool.ok() ? pool.value() : nullptr;
}

inline void Exec(platform::mysql::Pool& admin, const std::string& sql, std::vector<platform::mysql::Param> params = {}) {
  auto result = admin.Query(platform::Context::Background(), sql, std::move(params));
  ASSERT_TRUE(result.ok()) << sql << ": " << result.error().Text();
}

// Creates the tenant's database afresh with the HR system's tables as the client uses
// them; returns its name.
inline std::string CreateHrSchema(platform::mysql::Pool& admin, std::string_view tenant) {
  const std::string db = DbName(tenant);
  Exec(admin, "DROP DATABASE IF EXISTS " + db);
  Exec(admin, "CREATE DATABASE " + db);
  const std::vector<std::string> tables = {
      "usuario (id BIGINT PRIMARY KEY, numero_usuario BIGINT NULL, nombre VARCHAR(100) NULL,"
      " primer_apellido VARCHAR(100) NULL, segundo_apellido VARCHAR(100) NULL,"
      " nivel_acceso_terminal VARCHAR(50) NULL, bloqueado TINYINT NOT NULL DEFAULT 0, deleted_at DATETIME NULL)",
      "usuario_unid_clave_acceso (id BIGINT PRIMARY KEY, usuario_id BIGINT NOT NULL, clave VARCHAR(50) NULL)",
      "usuario_unid_targeta (id BIGINT PRIMARY KEY, usuario_id BIGINT NOT NULL, numero VARCHAR(50) NULL,"
      " is_default TINYINT NOT NULL DEFAULT 0, fecha_baja DATETIME NULL)",
      "usuario_tiene_zona_rango_horario (usuario_id BIGINT NOT NULL, zona_id BIGINT NOT NULL)",
      "incidencia (codigo VARCHAR(20) NULL, nombre VARCHAR(100) NULL, descripcion VARCHAR(200) NULL,"
      " en_terminal BOOLEAN NOT NULL DEFAULT FALSE)",
      "zona (id BIGINT NULL, nombre VARCHAR(100) NULL, deleted_at DATETIME NULL)",
      "dispositivo (id BIGINT PRIMARY KEY, sn VARCHAR(50) NOT NULL UNIQUE)",
  };
  for (const std::string& table : tables) Exec(admin, "CREATE TABLE " + db + "." + table);
  return db;
}

inline void DropHrSchemas(platform::mysql::Pool& admin, const std::vector<std::string_view>& tenants) {
  for (std::string_view tenant : tenants) Exec(admin, "DROP DATABASE IF EXISTS " + DbName(tenant));
}

// A client configuration for the server's test user and this process's databases.
inline ClientConfig ConfigFor(const test_support::MariaDbServer& server) {
  ClientConfig config;
  config.DBHost = server.host;
  config.DBPort = server.port;
  config.DBUser = server.user;
  config.DBPass = server.password;
  config.DBNameTemplate = DbName("{tenant}");
  config.DBConnectTimeout = "5s";
  return config;
}

inline std::unique_ptr<Client> MustCreate(ClientConfig config, platform::log::Logger logger) {
  auto client = NewClient(std::move(config), std::move(logger));
  EXPECT_TRUE(client.ok()) << client.error().Text();
  return client.ok() ? std::move(client.value()) : nullptr;
}

}  // namespace calvix::testing
