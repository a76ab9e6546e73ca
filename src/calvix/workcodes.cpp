// Workcodes of the HR database shown on the terminals.
#include <optional>
#include <string>

#include "calvix/client.h"
#include "calvix/row_scan.h"

namespace calvix {
namespace {

constexpr std::string_view kWorkcodesQuery = "SELECT codigo, nombre, descripcion FROM incidencia WHERE en_terminal = true";

// One row of the workcodes statement; NULL reads as empty text.
struct incidenciaDBRow {
  std::optional<std::string> Codigo;
  std::optional<std::string> Nombre;
  std::optional<std::string> Descripcion;
};

platform::Error scanWorkcode(const platform::mysql::Row& row, incidenciaDBRow& w) {
  const std::pair<const char*, std::optional<std::string>*> columns[] = {
      {"codigo", &w.Codigo},
      {"nombre", &w.Nombre},
      {"descripcion", &w.Descripcion},
  };
  for (auto [column, field] : columns) {
    if (platform::Error err = scanColumn(row, column, *field)) return err;
  }
  return {};
}

}  // namespace

platform::Result<std::vector<model::Workcode>> Client::GetActiveWorkcodes(const platform::Context& ctx,
                                                                          const std::string& tenant) {
  auto pool = getDBConnection(tenant);
  if (!pool) return platform::Errorf("GetActiveWorkcodes: failed to get DB for tenant {}: {}", tenant, pool.error());
  auto fail = [&](const platform::Error& cause) {
    return platform::Errorf("failed to get workcodes from 'incidencia' table for tenant {}: {}", tenant, cause);
  };
  auto rows = (*pool)->Query(ctx, kWorkcodesQuery);
  if (!rows) return fail(rows.error());

  std::vector<model::Workcode> workcodes;
  workcodes.reserve(rows->size());
  for (const platform::mysql::Row& row : *rows) {
    incidenciaDBRow w;
    if (platform::Error err = scanWorkcode(row, w)) return fail(err);
    workcodes.push_back(model::Workcode{w.Codigo.value_or(""), w.Nombre.value_or(""), w.Descripcion.value_or("")});
  }
  return workcodes;
}

}  // namespace calvix
