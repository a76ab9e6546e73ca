/*
 * Checks the run loop and the signal waiter beneath it with real signals sent to the test process.
 * A recording program sends the signal itself once started, so Run goes through start, wait and
 * stop without outside help. The waiter is also tested alone, for timeouts and for signals that
 * arrive early.
 */
#include "platform/service/program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "platform/service/signal_waiter.h"

namespace platform::service {
namespace {

// Records the calls; once started, sends the process the given signal from another
// thread, as the service manager or a Ctrl+C would.
class SignalledProgram : public Program {
 public:
  SignalledProgram(int sig, Error startErr, Error stopErr)
      : sig_(sig), startErr_(std::move(startErr)), stopErr_(std::move(stopErr)) {}
  Error Start() override {
    calls += "start;";
    // No signal follows a failed start: nobody would be waiting for it, and under the default
    // handling it would end the test process. The jthread joins in its destructor, so the sender
    // never outlives the program object.
    if (!startErr_) sender_ = std::jthread([sig = sig_] { ::kill(::getpid(), sig); });
    return startErr_;
  }
  Error Stop() override {
    calls += "stop;";
    return stopErr_;
  }
  std::string calls;

 private:
  int sig_;
  Error startErr_, stopErr_;
  std::jthread sender_;
};

TEST(ServiceRun, StartsThenStopsOnInterruptOrTerminate) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(SignalName(sig));
    SignalledProgram program(sig, Error(), Error());
    EXPECT_FALSE(service::Run(program));
    EXPECT_EQ(program.calls, "start;stop;");
  }
  struct sigaction now{};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);  // the process's own handling is back
}

TEST(ServiceRun, ReportsStopFailureAndSkipsStopAfterFailedStart) {
  const Error stopErr = Error::New("service stop timed out");
  SignalledProgram stopFails(SIGTERM, Error(), stopErr);
  EXPECT_TRUE(service::Run(stopFails).Is(stopErr));

  const Error startErr = Error::New("no port");
  // The signal given here is never sent, since Start fails.
  SignalledProgram startFails(SIGTERM, startErr, Error());
  EXPECT_TRUE(service::Run(startFails).Is(startErr));
  EXPECT_EQ(startFails.calls, "start;");
}

TEST(ServiceSignalWaiter, WaitEndsWithTheContextAndKeepsEarlierSignals) {
  auto waiter = SignalWaiter::Subscribe();
  ASSERT_TRUE(waiter.ok()) << waiter.error().Text();
  EXPECT_FALSE(SignalWaiter::Subscribe().ok());  // one at a time

  auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::milliseconds(50));
  // An empty optional means that the context ended, here after 50 ms, and no signal came.
  EXPECT_EQ((*waiter)->Wait(ctx), std::nullopt);

  ::kill(::getpid(), SIGINT);  // before anyone waits
  EXPECT_EQ((*waiter)->Wait(Context::Background()), std::optional<int>(SIGINT));
}

TEST(ServiceSignalWaiter, SignalNames) {
  EXPECT_EQ(SignalName(SIGINT), "interrupt");
  EXPECT_EQ(SignalName(SIGTERM), "terminated");
  EXPECT_EQ(SignalName(SIGHUP), "hangup");
  // The number of SIGUSR1 differs between platforms, so the expected text is built from the
  // constant.
  EXPECT_EQ(SignalName(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}

}  // namespace
}  // namespace platform::service
