#pragma once
// Reading columns of a result row into optional fields (NULL reads as empty).
// Thread-safety: pure functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace calvix
