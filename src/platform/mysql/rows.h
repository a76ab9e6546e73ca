#pragma once
// The rows a query returned, read by column name. Every value is text as the server
// sends it (numbers in decimal, times as "2006-01-02 15:04:05") or NULL, which reads as
// an empty optional.
//
//   for (const Row& row : rows) {
//     Result<std::optional<int64_t>> id = row.Int64("id");
//     Result<std::optional<std::string>> name = row.Text("nombre");
//   }
//
// Asking for a column the result does not have is an error, and so is Int64 on a value
// that is not a decimal integer in the 64-bit range.
//
// Thread-safety: immutable once built; a Row is a view valid while its Rows lives.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform::mysql {

class Rows;

class Row {
 public:
  Result<std::optional<std::string>> Text(std::string_view column) const;
  Result<std::optional<int64_t>> Int64(std::string_view column) const;

 private:
  friend class Rows;
  Row(const Rows* rows, size_t index) : rows_(rows), index_(index) {}
  const Rows* rows_;
  size_t index_;
};

class Rows {
 public:
  using Values = std::vector<std::optional<std::string>>;  // one row, in column order

  Rows() = default;
  Rows(std::vector<std::string> columns, std::vector<Values> rows, uint64_t affectedRows = 0);

  const std::vector<std::string>& Columns() const noexcept { return columns_; }
  size_t size() const noexcept { return rows_.size(); }
  bool empty() const noexcept { return rows_.empty(); }
  Row operator[](size_t i) const { return Row(this, i); }
  // The first row, or ErrNoRows() when there is none.
  Result<Row> First() const;
  // Rows changed by a statement that returns no result set.
  uint64_t AffectedRows() const noexcept { return affectedRows_; }

  class Iterator {
   public:
    Iterator(const Rows* rows, size_t i) : rows_(rows), i_(i) {}
    Row operator*() const { return Row(rows_, i_); }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const Iterator& o) const noexcept { return i_ == o.i_; }

   private:
    const Rows* rows_;
    size_t i_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, rows_.size()); }

 private:
  friend class Row;
  Result<const std::optional<std::string>*> Cell(size_t row, std::string_view column) const;

  std::vector<std::string> columns_;
  std::vector<Values> rows_;
  uint64_t affectedRows_ = 0;
};

}  // namespace platform::mysql
