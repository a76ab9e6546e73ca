#include <gtest/gtest.h>

#include "hr_database.h"
#include "platform/log/capture_writer.h"
#include "support/private_mariadb.h"

namespace calvix {
namespace {

// After the database server restarts, the cached pool fails its ping: the client warns,
// opens a new pool and the operation succeeds; later operations use the new pool.
TEST(CalvixReconnect, RestartedServerIsReachedThroughANewPool) {
  auto db = test_support::PrivateMariaDb::Start(ORVEX_SOURCE_DIR "/scripts/mariadb-fixture.sh");
  ASSERT_TRUE(db.ok()) << db.error().Text();
  {
    auto admin = testing::AdminPool((*db)->server());
    ASSERT_TRUE(admin);
    const std::string db = testing::CreateHrSchema(*admin, "acme");
    testing::Exec(*admin, "INSERT INTO " + db + ".dispositivo VALUES (42, 'SN-ACME-1')");
  }
  auto [logger, capture] = platform::log::NewCaptureLogger();
  auto client = testing::MustCreate(testing::ConfigFor((*db)->server()), logger);
  ASSERT_TRUE(client);
  ASSERT_EQ(client->GetDeviceIDBySN("acme", "SN-ACME-1").value(), 42);

  ASSERT_FALSE((*db)->Restart());

  auto id = client->GetDeviceIDBySN("acme", "SN-ACME-1");
  ASSERT_TRUE(id.ok()) << id.error().Text();
  EXPECT_EQ(*id, 42);
  auto warnings = capture->WithMessage("Cached DB connection failed ping, attempting to reconnect.");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, platform::log::Level::kWarn);
  EXPECT_EQ(warnings[0].Field("tenant"), "acme");
  EXPECT_EQ(capture->Count("Attempting to open new DB connection"), 2u);

  EXPECT_EQ(client->GetDeviceIDBySN("acme", "SN-ACME-1").value(), 42);
  EXPECT_EQ(capture->Count("Cached DB connection failed ping, attempting to reconnect."), 1u);
  EXPECT_EQ(capture->Count("Attempting to open new DB connection"), 2u);
}

}  // namespace
}  // namespace calvix
