#pragma once
// HR databases for the client tests: the tables the client reads, sample rows, and a
// client configuration pointing at the fixture's server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calvix/client.h"
#include "platform/mysql/pool.h"
#include "support/mariadb_server.h"

namespace calvix::testing {

inline std::shared_ptr<platform::mysql::Pool> AdminPool(const test_support::MariaDbServer& server) {
  auto pool = platform::mysql::Pool::Open(server.AdminSettings(), platform::log::Logger());
  EXPECT_TRUE(pool.ok()) << pool.error().Text();
  return pool.ok() ? pool.value() : nullptr;
}

inline void Exec(platform::mysql::Pool& admin, const std::string& sql, std::vector<platform::mysql::Param> params = {}) {
  auto result = admin.Query(platform::Context::Background(), sql, std::move(params));
  ASSERT_TRUE(result.ok()) << sql << ": " << result.error().Text();
}

// Creates database db afresh with the HR system's tables as the client uses them.
inline void CreateHrSchema(platform::mysql::Pool& admin, const std::string& db) {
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
}

// A client configuration for the fixture's test user and the template hr_{tenant}.
inline ClientConfig ConfigFor(const test_support::MariaDbServer& server) {
  ClientConfig config;
  config.DBHost = server.host;
  config.DBPort = server.port;
  config.DBUser = server.user;
  config.DBPass = server.password;
  config.DBNameTemplate = "hr_{tenant}";
  config.DBConnectTimeout = "5s";
  return config;
}

inline std::unique_ptr<Client> MustCreate(ClientConfig config, platform::log::Logger logger) {
  auto client = NewClient(std::move(config), std::move(logger));
  EXPECT_TRUE(client.ok()) << client.error().Text();
  return client.ok() ? std::move(client.value()) : nullptr;
}

}  // namespace calvix::testing
