// Workcodes of the HR database shown on the terminals.
#include <optional>
#include <string>

#include "calvix/client.h"
#include "calvix/row_scan.h"

namespace calvix {
namespace {

// Rows whose en_terminal is NULL are left out as well, since the comparison is then not true. The
// column names are repeated in scanWorkcode and must change together with it.
constexpr std::string_view kWorkcodesQuery = "SELECT codigo, nombre, descripcion FROM incidencia WHERE en_terminal = true";

// One row of the workcodes statement; NULL reads as empty text.
struct incidenciaDBRow {
  std::optional<std::string> Codigo;
  std::optional<std::string> Nombre;
  std::optional<std::string> Descripcion;
};

// Stops at the first unreadable column, which makes queryRows drop the whole result.
platform::Error scanWorkcode(const platform::mysql::Row& row, incidenciaDBRow& w) {
  return scanColumns<std::string>(row, {{"codigo", &w.Codigo}, {"nombre", &w.Nombre}, {"descripcion", &w.Descripcion}});
}

}  // namespace

// Follows the same path as GetUsersFromDB: one failing row fails the call, and no rows gives an
// empty list.
platform::Result<std::vector<model::Workcode>> Client::GetActiveWorkcodes(const platform::Context& ctx,
                                                                          const std::string& tenant) {
  auto scanned = queryRows(ctx, tenant, kWorkcodesQuery, "GetActiveWorkcodes", "workcodes from 'incidencia' table",
                           scanWorkcode);
  if (!scanned) return scanned.error();
  std::vector<model::Workcode> workcodes;
  workcodes.reserve(scanned->size());
  for (const incidenciaDBRow& w : *scanned) {
    // The values are matched to the members of model::Workcode by position; all three are strings,
    // so a swapped pair would still compile.
    workcodes.push_back(model::Workcode{w.Codigo.value_or(""), w.Nombre.value_or(""), w.Descripcion.value_or("")});
  }
  return workcodes;
}

}  // namespace calvix
