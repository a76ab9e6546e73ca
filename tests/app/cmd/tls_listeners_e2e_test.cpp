// TLS from certificate files on both listeners of the real rest-server, and a start that
// stops when a key does not belong to its certificate.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/raw_http_client.h"
#include "support/rest_server.h"
#include "support/self_signed_cert.h"
#include "support/temp_dir.h"

namespace app::cmd {
namespace {

using namespace std::chrono_literals;
using test_support::RawHttpClient;
using test_support::RequestText;
using testing::HasSubstr;

// Holds two unrelated certificate and key pairs, so that a test can give each listener its own or
// cross them on purpose.
class TlsListenersEndToEnd : public testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test body, so no server is started without its
  // files.
  void SetUp() override {
    ASSERT_TRUE(test_support::WriteSelfSignedCert(cert_, key_));
    ASSERT_TRUE(test_support::WriteSelfSignedCert(otherCert_, otherKey_));
  }

  // Must stay the first member: members are initialised in the order of declaration, and the four
  // paths below are built from it.
  test_support::TempDir dir_;
  const std::string cert_ = dir_.Join("api.crt");
  const std::string key_ = dir_.Join("api.key");
  const std::string otherCert_ = dir_.Join("push.crt");
  const std::string otherKey_ = dir_.Join("push.key");
};

// Each listener gets a different pair through its own variables, and the configuration has no
// other settings from this test.
TEST_F(TlsListenersEndToEnd, BothListenersServeTheirCertificates) {
  test_support::RestServer server({.env = {{"ORVEXREST_SERVER.API.TLS.CERT_FILE", cert_},
                                           {"ORVEXREST_SERVER.API.TLS.KEY_FILE", key_},
                                           {"ORVEXREST_SERVER.ORVEX.TLS.CERT_FILE", otherCert_},
                                           {"ORVEXREST_SERVER.ORVEX.TLS.KEY_FILE", otherKey_}}});
  ASSERT_TRUE(server.up()) << server.Stderr();
  // The last argument asks the client for TLS; the plain request further down passes false.
  auto api = RawHttpClient::Exchange(server.apiPort(), RequestText("GET", "/api/health"), true);
  ASSERT_TRUE(api.has_value());
  EXPECT_EQ(api->status, 200);
  auto push = RawHttpClient::Exchange(server.orvexPort(), RequestText("GET", "/iclock/getrequest?SN=T1"), true);
  ASSERT_TRUE(push.has_value());
  EXPECT_EQ(push->status, 200);
  // Plain HTTP is not answered as HTTP any more.
  auto plain = RawHttpClient::Exchange(server.apiPort(), RequestText("GET", "/api/health"), false);
  // Both outcomes are accepted, a connection that ends without a parsable response and an error
  // reply. Only a 200 would show that the port still serves plain requests.
  EXPECT_TRUE(!plain.has_value() || plain->status != 200);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_THAT(server.Stderr(), testing::Not(HasSubstr("provisional")));
}

TEST_F(TlsListenersEndToEnd, AKeyThatDoesNotMatchItsCertificateStopsTheStart) {
  struct Case {
    const char* prefix;
    std::string cert, key;
    std::string error;
  };
  // The first two cases cross the pairs in both directions. Each file is valid by itself, so only
  // a check of key against certificate can find the mismatch. The expected text also names the
  // listener's setting, which tells the two apart.
  const Case cases[] = {
      {"ORVEXREST_SERVER.API.TLS.", cert_, otherKey_,
       "invalid TLS files: server.api.tls: tls: private key does not match public key"},
      {"ORVEXREST_SERVER.ORVEX.TLS.", otherCert_, key_,
       "invalid TLS files: server.orvex.tls: tls: private key does not match public key"},
      {"ORVEXREST_SERVER.API.TLS.", cert_, "",
       "invalid TLS files: server.api.tls: cert_file and key_file are given together"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    test_support::RestServer server({.env = {{std::string(c.prefix) + "CERT_FILE", c.cert},
                                             {std::string(c.prefix) + "KEY_FILE", c.key}},
                                     .awaitPorts = false});
    // The whole exit status is compared, not just that it is nonzero. If Wait returns no status,
    // the comparison fails as well, since an empty optional equals no number.
    EXPECT_EQ(server.Wait(), 255);
    EXPECT_THAT(server.Stderr(), HasSubstr(c.error));
  }
}

}  // namespace
}  // namespace app::cmd
