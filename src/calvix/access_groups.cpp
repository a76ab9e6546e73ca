// Access zones of the HR database.
#include <optional>
#include <string>

#include "calvix/client.h"
#include "calvix/row_scan.h"

namespace calvix {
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
  auto pool = getDBConnection(tenant);
  if (!pool) return platform::Errorf("GetAccessGroups: failed to get DB for tenant {}: {}", tenant, pool.error());
  auto fail = [&](const platform::Error& cause) {
    return platform::Errorf("failed to get access groups from 'zona' table for tenant {}: {}", tenant, cause);
  };
  auto rows = (*pool)->Query(ctx, kAccessGroupsQuery);
  if (!rows) return fail(rows.error());

  std::map<std::string, std::string> groups;
  for (const platform::mysql::Row& row : *rows) {
    AccessGroupRow g;
    if (platform::Error err = scanAccessGroup(row, g)) return fail(err);
    if (g.ID && g.Nombre) groups[std::to_string(*g.ID)] = std::move(*g.Nombre);
  }
  logger_.Debug().Str("tenant", tenant).Int("count", groups.size()).Msg("Fetched access groups (zonas) from DB");
  return groups;
}

}  // namespace calvix
