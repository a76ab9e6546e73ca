/*
 * Runs the integration scheduler against a real tenant store and device facade, with a fake
 * directory as the external system. A test fills the provider and config_, calls Start, and then
 * moves the manual clock to the moment when the jobs fall due. The jobs run while the test goes
 * on, so each test first waits on counts of captured log messages and only then looks at the
 * store, at the commands a terminal would poll and at the provider's record of calls. Devices,
 * tables and schedules are set before Start, because scheduling and its messages are expected to
 * be complete once Start returns.
 */
#include "app/integration/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/integration/manager.h"
#include "app/service/deployment.h"
#include "model/context.h"

namespace app::integration {
namespace {

using namespace std::chrono_literals;
using service::testing::Deployment;
using service::testing::TenantContext;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Polls cond for up to ten seconds.
bool Eventually(const std::function<bool()>& cond) {
  // The deadline uses real time because the deployment's manual clock moves only when a test
  // advances it and would never run out here.
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    if (cond()) return true;
    std::this_thread::sleep_for(1ms);
  }
  // One last look, for a condition that became true during the final sleep.
  return cond();
}

model::User MakeUser(std::string pin, std::string name) {
  model::User u;
  u.PIN = std::move(pin);
  u.Name = std::move(name);
  return u;
}

// An HR directory per tenant (the context's host name); fails for the tenants told to.
class DirectoryProvider final : public IntegrationManager {
 public:
  // The tables and the failing set are keyed by tenant host name. Tests write them without the
  // lock, so they must be filled before a run can call answer.
  std::map<std::string, std::vector<model::User>> users;
  std::map<std::string, std::vector<model::Workcode>> workcodes;
  std::map<std::string, std::map<std::string, std::string>> groups;
  // A tenant listed here gets an error from all three getters, whatever its tables hold.
  std::set<std::string> failing;

  platform::Result<std::map<std::string, std::string>> GetAccessGroups(const platform::Context& ctx) override {
    return answer(ctx, groups);
  }
  platform::Result<std::vector<model::User>> GetUsers(const platform::Context& ctx) override {
    return answer(ctx, users);
  }
  platform::Result<std::vector<model::Workcode>> GetWorkcodes(const platform::Context& ctx) override {
    return answer(ctx, workcodes);
  }
  // Fixed to true, so that config_.Enabled alone decides in these tests whether the integration is
  // on.
  bool IsEnabled() const override { return true; }
  // An empty Error means success.
  platform::Error PushLogs(const platform::Context&, const std::string&,
                           const std::vector<model::AttendanceRecord>&) override {
    return {};
  }
  void Stop() override {}

  // The tenants asked, in order.
  std::vector<std::string> Calls() const {
    // The copy is made under the lock, so a test can read the calls while a run is still adding to
    // them.
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  // Shared by the three getters, so each request is recorded whichever table it reads. The tenant
  // is noted before the failure check, which is why a failing tenant still appears in Calls(). A
  // tenant without an entry gets an empty value and not an error: its fetch succeeds with a count
  // of 0.
  template <class T>
  platform::Result<T> answer(const platform::Context& ctx, const std::map<std::string, T>& table) {
    const std::string tenant = model::GetHostnameFromContext(ctx).first;
    std::lock_guard lock(mu_);
    calls_.push_back(tenant);
    if (failing.contains(tenant)) return platform::Errorf("database of {} unreachable", tenant);
    auto it = table.find(tenant);
    return it == table.end() ? T{} : it->second;
  }

  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

// Six fields, the first being seconds: due at second 0 of each minute divisible by five. The clock
// starts at 10:15:00, so one step of five minutes lands exactly on 10:20:00.
constexpr const char* kEveryFiveMinutes = "0 */5 * * * *";

class SchedulerTest : public ::testing::Test {
 protected:
  SchedulerTest() { config_.Enabled = true; }
  // Runs before the members are destroyed, so the scheduler is stopped while the store, facade and
  // config it was given still exist. It is null if Start was not called or the test reset it.
  // Tests that stop the scheduler themselves reach this as well, so Stop has to accept a second
  // call.
  ~SchedulerTest() override {
    if (scheduler_) scheduler_->Stop();
  }

  void Start(std::shared_ptr<IntegrationManager> provider) {
    // The cron reads the deployment's manual clock, so nothing comes due until a test advances it.
    // The 2 ms maxSleep is small beside the ten seconds that Eventually allows.
    platform::cron::SchedulerOptions cron{.clock = d_.clock, .zone = nullptr, .maxSleep = 2ms};
    scheduler_ = NewScheduler(*d_.facade, config_, *d_.store, d_.log, std::move(provider), cron);
  }
  // Moves the clock to the next five-minute mark, where every job above is due.
  void NextRun() { d_.clock->Advance(5min); }
  size_t Count(std::string_view message) const { return d_.capture->Count(message); }
  // Turns each command into its type and PIN, such as "DATA UPDATE USERINFO 7". Workcode commands
  // carry their code under PIN too, so both kinds fit. Args.at throws for a command without a PIN,
  // such as a reboot.
  std::vector<std::string> Pins(const std::vector<model::Command>& commands) {
    std::vector<std::string> pins;
    for (const auto& c : commands) pins.push_back(c.Type + " " + c.Args.at("PIN"));
    return pins;
  }

  // Declared first and so destroyed last: scheduler_ is built on references into d_ and has to go
  // before it.
  Deployment d_;
  config::IntegrationConfig config_;
  std::shared_ptr<DirectoryProvider> provider_ = std::make_shared<DirectoryProvider>();
  std::unique_ptr<Scheduler> scheduler_;
};

TEST_F(SchedulerTest, UsersAndWorkcodesReachEveryTenantsStoreAndTerminals) {
  d_.Register("acme.example", "A");
  d_.Register("acme.example", "B");
  d_.Register("beta.example", "C");
  // Called only for its effect, the result being dropped: from here on the store knows the tenant,
  // and the run visits it, as the three fetches below show.
  d_.store->GetTenantStoreByTenantID("empty.example");  // a tenant without devices
  provider_->users = {{"acme.example", {MakeUser("7", "Ana"), MakeUser("8", "Bo")}},
                      {"beta.example", {MakeUser("9", "Cy")}},
                      {"empty.example", {MakeUser("10", "Di")}}};
  // empty.example has no workcodes, yet its fetch still counts, with an empty list.
  provider_->workcodes = {{"acme.example", {{"1", "Lunch", "Lunch break"}}}, {"beta.example", {{"2", "Visit", ""}}}};
  config_.Schedule.Users = kEveryFiveMinutes;
  config_.Schedule.Workcodes = kEveryFiveMinutes;
  Start(provider_);
  EXPECT_EQ(d_.capture->WithMessage("User synchronization scheduled").at(0).fields,
            (Fields{{"schedule", kEveryFiveMinutes}}));
  EXPECT_EQ(Count("Workcode synchronization scheduled"), 1u);
  EXPECT_EQ(Count("Integration scheduler started"), 1u);
  EXPECT_EQ(Count("Running scheduled user synchronization"), 0u) << "nothing runs at start";

  NextRun();
  // The two jobs finish independently, so all four counts are awaited together. User updates are
  // logged once per user and not per device: 7, 8 and 9 make three, although 7 and 8 each go to
  // both A and B. User 10 has no device to go to and adds none. Fetches are logged once per
  // tenant, hence three for each job.
  ASSERT_TRUE(Eventually([&] {
    return Count("User update queued to devices") == 3 && Count("Workcode update queued to devices") == 2 &&
           Count("Users fetched by scheduled task") == 3 && Count("Workcodes fetched by scheduled task") == 3;
  }));
  // A run is announced once, however many tenants it visits.
  EXPECT_EQ(Count("Running scheduled user synchronization"), 1u);
  EXPECT_EQ(Count("Running scheduled workcode synchronization"), 1u);

  EXPECT_EQ(d_.store->GetUsers(TenantContext("acme.example")).size(), 2u);
  EXPECT_EQ(d_.store->GetUsers(TenantContext("beta.example")).size(), 1u);
  EXPECT_TRUE(d_.store->GetUser(TenantContext("empty.example"), "10")) << "stored without devices";
  auto lunch = d_.store->GetWorkcode(TenantContext("acme.example"), "1");
  ASSERT_TRUE(lunch);
  EXPECT_EQ(lunch->Description, "Lunch break");

  // The user and workcode jobs may queue in either order, so the polled commands are sorted before
  // they are compared.
  auto sorted = [&](const std::string& tenant, const std::string& sn) {
    auto pins = Pins(d_.Poll(tenant, sn));
    std::sort(pins.begin(), pins.end());
    return pins;
  };
  const std::vector<std::string> acme = {"DATA UPDATE USERINFO 7", "DATA UPDATE USERINFO 8",
                                         "DATA UPDATE WORKCODE 1"};
  EXPECT_EQ(sorted("acme.example", "A"), acme);
  EXPECT_EQ(sorted("acme.example", "B"), acme);
  EXPECT_EQ(sorted("beta.example", "C"), (std::vector<std::string>{"DATA UPDATE USERINFO 9", "DATA UPDATE WORKCODE 2"}));

  for (const auto& e : d_.capture->WithMessage("User update queued to devices")) {
    EXPECT_EQ(e.level, platform::log::Level::kDebug);
    ASSERT_EQ(e.fields.size(), 2u);
    EXPECT_EQ(e.fields[0].first, "user");
    EXPECT_EQ(e.fields[1].first, "commandIDs");
  }
  auto fetched = d_.capture->WithMessage("Users fetched by scheduled task");
  // The order in which tenants are visited is not fixed and two of the counts are equal, so a
  // multiset fits: 2 for acme, 1 for beta and 1 for empty.
  std::multiset<std::string> counts;
  for (const auto& e : fetched) counts.insert(*e.Field("count"));
  EXPECT_EQ(counts, (std::multiset<std::string>{"1", "1", "2"}));

  scheduler_->Stop();
  EXPECT_EQ(Count("Integration scheduler stopped"), 1u);
}

// A terminal is registered so that the empty poll at the end means something: it could have been
// sent a command.
TEST_F(SchedulerTest, AccessGroupsAreStoredAndNotSent) {
  d_.Register("acme.example", "A");
  provider_->groups = {{"acme.example", {{"1", "Staff"}, {"2", "Visitors"}}}};
  config_.Schedule.AccessGroups = kEveryFiveMinutes;
  Start(provider_);
  EXPECT_EQ(Count("Access group synchronization scheduled"), 1u);

  NextRun();
  // The fetched message stands for the end of the tenant's work, since the storage messages, one
  // per group, are counted right after it without another wait.
  ASSERT_TRUE(Eventually([&] { return Count("Access groups fetched by scheduled task") == 1; }));
  EXPECT_EQ(Count("Running scheduled access group synchronization"), 1u);
  EXPECT_EQ(d_.capture->WithMessage("Access groups fetched by scheduled task").at(0).Field("count"), "2");
  EXPECT_EQ(Count("Access group added or updated in storage"), 2u);
  EXPECT_TRUE(d_.Poll("acme.example", "A").empty());
}

TEST_F(SchedulerTest, QueuingFailuresAreLoggedAndTheRunGoesOn) {
  d_.Register("acme.example", "A");
  d_.store->UpdateDeviceStatus(TenantContext("acme.example"), "A", false);
  d_.StoreOnly("acme.example", "GHOST");  // connected in the store, unknown to the facade
  d_.Register("beta.example", "C");
  // User 8 has no name, so no update command can be built for it, while user 9 of the same tenant
  // must still get through.
  provider_->users = {{"acme.example", {MakeUser("7", "Ana")}},
                      {"beta.example", {MakeUser("8", ""), MakeUser("9", "Cy")}}};
  config_.Schedule.Users = kEveryFiveMinutes;
  Start(provider_);

  NextRun();
  // Two failures are expected, Ana for want of a usable device and user 8 for the missing name,
  // and one success, user 9.
  ASSERT_TRUE(Eventually([&] {
    return Count("Failed to queue user update to devices") == 2 && Count("User update queued to devices") == 1;
  }));
  auto failures = d_.capture->WithMessage("Failed to queue user update to devices");
  // Failures are looked up by user name because the order of the tenants is not fixed. User 8 is
  // found under the empty string.
  std::map<std::string, Fields> byUser;
  for (const auto& e : failures) {
    EXPECT_EQ(e.level, platform::log::Level::kWarn);
    byUser[*e.Field("user")] = e.fields;
  }
  // acme's records are listed whatever their state (in the store's order); the service
  // keeps the connected ones that the facade tracks, and none is left.
  const Fields& ana = byUser["Ana"];
  // Had Ana not failed, operator[] would have created an empty entry, so the size is asserted
  // before the elements are read.
  ASSERT_EQ(ana.size(), 3u);
  EXPECT_EQ(ana[0], (std::pair<std::string, std::string>{"error", "failed to queue update user command to any devices"}));
  EXPECT_EQ(ana[1], (std::pair<std::string, std::string>{"user", "Ana"}));
  EXPECT_EQ(ana[2].first, "deviceSNs");
  EXPECT_TRUE(ana[2].second == R"(["A","GHOST"])" || ana[2].second == R"(["GHOST","A"])") << ana[2].second;
  EXPECT_EQ(byUser[""], (Fields{{"error", "failed to queue update user command to any devices"},
                                {"user", ""},
                                {"deviceSNs", R"(["C"])"}}));
  EXPECT_EQ(Pins(d_.Poll("beta.example", "C")), (std::vector<std::string>{"DATA UPDATE USERINFO 9"}));
}

TEST_F(SchedulerTest, AProviderErrorEndsTheRunAndTheNextRunStartsOver) {
  const std::vector<std::string> tenants = {"t1.example", "t2.example", "t3.example", "t4.example"};
  for (const std::string& t : tenants) {
    d_.Register(t, "SN-" + t);
    provider_->users[t] = {MakeUser("7", "Ana")};
  }
  provider_->failing = {"t3.example"};
  config_.Schedule.Users = kEveryFiveMinutes;
  Start(provider_);

  NextRun();
  ASSERT_TRUE(Eventually([&] { return Count("Failed to get users from external system") == 1; }));
  const std::vector<std::string> firstRun = provider_->Calls();
  ASSERT_FALSE(firstRun.empty());
  EXPECT_EQ(firstRun.back(), "t3.example") << "no tenant is asked after the failing one";
  EXPECT_EQ(d_.capture->WithMessage("Failed to get users from external system").at(0).fields,
            (Fields{{"error", "database of t3.example unreachable"}}));
  for (const std::string& t : tenants) {
    // How many tenants come before t3 depends on the visiting order, so the expectation is taken
    // from the recorded calls. If the order were t2, t3, then t2 would hold one user and one
    // command, and t1, t3 and t4 none.
    const bool visited = std::find(firstRun.begin(), firstRun.end(), t) != firstRun.end() && t != "t3.example";
    EXPECT_EQ(d_.store->GetUsers(TenantContext(t)).size(), visited ? 1u : 0u) << t;
    EXPECT_EQ(d_.Poll(t, "SN-" + t).size(), visited ? 1u : 0u) << t;
  }

  NextRun();
  ASSERT_TRUE(Eventually([&] { return Count("Failed to get users from external system") == 2; }));
  const std::vector<std::string> bothRuns = provider_->Calls();
  // The calls after the first run's belong to the second. They must repeat the first run's list,
  // which shows that a run starts from the first tenant again and does not resume after the
  // failing one.
  EXPECT_EQ(std::vector<std::string>(bothRuns.begin() + firstRun.size(), bothRuns.end()), firstRun);
}

TEST_F(SchedulerTest, ARejectedExpressionDisablesOnlyItsJob) {
  d_.Register("acme.example", "A");
  provider_->users = {{"acme.example", {MakeUser("7", "Ana")}}};
  provider_->workcodes = {{"acme.example", {{"1", "Lunch", ""}}}};
  // Five fields, without the leading seconds, so the cron refuses the expression.
  config_.Schedule.Users = "0 */5 * * *";
  config_.Schedule.Workcodes = kEveryFiveMinutes;
  Start(provider_);

  auto rejected = d_.capture->WithMessage("Failed to schedule user synchronization");
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].level, platform::log::Level::kError);
  EXPECT_EQ(rejected[0].fields, (Fields{{"schedule", "0 */5 * * *"},
                                        {"error", "expected exactly 6 fields, found 5: [0 */5 * * *]"}}));
  EXPECT_EQ(Count("User synchronization scheduled"), 0u);
  EXPECT_EQ(Count("Workcode synchronization scheduled"), 1u);
  EXPECT_EQ(Count("Access group synchronization scheduled"), 0u) << "no schedule, no job";
  EXPECT_EQ(Count("Integration scheduler started"), 1u);

  NextRun();
  // The workcode job, due at the same moment, shows that the run time was reached, so the absence
  // of a user run below is meaningful.
  ASSERT_TRUE(Eventually([&] { return Count("Workcode update queued to devices") == 1; }));
  EXPECT_EQ(Count("Running scheduled user synchronization"), 0u);
  EXPECT_EQ(Pins(d_.Poll("acme.example", "A")), (std::vector<std::string>{"DATA UPDATE WORKCODE 1"}));
}

TEST_F(SchedulerTest, WithoutTenantsARunOnlyAnnouncesItself) {
  config_.Schedule.Users = kEveryFiveMinutes;
  Start(provider_);
  NextRun();
  // The awaited message announces a run and says nothing of its end, so the scheduler is stopped
  // before the checks that nothing followed.
  ASSERT_TRUE(Eventually([&] { return Count("Running scheduled user synchronization") == 1; }));
  scheduler_->Stop();
  EXPECT_TRUE(provider_->Calls().empty());
  EXPECT_EQ(Count("Users fetched by scheduled task"), 0u);
}

TEST_F(SchedulerTest, TheNoOpProviderStoresAndSendsNothing) {
  d_.Register("acme.example", "A");
  config_.Schedule.Users = kEveryFiveMinutes;
  config_.Schedule.Workcodes = kEveryFiveMinutes;
  // Uses the manager that NewManager builds from this config in place of the fake directory. Its
  // fetches succeed with empty lists, so both jobs run to their fetched message with a count of 0.
  Start(NewManager(&config_, d_.log));
  NextRun();
  ASSERT_TRUE(Eventually([&] {
    return Count("Users fetched by scheduled task") == 1 && Count("Workcodes fetched by scheduled task") == 1;
  }));
  EXPECT_EQ(d_.capture->WithMessage("Users fetched by scheduled task").at(0).Field("count"), "0");
  EXPECT_TRUE(d_.store->GetUsers(TenantContext("acme.example")).empty());
  EXPECT_TRUE(d_.Poll("acme.example", "A").empty());
}

TEST_F(SchedulerTest, ADisabledIntegrationSchedulesNothingButStopStillLogs) {
  config_.Enabled = false;
  config_.Schedule.Users = kEveryFiveMinutes;
  // An invalid expression, for which no scheduling failure may be logged: with the integration
  // disabled the schedules are not even tried. The null provider below must likewise go unused.
  config_.Schedule.Workcodes = "not a schedule";
  Start(nullptr);
  EXPECT_EQ(Count("Integration scheduler started"), 0u);
  EXPECT_EQ(Count("User synchronization scheduled"), 0u);
  EXPECT_EQ(Count("Failed to schedule workcode synchronization"), 0u);
  scheduler_->Stop();
  auto stopped = d_.capture->WithMessage("Integration scheduler stopped");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0].level, platform::log::Level::kInfo);
  // Leaves the pointer null, so the fixture's destructor does not call Stop again.
  scheduler_.reset();
}

}  // namespace
}  // namespace app::integration
