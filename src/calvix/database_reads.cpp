// The client's database side: what it reads from the tenant's HR database and how result
// rows become records. Every statement is fixed text; values travel as bound parameters.
// Columns are read into optional fields (NULL reads as empty), rows into records in the
// order the database returns them (Client::queryRows).
#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calvix/client.h"
#include "platform/base/error.h"
#include "platform/base/strings.h"
#include "platform/mysql/errors.h"
#include "platform/mysql/rows.h"

namespace calvix {

// ---- Reading rows
namespace {

platform::Error scanColumn(const platform::mysql::Row& row, std::string_view column, std::optional<std::string>& out) {
  auto value = row.Text(column);
  if (!value) return value.error();
  out = std::move(*value);
  return {};
}

platform::Error scanColumn(const platform::mysql::Row& row, std::string_view column, std::optional<int64_t>& out) {
  auto value = row.Int64(column);
  if (!value) return value.error();
  out = *value;
  return {};
}

// scanColumn for each (column, field) in order; the first failure.
template <class T>
platform::Error scanColumns(const platform::mysql::Row& row,
                            std::initializer_list<std::pair<std::string_view, std::optional<T>*>> columns) {
  for (auto [column, field] : columns) {
    if (platform::Error err = scanColumn(row, column, *field)) return err;
  }
  return {};
}

}  // namespace

// The rows of query on the tenant's database, each read with scan; see client.h.
template <class Record>
platform::Result<std::vector<Record>> Client::queryRows(const platform::Context& ctx, const std::string& tenant,
                                                        std::string_view query, std::string_view caller,
                                                        std::string_view what,
                                                        platform::Error (*scan)(const platform::mysql::Row&, Record&)) {
  auto pool = getDBConnection(tenant);
  if (!pool) return platform::Errorf("{}: failed to get DB for tenant {}: {}", caller, tenant, pool.error());
  auto fail = [&](const platform::Error& cause) {
    return platform::Errorf("failed to get {} for tenant {}: {}", what, tenant, cause);
  };
  auto rows = (*pool)->Query(ctx, query);
  if (!rows) return fail(rows.error());
  std::vector<Record> records(rows->size());
  for (size_t i = 0; i < rows->size(); ++i) {
    if (platform::Error err = scan((*rows)[i], records[i])) return fail(err);
  }
  return records;
}

// ---- Users: the HR database's users as terminal users
namespace {

// Every user neither blocked nor deleted, with the newest access code, the newest
// default card not withdrawn, and the list of its zones.
constexpr std::string_view kUsersQuery =
    "SELECT\n"
    "\tu.id,\n"
    "\tu.numero_usuario,\n"
    "\tu.nombre,\n"
    "\tu.primer_apellido,\n"
    "\tu.segundo_apellido,\n"
    "\tu.nivel_acceso_terminal,\n"
    "\t(SELECT clave FROM usuario_unid_clave_acceso uca WHERE uca.usuario_id = u.id ORDER BY uca.id DESC LIMIT 1)"
    " AS clave_acceso,\n"
    "\t(SELECT numero FROM usuario_unid_targeta uut WHERE uut.usuario_id = u.id AND uut.is_default = 1"
    " AND uut.fecha_baja IS NULL ORDER BY uut.id DESC LIMIT 1) AS numero_tarjeta,\n"
    "\tGROUP_CONCAT(DISTINCT utzrh.zona_id SEPARATOR ',') AS zona_ids\n"
    "FROM usuario u\n"
    "LEFT JOIN usuario_tiene_zona_rango_horario utzrh ON u.id = utzrh.usuario_id\n"
    "WHERE u.bloqueado = 0 AND u.deleted_at IS NULL\n"
    "GROUP BY u.id, u.numero_usuario, u.nombre, u.primer_apellido, u.segundo_apellido, u.nivel_acceso_terminal";

// Terminal privilege of an administrator; everyone else is a normal user (0).
constexpr int64_t kAdminPrivilege = 14;
constexpr std::array<std::string_view, 5> kAdminLevels = {"admin", "administrator", "administrador", "superadmin",
                                                          "super administrator"};

// One row of the users statement; every column may be NULL. ID and ZonaIDs are read
// but not used.
struct UserRow {
  std::optional<int64_t> ID;
  std::optional<int64_t> NumeroUsuario;
  std::optional<std::string> Nombre;
  std::optional<std::string> PrimerApellido;
  std::optional<std::string> SegundoApellido;
  std::optional<std::string> NivelAccesoTerminal;
  std::optional<std::string> ClaveAcceso;
  std::optional<std::string> NumeroTarjeta;
  std::optional<std::string> ZonaIDs;
};

platform::Error scanUser(const platform::mysql::Row& row, UserRow& u) {
  if (platform::Error err = scanColumns<int64_t>(row, {{"id", &u.ID}, {"numero_usuario", &u.NumeroUsuario}})) {
    return err;
  }
  return scanColumns<std::string>(row, {{"nombre", &u.Nombre},
                                        {"primer_apellido", &u.PrimerApellido},
                                        {"segundo_apellido", &u.SegundoApellido},
                                        {"nivel_acceso_terminal", &u.NivelAccesoTerminal},
                                        {"clave_acceso", &u.ClaveAcceso},
                                        {"numero_tarjeta", &u.NumeroTarjeta},
                                        {"zona_ids", &u.ZonaIDs}});
}

bool isAdminLevel(std::string_view level) {
  const std::string lower = platform::ToLowerASCII(level);
  for (std::string_view admin : kAdminLevels) {
    if (lower == admin) return true;
  }
  return false;
}

model::User toModelUser(const UserRow& row, const std::string& tenant, const platform::log::Logger& logger) {
  model::User user;
  if (row.NumeroUsuario) user.PIN = std::to_string(*row.NumeroUsuario);
  user.Name = std::string(platform::TrimSpace(row.Nombre.value_or("") + " " + row.PrimerApellido.value_or("") + " " +
                                              row.SegundoApellido.value_or("")));
  user.Password = row.ClaveAcceso.value_or("");
  user.Card = row.NumeroTarjeta.value_or("");
  const std::string level = row.NivelAccesoTerminal.value_or("");
  if (isAdminLevel(level)) {
    user.Privilege = kAdminPrivilege;
  } else if (!level.empty()) {
    logger.Warn()
        .Str("tenant", tenant)
        .Str("pin", user.PIN)
        .Str("level", level)
        .Msg("Unknown nivel_acceso_terminal value, defaulting to Normal privilege.");
  }
  return user;
}

}  // namespace

platform::Result<std::vector<model::User>> Client::GetUsersFromDB(const platform::Context& ctx,
                                                                  const std::string& tenant) {
  auto scanned = queryRows(ctx, tenant, kUsersQuery, "GetUsersFromDB", "users from 'usuario' table", scanUser);
  if (!scanned) return scanned.error();
  std::vector<model::User> users;
  users.reserve(scanned->size());
  for (const UserRow& row : *scanned) users.push_back(toModelUser(row, tenant, logger_));
  return users;
}

// ---- Workcodes: those of the HR database shown on the terminals
namespace {

constexpr std::string_view kWorkcodesQuery = "SELECT codigo, nombre, descripcion FROM incidencia WHERE en_terminal = true";

// One row of the workcodes statement; NULL reads as empty text.
struct WorkcodeRow {
  std::optional<std::string> Codigo;
  std::optional<std::string> Nombre;
  std::optional<std::string> Descripcion;
};

platform::Error scanWorkcode(const platform::mysql::Row& row, WorkcodeRow& w) {
  return scanColumns<std::string>(row, {{"codigo", &w.Codigo}, {"nombre", &w.Nombre}, {"descripcion", &w.Descripcion}});
}

}  // namespace

platform::Result<std::vector<model::Workcode>> Client::GetActiveWorkcodes(const platform::Context& ctx,
                                                                          const std::string& tenant) {
  auto scanned = queryRows(ctx, tenant, kWorkcodesQuery, "GetActiveWorkcodes", "workcodes from 'incidencia' table",
                           scanWorkcode);
  if (!scanned) return scanned.error();
  std::vector<model::Workcode> workcodes;
  workcodes.reserve(scanned->size());
  for (const WorkcodeRow& w : *scanned) {
    workcodes.push_back(model::Workcode{w.Codigo.value_or(""), w.Nombre.value_or(""), w.Descripcion.value_or("")});
  }
  return workcodes;
}

// ---- Access groups: the access zones of the HR database
namespace {

constexpr std::string_view kAccessGroupsQuery = "SELECT id, nombre FROM zona WHERE deleted_at IS NULL";

// One row of the zones statement; both columns may be NULL.
struct AccessGroupRow {
  std::optional<int64_t> ID;
  std::optional<std::string> Nombre;
};

platform::Error scanAccessGroup(const platform::mysql::Row& row, AccessGroupRow& g) {
  if (platform::Error err = scanColumn(row, "id", g.ID)) return err;
  return scanColumn(row, "nombre", g.Nombre);
}

}  // namespace

platform::Result<std::map<std::string, std::string>> Client::GetAccessGroups(const platform::Context& ctx,
                                                                             const std::string& tenant) {
  auto scanned =
      queryRows(ctx, tenant, kAccessGroupsQuery, "GetAccessGroups", "access groups from 'zona' table", scanAccessGroup);
  if (!scanned) return scanned.error();
  std::map<std::string, std::string> groups;
  for (AccessGroupRow& g : *scanned) {
    if (g.ID && g.Nombre) groups[std::to_string(*g.ID)] = std::move(*g.Nombre);
  }
  logger_.Debug().Str("tenant", tenant).Int("count", groups.size()).Msg("Fetched access groups (zonas) from DB");
  return groups;
}

// ---- Terminals: the HR database's identifier of a terminal
namespace {

constexpr std::string_view kDeviceIDQuery = "SELECT id FROM dispositivo WHERE sn = ?";
constexpr auto kDeviceIDTimeout = std::chrono::seconds(5);

}  // namespace

platform::Result<int64_t> Client::GetDeviceIDBySN(const std::string& tenant, const std::string& serialNumber) {
  const platform::Context ctx = platform::WithTimeout(platform::Context::Background(), kDeviceIDTimeout).ctx;
  auto pool = getDBConnection(tenant);
  if (!pool) return platform::Errorf("GetDeviceIDBySN: failed to get DB for tenant {}: {}", tenant, pool.error());
  auto rows = (*pool)->Query(ctx, kDeviceIDQuery, {serialNumber});
  auto fail = [&](const platform::Error& cause) {
    return platform::Errorf("failed to get device ID for SN {}, tenant {}: {}", serialNumber, tenant, cause);
  };
  if (!rows) return fail(rows.error());
  auto first = rows->First();
  if (!first) {
    return platform::Errorf("device with serial number {} not found for tenant {}: {}", serialNumber, tenant,
                            first.error());
  }
  std::optional<int64_t> id;
  if (platform::Error err = scanColumn(*first, "id", id)) return fail(err);
  if (!id) return fail(platform::Error::New("the terminal's id is NULL"));
  return *id;
}

}  // namespace calvix
