#pragma once
// The integration scheduler: on cron schedules, pulls users, workcodes and access groups
// of every tenant from the integration provider, stores them in the tenant's store and
// queues the matching update commands to the tenant's terminals.
//
// Jobs, each set up when its schedule text (integration.schedule) is not empty:
//   "users"        (schedule.users)         users stored, "DATA UPDATE USERINFO" queued
//   "workcodes"    (schedule.workcodes)     workcodes stored, "DATA UPDATE WORKCODE" queued
//   "accessGroups" (schedule.access_groups) access groups stored, nothing queued
// Expressions have six fields, seconds first, or are descriptors such as "@daily" or
// "@every 10m"; a rejected one (five fields, for instance) disables only its job. Nothing
// is scheduled when the integration is disabled. A run visits every tenant known to the
// store; a provider error ends the run (the tenants not yet visited wait for the next
// one); a queuing failure for one item is logged and the run goes on. Updates are queued
// to every device record of the tenant, connected or not; the user and workcode services
// keep the connected ones.
//
// Lifecycle: built (and, when enabled, started) by NewScheduler -> runs fire on threads of
// the cron scheduler at their due times (never at start) -> Stop. Stop cancels the
// context of the runs, so provider calls in progress can end early, but does not wait for
// them; destruction does. Destroy the scheduler before the store, the facade and the
// provider.
//
// Thread-safety: runs may overlap one another and REST or device requests; the store, the
// services and the provider guard their own state. Stop may be called from any thread.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/config.h"
#include "app/integration/integration_manager.h"
#include "app/service/user_service.h"
#include "app/service/workcode_service.h"
#include "app/storage/manager.h"
#include "orvex/server.h"
#include "platform/base/context.h"
#include "platform/cron/scheduler.h"
#include "platform/log/logger.h"

namespace app::integration {

class Scheduler {
 public:
  // Builds the scheduler and, when config.Enabled, sets up the jobs, starts the cron
  // scheduler and logs "Integration scheduler started". See NewScheduler.
  Scheduler(orvex::Server& orvexServer, config::IntegrationConfig config, storage::Manager& storage,
            platform::log::Logger logger, std::shared_ptr<IntegrationManager> integrationMgr,
            platform::cron::SchedulerOptions cronOptions);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Stops the cron scheduler (no further run starts), cancels the runs' context and logs
  // "Integration scheduler stopped"; also when nothing was started.
  void Stop();

 private:
  void setupJobs();
  // Adds one job; logs "<what> synchronization scheduled" or "Failed to schedule <what>
  // synchronization".
  void scheduleJob(const std::string& name, const std::string& expression, std::string_view scheduledMsg,
                   std::string_view failedMsg, void (Scheduler::*run)());

  void syncUsers();
  void syncWorkcodes();
  void syncAccessGroups();
  // For each tenant, in the store's order, with a context naming the tenant: fetch(provider,
  // ctx); on error logs fetchFailed and ends the run; else store(ctx, item) for each item
  // (its error is logged, "Failed to store records from external system", and the tenant's
  // remaining items and sending are skipped), logs fetched with the item count, then
  // send(ctx, items).
  template <class Fetch, class Store, class Send>
  void forEachTenant(std::string_view fetchFailed, std::string_view fetched, Fetch&& fetch, Store&& store,
                     Send&& send);

  config::IntegrationConfig config_;
  storage::Manager& storage_;
  platform::log::Logger logger_;
  std::shared_ptr<IntegrationManager> integrationMgr_;
  std::map<std::string, platform::cron::EntryID> scheduledJobs_;
  platform::CancelableContext ctx_;
  service::UserService userService_;
  service::WorkcodeService workcodeService_;
  // Last, so that it is destroyed first: its destructor waits for the runs in progress,
  // which use the members above.
  platform::cron::Scheduler scheduler_;
};

// Builds the scheduler; never fails. When config.Enabled, sets up the jobs, starts the
// cron scheduler and logs "Integration scheduler started". integrationMgr may be null
// only when the integration is disabled (a run without a provider logs the fetch failure).
// cronOptions: the cron scheduler's clock, zone (the machine's local zone by default) and
// polling; its logger is always the given one.
std::unique_ptr<Scheduler> NewScheduler(orvex::Server& orvexServer, const config::IntegrationConfig& config,
                                        storage::Manager& storage, platform::log::Logger logger,
                                        std::shared_ptr<IntegrationManager> integrationMgr,
                                        platform::cron::SchedulerOptions cronOptions = {});

}  // namespace app::integration
