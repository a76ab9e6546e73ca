#pragma once
// The cron scheduler: runs functions on cron schedules (parser.h).
//
//   Scheduler cron;
//   Result<EntryID> id = cron.AddFunc("0 */5 * * * *", [] { ... });
//   cron.Start();
//   ...
//   cron.Stop();
//
// After Start, each entry first runs at the first due time after that moment (never at
// Start itself). Each due run executes on a thread of its own, so runs may overlap with
// one another and with later runs of the same entry; the next due time of an entry is
// computed from the moment its run is started, so runs missed while the process was
// suspended are not caught up. A job that throws is logged and otherwise ignored.
//
// Time comes from a Clock, so tests can drive the scheduler with a ManualClock; the
// scheduler reads the clock at least every `maxSleep`, which also keeps it on time when
// the wall clock is set forward or back.
//
// Thread-safety: AddFunc, Start and Stop may be called from any thread, also from inside
// a job. The destructor stops the scheduler and then waits for runs in progress; it must
// not run inside one of the scheduler's own jobs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/cron/schedule.h"
#include "platform/cron/zone.h"
#include "platform/log/logger.h"

namespace platform::cron {

using EntryID = int64_t;

struct SchedulerOptions {
  std::shared_ptr<const Clock> clock = SystemClock();
  // Zone of expressions without a TZ= prefix.
  Zone zone = LocalZone();
  // Longest time between two readings of the clock.
  Duration maxSleep = std::chrono::seconds(1);
  // Receives failures to start a run and exceptions thrown by jobs.
  log::Logger logger = log::Default();
};

class Scheduler {
 public:
  explicit Scheduler(SchedulerOptions options = {});
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Adds a job; when the scheduler is running its first run is the first due time from
  // now. Errors: the parser's reason for a rejected expression. IDs start at 1.
  Result<EntryID> AddFunc(std::string_view spec, std::function<void()> job);
  // Starts the scheduler's own thread; does nothing when already running.
  void Start();
  // No further runs start once Stop returns; runs in progress are not waited for.
  // Does nothing when not running. The scheduler may be started again.
  void Stop();

 private:
  struct Entry {
    EntryID id;
    std::shared_ptr<const Schedule> schedule;
    std::shared_ptr<const std::function<void()>> job;
    Time next;  // zero: not scheduled (not started, or no further run)
  };
  struct Run {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void Loop(std::stop_token stop);
  void Launch(std::shared_ptr<const std::function<void()>> job);
  void Reap(bool all);

  const SchedulerOptions options_;

  std::mutex lifecycleMu_;  // serialises Start and Stop
  std::jthread loop_;

  std::mutex mu_;  // guards entries_, lastId_, running_, wake_
  std::condition_variable_any cv_;
  std::vector<Entry> entries_;
  EntryID lastId_ = 0;
  bool running_ = false;
  bool wake_ = false;

  std::mutex runsMu_;  // guards runs_
  std::list<Run> runs_;
};

}  // namespace platform::cron
