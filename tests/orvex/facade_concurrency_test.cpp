/*
 * Runs the facade's handlers from seven threads at once, then checks that no command was lost,
 * repeated or left unanswered. The handlers are called directly through the endpoint
 * configuration, without a socket. The two queuing threads set the length of the run: the others
 * go on until queuersDone reaches 2 and a minimum number of rounds is behind them. One mutex
 * guards the sets of queued and handed-out IDs, which are compared only after the joins, a last
 * poll and the wait for callbacks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "facade_fixture.h"
#include "orvex/command_builder.h"
#include "orvex/device.h"

namespace orvex {
namespace {

using namespace std::chrono_literals;
using testing_support::At;

// Request threads poll and reply, application threads queue and read statuses, a
// registration thread tracks devices while the disconnect check runs on a moving clock,
// and uploads advance stamps with callbacks; every command is handed out exactly once and
// ends executed.
TEST(FacadeConcurrency, QueuingPollingReplyingTrackingAndReadingAtOnce) {
  const platform::Context ctx = platform::Context::Background();
  auto clock = std::make_shared<platform::ManualClock>(At(1'700'000'000));
  auto app = std::make_shared<testing_support::RecordingApp>();
  // Declared before the facade, so they outlive it: its callbacks hold references to them and run
  // on background tasks.
  std::atomic<int> connects{0}, disconnects{0}, uploads{0};
  std::vector<Option> options = testing_support::AllHandlers(app);
  options.push_back(WithLogger(platform::log::Logger()));
  options.push_back(WithClock(clock));
  options.push_back(WithOnDeviceConnect([&](const DevicePtr& d) {
    connects.fetch_add(1);
    (void)d->String();
  }));
  options.push_back(WithOnDeviceDisconnect([&](const DevicePtr& d) {
    disconnects.fetch_add(1);
    (void)d->Info();
  }));
  options.push_back(WithOnAttendanceData([&](const DevicePtr& d, const std::vector<model::AttendanceRecord>& r) {
    uploads.fetch_add(static_cast<int>(r.size()));
    (void)d->Stamps()->Get("ATTLOG");
  }));
  auto facade = ServerTestAccess::Make(options);
  const server::Config endpoint = ServerTestAccess::EndpointConfig(*facade);

  const std::vector<std::string> serials{"A", "B", "C", "D"};
  // Registration has to come before the threads start, because the queuers and readers use what
  // GetDevice returns without a null check.
  for (const auto& sn : serials) {
    model::DeviceInfo info;
    info.SerialNumber = sn;
    endpoint.DeviceInfoHandler->Handle(ctx, sn, info);
  }

  constexpr int kPerQueuer = 400;
  constexpr int kMinRounds = 50;  // every side thread overlaps the queuers, however they are scheduled
  std::atomic<int> queuersDone{0};
  std::mutex mu;
  std::set<std::string> queued, handedOut;
  std::vector<std::string> duplicates;

  std::vector<std::thread> threads;
  for (int q = 0; q < 2; ++q) {
    // q is copied because the loop changes it while the thread runs. It shifts the two queuers by
    // one serial: at i = 0 the first sends to A and the second to B.
    threads.emplace_back([&, q] {
      for (int i = 0; i < kPerQueuer; ++i) {
        DevicePtr device = facade->GetDevice(serials[(i + q) % serials.size()]);
        auto cmd = NewCommandBuilder(device->SerialNumber()).DeleteUser(std::to_string(i)).Build();
        auto [id, err] = device->SendCommand(ctx, *cmd);
        EXPECT_FALSE(err);
        // SendCommand runs outside the lock so that queuers and pollers really meet inside the
        // facade. A poller may therefore enter an ID in handedOut before it is in queued, so the
        // two sets can't be compared while threads run.
        std::lock_guard lock(mu);
        EXPECT_TRUE(queued.insert(id).second) << "duplicate ID " << id;
      }
      queuersDone.fetch_add(1);
    });
  }
  auto pollAndReply = [&](bool final) {
    for (const auto& sn : serials) {
      auto commands = endpoint.CommandProvider->GetCommands(ctx, sn);
      std::vector<model::CommandResponse> replies;
      for (const auto& c : commands) {
        model::CommandResponse r;
        r.ID = c.ID;
        r.Return = 0;
        replies.push_back(r);
        std::lock_guard lock(mu);
        if (!handedOut.insert(c.ID).second) duplicates.push_back(c.ID);
      }
      // The repeated reply must neither return an error nor spoil the status, which the end of the
      // test still expects to be a success.
      if (!final && !replies.empty()) replies.push_back(replies.front());  // a duplicate reply
      EXPECT_FALSE(endpoint.CommandProvider->HandleResponse(ctx, sn, replies));
    }
  };
  for (int p = 0; p < 2; ++p) {
    threads.emplace_back([&] {
      for (int n = 0; queuersDone.load() < 2 || n < kMinRounds; ++n) pollAndReply(false);
    });
  }
  threads.emplace_back([&] {  // registrations, activity and the disconnect check
    for (int round = 1; queuersDone.load() < 2 || round < kMinRounds; ++round) {
      const std::string& sn = serials[round % serials.size()];
      // Time moves only here. The serials take turns, so a device is refreshed every fourth round,
      // after 160 seconds on this clock.
      clock->Advance(40s);
      ServerTestAccess::CheckDisconnected(*facade);
      endpoint.DeviceInfoHandler->UpdateActivity(ctx, sn, clock->Now());
      model::DeviceInfo info;
      info.SerialNumber = sn;
      info.IPAddress = "10.0.0." + std::to_string(round % 250);
      endpoint.DeviceInfoHandler->Handle(ctx, sn, info);
      (void)endpoint.DeviceInfoHandler->GetDeviceInfo(ctx, sn);
    }
  });
  threads.emplace_back([&] {  // uploads
    int64_t t = 1'600'000'000;
    for (int n = 0; queuersDone.load() < 2 || n < kMinRounds; ++n) {
      model::AttendanceRecord punch;
      punch.PIN = "1";
      punch.DateTime = At(++t);
      EXPECT_FALSE(endpoint.AttendanceHandler->Handle(ctx, serials[t % serials.size()], {punch}));
    }
  });
  threads.emplace_back([&] {  // readers of devices and statuses
    for (int n = 0; queuersDone.load() < 2 || n < kMinRounds; ++n) {
      for (const auto& sn : serials) {
        DevicePtr device = facade->GetDevice(sn);
        EXPECT_FALSE(device->String().empty());
        (void)device->State();
        (void)device->LastActive();
        (void)device->Stamps()->Snapshot();
        std::string id;
        {
          std::lock_guard lock(mu);
          // Picks the greatest ID in string order, not the newest. Before anything is queued, the
          // status is asked for with an empty ID.
          if (!queued.empty()) id = *queued.rbegin();
        }
        (void)device->GetCommandStatus(ctx, id);
      }
    }
  });
  for (auto& t : threads) t.join();
  // A poller can fetch a serial's queue just before the last command enters it and then stop. One
  // more poll per serial has to empty the queues, or handedOut stays smaller than the 800 queued
  // IDs.
  pollAndReply(true);  // what was queued after the last poll
  ServerTestAccess::WaitForCallbacks(*facade);

  EXPECT_TRUE(duplicates.empty()) << duplicates.size() << " commands handed out twice";
  EXPECT_EQ(queued.size(), 2u * kPerQueuer);
  EXPECT_EQ(handedOut, queued);
  for (const auto& id : queued) {
    // Device A answers for commands queued on B, C and D too: a status is found by command ID,
    // whichever device is asked.
    DevicePtr any = facade->GetDevice("A");
    auto status = any->GetCommandStatus(ctx, id);
    ASSERT_TRUE(status) << id;
    EXPECT_TRUE(status->Success) << id;
    EXPECT_FALSE(status->Executed.IsZero()) << id;
  }
  EXPECT_GE(connects.load(), 4);
  EXPECT_GT(uploads.load(), 0);
}

}  // namespace
}  // namespace orvex
