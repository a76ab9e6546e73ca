// Deriving the provider's tenant from the request's host name.
#include <gtest/gtest.h>

#include <string>

#include "app/integration/errors.h"
#include "brisca_section.h"
#include "integration/manager.h"
#include "model/context.h"
#include "platform/log/capture_writer.h"

namespace hrprovider {
namespace {

namespace log = platform::log;

// Builds the manager directly from a ProviderConfig, without the registry or a decoded section,
// and so can call the tenant resolution on its own.
class BriscaTenant : public ::testing::Test {
 protected:
  void SetUp() override {
    // The resolution writes its lines at debug level, so the capture has to take in that level.
    std::tie(logger_, capture_) = log::NewCaptureLogger(log::Level::kDebug);
    ProviderConfig cfg;
    cfg.Mode = "cloud";
    // It matches none of the tenants expected below; if the resolution did apply it, the accepted
    // cases would fail.
    cfg.TenantPattern = "^zzz$";  // compiled, but not consulted by the resolution
    cfg.Client.DBHost = "127.0.0.1";
    cfg.Client.DBNameTemplate = "hr_{tenant}";
    auto client = calvix::NewClient(cfg.Client, logger_);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a null
    // manager_.
    ASSERT_TRUE(client.ok()) << client.error().Text();
    section_.Enabled = true;
    // The client is moved into the manager and must not be used here afterwards.
    auto manager = NewBriscaIntegrationManager(&section_, cfg, logger_, std::move(client).value());
    ASSERT_TRUE(manager.ok()) << manager.error().Text();
    manager_ = *manager;
    // Drops what creation logged, so that the tests count only the lines of the resolution.
    capture_->Clear();
  }

  platform::Result<std::string> Resolve(const std::string& hostname) {
    return manager_->resolveTenantFromContext(model::SetContextWithHostname(platform::Context::Background(), hostname));
  }

  // Declared before manager_ and therefore destroyed after it: the manager was given this member's
  // address.
  app::config::IntegrationConfig section_;
  std::shared_ptr<BriscaIntegrationManager> manager_;
  log::Logger logger_;
  std::shared_ptr<log::CaptureWriter> capture_;
};

TEST_F(BriscaTenant, FirstLabelOfTheHostNameIsTheTenant) {
  struct Case {
    std::string hostname;
    std::string tenant;
  };
  const Case cases[] = {
      {"acme.example.com", "acme"},
      {"localhost", "localhost"},
      {"192.168.1.20", "192"},
      {"Acme-West_2.example.com", "Acme-West_2"},
      {"acme.", "acme"},
      {std::string(63, 'a') + ".example.com", std::string(63, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostname);
    // Without this the lines of earlier cases would add up, and the check for exactly one line
    // would fail from the second case on.
    capture_->Clear();
    auto tenant = Resolve(c.hostname);
    ASSERT_TRUE(tenant.ok()) << tenant.error().Text();
    EXPECT_EQ(*tenant, c.tenant);
    auto lines = capture_->WithMessage("Resolved tenant (subdomain) from context");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, log::Level::kDebug);
    // Compares names, values and order of the fields: the full host name first, then the tenant
    // taken from it.
    EXPECT_EQ(lines[0].fields, (std::vector<std::pair<std::string, std::string>>{{"fullHostname", c.hostname},
                                                                                 {"derivedTenant", c.tenant}}));
  }
}

// The result is what the first-label rule would give anyway; what differs is the log line, which
// has its own message and a single field. "localhost" above takes the ordinary path.
TEST_F(BriscaTenant, LocalStaysLocal) {
  auto tenant = Resolve("local");
  ASSERT_TRUE(tenant.ok()) << tenant.error().Text();
  EXPECT_EQ(*tenant, "local");
  auto lines = capture_->WithMessage("Resolved tenant from context as 'local'");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::kDebug);
  EXPECT_EQ(lines[0].fields, (std::vector<std::pair<std::string, std::string>>{{"tenant", "local"}}));
}

// Only letters, digits, '-' and '_', 1 to 63 of them, may reach a database name or a URL.
TEST_F(BriscaTenant, UnsafeTenantsAreRejectedByName) {
  struct Case {
    std::string hostname;
    std::string shown;  // the tenant as the error names it
  };
  // The name is cut at the first dot before it is checked, so "../etc.example.com" leaves an empty
  // tenant, just as ".example.com" does. The 64 letters are one over the limit. In the error the
  // control character appears as the four characters \x01, while the UTF-8 letter appears as it
  // is. That host name is joined from two literals because "\x01b" would be read as the single
  // character 0x1b.
  const Case cases[] = {
      {"ac me.example.com", R"("ac me")"},
      {"acme`;drop.example.com", R"("acme`;drop")"},
      {"../etc.example.com", R"("")"},
      {"a/b", R"("a/b")"},
      {"a%2fb.example.com", R"("a%2fb")"},
      {"caf\xc3\xa9.example.com", "\"caf\xc3\xa9\""},
      {std::string("a\x01") + "b.example.com", R"("a\x01b")"},
      {".example.com", R"("")"},
      {std::string(64, 'a') + ".example.com", "\"" + std::string(64, 'a') + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostname);
    auto tenant = Resolve(c.hostname);
    // If a name is accepted by mistake, the failure message shows the tenant that came out.
    ASSERT_FALSE(tenant.ok()) << *tenant;
    EXPECT_EQ(tenant.error().Text(), "invalid tenant " + c.shown +
                                         " derived from hostname: must be 1 to 63 ASCII letters, digits, '-' or '_'");
    const auto* typed = tenant.error().As<app::integration::Error>();
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->Type(), app::integration::ErrorType::kConfiguration);
  }
}

TEST_F(BriscaTenant, MissingHostNameIsAConfigurationError) {
  // A context without a host name and one with an empty host name must be indistinguishable to the
  // caller: same text, same type.
  for (const platform::Context& ctx : {platform::Context::Background(),
                                       model::SetContextWithHostname(platform::Context::Background(), "")}) {
    auto tenant = manager_->resolveTenantFromContext(ctx);
    ASSERT_FALSE(tenant.ok());
    EXPECT_EQ(tenant.error().Text(), "tenant ID (hostname) not found in context");
    const auto* typed = tenant.error().As<app::integration::Error>();
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->Type(), app::integration::ErrorType::kConfiguration);
  }
  // SetUp emptied the capture, so this shows that neither attempt logged anything; the failure is
  // reported through the returned error alone.
  EXPECT_TRUE(capture_->Entries().empty());
}

}  // namespace
}  // namespace hrprovider
