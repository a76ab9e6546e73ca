// Terminal identifiers of the HR database.
#include <chrono>
#include <optional>

#include "calvix/client.h"
#include "calvix/row_scan.h"
#include "platform/mysql/errors.h"

namespace calvix {
namespace {

constexpr std::string_view kDeviceIDQuery = "SELECT id FROM dispositivo WHERE sn = ?";
constexpr auto kDeviceIDTimeout = std::chrono::seconds(5);

}  // namespace

platform::Result<int64_t> Client::GetDeviceIDBySN(const std::string& tenant, const std::string& serialNumber) {
  // The limit starts before the pool is fetched, and getDBConnection is not given ctx: if
  // connecting takes 2 s, about 3 s remain for the query. A caller's cancellation does not reach
  // this lookup.
  const platform::Context ctx = platform::WithTimeout(platform::Context::Background(), kDeviceIDTimeout).ctx;
  auto pool = getDBConnection(tenant);
  if (!pool) return platform::Errorf("GetDeviceIDBySN: failed to get DB for tenant {}: {}", tenant, pool.error());
  auto rows = (*pool)->Query(ctx, kDeviceIDQuery, {serialNumber});
  auto fail = [&](const platform::Error& cause) {
    return platform::Errorf("failed to get device ID for SN {}, tenant {}: {}", serialNumber, tenant, cause);
  };
  if (!rows) return fail(rows.error());
  auto first = rows->First();
  // No matching row gets its own message, apart from a failed query. If several rows match, the
  // first is used, and without ORDER BY the database decides which that is.
  if (!first) {
    return platform::Errorf("device with serial number {} not found for tenant {}: {}", serialNumber, tenant,
                            first.error());
  }
  std::optional<int64_t> id;
  if (platform::Error err = scanColumn(*first, "id", id)) return fail(err);
  // A NULL id fails here, so no substitute such as 0 is passed on as a terminal's identifier.
  if (!id) return fail(platform::Error::New("the terminal's id is NULL"));
  return *id;
}

}  // namespace calvix
