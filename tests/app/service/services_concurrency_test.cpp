// The services used from many request threads at once while terminals poll and reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "deployment.h"

namespace app::service {
namespace {

using testing::Deployment;
using testing::TenantContext;

// The two tenants use disjoint serial numbers, so the serial number in a status is enough to tell
// whose command it is.
struct Tenant {
  std::string host;
  std::vector<std::string> serials;
};

TEST(CommandServicesConcurrency, EveryCommandQueuedFromManyThreadsIsDeliveredOnceAndTrackedUnderItsTenant) {
  const std::vector<Tenant> tenants = {{"one.example", {"A1", "A2", "A3"}}, {"two.example", {"B1", "B2", "B3"}}};
  Deployment d;
  // Every terminal is registered before a thread starts, because the update queued below with an
  // empty serial list is expected to reach all three of the tenant's devices.
  for (const Tenant& t : tenants) {
    for (const std::string& sn : t.serials) d.Register(t.host, sn);
  }

  constexpr int kThreadsPerTenant = 3;
  constexpr int kRounds = 40;
  std::mutex mu;
  // Sized before the threads start, so a thread only picks its tenant's slot; mu guards the sets,
  // which three threads of one tenant share.
  std::vector<std::set<std::string>> idsByTenant(tenants.size());
  std::atomic<bool> requestsDone{false};
  std::atomic<size_t> delivered{0};

  // The terminals: poll and answer every command until the requests are over, then once
  // more for what is left.
  std::thread terminals([&] {
    auto sweep = [&] {
      for (const Tenant& t : tenants) {
        for (const std::string& sn : t.serials) {
          for (const model::Command& cmd : d.Poll(t.host, sn)) {
            d.Reply(t.host, sn, cmd.ID, 0);
            ++delivered;
          }
        }
      }
    };
    while (!requestsDone) sweep();
    // A command may be queued for a terminal that the last loop pass had already polled. The flag
    // is set after every request thread has joined, so this pass sees all that remains.
    sweep();
  });

  std::vector<std::thread> requests;
  for (size_t ti = 0; ti < tenants.size(); ++ti) {
    for (int n = 0; n < kThreadsPerTenant; ++n) {
      // ti and n are copied because the loops change them while the thread runs; the rest is
      // captured by reference and outlives the joins below.
      requests.emplace_back([&, ti, n] {
        const Tenant& t = tenants[ti];
        const platform::Context ctx = TenantContext(t.host);
        std::vector<std::string> mine;
        for (int round = 0; round < kRounds; ++round) {
          model::User user;
          // Threads of one tenant get separate PIN ranges: 0 to 39, 1000 to 1039 and 2000 to 2039.
          user.PIN = std::to_string(n * 1000 + round);
          user.Name = "User " + user.PIN;
          auto users = d.users->QueueUpdateUserCommand(ctx, user, {});
          auto codes = d.workcodes->QueueDeleteWorkcodeCommand(ctx, user.PIN, {t.serials[0], t.serials[1]});
          auto reboot = d.commands->RebootDevice(ctx, t.serials[round % t.serials.size()]);
          // A failed ASSERT here leaves only this lambda, so the thread's IDs are never merged and
          // the count per tenant fails as well.
          ASSERT_TRUE(users.ok() && codes.ok() && reboot.ok());
          ASSERT_EQ(users->size(), 3u);
          ASSERT_EQ(codes->size(), 2u);
          mine.insert(mine.end(), users->begin(), users->end());
          mine.insert(mine.end(), codes->begin(), codes->end());
          mine.push_back(*reboot);
          // Reading statuses while the terminals answer: whatever is found is this tenant's.
          if (auto status = d.commands->GetCommandStatus(ctx, mine[mine.size() / 2])) {
            EXPECT_NE(std::find(t.serials.begin(), t.serials.end(), status->DeviceSN), t.serials.end());
          }
        }
        std::lock_guard lock(mu);
        idsByTenant[ti].insert(mine.begin(), mine.end());
      });
    }
  }
  for (auto& r : requests) r.join();
  requestsDone = true;
  terminals.join();

  // Each round queues 3 updates, 2 deletes and 1 reboot, so a tenant has 3 * 40 * 6 = 720 IDs. A
  // repeated ID would collapse in the set and lower that number.
  const size_t perTenant = kThreadsPerTenant * kRounds * 6;
  size_t total = 0;
  for (size_t ti = 0; ti < tenants.size(); ++ti) {
    EXPECT_EQ(idsByTenant[ti].size(), perTenant) << "command IDs are unique";
    total += idsByTenant[ti].size();
    const platform::Context own = TenantContext(tenants[ti].host);
    const platform::Context foreign = TenantContext(tenants[1 - ti].host);
    for (const std::string& id : idsByTenant[ti]) {
      auto status = d.commands->GetCommandStatus(own, id);
      ASSERT_TRUE(status) << id;
      EXPECT_TRUE(status->Success);
      EXPECT_FALSE(status->Pending);
      EXPECT_FALSE(d.commands->GetCommandStatus(foreign, id)) << id;
    }
  }
  // With 1440 distinct IDs in total, a lost command makes the counter smaller and a repeated
  // delivery makes it larger.
  EXPECT_EQ(delivered.load(), total) << "every command was handed out exactly once";
}

}  // namespace
}  // namespace app::service
