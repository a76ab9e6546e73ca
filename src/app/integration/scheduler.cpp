/*
 * Copies provider data into each tenant's store on a timetable and then queues it for the
 * terminals. The constructor registers the jobs and starts the cron scheduler; each job is a thin
 * wrapper that passes its own fetch, store and send steps to one shared tenant loop. The runs
 * share a cancelable context, which both Stop and the destructor cancel. Storing comes before
 * sending, so a tenant's updates are queued only once its whole batch is stored.
 */
#include "app/integration/scheduler.h"

#include <utility>

#include "app/integration/device_updates.h"
#include "model/context.h"

namespace app::integration {

// The services and the cron options take the logger_ member, not the parameter, which has already
// been moved from by then. This relies on logger_ being declared before them.
Scheduler::Scheduler(orvex::Server& orvexServer, config::IntegrationConfig config, storage::Manager& storage,
                     platform::log::Logger logger, std::shared_ptr<IntegrationManager> integrationMgr,
                     platform::cron::SchedulerOptions cronOptions)
    : config_(std::move(config)),
      storage_(storage),
      logger_(std::move(logger)),
      integrationMgr_(std::move(integrationMgr)),
      ctx_(platform::WithCancel(platform::Context::Background())),
      userService_(storage, orvexServer, logger_),
      workcodeService_(storage, orvexServer, logger_),
      scheduler_([&] {
        // Replaces whatever logger the caller put in the options.
        cronOptions.logger = logger_;
        return std::move(cronOptions);
      }()) {
  // When disabled, the object is still complete and Stop can be called on it, but no job exists.
  if (!config_.Enabled) return;
  setupJobs();
  scheduler_.Start();
  logger_.Info().Msg("Integration scheduler started");
}

// Runs before the members are destroyed. The cron scheduler's destructor then waits for runs in
// progress, and cancelling first lets their provider calls end early instead of holding up
// destruction.
Scheduler::~Scheduler() { ctx_.cancel(); }

std::unique_ptr<Scheduler> NewScheduler(orvex::Server& orvexServer, const config::IntegrationConfig& config,
                                        storage::Manager& storage, platform::log::Logger logger,
                                        std::shared_ptr<IntegrationManager> integrationMgr,
                                        platform::cron::SchedulerOptions cronOptions) {
  return std::make_unique<Scheduler>(orvexServer, config, storage, std::move(logger), std::move(integrationMgr),
                                     std::move(cronOptions));
}

void Scheduler::Stop() {
  // Stopped before the cancel, so that no new run starts on an already cancelled context.
  scheduler_.Stop();
  ctx_.cancel();
  logger_.Info().Msg("Integration scheduler stopped");
}

void Scheduler::setupJobs() {
  const config::ScheduleConfig& schedule = config_.Schedule;
  // Each job is set up on its own: a rejected users expression still leaves the other two
  // scheduled.
  scheduleJob("users", schedule.Users, "User synchronization scheduled", "Failed to schedule user synchronization",
              &Scheduler::syncUsers);
  scheduleJob("workcodes", schedule.Workcodes, "Workcode synchronization scheduled",
              "Failed to schedule workcode synchronization", &Scheduler::syncWorkcodes);
  scheduleJob("accessGroups", schedule.AccessGroups, "Access group synchronization scheduled",
              "Failed to schedule access group synchronization", &Scheduler::syncAccessGroups);
}

void Scheduler::scheduleJob(const std::string& name, const std::string& expression, std::string_view scheduledMsg,
                            std::string_view failedMsg, void (Scheduler::*run)()) {
  if (expression.empty()) return;
  // The job holds a bare this pointer, so the Scheduler must outlive its runs; the member order in
  // the class ensures that.
  platform::Result<platform::cron::EntryID> id = scheduler_.AddFunc(expression, [this, run] { (this->*run)(); });
  if (!id) {
    logger_.Error().Str("schedule", expression).Err(id.error()).Msg(failedMsg);
    return;
  }
  scheduledJobs_[name] = *id;
  logger_.Info().Str("schedule", expression).Msg(scheduledMsg);
}

template <class Fetch, class Store, class Send>
void Scheduler::forEachTenant(std::string_view fetchFailed, std::string_view fetched, Fetch&& fetch, Store&& store,
                              Send&& send) {
  // Checked on each run rather than at construction, so a missing provider costs one logged error
  // per run and no tenant is visited.
  if (!integrationMgr_) {
    logger_.Error().Err(platform::Error::New("no integration manager configured")).Msg(fetchFailed);
    return;
  }
  for (const std::string& tenant : storage_.GetTenants()) {
    // Derived from the scheduler's own context, so that Stop cuts provider calls short.
    const platform::Context ctx = model::SetContextWithHostname(ctx_.ctx, tenant);
    // With tenants A, B and C, a fetch failure at B leaves A finished and C unvisited, while a
    // store failure at B still moves on to C.
    auto items = fetch(*integrationMgr_, ctx);
    if (!items) {
      logger_.Error().Err(items.error()).Msg(fetchFailed);
      return;
    }
    platform::Error stored;
    // Stops at the first failure: if the second of 3 items fails, the first stays stored, the
    // third is not tried and nothing is sent for this tenant.
    for (auto it = items->begin(); it != items->end() && !stored; ++it) stored = store(ctx, *it);
    if (stored) {
      logger_.Error().Err(stored).Str("tenant", tenant).Msg("Failed to store records from external system");
      continue;
    }
    logger_.Info().Int("count", items->size()).Msg(fetched);
    send(ctx, *items);
  }
}

void Scheduler::syncUsers() {
  logger_.Info().Msg("Running scheduled user synchronization");
  forEachTenant(
      "Failed to get users from external system", "Users fetched by scheduled task",
      [](IntegrationManager& provider, const platform::Context& ctx) { return provider.GetUsers(ctx); },
      [this](const platform::Context& ctx, const model::User& user) { return storage_.AddOrUpdateUser(ctx, user); },
      [this](const platform::Context& ctx, const std::vector<model::User>& users) {
        // Runs after all users of the tenant are stored, with the same tenant context the store
        // calls used.
        QueueUserUpdates(userService_, storage_, logger_, ctx, users);
      });
}

void Scheduler::syncWorkcodes() {
  logger_.Info().Msg("Running scheduled workcode synchronization");
  forEachTenant(
      "Failed to get workcodes from external system", "Workcodes fetched by scheduled task",
      [](IntegrationManager& provider, const platform::Context& ctx) { return provider.GetWorkcodes(ctx); },
      [this](const platform::Context& ctx, const model::Workcode& w) {
        // The store takes the workcode as separate fields, unlike users, which are passed whole.
        return storage_.AddOrUpdateWorkcode(ctx, w.Code, w.Name, w.Description);
      },
      [this](const platform::Context& ctx, const std::vector<model::Workcode>& workcodes) {
        QueueWorkcodeUpdates(workcodeService_, storage_, logger_, ctx, workcodes);
      });
}

// Access groups stay on the server: the send step is an empty function, there only because the
// shared loop requires one.
void Scheduler::syncAccessGroups() {
  logger_.Info().Msg("Running scheduled access group synchronization");
  forEachTenant(
      "Failed to get access groups from external system", "Access groups fetched by scheduled task",
      [](IntegrationManager& provider, const platform::Context& ctx) { return provider.GetAccessGroups(ctx); },
      [this](const platform::Context& ctx, const std::pair<const std::string, std::string>& group) {
        // The parameter type matches the map's own element type, const key included, so each entry
        // binds by reference without a copy.
        return storage_.AddOrUpdateAccessGroup(ctx, group.first, group.second);
      },
      [](const platform::Context&, const std::map<std::string, std::string>&) {});
}

}  // namespace app::integration
