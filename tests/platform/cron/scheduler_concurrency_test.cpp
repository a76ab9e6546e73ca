#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/cron/scheduler.h"

namespace platform::cron {
namespace {

using namespace std::chrono_literals;

// Entries added from several threads while the clock moves and the scheduler is
// stopped and started again: every run is counted once, nothing races.
TEST(CronSchedulerConcurrency, AddStartStopAndRunsFromManyThreads) {
  auto clock = std::make_shared<ManualClock>(Time::FromUnix(1704067200));
  std::atomic<int> runs{0};
  std::atomic<bool> done{false};
  {
    Scheduler cron(SchedulerOptions{.clock = clock, .zone = nullptr, .maxSleep = 1ms});
    cron.Start();

    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
      workers.emplace_back([&] {
        for (int i = 0; i < 10; ++i) {
          EXPECT_TRUE(cron.AddFunc(i % 2 ? "@every 1s" : "* * * * * *", [&] {
                            ++runs;
                            std::this_thread::sleep_for(50us);
                          }).ok());
          std::this_thread::sleep_for(1ms);
        }
      });
    }
    workers.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        cron.Stop();
        cron.Start();
        std::this_thread::sleep_for(1ms);
      }
    });
    std::thread ticker([&] {
      while (!done) {
        clock->Advance(1s);
        std::this_thread::sleep_for(2ms);
      }
    });
    for (std::thread& w : workers) w.join();
    done = true;
    ticker.join();
    // A job may add another entry and stop the scheduler from inside a run.
    std::atomic<bool> stoppedInside{false};
    ASSERT_TRUE(cron.AddFunc("@every 1s", [&] {
                      (void)cron.AddFunc("@daily", [] {});
                      cron.Stop();
                      stoppedInside = true;
                    }).ok());
    cron.Start();
    clock->Advance(1s);
    for (int i = 0; i < 5000 && !stoppedInside; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(stoppedInside);
  }  // the destructor waits for runs still in progress
  EXPECT_GT(runs.load(), 0);
}

}  // namespace
}  // namespace platform::cron
