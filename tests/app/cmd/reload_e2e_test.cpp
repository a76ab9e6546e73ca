// SIGHUP on the real rest-server: API tokens and the certificates of both listeners are
// read again without a restart; open connections go on; a reload that fails keeps what
// was in use and says why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <thread>

#include "platform/crypto/sha256.h"
#include "support/raw_http_client.h"
#include "support/rest_server.h"
#include "support/self_signed_cert.h"
#include "support/temp_dir.h"

namespace app::cmd {
namespace {

using namespace std::chrono_literals;
using platform::crypto::Sha256Hex;
using test_support::RawHttpClient;
using test_support::RequestText;
using testing::HasSubstr;
using testing::Not;

const std::string kFirst = "first-Tq4wE8rY2uI6oP0a";
const std::string kSecond = "second-Ms3dF7gH1jK5lZ9x";

std::string TokensFile(const std::string& token) {
  return "tokens:\n  - name: client\n    sha256: " + Sha256Hex(token) + "\n    role: viewer\n    tenants: ['*']\n";
}

class ReloadEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(certWritten_);
    ASSERT_TRUE(server_.up()) << server_.Stderr();
  }
  void TearDown() override {
    EXPECT_EQ(server_.Stop(), 0);
    const std::string log = server_.Stderr();
    EXPECT_THAT(log, HasSubstr(" TRC "));
    for (const std::string& secret : {kFirst, kSecond}) {
      EXPECT_THAT(log, Not(HasSubstr(secret)));
      EXPECT_THAT(log, Not(HasSubstr(Sha256Hex(secret))));
    }
  }

  // Sends SIGHUP and waits until the log holds count lines ending in message.
  void Hangup(std::string_view message, size_t count) {
    server_.process().Signal(SIGHUP);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Lines(message) < count) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << server_.Stderr();
      std::this_thread::sleep_for(10ms);
    }
  }
  size_t Lines(std::string_view message) const {
    std::istringstream in(server_.Stderr());
    size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.ends_with(message);
    return n;
  }

  // The status of GET /api/devices with token on client's connection.
  static int Status(RawHttpClient& client, const std::string& token) {
    if (!client.Send(RequestText("GET", "/api/devices", {"Authorization: Bearer " + token}))) return 0;
    auto res = client.ReadResponse(10s);
    return res ? res->status : 0;
  }
  // The same on a new connection, with the name its certificate gave.
  std::pair<int, std::string> Fresh(const std::string& token) const {
    RawHttpClient client(server_.apiPort(), true);
    const int status = Status(client, token);
    return {status, client.PeerCommonName()};
  }
  std::string PushCertificate() const {
    RawHttpClient client(server_.orvexPort(), true);
    client.Send(RequestText("GET", "/iclock/getrequest?SN=T1"));
    return client.ReadResponse(10s) ? client.PeerCommonName() : "no answer";
  }

  test_support::TempDir dir_;
  const std::string cert_ = dir_.Join("server.crt");
  const std::string key_ = dir_.Join("server.key");
  const std::string tokens_ = dir_.WriteFile("tokens.yaml", TokensFile(kFirst)).string();
  const bool certWritten_ = test_support::WriteSelfSignedCert(cert_, key_, "first.test");  // before the server
  test_support::RestServer server_{{.config = "logging: {level: trace}\n",
                                    .env = {{"ORVEXREST_SERVER.API.AUTH.ENABLED", "true"},
                                            {"ORVEXREST_SERVER.API.AUTH.TOKENS_FILE", tokens_},
                                            {"ORVEXREST_SERVER.API.TLS.CERT_FILE", cert_},
                                            {"ORVEXREST_SERVER.API.TLS.KEY_FILE", key_},
                                            {"ORVEXREST_SERVER.ORVEX.TLS.CERT_FILE", cert_},
                                            {"ORVEXREST_SERVER.ORVEX.TLS.KEY_FILE", key_}}}};
};

TEST_F(ReloadEndToEnd, NewTokensAndCertificatesTakeEffectWithoutDroppingConnections) {
  RawHttpClient open(server_.apiPort(), true);
  ASSERT_EQ(Status(open, kFirst), 200);
  EXPECT_EQ(open.PeerCommonName(), "first.test");

  // Renewal: the second token replaces the first, a new certificate the old one.
  dir_.WriteFile("tokens.yaml", TokensFile(kSecond));
  ASSERT_TRUE(test_support::WriteSelfSignedCert(cert_, key_, "renewed.test"));
  Hangup("Reloaded TLS certificate", 2);
  EXPECT_EQ(Lines("tokens=1 Reloaded API tokens"), 1u) << server_.Stderr();
  EXPECT_EQ(Fresh(kSecond), std::make_pair(200, std::string("renewed.test")));
  EXPECT_EQ(Fresh(kFirst).first, 401);
  EXPECT_EQ(PushCertificate(), "renewed.test");
  EXPECT_EQ(Status(open, kSecond), 200);  // the open connection works on, with its session
  EXPECT_EQ(open.PeerCommonName(), "first.test");

  // A broken tokens file and a key that is not the certificate's: both kept as they were.
  dir_.WriteFile("tokens.yaml", "tokens: [\n");
  ASSERT_TRUE(test_support::WriteSelfSignedCert(cert_, dir_.Join("stray.key"), "stray.test"));
  Hangup("Reload failed: keeping the current TLS certificate", 2);
  EXPECT_EQ(Lines("Reload failed: keeping the current API tokens"), 1u) << server_.Stderr();
  EXPECT_THAT(server_.Stderr(), HasSubstr("tls: private key does not match public key"));
  EXPECT_EQ(Fresh(kSecond), std::make_pair(200, std::string("renewed.test")));
  EXPECT_EQ(PushCertificate(), "renewed.test");
  EXPECT_EQ(Status(open, kSecond), 200);
}

}  // namespace
}  // namespace app::cmd
