/*
 * Checks that a running watcher turns each SIGHUP into a callback, refuses a second watcher, and
 * puts the previous signal handling back when it is destroyed.
 */
#include "platform/service/hangup_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>

#include "platform/service/signal_waiter.h"

namespace platform::service {
namespace {

using namespace std::chrono_literals;

// The current disposition of SIGHUP.
void (*HangupHandler())(int) {
  struct sigaction now{};
  ::sigaction(SIGHUP, nullptr, &now);
  return now.sa_handler;
}

TEST(HangupWatcher, EachHangupRunsTheCallbackAndTheOldHandlingComesBack) {
  // Starting from SIG_IGN rather than the default lets the last check tell a true restore from a
  // plain reset to SIG_DFL.
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before{};
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
  {
    std::mutex mu;
    std::condition_variable cv;
    int calls = 0;
    auto watcher = HangupWatcher::Start([&] {
      std::lock_guard lock(mu);
      ++calls;
      cv.notify_all();
    });
    ASSERT_TRUE(watcher.ok()) << watcher.error().Text();
    EXPECT_FALSE(HangupWatcher::Start([] {}).ok());  // one at a time

    // Each callback is awaited before the next raise, because pending instances of the same
    // standard signal merge into one.
    for (int want = 1; want <= 2; ++want) {
      ASSERT_EQ(::raise(SIGHUP), 0);
      std::unique_lock lock(mu);
      ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return calls == want; })) << "calls: " << calls;
    }
    // The interrupt signals stay free for the waiter that stops the program.
    EXPECT_TRUE(SignalWaiter::Subscribe().ok());
  }
  EXPECT_EQ(HangupHandler(), SIG_IGN);
  ::sigaction(SIGHUP, &before, nullptr);
}

}  // namespace
}  // namespace platform::service
