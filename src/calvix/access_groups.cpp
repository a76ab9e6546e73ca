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
  auto scanned =
      queryRows(ctx, tenant, kAccessGroupsQuery, "GetAccessGroups", "access groups from 'zona' table", scanAccessGroup);
  // A failed query or scan returns here, so a caller gets either the whole map or the error and
  // can't mistake a database failure for a tenant without zones.
  if (!scanned) return scanned.error();
  std::map<std::string, std::string> groups;
  for (AccessGroupRow& g : *scanned) {
    // A row lacking its id or its name is skipped. Id 7 becomes the key "7", and since keys are
    // text, "10" sorts before "2".
    if (g.ID && g.Nombre) groups[std::to_string(*g.ID)] = std::move(*g.Nombre);
  }
  // Counts the map's entries, so skipped rows are not included.
  logger_.Debug().Str("tenant", tenant).Int("count", groups.size()).Msg("Fetched access groups (zonas) from DB");
  return groups;
}

}  // namespace calvix
