/*
 * Runs the pool against a real MariaDB server and checks reading and binding of values, errors,
 * connection lifetime, closing and the secrecy of the password. The fixture opens a pool with a
 * single connection and creates a temporary table, which exists only on that connection. Exec and
 * MustQuery send statements through this pool. Tests that need other settings, or a second view of
 * the server, open pools of their own.
 */
#include <gtest/gtest.h>

#include <mysqld_error.h>

#include "db_test_util.h"
#include "platform/log/capture_writer.h"
#include "platform/mysql/errors.h"
#include "platform/mysql/pool.h"
#include "support/mariadb_server.h"

namespace platform::mysql {
namespace {

using testing::ConnectionId;
using testing::LiveConnections;
using testing::MustOpen;

class MysqlPool : public test_support::MariaDbTest {
 protected:
  void SetUp() override {
    MariaDbTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before the server is used.
    if (IsSkipped() || HasFatalFailure()) return;
    Settings settings = server().UserSettings();
    settings.maxOpen = 1;  // one connection, so that temporary tables stay visible
    pool_ = MustOpen(settings);
    ASSERT_TRUE(pool_);
    Exec("CREATE TEMPORARY TABLE people (id INT PRIMARY KEY, name VARCHAR(100), age BIGINT)");
  }

  // For statements whose rows don't matter. A failed ASSERT ends only this helper, not the test
  // that called it.
  void Exec(std::string_view sql, std::vector<Param> params = {}) {
    auto done = pool_->Query(Context::Background(), sql, std::move(params));
    ASSERT_TRUE(done.ok()) << sql << ": " << done.error().Text();
  }

  // Returns a value, so it cannot use ASSERT, which needs a void function. On error it records a
  // failure and returns empty Rows.
  Rows MustQuery(std::string_view sql, std::vector<Param> params = {}) {
    auto rows = pool_->Query(Context::Background(), sql, std::move(params));
    EXPECT_TRUE(rows.ok()) << sql << ": " << rows.error().Text();
    return rows.ok() ? std::move(rows.value()) : Rows();
  }

  std::shared_ptr<Pool> pool_;
};

TEST_F(MysqlPool, ReadsValuesOfEveryKindAndKeepsNullApart) {
  // Covers a NULL beside an empty string, the lowest 64-bit integer, a decimal with a trailing
  // zero, and a text of 300 two-byte characters, 600 bytes in UTF-8.
  Rows rows = MustQuery(
      "SELECT 42 AS n, NULL AS nothing, '' AS empty, -9223372036854775808 AS smallest, 1.50 AS price, "
      "CAST('2024-01-02 03:04:05' AS DATETIME) AS ts, REPEAT('é', 300) AS long_text");
  ASSERT_EQ(rows.size(), 1u);
  Row row = rows[0];
  EXPECT_EQ(rows.Columns(),
            (std::vector<std::string>{"n", "nothing", "empty", "smallest", "price", "ts", "long_text"}));
  EXPECT_EQ(row.Int64("n").value(), std::optional<int64_t>(42));
  // There are two layers: value() unwraps the outcome of the read, and the optional inside it is
  // empty for SQL NULL. The empty string further down is a present value and must not be confused
  // with it.
  EXPECT_EQ(row.Text("nothing").value(), std::nullopt);
  EXPECT_EQ(row.Int64("nothing").value(), std::nullopt);
  EXPECT_EQ(row.Text("empty").value(), std::optional<std::string>(""));
  EXPECT_EQ(row.Int64("smallest").value(), std::optional<int64_t>(INT64_MIN));
  // Read as text, so the trailing zero of 1.50 is kept.
  EXPECT_EQ(row.Text("price").value(), std::optional<std::string>("1.50"));
  EXPECT_EQ(row.Text("ts").value(), std::optional<std::string>("2024-01-02 03:04:05"));
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "é";
  EXPECT_EQ(row.Text("long_text").value(), std::optional<std::string>(accents));
}

TEST_F(MysqlPool, BoundValuesRoundTripAndNeverChangeTheStatement) {
  const std::string tricky = R"(O'Brien "Bob" \ % _ ;--)";
  // Six values fill the placeholders from left to right: the first three make row 1, and row 2 has
  // NULL for both name and age.
  Exec("INSERT INTO people (id, name, age) VALUES (?, ?, ?), (?, ?, ?)", {1, tricky, int64_t{INT64_MAX}, 2, nullptr, nullptr});

  // Finding the row by the same string shows that its quotes and backslash were stored unchanged.
  Rows found = MustQuery("SELECT id, name, age FROM people WHERE name = ?", {tricky});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Text("name").value(), std::optional<std::string>(tricky));
  EXPECT_EQ(found[0].Int64("age").value(), std::optional<int64_t>(INT64_MAX));

  Rows withNulls = MustQuery("SELECT name, age FROM people WHERE id = ?", {2});
  ASSERT_EQ(withNulls.size(), 1u);
  EXPECT_EQ(withNulls[0].Text("name").value(), std::nullopt);
  EXPECT_EQ(withNulls[0].Int64("age").value(), std::nullopt);

  // Pasted into the SQL, the first string would give name = 'x' OR '1'='1', which is true for both
  // rows. As a bound value it is just a name that nobody has.
  for (const char* injection : {"x' OR '1'='1", "' OR 1=1 -- ", "'; DROP TEMPORARY TABLE people; --"}) {
    EXPECT_TRUE(MustQuery("SELECT id FROM people WHERE name = ?", {injection}).empty()) << injection;
  }
  // Still two rows, so the text with DROP was not run as a statement.
  EXPECT_EQ(MustQuery("SELECT COUNT(*) AS n FROM people")[0].Int64("n").value(), std::optional<int64_t>(2));
}

TEST_F(MysqlPool, NoRowsIsRecognisable) {
  Rows rows = MustQuery("SELECT id FROM people WHERE id = ?", {99});
  EXPECT_TRUE(rows.empty());
  // An empty result still knows its column names; only asking for its first row is an error.
  EXPECT_EQ(rows.Columns(), std::vector<std::string>{"id"});
  auto first = rows.First();
  ASSERT_FALSE(first.ok());
  EXPECT_TRUE(first.error().Is(ErrNoRows()));
}

TEST_F(MysqlPool, StatementErrorsCarryTheServerNumberAndKeepTheConnection) {
  const int64_t before = ConnectionId(*pool_);

  auto missing = pool_->Query(Context::Background(), "SELECT * FROM no_such_table");
  ASSERT_FALSE(missing.ok());
  // As gives a null pointer if the error carries no DbError, so it is checked before use.
  const auto* db = missing.error().As<DbError>();
  ASSERT_NE(db, nullptr) << missing.error().Text();
  EXPECT_EQ(db->number(), unsigned{ER_NO_SUCH_TABLE});
  EXPECT_EQ(db->sqlState(), "42S02");
  EXPECT_EQ(missing.error().Text(), "Error 1146 (42S02): Table 'orvex_test.no_such_table' doesn't exist");

  // Two placeholders but one value: the error is a plain count message without a server error
  // number.
  auto wrongCount = pool_->Query(Context::Background(), "SELECT ? AS a, ? AS b", {1});
  ASSERT_FALSE(wrongCount.ok());
  EXPECT_EQ(wrongCount.error().Text(), "sql: expected 2 arguments, got 1");

  EXPECT_EQ(ConnectionId(*pool_), before);  // the temporary table's connection lives on
  // The temporary table would be gone if either error had made the pool replace its connection.
  EXPECT_TRUE(MustQuery("SELECT COUNT(*) AS n FROM people").size() == 1);
}

TEST_F(MysqlPool, StatementsWithoutResultReportAffectedRows) {
  Rows inserted = MustQuery("INSERT INTO people (id, name) VALUES (?, ?), (?, ?)", {1, "a", 2, "b"});
  EXPECT_TRUE(inserted.empty());
  EXPECT_EQ(inserted.AffectedRows(), 2u);
}

TEST_F(MysqlPool, ConnectionsOlderThanTheLifetimeAreReplaced) {
  Settings settings = server().UserSettings();
  // The first two calls fall within the 800 ms and share a connection. The sleep of 900 ms then
  // takes it past its lifetime, so the third call gets a new one.
  settings.maxLifetime = std::chrono::milliseconds(800);
  auto pool = MustOpen(settings);
  auto admin = MustOpen(server().AdminSettings());
  ASSERT_TRUE(pool && admin);

  const int64_t first = ConnectionId(*pool);
  EXPECT_EQ(ConnectionId(*pool), first);  // reused while young
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  const int64_t second = ConnectionId(*pool);
  EXPECT_NE(second, first);
  // Asked through a separate pool, since this is about the server's view: the old connection must
  // be gone there too, not just dropped from the count.
  EXPECT_EQ(LiveConnections(*admin, {first}, 0), 0);
  EXPECT_EQ(pool->Stats().open, 1);
}

TEST_F(MysqlPool, ClosedPoolRefusesCalls) {
  pool_->Close();
  EXPECT_TRUE(pool_->Ping(Context::Background()).Is(ErrPoolClosed()));
  EXPECT_TRUE(pool_->Query(Context::Background(), "SELECT 1").error().Is(ErrPoolClosed()));
  EXPECT_EQ(pool_->Stats().open, 0);
}

TEST_F(MysqlPool, OpenRejectsSettingsThatCannotWork) {
  Settings noHost = server().UserSettings();
  noHost.host.clear();
  // These settings are refused by Open itself, before any statement is sent. Port 70000 is above
  // 65535, the highest TCP port.
  EXPECT_EQ(Pool::Open(noHost, log::Logger()).error().Text(), "mysql: no host configured");
  Settings badPort = server().UserSettings();
  badPort.port = 70000;
  EXPECT_EQ(Pool::Open(badPort, log::Logger()).error().Text(), "mysql: port 70000 out of range");
}

// The password must not leak through any error or log line, whatever goes wrong.
TEST_F(MysqlPool, PasswordAppearsInNoErrorAndNoLogLine) {
  // One capture collects the log lines of all the pools below, so a single search at the end
  // covers every case.
  auto [logger, capture] = log::NewCaptureLogger();
  struct Case {
    const char* name;
    Settings settings;
  };
  Settings wrongPassword = server().UserSettings();
  // Contains the real password as its ending, so the final search for the real one would also find
  // this one.
  wrongPassword.password = "Wr0ng-pa55-" + server().password;
  Settings closedPort = server().UserSettings();
  closedPort.port = 1;  // nothing listens there
  Settings unknownDatabase = server().UserSettings();
  unknownDatabase.database = "no_such_db";
  std::vector<Case> cases = {{"wrong password", wrongPassword},
                             {"closed port", closedPort},
                             {"unknown database", unknownDatabase}};
  for (const Case& c : cases) {
    // Opening succeeds even with these settings; the failure only shows at the Ping below.
    auto pool = MustOpen(c.settings, logger);
    ASSERT_TRUE(pool);
    Error err = pool->Ping(Context::Background());
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.Text().find(c.settings.password), std::string::npos) << c.name << ": " << err.Text();
    // The user name must appear in the error, so the message can't pass the password check simply
    // by saying nothing about the login.
    EXPECT_NE(err.Text().find(c.settings.user), std::string::npos) << c.name << ": " << err.Text();
  }

  // Successful work, an interrupted statement and its kill log too.
  auto pool = MustOpen(server().UserSettings(), logger);
  ASSERT_TRUE(pool);
  ASSERT_FALSE(pool->Ping(Context::Background()));
  // The 50 ms deadline cuts off a five-second statement, so the interruption path writes its log
  // lines as well.
  auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::milliseconds(50));
  EXPECT_TRUE(pool->Query(ctx, "SELECT SLEEP(5)").error().Is(ErrDeadlineExceeded()));
  // Has to come before the log is read, or lines about the kill could still be missing from the
  // text searched.
  pool.reset();  // waits for the kill

  // Shows that the capture really received lines; on an empty log the two searches below would
  // pass without proving anything.
  EXPECT_FALSE(capture->WithMessage("Opened MySQL connection").empty());
  const std::string logged = capture->AllText();
  EXPECT_EQ(logged.find(server().password), std::string::npos);
  EXPECT_EQ(logged.find(wrongPassword.password), std::string::npos);
}

}  // namespace
}  // namespace platform::mysql
