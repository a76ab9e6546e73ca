/*
 * Checks that rows of optional text cells are read by column name and converted only when asked
 * for, with null, bad text and unknown columns told apart. Most cases share a two-row sample that
 * mixes nulls, a non-number and the smallest 64-bit integer.
 */
#include "platform/mysql/rows.h"

#include <gtest/gtest.h>

#include "platform/mysql/errors.h"

namespace platform::mysql {
namespace {

Rows Sample() {
  return Rows({"id", "name", "count"}, {{"7", std::nullopt, "x12"}, {"-9223372036854775808", "Ana", std::nullopt}});
}

TEST(MysqlRows, ReadsByColumnNameWithNullKeptApart) {
  Rows rows = Sample();
  ASSERT_EQ(rows.size(), 2u);
  // Two layers are unwrapped here: value() takes the result, which holds an error for a bad column
  // or number, and the optional inside is empty for null.
  EXPECT_EQ(rows[0].Int64("id").value(), std::optional<int64_t>(7));
  EXPECT_EQ(rows[0].Text("name").value(), std::nullopt);
  EXPECT_EQ(rows[1].Text("name").value(), std::optional<std::string>("Ana"));
  EXPECT_EQ(rows[1].Int64("id").value(), std::optional<int64_t>(INT64_MIN));
  EXPECT_EQ(rows[1].Int64("count").value(), std::nullopt);

  std::vector<std::string> ids;
  for (const Row& row : rows) ids.push_back(row.Text("id").value().value_or(""));
  EXPECT_EQ(ids, (std::vector<std::string>{"7", "-9223372036854775808"}));
}

TEST(MysqlRows, UnknownColumnAndNonNumberAreErrors) {
  Rows rows = Sample();
  // Lookup is case-sensitive, so "ID" does not find "id".
  auto missing = rows[0].Text("ID");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "column \"ID\" is not in the result (columns: id, name, count)");
  auto bad = rows[0].Int64("count");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "column \"count\": parsing \"x12\": invalid syntax");
}

TEST(MysqlRows, FirstOfNoRowsIsErrNoRows) {
  Rows none({"id"}, {});
  auto first = none.First();
  ASSERT_FALSE(first.ok());
  EXPECT_TRUE(first.error().Is(ErrNoRows()));
  EXPECT_EQ(Sample().First().value().Int64("id").value(), std::optional<int64_t>(7));
}

}  // namespace
}  // namespace platform::mysql
