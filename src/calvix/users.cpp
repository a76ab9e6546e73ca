// Users of the HR database as terminal users.
#include <array>
#include <optional>
#include <string>

#include "calvix/client.h"
#include "calvix/row_scan.h"
#include "platform/base/strings.h"

namespace calvix {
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
// Entries must be in lower case, because isAdminLevel lower-cases the level before comparing; one
// with a capital letter would never match.
constexpr std::array<std::string_view, 5> kAdminLevels = {"admin", "administrator", "administrador", "superadmin",
                                                          "super administrator"};

// One row of the users statement; every column may be NULL. ID and ZonaIDs are read
// but not used.
struct UserRow {
  // The optionals keep NULL apart from zero or empty text until toModelUser decides what NULL
  // means for each field.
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

// Reads one result row in two passes, because scanColumns handles a single field type per call:
// integers first, then text. The names must match the columns and aliases of kUsersQuery. The
// first column that cannot be read ends the scan, and this holds for id and zona_ids too, although
// their values go no further.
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

// Compares whole strings without regard to ASCII case: "Admin" and "ADMIN" match, while "admin "
// with a trailing space does not, as nothing is trimmed.
bool isAdminLevel(std::string_view level) {
  const std::string lower = platform::ToLowerASCII(level);
  for (std::string_view admin : kAdminLevels) {
    if (lower == admin) return true;
  }
  return false;
}

// Converts one scanned row and cannot fail: NULL text becomes empty text, and a NULL
// numero_usuario leaves PIN as model::User constructs it. PIN is filled first because the warning
// below logs it.
model::User toModelUser(const UserRow& row, const std::string& tenant, const platform::log::Logger& logger) {
  model::User user;
  if (row.NumeroUsuario) user.PIN = std::to_string(*row.NumeroUsuario);
  // The trim removes the spaces left by missing parts at either end: "Ana", "Ruiz" and NULL join
  // to "Ana Ruiz " and give "Ana Ruiz".
  user.Name = std::string(platform::TrimSpace(row.Nombre.value_or("") + " " + row.PrimerApellido.value_or("") + " " +
                                              row.SegundoApellido.value_or("")));
  user.Password = row.ClaveAcceso.value_or("");
  user.Card = row.NumeroTarjeta.value_or("");
  const std::string level = row.NivelAccesoTerminal.value_or("");
  // Three outcomes: a known administrator level sets the privilege to 14; any other non-empty text
  // is logged and leaves the privilege as constructed; NULL or empty text does the same without a
  // log entry, since no level was given.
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

// Reads all rows through queryRows before converting any, so a connection, query or scan failure
// returns an error and never a partial list. No matching rows gives an empty list, not an error.
// The statement has no ORDER BY, so callers cannot rely on the order of users.
platform::Result<std::vector<model::User>> Client::GetUsersFromDB(const platform::Context& ctx,
                                                                  const std::string& tenant) {
  // The two texts serve different errors: the first prefixes a failure to get the tenant's
  // connection, the second completes "failed to get ... for tenant ...".
  auto scanned = queryRows(ctx, tenant, kUsersQuery, "GetUsersFromDB", "users from 'usuario' table", scanUser);
  if (!scanned) return scanned.error();
  std::vector<model::User> users;
  users.reserve(scanned->size());
  for (const UserRow& row : *scanned) users.push_back(toModelUser(row, tenant, logger_));
  return users;
}

}  // namespace calvix
