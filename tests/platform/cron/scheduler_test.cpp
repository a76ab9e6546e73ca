/*
 * Drives the scheduler with a hand-set clock and counts how often jobs run. Most tests add a job,
 * start the scheduler, move the clock and then wait in real time, because the jobs run on other
 * threads. Eventually waits for something that must happen, while Settle gives something that must
 * not happen a chance to show itself. The last test uses no manual clock and lets real seconds
 * pass.
 */
#include "platform/cron/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "platform/log/capture_writer.h"

namespace platform::cron {
namespace {

using namespace std::chrono_literals;

// Polls cond for up to five seconds.
bool Eventually(const std::function<bool()>& cond) {
  // The deadline uses the steady clock, so moving the manual clock has no effect on it. The check
  // after the loop catches a condition that became true during the last sleep.
  for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
    if (cond()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return cond();
}

// Lets the scheduler's loop see the clock several times.
void Settle() { std::this_thread::sleep_for(30ms); }

Time T(int64_t unix, int64_t ms = 0) { return Time::FromUnix(unix, ms * 1000000); }

// 2024-01-01T00:00:00Z
constexpr int64_t kStart = 1704067200;

// The clock starts half a second past kStart, so advancing it by 1s reaches kStart + 1.5 and
// passes the whole second at which an "@every 1s" job is due.
class CronSchedulerTest : public ::testing::Test {
 protected:
  SchedulerOptions Options() {
    // A maxSleep of 2ms is far below the 30ms of Settle, which gives the loop several looks at the
    // clock in that time.
    return SchedulerOptions{.clock = clock_, .zone = nullptr, .maxSleep = 2ms, .logger = logger_};
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(T(kStart, 500));
  std::pair<log::Logger, std::shared_ptr<log::CaptureWriter>> capture_ = log::NewCaptureLogger();
  // Refers into capture_, so it has to be declared after it: members are initialized in
  // declaration order.
  log::Logger& logger_ = capture_.first;
};

TEST_F(CronSchedulerTest, FirstRunIsTheFirstDueTimeAfterStartAndStopEndsRuns) {
  Scheduler cron(Options());
  std::atomic<int> runs{0};
  Result<EntryID> id = cron.AddFunc("*/5 * * * * *", [&] { ++runs; });
  ASSERT_TRUE(id.ok()) << id.error().Text();
  EXPECT_EQ(*id, 1);

  clock_->Set(T(kStart + 3));
  Settle();
  EXPECT_EQ(runs, 0) << "not started yet";

  cron.Start();
  Settle();
  EXPECT_EQ(runs, 0) << "nothing runs at start";
  clock_->Set(T(kStart + 4, 999));
  Settle();
  EXPECT_EQ(runs, 0);
  clock_->Set(T(kStart + 5));
  EXPECT_TRUE(Eventually([&] { return runs == 1; }));
  Settle();
  EXPECT_EQ(runs, 1) << "one run per due time";

  // The clock goes from +5 to +65, passing twelve due times from +10 to +65, and exactly one run
  // follows.
  clock_->Advance(1min);  // missed due times are not caught up
  EXPECT_TRUE(Eventually([&] { return runs == 2; }));
  Settle();
  EXPECT_EQ(runs, 2);

  cron.Stop();
  clock_->Advance(1min);
  Settle();
  EXPECT_EQ(runs, 2);

  cron.Start();  // may start again; the first run is again the first due time from now
  Settle();
  EXPECT_EQ(runs, 2);
  // The restart happens at +125, so the next multiple of five seconds is +130 and this step lands
  // exactly on it.
  clock_->Advance(5s);
  EXPECT_TRUE(Eventually([&] { return runs == 3; }));
}

TEST_F(CronSchedulerTest, RejectedExpressionsAreNotAdded) {
  Scheduler cron(Options());
  Result<EntryID> bad = cron.AddFunc("0 */5 * * *", [] {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "expected exactly 6 fields, found 5: [0 */5 * * *]");
  // The rejected expression used up no ID, so the first accepted entry still gets 1.
  EXPECT_EQ(*cron.AddFunc("@daily", [] {}), 1);
  EXPECT_EQ(*cron.AddFunc("@hourly", [] {}), 2);
}

TEST_F(CronSchedulerTest, EntryAddedWhileRunningStartsFromThen) {
  Scheduler cron(Options());
  cron.Start();
  clock_->Set(T(kStart + 7));
  std::atomic<int> runs{0};
  ASSERT_TRUE(cron.AddFunc("@every 10s", [&] { ++runs; }).ok());
  // Counted from Start, the first run would be due at +10 and would show by now. Counted from the
  // moment of adding, +7, it is due at +17.
  clock_->Set(T(kStart + 16));
  Settle();
  EXPECT_EQ(runs, 0);
  clock_->Set(T(kStart + 17));
  EXPECT_TRUE(Eventually([&] { return runs == 1; }));
}

TEST_F(CronSchedulerTest, RunsOverlapAndStopDoesNotWaitForThem) {
  Scheduler cron(Options());
  std::promise<void> release;
  // Both runs wait on the same shared future, so a single set_value releases them together.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  ASSERT_TRUE(cron.AddFunc("@every 1s", [&] {
                    ++started;
                    released.wait();
                    ++finished;
                  }).ok());
  cron.Start();
  clock_->Advance(1s);
  ASSERT_TRUE(Eventually([&] { return started == 1; }));
  clock_->Advance(1s);
  EXPECT_TRUE(Eventually([&] { return started == 2; })) << "a run does not wait for the previous one";

  cron.Stop();  // returns although both runs are blocked
  EXPECT_EQ(finished, 0);
  release.set_value();
  EXPECT_TRUE(Eventually([&] { return finished == 2; }));
}

TEST_F(CronSchedulerTest, JobThatThrowsIsLoggedAndOthersGoOn) {
  Scheduler cron(Options());
  std::atomic<int> runs{0};
  ASSERT_TRUE(cron.AddFunc("@every 1s", [] { throw std::runtime_error("boom"); }).ok());
  ASSERT_TRUE(cron.AddFunc("@every 1s", [&] { ++runs; }).ok());
  cron.Start();
  clock_->Advance(1s);
  // Waits before the clock moves again, because the throwing job is due a second time after the
  // next step and would log another entry.
  EXPECT_TRUE(Eventually([&] { return capture_.second->Count("Cron job failed") == 1; }));
  EXPECT_EQ(capture_.second->WithMessage("Cron job failed")[0].Field("error"), "boom");
  clock_->Advance(1s);
  EXPECT_TRUE(Eventually([&] { return runs == 2; }));
}

TEST(CronSchedulerRealClock, EverySecondRunsAndStops) {
  Scheduler cron(SchedulerOptions{.zone = nullptr, .maxSleep = 50ms});
  std::atomic<int> runs{0};
  ASSERT_TRUE(cron.AddFunc("@every 1s", [&] { ++runs; }).ok());
  cron.Start();
  EXPECT_TRUE(Eventually([&] { return runs >= 1; }));
  cron.Stop();
  int seen = runs;
  // Longer than the one-second period, so at least one due time passes while the scheduler is
  // stopped.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(runs, seen);
}

}  // namespace
}  // namespace platform::cron
