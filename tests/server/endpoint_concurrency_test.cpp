// Many terminals at once: uploads (worker pool) and polls (inline) on keep-alive
// connections from several threads; nothing is lost and every request is answered.
#include <gtest/gtest.h>

#include <thread>

#include "endpoint_fixture.h"

namespace servertest {
namespace {

using test_support::RawHttpClient;

using EndpointConcurrency = EndpointTest;

TEST_F(EndpointConcurrency, UploadsAndPollsFromManyTerminals) {
  auto punches = std::make_shared<RecordingHandler<model::AttendanceRecord>>();
  Serve({server::WithAttendanceHandler(punches), server::WithDeviceInfoHandler(devices),
         server::WithCommandProvider(commands)});
  constexpr int kTerminals = 6;
  constexpr int kRounds = 25;
  std::string body;
  for (int i = 0; i < 10; ++i) body += std::to_string(i) + "\t2024-01-05 08:30:00\t0\t1\t0\t0\t0\n";

  for (int t = 0; t < kTerminals; ++t) {
    model::DeviceInfo d;
    d.SerialNumber = "T" + std::to_string(t);
    devices->Track(d);
  }

  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < kTerminals; ++t) {
    threads.emplace_back([&, t] {
      const std::string sn = "T" + std::to_string(t);
      RawHttpClient client(endpoint->port());
      for (int r = 0; r < kRounds; ++r) {
        // Pipelined: an upload and a poll in one write, answered in order.
        client.Send(test_support::RequestText("POST", "/iclock/cdata?SN=" + sn + "&table=ATTLOG", {}, body) +
                    test_support::RequestText("GET", "/iclock/getrequest?SN=" + sn));
        auto upload = client.ReadResponse();
        auto poll = client.ReadResponse();
        if (upload && upload->body == "OK: 10" && poll && poll->body == "OK") ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), kTerminals * kRounds);
  EXPECT_EQ(punches->RecordCount(), static_cast<size_t>(kTerminals * kRounds * 10));
  EXPECT_EQ(devices->Activity().size(), static_cast<size_t>(kTerminals * kRounds * 2));
}

}  // namespace
}  // namespace servertest
