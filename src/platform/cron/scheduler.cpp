/*
 * Runs each job on a thread of its own when its entry falls due. One loop thread scans the entries
 * under mu_, then releases the lock to launch the due jobs and join finished ones. AddFunc sets
 * wake_ and signals cv_, so a new entry cuts short a sleep under way. lifecycleMu_ is taken before
 * mu_, and runsMu_ only while mu_ is free.
 */
#include "platform/cron/scheduler.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "platform/cron/parser.h"

namespace platform::cron {

Scheduler::Scheduler(SchedulerOptions options) : options_(std::move(options)) {}

Scheduler::~Scheduler() {
  Stop();
  // Stop must come first, so that no launch can follow; destroying a thread that is still joinable
  // would end the process.
  Reap(true);
}

Result<EntryID> Scheduler::AddFunc(std::string_view spec, std::function<void()> job) {
  Result<std::shared_ptr<const Schedule>> schedule = Parse(spec, options_.zone);
  if (!schedule) return schedule.error();
  std::lock_guard lock(mu_);
  Entry entry{++lastId_, std::move(schedule).value(),
              std::make_shared<const std::function<void()>>(std::move(job)), Time{}};
  // Before Start the time stays zero, and Start fills it in.
  if (running_) entry.next = entry.schedule->Next(options_.clock->Now());
  entries_.push_back(std::move(entry));
  wake_ = true;
  cv_.notify_all();
  return lastId_;
}

void Scheduler::Start() {
  std::lock_guard life(lifecycleMu_);
  if (loop_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    running_ = true;
    const Time now = options_.clock->Now();
    for (Entry& e : entries_) e.next = e.schedule->Next(now);
  }
  loop_ = std::jthread([this](std::stop_token stop) { Loop(std::move(stop)); });
}

void Scheduler::Stop() {
  std::lock_guard life(lifecycleMu_);
  if (!loop_.joinable()) return;
  loop_.request_stop();
  // Joined before mu_ is taken: the loop needs mu_ to leave its wait, so holding it here would
  // deadlock.
  loop_.join();
  loop_ = std::jthread();
  std::lock_guard lock(mu_);
  running_ = false;
}

void Scheduler::Loop(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    const Time now = options_.clock->Now();
    std::vector<std::shared_ptr<const std::function<void()>>> due;
    Duration sleep = options_.maxSleep;
    for (Entry& e : entries_) {
      if (e.next.IsZero()) continue;
      if (e.next <= now) {
        due.push_back(e.job);
        // Counted from now, not from the missed time: an every-second entry due at 10:00:00 but
        // seen at 10:00:07 runs once and is next due at 10:00:08.
        e.next = e.schedule->Next(now);
        if (e.next.IsZero()) continue;
      }
      sleep = std::min(sleep, e.next.Sub(now));
    }
    // Cleared under the lock: an AddFunc during the unlocked part sets it again and the wait
    // returns at once.
    wake_ = false;
    lock.unlock();
    for (auto& job : due) Launch(std::move(job));
    Reap(false);
    lock.lock();
    if (!due.empty()) continue;  // the clock has moved on while the runs were started
    cv_.wait_for(lock, stop, sleep, [this] { return wake_; });
  }
}

void Scheduler::Launch(std::shared_ptr<const std::function<void()>> job) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  log::Logger logger = options_.logger;
  try {
    std::thread thread([job = std::move(job), done, logger] {
      // An exception leaving a thread's function would terminate the process.
      try {
        (*job)();
      } catch (const std::exception& e) {
        logger.Error().Str("error", e.what()).Msg("Cron job failed");
      } catch (...) {
        logger.Error().Msg("Cron job failed");
      }
      done->store(true, std::memory_order_release);
    });
    std::lock_guard lock(runsMu_);
    runs_.push_back(Run{std::move(thread), std::move(done)});
  } catch (const std::system_error& e) {
    logger.Error().Str("error", e.what()).Msg("Cron job could not be started");
  }
}

void Scheduler::Reap(bool all) {
  std::list<Run> finished;
  {
    std::lock_guard lock(runsMu_);
    for (auto it = runs_.begin(); it != runs_.end();) {
      if (all || it->done->load(std::memory_order_acquire)) {
        // Taken before the splice, after which the iterator walks the other list.
        auto next = std::next(it);
        finished.splice(finished.end(), runs_, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  // Joined outside runsMu_, so a long wait does not block Launch.
  for (Run& run : finished) run.thread.join();
}

}  // namespace platform::cron
