#pragma once
// Reading result rows of the HR database: columns into optional fields (NULL reads as
// empty), and the rows of a statement into records (Client::queryRows).
// Thread-safety: scanColumn is a pure function; queryRows is as safe as every Client
// operation.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calvix/client.h"
#include "platform/base/error.h"
#include "platform/mysql/rows.h"

namespace calvix {

inline platform::Error scanColumn(const platform::mysql::Row& row, std::string_view column,
                                  std::optional<std::string>& out) {
  auto value = row.Text(column);
  if (!value) return value.error();
  out = std::move(*value);
  return {};
}

inline platform::Error scanColumn(const platform::mysql::Row& row, std::string_view column,
                                  std::optional<int64_t>& out) {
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

}  // namespace calvix
