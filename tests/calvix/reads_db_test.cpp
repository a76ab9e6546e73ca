#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <tuple>

#include "hr_database.h"
#include "platform/log/capture_writer.h"
#include "platform/mysql/errors.h"

namespace calvix {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using testing::Exec;

// Two tenants with databases of their own, and a third whose tables make every
// statement sleep (for cancellation). The databases live as long as the suite.
class CalvixReads : public test_support::MariaDbTest {
 protected:
  static void SetUpTestSuite() {
    auto server = testing::FixtureServer();
    if (!server) return;
    admin_ = testing::AdminPool(*server);
    if (admin_) Seed(*admin_);
  }

  static void TearDownTestSuite() {
    if (admin_) testing::DropHrSchemas(*admin_, {"acme", "beta", "slow"});
    admin_.reset();
  }

  void SetUp() override {
    MariaDbTest::SetUp();
    std::tie(logger_, capture_) = platform::log::NewCaptureLogger();
  }

  static void Seed(platform::mysql::Pool& admin) {
    const std::string acme = testing::CreateHrSchema(admin, "acme");
    const std::string beta = testing::CreateHrSchema(admin, "beta");
    const std::string slow = testing::CreateHrSchema(admin, "slow");

    Exec(admin, "INSERT INTO " + acme +
                    ".usuario (id, numero_usuario, nombre, primer_apellido, segundo_apellido,"
                    " nivel_acceso_terminal, bloqueado, deleted_at) VALUES"
                    " (1, 1001, 'Ana', NULL, NULL, 'ADMINISTRADOR', 0, NULL),"
                    " (2, NULL, 'Luis', 'García', 'López', NULL, 0, NULL),"
                    " (3, 1003, 'Eva', NULL, 'Ruiz', 'operario', 0, NULL),"
                    " (4, 1004, NULL, NULL, NULL, '', 0, NULL),"
                    " (5, 1005, 'Bloqueado', NULL, NULL, 'admin', 1, NULL),"
                    " (6, 1006, 'Borrado', NULL, NULL, 'admin', 0, '2024-01-01 00:00:00'),"
                    " (7, 1007, '  Super', 'Admin', NULL, 'Super Administrator', 0, NULL),"
                    " (8, 1008, 'Root', NULL, NULL, 'SuperAdmin', 0, NULL),"
                    " (9, 1009, 'Jefa', NULL, NULL, 'Administrator', 0, NULL),"
                    " (10, 1010, 'Jefe', NULL, NULL, 'admin', 0, NULL)");
    Exec(admin, "INSERT INTO " + acme + ".usuario_unid_clave_acceso (id, usuario_id, clave) VALUES (1, 1, '1111'), (2, 1, '2222')");
    Exec(admin, "INSERT INTO " + acme +
                    ".usuario_unid_targeta (id, usuario_id, numero, is_default, fecha_baja) VALUES"
                    " (1, 1, 'C-old', 1, NULL), (2, 1, 'C-new', 1, NULL), (3, 1, 'C-gone', 1, '2024-01-01 00:00:00'),"
                    " (4, 1, 'C-alt', 0, NULL), (5, 3, 'C-eva', 1, NULL)");
    Exec(admin, "INSERT INTO " + acme + ".usuario_tiene_zona_rango_horario VALUES (1, 10), (1, 11), (1, 11), (3, 10)");
    Exec(admin, "INSERT INTO " + acme +
                    ".incidencia VALUES ('1', 'Comida', 'Pausa comida', TRUE), ('2', 'Médico', NULL, TRUE),"
                    " (NULL, NULL, NULL, TRUE), ('3', 'Oculto', 'no en terminal', FALSE)");
    Exec(admin, "INSERT INTO " + acme +
                    ".zona VALUES (10, 'Entrada', NULL), (11, 'Almacén', NULL), (12, NULL, NULL),"
                    " (NULL, 'Sin id', NULL), (13, 'Borrada', '2024-01-01 00:00:00')");
    Exec(admin, "INSERT INTO " + acme + ".dispositivo VALUES (42, 'SN-ACME-1')");

    Exec(admin, "INSERT INTO " + beta + ".usuario (id, numero_usuario, nombre, primer_apellido) VALUES (1, 2001, 'Beta', 'User')");
    Exec(admin, "INSERT INTO " + beta + ".incidencia VALUES ('9', 'Beta code', 'b', TRUE)");
    Exec(admin, "INSERT INTO " + beta + ".zona VALUES (1, 'Beta zone', NULL)");
    Exec(admin, "INSERT INTO " + beta + ".dispositivo VALUES (7, 'SN-BETA-1')");

    // Every read of these sleeps for half a minute, unless cut off.
    for (const char* table : {"usuario", "incidencia", "zona"}) Exec(admin, "DROP TABLE " + slow + "." + table);
    Exec(admin, "CREATE VIEW " + slow +
                    ".usuario AS SELECT 1 AS id, 1 AS numero_usuario, 'a' AS nombre, NULL AS primer_apellido,"
                    " NULL AS segundo_apellido, NULL AS nivel_acceso_terminal, SLEEP(30) AS bloqueado, NULL AS deleted_at");
    Exec(admin, "CREATE VIEW " + slow +
                    ".incidencia AS SELECT 'c' AS codigo, 'n' AS nombre, 'd' AS descripcion, SLEEP(30) = 0 AS en_terminal");
    Exec(admin, "CREATE VIEW " + slow + ".zona AS SELECT 1 AS id, 'n' AS nombre, IF(SLEEP(30) = 0, NULL, NULL) AS deleted_at");
  }

  std::unique_ptr<Client> NewTestClient(ClientConfig config) { return testing::MustCreate(std::move(config), logger_); }
  std::unique_ptr<Client> NewTestClient() { return NewTestClient(testing::ConfigFor(server())); }

  static inline std::shared_ptr<platform::mysql::Pool> admin_;
  platform::log::Logger logger_;
  std::shared_ptr<platform::log::CaptureWriter> capture_;
};

using UserView = std::tuple<std::string, std::string, std::string, std::string, int64_t>;  // PIN, Name, Password, Card, Privilege

std::vector<UserView> View(const std::vector<model::User>& users) {
  std::vector<UserView> out;
  for (const auto& u : users) out.emplace_back(u.PIN, u.Name, u.Password, u.Card, u.Privilege);
  return out;
}

TEST_F(CalvixReads, UsersBecomeTerminalUsers) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  auto users = client->GetUsersFromDB(platform::Context::Background(), "acme");
  ASSERT_TRUE(users.ok()) << users.error().Text();

  EXPECT_THAT(View(*users), UnorderedElementsAre(UserView{"1001", "Ana", "2222", "C-new", 14},
                                                 UserView{"", "Luis García López", "", "", 0},
                                                 UserView{"1003", "Eva  Ruiz", "", "C-eva", 0},
                                                 UserView{"1004", "", "", "", 0},
                                                 UserView{"1007", "Super Admin", "", "", 14},
                                                 UserView{"1008", "Root", "", "", 14},
                                                 UserView{"1009", "Jefa", "", "", 14},
                                                 UserView{"1010", "Jefe", "", "", 14}));
  for (const auto& u : *users) {
    EXPECT_EQ(u.Group, 0);
    EXPECT_TRUE(u.TimeZone.empty() && u.StartDatetime.empty() && u.EndDatetime.empty() && u.AssignedDeviceSNs.empty());
  }

  // Only the non-empty unknown level warns; NULL and empty levels are silently normal.
  auto warnings = capture_->WithMessage("Unknown nivel_acceso_terminal value, defaulting to Normal privilege.");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, platform::log::Level::kWarn);
  EXPECT_EQ(warnings[0].fields, (std::vector<std::pair<std::string, std::string>>{
                                    {"tenant", "acme"}, {"pin", "1003"}, {"level", "operario"}}));
}

TEST_F(CalvixReads, EveryTenantReadsItsOwnDatabase) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  const auto ctx = platform::Context::Background();

  auto users = client->GetUsersFromDB(ctx, "beta");
  ASSERT_TRUE(users.ok()) << users.error().Text();
  EXPECT_THAT(View(*users), ElementsAre(UserView{"2001", "Beta User", "", "", 0}));
  auto workcodes = client->GetActiveWorkcodes(ctx, "beta");
  ASSERT_TRUE(workcodes.ok()) << workcodes.error().Text();
  ASSERT_EQ(workcodes->size(), 1u);
  EXPECT_EQ((*workcodes)[0].Code, "9");
  auto groups = client->GetAccessGroups(ctx, "beta");
  ASSERT_TRUE(groups.ok()) << groups.error().Text();
  EXPECT_THAT(*groups, ElementsAre(Pair("1", "Beta zone")));
  EXPECT_EQ(client->GetDeviceIDBySN("beta", "SN-BETA-1").value(), 7);

  auto acme = client->GetAccessGroups(ctx, "acme");
  ASSERT_TRUE(acme.ok()) << acme.error().Text();
  EXPECT_EQ(acme->count("1"), 0u);
  EXPECT_EQ(capture_->Count("Attempting to open new DB connection"), 2u) << "one pool per tenant, reused";
}

TEST_F(CalvixReads, TemplateWithoutPlaceholderGivesEveryTenantTheSameDatabase) {
  ClientConfig config = testing::ConfigFor(server());
  config.DBNameTemplate = testing::DbName("acme");
  auto client = NewTestClient(config);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->GetDeviceIDBySN("beta", "SN-ACME-1").value(), 42);
  EXPECT_EQ(client->GetDeviceIDBySN("other", "SN-ACME-1").value(), 42);
  EXPECT_EQ(capture_->Count("Attempting to open new DB connection"), 2u) << "still a pool per tenant";
}

TEST_F(CalvixReads, WorkcodesFlaggedForTerminalsWithNullsAsEmpty) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  auto workcodes = client->GetActiveWorkcodes(platform::Context::Background(), "acme");
  ASSERT_TRUE(workcodes.ok()) << workcodes.error().Text();
  std::vector<std::tuple<std::string, std::string, std::string>> view;
  for (const auto& w : *workcodes) view.emplace_back(w.Code, w.Name, w.Description);
  EXPECT_THAT(view, UnorderedElementsAre(std::tuple{"1", "Comida", "Pausa comida"}, std::tuple{"2", "Médico", ""},
                                         std::tuple{"", "", ""}));
}

TEST_F(CalvixReads, AccessGroupsSkipRowsWithoutIdOrName) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  auto groups = client->GetAccessGroups(platform::Context::Background(), "acme");
  ASSERT_TRUE(groups.ok()) << groups.error().Text();
  EXPECT_THAT(*groups, ElementsAre(Pair("10", "Entrada"), Pair("11", "Almacén")));

  auto fetched = capture_->WithMessage("Fetched access groups (zonas) from DB");
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].level, platform::log::Level::kDebug);
  EXPECT_EQ(fetched[0].Field("tenant"), "acme");
  EXPECT_EQ(fetched[0].Field("count"), "2");
}

TEST_F(CalvixReads, DeviceIDBySerialNumber) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  auto found = client->GetDeviceIDBySN("acme", "SN-ACME-1");
  ASSERT_TRUE(found.ok()) << found.error().Text();
  EXPECT_EQ(*found, 42);

  // Another tenant's terminal is not found; the serial number is a bound value.
  for (const char* sn : {"SN-BETA-1", "x' OR '1'='1"}) {
    auto missing = client->GetDeviceIDBySN("acme", sn);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().Text(),
              std::string("device with serial number ") + sn + " not found for tenant acme: sql: no rows in result set");
    EXPECT_TRUE(missing.error().Is(platform::mysql::ErrNoRows()));
  }
}

TEST_F(CalvixReads, ConnectionIsLoggedWithMaskedPassword) {
  struct Case {
    std::string connectTimeout;
    std::string dsnTail;
  };
  for (const Case& c : {Case{"", "?parseTime=true"}, Case{"5s", "?parseTime=true&timeout=5s"}}) {
    SCOPED_TRACE(c.connectTimeout);
    capture_->Clear();
    ClientConfig config = testing::ConfigFor(server());
    config.DBConnectTimeout = c.connectTimeout;
    auto client = NewTestClient(config);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->GetAccessGroups(platform::Context::Background(), "acme").ok());
    ASSERT_TRUE(client->GetAccessGroups(platform::Context::Background(), "acme").ok());

    auto attempts = capture_->WithMessage("Attempting to open new DB connection");
    ASSERT_EQ(attempts.size(), 1u) << "the second call reuses the pool";
    EXPECT_EQ(attempts[0].level, platform::log::Level::kDebug);
    EXPECT_EQ(attempts[0].Field("tenant"), "acme");
    EXPECT_EQ(attempts[0].Field("dsn"), fmt::format("{}:****@tcp({}:{})/{}{}", server().user, server().host,
                                                    server().port, testing::DbName("acme"), c.dsnTail));
    auto connected = capture_->WithMessage("Successfully connected to tenant database (MariaDB Connector/C)");
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0].level, platform::log::Level::kInfo);
    EXPECT_EQ(connected[0].Field("tenant"), "acme");
    EXPECT_EQ(connected[0].Field("dbName"), testing::DbName("acme"));
    EXPECT_EQ(capture_->AllText().find(server().password), std::string::npos);
  }
}

// A refused connection names the tenant and the database, never the password, and
// nothing is cached: the next call tries again.
TEST_F(CalvixReads, FailedConnectionNamesTenantAndDatabaseButNotThePassword) {
  const std::string secret = "Wr0ng-Secret-7731";
  struct Case {
    const char* name;
    std::string password;
    std::string tenant;
  };
  for (const Case& c : {Case{"wrong password", secret, "acme"}, Case{"no such database", server().password, "nosuch"}}) {
    SCOPED_TRACE(c.name);
    capture_->Clear();
    ClientConfig config = testing::ConfigFor(server());
    config.DBPass = c.password;
    auto client = NewTestClient(config);
    ASSERT_TRUE(client);
    for (int call = 0; call < 2; ++call) {
      auto users = client->GetUsersFromDB(platform::Context::Background(), c.tenant);
      ASSERT_FALSE(users.ok());
      const std::string& text = users.error().Text();
      EXPECT_THAT(text, ::testing::StartsWith(fmt::format(
                            "GetUsersFromDB: failed to get DB for tenant {0}: failed to connect to DB for tenant '{0}' "
                            "(db: {1}) using MariaDB Connector/C: ",
                            c.tenant, testing::DbName(c.tenant))));
      EXPECT_EQ(text.find(c.password), std::string::npos) << text;
    }
    EXPECT_EQ(capture_->Count("Attempting to open new DB connection"), 2u);
    EXPECT_EQ(capture_->AllText().find(c.password), std::string::npos);
  }
}

TEST_F(CalvixReads, CloseReleasesEveryPoolAndLaterCallsReopen) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  const auto ctx = platform::Context::Background();
  ASSERT_TRUE(client->GetActiveWorkcodes(ctx, "acme").ok());
  ASSERT_TRUE(client->GetActiveWorkcodes(ctx, "beta").ok());

  EXPECT_FALSE(client->Close());
  std::vector<std::string> closed;
  for (const auto& e : capture_->WithMessage("Closing DB connection")) closed.push_back(e.Field("tenant").value_or(""));
  EXPECT_THAT(closed, UnorderedElementsAre("acme", "beta"));
  EXPECT_TRUE(capture_->Has(platform::log::Level::kInfo, "Calvix client closed, DB connections released."));

  EXPECT_TRUE(client->GetActiveWorkcodes(ctx, "acme").ok());
  EXPECT_EQ(capture_->Count("Attempting to open new DB connection"), 3u);
}

// The request's context bounds the statement of the three list reads: cancelling it cuts
// the (half-minute) statement off at once.
TEST_F(CalvixReads, CancelledRequestEndsTheListQuery) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  struct Case {
    const char* prefix;
    std::function<platform::Error(const platform::Context&)> read;
  };
  const Case cases[] = {
      {"failed to get users from 'usuario' table for tenant slow: ",
       [&](const platform::Context& ctx) { return client->GetUsersFromDB(ctx, "slow").error(); }},
      {"failed to get workcodes from 'incidencia' table for tenant slow: ",
       [&](const platform::Context& ctx) { return client->GetActiveWorkcodes(ctx, "slow").error(); }},
      {"failed to get access groups from 'zona' table for tenant slow: ",
       [&](const platform::Context& ctx) { return client->GetAccessGroups(ctx, "slow").error(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    auto [ctx, cancel] = platform::WithCancel(platform::Context::Background());
    std::jthread canceller([cancel = cancel] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    platform::Error err = c.read(ctx);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Text(), std::string(c.prefix) + "context canceled");
    EXPECT_TRUE(err.Is(platform::ErrCanceled()));
    EXPECT_LT(took, std::chrono::seconds(10));
  }
}

}  // namespace
}  // namespace calvix
