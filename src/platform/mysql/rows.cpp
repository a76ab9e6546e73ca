/*
 * Holds a result as text and converts a value only when it is read. Both Row readers go through
 * Cell, which hands back a pointer into the stored rows, so nothing is copied until the reader
 * returns.
 */
#include "platform/mysql/rows.h"

#include "platform/base/numbers.h"
#include "platform/base/strings.h"
#include "platform/mysql/errors.h"

namespace platform::mysql {

Rows::Rows(std::vector<std::string> columns, std::vector<Values> rows, uint64_t affectedRows)
    : columns_(std::move(columns)), rows_(std::move(rows)), affectedRows_(affectedRows) {}

Result<Row> Rows::First() const {
  if (rows_.empty()) return ErrNoRows();
  return Row(this, 0);
}

Result<const std::optional<std::string>*> Rows::Cell(size_t row, std::string_view column) const {
  // The match is exact, including case, and the first of several equal names wins. The row index
  // is not checked, so it must be below size().
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c] == column) return &rows_[row][c];
  }
  return Errorf("column \"{}\" is not in the result (columns: {})", column, Join(columns_, ", "));
}

Result<std::optional<std::string>> Row::Text(std::string_view column) const {
  auto cell = rows_->Cell(index_, column);
  if (!cell) return cell.error();
  return **cell;
}

Result<std::optional<int64_t>> Row::Int64(std::string_view column) const {
  auto cell = rows_->Cell(index_, column);
  if (!cell) return cell.error();
  const std::optional<std::string>& text = **cell;
  // NULL is a successful empty result, kept apart from text that fails to parse.
  if (!text) return std::optional<int64_t>();
  IntParse n = ParseInt64(*text);
  if (!n.ok()) return Errorf("column \"{}\": {}", column, NumError(*text, n.status).Text());
  return std::optional<int64_t>(n.value);
}

}  // namespace platform::mysql
