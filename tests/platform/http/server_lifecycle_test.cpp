// Start, Shutdown and restart of the server core; listener and certificate failures; TLS.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/http/server.h"
#include "running_server.h"
#include "support/raw_http_client.h"
#include "support/self_signed_cert.h"
#include "support/temp_dir.h"

namespace platform::http {
namespace {

using httptest::LoopbackOptions;
using httptest::RunningServer;
using std::chrono::milliseconds;
using test_support::RawHttpClient;
using test_support::RequestText;

// The fixed body lets the restart test check that the second run still reaches this handler.
void Hello(Request&, Response& res) { res.body = "hello"; }

// Replaces only the address in the loopback options, so a test can aim at a taken port or a
// malformed address.
ServerOptions WithAddress(std::string address) {
  ServerOptions o = LoopbackOptions();
  o.listenAddress = std::move(address);
  return o;
}

TEST(HttpServerLifecycle, StartOnARunningServerFails) {
  RunningServer server(LoopbackOptions(), Hello);
  // This call runs on the test thread, so it has to come back with an error rather than serve. The
  // exchange below shows that the failed call left the first run serving.
  Error err = server.server().Start();
  EXPECT_TRUE(err.Is(ErrServerRunning()));
  EXPECT_EQ(err.Text(), "server is already running");
  EXPECT_TRUE(RawHttpClient::Exchange(server.port(), RequestText("GET", "/")));
}

TEST(HttpServerLifecycle, BindFailureIsReportedLikeOtherServersDo) {
  RunningServer first(LoopbackOptions(), Hello);
  // The port is read from the running server, which keeps it bound for the whole test, so the
  // second bind is sure to collide.
  std::string address = "127.0.0.1:" + std::to_string(first.port());
  Server second(WithAddress(address), Hello);
  EXPECT_EQ(second.Start().Text(), "listen tcp " + address + ": bind: address already in use");
  // A failed bind leaves no port behind: Port() reads 0, as it does after a stop.
  EXPECT_EQ(second.Port(), 0);
}

TEST(HttpServerLifecycle, BadListenAddressesAreReported) {
  // "8081" has no colon at all, while "::1:80" has an IPv6 host without brackets, so its port
  // cannot be told apart. 99999 is above 65535, the highest TCP port, and a service name such as
  // "http" is refused with the same text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"8081", "listen tcp: address 8081: missing port in address"},
      {"::1:80", "listen tcp: address ::1:80: too many colons in address"},
      {"127.0.0.1:99999", "listen tcp: address 127.0.0.1:99999: invalid port"},
      {"127.0.0.1:http", "listen tcp: address 127.0.0.1:http: invalid port"},
  };
  for (const auto& [address, want] : cases) {
    Server server(WithAddress(address), Hello);
    EXPECT_EQ(server.Start().Text(), want) << address;
  }
}

TEST(HttpServerLifecycle, ShutdownOfAServerThatIsNotRunningDoesNothing) {
  Server server(LoopbackOptions(), Hello);
  // An Error tests false when there is none, so EXPECT_FALSE on a call that returns one means that
  // it succeeded.
  EXPECT_FALSE(server.Shutdown(Context::Background()));
}

TEST(HttpServerLifecycle, StoppedServerCanBeStartedAgain) {
  RunningServer server(LoopbackOptions(), Hello);
  ASSERT_TRUE(RawHttpClient::Exchange(server.port(), RequestText("GET", "/")));
  EXPECT_FALSE(server.Stop());
  // An orderly stop has two results: Stop reports no error, while the Start it ended returns
  // ErrServerClosed.
  EXPECT_TRUE(server.StartResult().Is(ErrServerClosed()));
  EXPECT_EQ(server.server().Port(), 0);

  // The same server object runs a second time. Its port is asked for again below, because Port()
  // fell to 0 with the first run.
  ASSERT_TRUE(server.Restart());
  auto res = RawHttpClient::Exchange(server.port(), RequestText("GET", "/"));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "hello");
}

TEST(HttpServerLifecycle, AShutdownBeforeTheListenerOpensEndsStartWithoutServing) {
  Server server(LoopbackOptions(), Hello);
  bool begun = false;
  Error shutdown;
  // Start calls this function when the run already counts as running but has no listener yet.
  // Shutdown therefore has nothing to close and must leave a mark that Start sees before it
  // serves.
  Error err = server.Start([&] {
    begun = true;
    EXPECT_TRUE(server.Running());
    shutdown = server.Shutdown(Context::Background());
  });
  // If the callback had not run, shutdown would still hold its initial value and the next check
  // would prove nothing.
  EXPECT_TRUE(begun);
  EXPECT_FALSE(shutdown);
  EXPECT_TRUE(err.Is(ErrServerClosed()));
  EXPECT_FALSE(server.Running());
  EXPECT_EQ(server.Port(), 0);
}

TEST(HttpServerLifecycle, AShutdownWithNoRunEndsTheNextStartOnly) {
  RunningServer server(LoopbackOptions(), Hello);
  EXPECT_FALSE(server.Stop());
  EXPECT_TRUE(server.StartResult().Is(ErrServerClosed()));

  // With no run to stop, Shutdown succeeds at once but is remembered, and the next Start is the
  // one it ends.
  EXPECT_FALSE(server.server().Shutdown(Context::Background())) << "nothing to stop";
  // Starting at -1 tells a callback that never ran from one that saw port 0.
  int port = -1;
  EXPECT_TRUE(server.server().Start([&] { port = server.server().Port(); }).Is(ErrServerClosed()));
  EXPECT_EQ(port, 0) << "the run began, and ended without serving";
  EXPECT_EQ(server.server().Port(), 0);

  // One Start uses up the remembered Shutdown. If it stayed set, this restart would end with
  // ErrServerClosed too.
  ASSERT_TRUE(server.Restart()) << "the Shutdown was spent on that Start";
  EXPECT_TRUE(server.server().Running());
  EXPECT_TRUE(RawHttpClient::Exchange(server.port(), RequestText("GET", "/")));
}

TEST(HttpServerLifecycle, AStartEndedByAnEarlierShutdownStillReportsItsListenerFailure) {
  RunningServer first(LoopbackOptions(), Hello);
  const std::string address = "127.0.0.1:" + std::to_string(first.port());
  Server second(WithAddress(address), Hello);
  EXPECT_FALSE(second.Shutdown(Context::Background()));
  // The remembered Shutdown does not keep Start from trying to bind, and the bind error takes
  // precedence over ErrServerClosed. A caller thus still learns that the address is unusable.
  EXPECT_EQ(second.Start().Text(), "listen tcp " + address + ": bind: address already in use");
}

TEST(HttpServerLifecycle, ShutdownLetsRunningRequestsFinishAndClosesIdleConnections) {
  // The handler reports through entered that it is running and then waits on released. Both
  // promises are declared before the server, so they are destroyed after it and the handler's
  // references stay valid.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  RunningServer server(
      LoopbackOptions(),
      [&](Request& req, Response& res) {
        if (req.path == "/slow") {
          // A promise can be set only once, so the test may send just one /slow request.
          entered.set_value();
          // An ASSERT that leaves the test early skips release.set_value(). The bound lets the
          // handler end by itself in that case.
          released.wait_for(std::chrono::seconds(10));
        }
        res.body = "done " + req.path;
      },
      [](const Request& req) { return req.path == "/slow" ? Dispatch::kWorker : Dispatch::kInline; });

  // This connection has been answered once and stays open with no request under way, which makes
  // it idle when the shutdown comes.
  RawHttpClient idle(server.port());
  ASSERT_TRUE(idle.Send(RequestText("GET", "/quick")));
  ASSERT_TRUE(idle.ReadResponse());
  RawHttpClient busy(server.port());
  ASSERT_TRUE(busy.Send(RequestText("GET", "/slow")));
  // Stop must not begin until /slow is inside its handler, or the test would not cover a request
  // already running.
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

  // Stop blocks until /slow is done, so it needs a thread of its own. Its 20 s limit is longer
  // than the handler's 10 s wait, so the deadline plays no part here.
  auto stopped = std::async(std::launch::async, [&] { return server.Stop(std::chrono::seconds(20)); });
  EXPECT_TRUE(idle.WaitForClose(milliseconds(5000)));
  // A timeout is the wanted result: the idle connection is gone, yet Stop still waits for the
  // running request.
  EXPECT_EQ(stopped.wait_for(milliseconds(200)), std::future_status::timeout);

  release.set_value();
  auto res = busy.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "done /slow");
  EXPECT_EQ(res->Header("Connection"), "close");
  EXPECT_FALSE(stopped.get());
  EXPECT_TRUE(server.StartResult().Is(ErrServerClosed()));
  EXPECT_FALSE(RawHttpClient(server.port()).connected());
}

TEST(HttpServerLifecycle, ShutdownForceClosesWhatOutlivesItsDeadline) {
  std::promise<void> entered;
  // Carries the context's error from the worker thread back to the test.
  std::promise<Error> handlerSaw;
  RunningServer server(
      LoopbackOptions(),
      [&](Request& req, Response& res) {
        entered.set_value();
        // The wait ends early when the request's context is cancelled, which is how a handler
        // learns that it should give up.
        req.ctx.WaitFor(std::chrono::seconds(10));
        handlerSaw.set_value(req.ctx.Err());
        res.body = "too late";
      },
      [](const Request&) { return Dispatch::kWorker; });

  RawHttpClient busy(server.port());
  ASSERT_TRUE(busy.Send(RequestText("GET", "/")));
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

  // The handler would wait 10 s, so the 300 ms run out first. Stop then reports the missed
  // deadline, while the handler's context reads cancelled rather than expired.
  Error err = server.Stop(milliseconds(300));
  EXPECT_TRUE(err.Is(ErrDeadlineExceeded()));
  EXPECT_TRUE(handlerSaw.get_future().get().Is(ErrCanceled()));
  // The handler still fills in its response, but the connection has been closed by force and the
  // client gets no answer.
  EXPECT_FALSE(busy.ReadResponse(milliseconds(3000)));
  EXPECT_TRUE(server.StartResult().Is(ErrServerClosed()));
}

// googletest builds a new fixture for each test, so a test may overwrite the certificate files
// without disturbing the others.
class HttpServerTLS : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs without its
    // files.
    ASSERT_TRUE(test_support::WriteSelfSignedCert(dir_.Join("cert.pem"), dir_.Join("key.pem")));
  }
  ServerOptions TLSOptions(std::string cert, std::string key) {
    ServerOptions o = LoopbackOptions();
    o.tlsCertFile = std::move(cert);
    o.tlsKeyFile = std::move(key);
    return o;
  }
  test_support::TempDir dir_;
};

TEST_F(HttpServerTLS, ServesRequestsOverTLS) {
  RunningServer server(TLSOptions(dir_.Join("cert.pem"), dir_.Join("key.pem")), [](Request& req, Response& res) {
    res.body = req.method + " " + req.path + " " + req.body;
  });
  RawHttpClient client(server.port(), /*tls=*/true);
  ASSERT_TRUE(client.connected());
  for (const char* path : {"/one", "/two"}) {  // kept alive across requests
    ASSERT_TRUE(client.Send(RequestText("POST", path, {}, "payload")));
    auto res = client.ReadResponse();
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->body, std::string("POST ") + path + " payload");
  }
}

TEST_F(HttpServerTLS, AReloadServesTheRenewedPairToNewConnectionsAndKeepsOpenOnes) {
  const std::string cert = dir_.Join("cert.pem"), key = dir_.Join("key.pem");
  RunningServer server(TLSOptions(cert, key), Hello);
  const auto served = [](RawHttpClient& client) {
    return client.Send(RequestText("GET", "/")) && client.ReadResponse().has_value();
  };
  // Each call makes a new connection and so a new handshake, which shows the certificate in use at
  // that moment. The fallback text keeps a failed request from passing as a name.
  const auto nameOnNewConnection = [&] {
    RawHttpClient client(server.port(), /*tls=*/true);
    return served(client) ? client.PeerCommonName() : "no answer";
  };
  RawHttpClient open(server.port(), /*tls=*/true);
  ASSERT_TRUE(served(open));
  EXPECT_EQ(open.PeerCommonName(), "localhost");

  // Both files are overwritten in place, since ReloadTLS takes no paths and reads the ones given
  // in the options.
  ASSERT_TRUE(test_support::WriteSelfSignedCert(cert, key, "renewed.test"));
  EXPECT_EQ(nameOnNewConnection(), "localhost");  // files alone change nothing
  ASSERT_FALSE(server.server().ReloadTLS());
  EXPECT_EQ(nameOnNewConnection(), "renewed.test");
  EXPECT_TRUE(served(open));  // the open connection goes on with its own session
  EXPECT_EQ(open.PeerCommonName(), "localhost");

  // A pair that does not load keeps the current one.
  ASSERT_TRUE(test_support::WriteSelfSignedCert(dir_.Join("other.pem"), key, "other.test"));
  // Only the key file was overwritten by the step above. The certificate file still holds
  // renewed.test, so the two no longer belong together.
  EXPECT_EQ(server.server().ReloadTLS().Text(), "tls: private key does not match public key");
  EXPECT_EQ(nameOnNewConnection(), "renewed.test");
}

TEST_F(HttpServerTLS, CertificateProblemsFailStart) {
  ASSERT_TRUE(test_support::WriteSelfSignedCert(dir_.Join("other.pem"), dir_.Join("other.key")));
  const std::string missing = dir_.Join("missing.pem");
  // The second case joins the certificate of one pair with the key of the other: both files are
  // well formed, and only the comparison of the two can fail.
  const std::vector<std::pair<ServerOptions, std::string>> cases = {
      {TLSOptions(missing, dir_.Join("key.pem")), "open " + missing + ": no such file or directory"},
      {TLSOptions(dir_.Join("cert.pem"), dir_.Join("other.key")), "tls: private key does not match public key"},
  };
  for (const auto& [options, want] : cases) {
    Server server(options, Hello);
    EXPECT_EQ(server.Start().Text(), want);
  }
  // The key file stands in the certificate's place: it can be opened but holds no certificate.
  // Only the start of the message is compared.
  Server garbage(TLSOptions(dir_.Join("key.pem"), dir_.Join("key.pem")), Hello);
  EXPECT_TRUE(garbage.Start().Text().starts_with("tls: failed to load certificate"));
}

}  // namespace
}  // namespace platform::http
