// The provider end to end: a tenant derived from a host name reads its own HR database
// (the private MariaDB server) and pushes punches to a local activity endpoint.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/integration/errors.h"
#include "app/integration/registry.h"
#include "brisca_section.h"
#include "calvix/hr_database.h"
#include "model/context.h"
#include "platform/log/capture_writer.h"
#include "support/recording_http_server.h"

namespace hrprovider {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using testing::Value;
namespace hr = calvix::testing;

// The tenant "acme" with two users, workcodes, zones and the terminal SN-ACME-1 (42);
// the provider is created through the registry with settings from integration.custom.
class BriscaAdapter : public test_support::MariaDbTest {
 protected:
  static void SetUpTestSuite() {
    auto server = hr::FixtureServer();
    if (!server) return;
    admin_ = hr::AdminPool(*server);
    if (!admin_) return;
    const std::string db = hr::CreateHrSchema(*admin_, "acme");
    hr::Exec(*admin_, "INSERT INTO " + db +
                          ".usuario (id, numero_usuario, nombre, primer_apellido, nivel_acceso_terminal) VALUES"
                          " (1, 1001, 'Ana', 'Ruiz', 'admin'), (2, 1002, 'Luis', NULL, NULL)");
    hr::Exec(*admin_, "INSERT INTO " + db + ".usuario_unid_targeta VALUES (1, 2, 'C-2', 1, NULL)");
    hr::Exec(*admin_, "INSERT INTO " + db +
                          ".incidencia VALUES ('1', 'Comida', 'Pausa comida', TRUE), ('2', 'Oculto', NULL, FALSE)");
    hr::Exec(*admin_, "INSERT INTO " + db + ".zona VALUES (10, 'Entrada', NULL), (11, 'Almacén', NULL)");
    hr::Exec(*admin_, "INSERT INTO " + db + ".dispositivo VALUES (42, 'SN-ACME-1')");
  }

  static void TearDownTestSuite() {
    if (admin_) hr::DropHrSchemas(*admin_, {"acme"});
    admin_.reset();
  }

  void SetUp() override {
    MariaDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    testing::EnsureRegistered();
    std::tie(logger_, capture_) = platform::log::NewCaptureLogger();
    section_ = testing::SectionWith({
        {"mode", Value::Text("cloud")},
        {"tenant_pattern", Value::Text("^[a-z]+$")},
        {"db_host", Value::Text(server().host)},
        {"db_port", Value::Int(server().port)},
        {"db_user", Value::Text(server().user)},
        {"db_pass", Value::Text(server().password)},
        {"db_name_template", Value::Text(hr::DbName("{tenant}"))},
        {"db_connect_timeout", Value::Text("5s")},
        {"log_push_url_template", Value::Text(http_.BaseURL() + "/{tenant}/activity")},
        {"log_push_headers", Value::MakeMap({{"x-api-key", Value::Text("k-123")}})},
        {"log_push_timeout", Value::Text("5s")},
        {"log_push_retry_delay", Value::Text("50ms")},
    });
    auto created = app::integration::CreateIntegration(kProviderType, &section_, logger_);
    ASSERT_TRUE(created.ok()) << created.error().Text();
    manager_ = *created;
  }

  void TearDown() override {
    if (manager_) manager_->Stop();
    MariaDbTest::TearDown();
  }

  static platform::Context Host(const std::string& hostname) {
    return model::SetContextWithHostname(platform::Context::Background(), hostname);
  }

  static inline std::shared_ptr<platform::mysql::Pool> admin_;
  test_support::RecordingHttpServer http_;
  app::config::IntegrationConfig section_;
  std::shared_ptr<app::integration::IntegrationManager> manager_;
  platform::log::Logger logger_;
  std::shared_ptr<platform::log::CaptureWriter> capture_;
};

TEST_F(BriscaAdapter, ReadsTheDatabaseOfTheTenantNamedByTheHostName) {
  const platform::Context ctx = Host("acme.hr.example.com");

  auto users = manager_->GetUsers(ctx);
  ASSERT_TRUE(users.ok()) << users.error().Text();
  std::vector<std::tuple<std::string, std::string, std::string, int64_t>> seen;
  for (const auto& u : *users) seen.emplace_back(u.PIN, u.Name, u.Card, u.Privilege);
  EXPECT_THAT(seen, UnorderedElementsAre(std::tuple{"1001", "Ana Ruiz", "", 14}, std::tuple{"1002", "Luis", "C-2", 0}));

  auto workcodes = manager_->GetWorkcodes(ctx);
  ASSERT_TRUE(workcodes.ok()) << workcodes.error().Text();
  ASSERT_EQ(workcodes->size(), 1u);
  EXPECT_EQ((*workcodes)[0].Code, "1");
  EXPECT_EQ((*workcodes)[0].Name, "Comida");

  auto groups = manager_->GetAccessGroups(ctx);
  ASSERT_TRUE(groups.ok()) << groups.error().Text();
  EXPECT_THAT(*groups, ElementsAre(Pair("10", "Entrada"), Pair("11", "Almacén")));

  EXPECT_FALSE(capture_->AllText().find(server().password) != std::string::npos) << "the password is never logged";
}

TEST_F(BriscaAdapter, PushLogsRegistersEachPunchWithTheTenantsEndpoint) {
  model::AttendanceRecord in, out;
  in.PIN = "1001";
  in.DateTime = platform::Time::FromUnix(1740824100);  // 2025-03-01T10:15:00Z
  in.Status = 0;
  out.PIN = "1002";
  out.DateTime = platform::Time::FromUnix(1740852000);
  out.Status = 1;
  out.Workcode = 1;
  ASSERT_FALSE(manager_->PushLogs(Host("acme.hr.example.com"), "SN-ACME-1", {in, out}));

  auto requests = http_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const char* bodies[] = {
      "access=1&dispositivo_id=42&id_user=1001&ts=1740824100&workcode=65535",
      "access=1&dispositivo_id=42&id_user=1002&ts=1740852000&workcode=1",
  };
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].target, "/acme/activity/new");
    EXPECT_EQ(requests[i].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[i].Header("X-Api-Key"), "k-123");
    EXPECT_EQ(requests[i].body, bodies[i]);
  }
}

// A host name whose first label could change the database name or the URL path is
// refused before either is built; the database and the endpoint never see it.
TEST_F(BriscaAdapter, RejectedTenantReachesNeitherDatabaseNorEndpoint) {
  for (const char* hostname : {"acme`.hr.example.com", "acme/../x", "acme%2f..%2fx.example.com"}) {
    SCOPED_TRACE(hostname);
    const platform::Error errors[] = {
        manager_->GetUsers(Host(hostname)).error(),
        manager_->PushLogs(Host(hostname), "SN-ACME-1", {model::AttendanceRecord{}}),
    };
    for (const platform::Error& err : errors) {
      EXPECT_THAT(err.Text(), StartsWith("invalid tenant "));
      const auto* typed = err.As<app::integration::Error>();
      ASSERT_NE(typed, nullptr);
      EXPECT_EQ(typed->Type(), app::integration::ErrorType::kConfiguration);
    }
  }
  EXPECT_TRUE(http_.Requests().empty());
  EXPECT_EQ(capture_->Count("Attempting to open new DB connection"), 0u);
}

// The client's failures come back as the client wrote them.
TEST_F(BriscaAdapter, ClientErrorsAreReturnedUnchanged) {
  auto users = manager_->GetUsers(Host("ghost.example.com"));
  ASSERT_FALSE(users.ok());
  EXPECT_THAT(users.error().Text(), StartsWith("GetUsersFromDB: failed to get DB for tenant ghost: "));
  EXPECT_EQ(users.error().As<app::integration::Error>(), nullptr);
}

}  // namespace
}  // namespace hrprovider
