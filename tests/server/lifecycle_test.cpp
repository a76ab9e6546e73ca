// Start, Shutdown and the running flag: double start, graceful and forced shutdown, a
// listener that cannot bind, and a restart.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "endpoint_fixture.h"

namespace servertest {
namespace {

using test_support::RawHttpClient;
using namespace std::chrono_literals;

// An attendance handler that holds each call until released.
class GatedPunches : public RecordingHandler<model::AttendanceRecord> {
 public:
  // Announces the call, then blocks until Open. Waiting releases gate_, so the test thread can
  // still get into WaitEntered and Open. The record is stored only after the release, by the base
  // class.
  Error Handle(const Context& ctx, const std::string& serial,
               const std::vector<model::AttendanceRecord>& records) override {
    std::unique_lock lock(gate_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
    // The gate is dropped first, so the base class does its recording without holding it.
    lock.unlock();
    return RecordingHandler::Handle(ctx, serial, records);
  }
  // Returns false on time-out. A call that entered before this wait began is still seen, because
  // the predicate checks the flag first.
  bool WaitEntered(std::chrono::milliseconds timeout) {
    std::unique_lock lock(gate_);
    return cv_.wait_for(lock, timeout, [this] { return entered_; });
  }
  void Open() {
    std::lock_guard lock(gate_);
    open_ = true;
    // The test and the held handler may wait on the same condition variable for different flags,
    // so both have to be woken.
    cv_.notify_all();
  }

 private:
  // Guards entered_ and open_. Neither flag is ever reset: after one Open, later calls pass
  // straight through.
  std::mutex gate_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool open_ = false;
};

// Carries one punch, so a completed upload is answered with "OK: 1".
const std::string kUpload =
    test_support::RequestText("POST", "/iclock/cdata?SN=A&table=ATTLOG", {}, "1\t2024-01-05 08:30:00\t0\t1\t0\t0\t0\n");

using LifecycleTest = EndpointTest;

// The refused second Start must leave the first run alone: the running flag stays set and requests
// are still answered.
TEST_F(LifecycleTest, StartOnARunningEndpointFails) {
  Serve();
  EXPECT_TRUE(endpoint->server().IsRunning());
  platform::Error err = endpoint->server().Start();
  EXPECT_EQ(err.Text(), "server is already running");
  EXPECT_TRUE(endpoint->server().IsRunning());
  ExpectBareOK(endpoint->Send("GET", "/iclock/ping?SN=A"));
}

TEST_F(LifecycleTest, ShutdownOfAnEndpointThatIsNotRunningDoesNothing) {
  auto s = server::Server::NewServer({server::WithLogger(logs.endpointLogger)});
  EXPECT_FALSE(s->IsRunning());
  // An Error converts to true when it holds an error, so EXPECT_FALSE here means success.
  EXPECT_FALSE(s->Shutdown(platform::Context::Background()));
  EXPECT_EQ(logs.endpointLog->Count("Shutdown called but server was not running or initialized."), 1u);
  EXPECT_EQ(s->Port(), 0);
}

TEST_F(LifecycleTest, ShutdownWaitsForARunningRequest) {
  auto punches = std::make_shared<GatedPunches>();
  Serve({server::WithAttendanceHandler(punches)});
  RawHttpClient client(endpoint->port());
  ASSERT_TRUE(client.Send(kUpload));
  ASSERT_TRUE(punches->WaitEntered(5s));

  // Stop blocks until the held upload ends, so it needs its own thread; this one must stay free to
  // call Open.
  auto shutdown = std::async(std::launch::async, [this] { return endpoint->Stop(10s); });
  EXPECT_EQ(shutdown.wait_for(200ms), std::future_status::timeout) << "Shutdown returned while a request ran";
  EXPECT_EQ(RawHttpClient::Exchange(endpoint->port(), test_support::RequestText("GET", "/iclock/ping?SN=B")),
            std::nullopt)
      << "no new connection is served while shutting down";
  punches->Open();
  auto res = client.ReadResponse();
  ASSERT_TRUE(res.has_value());
  ExpectTextReply(*res, "OK: 1");
  EXPECT_FALSE(shutdown.get());
  // Taking the result also empties the future, so the destructor of RunningEndpoint finds it
  // invalid and does not stop the server a second time.
  EXPECT_FALSE(endpoint->StartResult()) << "Start returns no error after Shutdown";
  EXPECT_FALSE(endpoint->server().IsRunning());
  EXPECT_EQ(logs.endpointLog->Count("Shutting down internal HTTP server..."), 1u);
  EXPECT_EQ(logs.endpointLog->Count("Internal server stopped gracefully via Shutdown."), 1u);
  EXPECT_EQ(logs.endpointLog->Count("Internal HTTP server stopped gracefully."), 1u);
}

TEST_F(LifecycleTest, ShutdownForceClosesAtItsDeadline) {
  auto punches = std::make_shared<GatedPunches>();
  Serve({server::WithAttendanceHandler(punches)});
  RawHttpClient client(endpoint->port());
  ASSERT_TRUE(client.Send(kUpload));
  ASSERT_TRUE(punches->WaitEntered(5s));

  // The handler is still held, so the shutdown cannot finish in 200 ms. It returns the context's
  // error, and the flag is cleared although the handler has not returned.
  platform::Error err = endpoint->Stop(200ms);
  EXPECT_EQ(err.Text(), "context deadline exceeded");
  EXPECT_FALSE(endpoint->server().IsRunning());
  EXPECT_TRUE(client.WaitForClose(5s)) << "the connection of the running request is closed";
  auto logged = logs.endpointLog->WithMessage("Internal server shutdown error");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].Field("error"), "context deadline exceeded");

  // Open is the handler's only way out, so it comes before the wait for Start. The missed deadline
  // is reported by Shutdown alone; Start still ends without an error.
  punches->Open();
  EXPECT_FALSE(endpoint->StartResult());
}

TEST_F(LifecycleTest, AListenerThatCannotBindEndsStartWithTheCause) {
  Serve();
  const std::string taken = "127.0.0.1:" + std::to_string(endpoint->port());
  auto second = server::Server::NewServer({server::WithLogger(logs.endpointLogger), server::WithListenAddress(taken)});
  // Runs on the test thread, since a failed bind makes Start return instead of serving. The outer
  // text adds "http(s) server error: " and Unwrap gives the listener's own message.
  platform::Error err = second->Start();
  EXPECT_EQ(err.Text(), "http(s) server error: listen tcp " + taken + ": bind: address already in use");
  ASSERT_TRUE(err.Unwrap());
  EXPECT_EQ(err.Unwrap().Text(), "listen tcp " + taken + ": bind: address already in use");
  EXPECT_FALSE(second->IsRunning());
  EXPECT_EQ(logs.endpointLog->Count("Internal HTTP server failed"), 1u);
}

TEST_F(LifecycleTest, AStoppedEndpointStartsAgain) {
  Serve();
  EXPECT_FALSE(endpoint->Stop(5s));
  // Waits for the first run to end before the next begins; a Start that overlaps a running one is
  // refused. The new Start also reads the port again, which Send then uses.
  EXPECT_FALSE(endpoint->StartResult());
  ASSERT_TRUE(endpoint->Start());
  EXPECT_TRUE(endpoint->server().IsRunning());
  ExpectBareOK(endpoint->Send("GET", "/iclock/ping?SN=A"));
}

// A Shutdown before Start is remembered: the next Start returns at once, without a port and
// without an error. Otherwise this call would keep serving and block the test.
TEST_F(LifecycleTest, AShutdownBeforeStartEndsThatStartWithoutServing) {
  auto s =
      server::Server::NewServer({server::WithLogger(logs.endpointLogger), server::WithListenAddress("127.0.0.1:0")});
  EXPECT_FALSE(s->Shutdown(platform::Context::Background()));
  EXPECT_FALSE(s->Start()) << "the end after a Shutdown is no error";
  EXPECT_FALSE(s->IsRunning());
  EXPECT_EQ(s->Port(), 0);
  EXPECT_EQ(logs.endpointLog->Count("Internal HTTP server stopped gracefully."), 1u);
}

TEST_F(LifecycleTest, ShutdownRightAfterStartIsNeverLost) {
  // Repeated because the outcome depends on how the two threads interleave.
  for (int i = 0; i < 20; ++i) {
    auto s = server::Server::NewServer({server::WithLogger(logs.endpointLogger),
                                        server::WithListenAddress("127.0.0.1:0"), server::WithIOThreads(1)});
    // Declared after s, which the lambda uses by reference, so the future is destroyed first and
    // its destructor waits for the thread.
    auto done = std::async(std::launch::async, [&s] { return s->Start(); });
    while (!s->IsRunning()) std::this_thread::yield();
    // Sent as soon as the running flag is seen, without waiting for a port as RunningEndpoint
    // does, to catch Start as early as possible.
    EXPECT_FALSE(s->Shutdown(platform::WithTimeout(platform::Context::Background(), 5s).ctx));
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready) << "Start kept serving after Shutdown";
    EXPECT_FALSE(done.get());
  }
}

}  // namespace
}  // namespace servertest
