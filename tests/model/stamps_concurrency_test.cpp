#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "model/json.h"
#include "model/stamps.h"

namespace model {
namespace {

// Writers record stamps while readers render the same record for a registration reply, a
// log line and a JSON response; every read sees a consistent map.
TEST(StampsConcurrency, ReadersNeverOverlapWriters) {
  DeviceInfo device;
  device.SerialNumber = "SN1";
  device.Stamps = Stamps::NewFresh();
  constexpr int kWrites = 2000;
  std::atomic<bool> done{false};

  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&device, w] {
      const char* key = w == 0 ? "ATTLOG" : "OPERLOG";
      for (int i = 1; i <= kWrites; ++i) device.Stamps->Set(key, i);
      device.Stamps->Set(std::string("EXTRA") + std::to_string(w), 1);  // the map grows too
    });
  }
  std::vector<std::thread> readers;
  std::atomic<int> reads{0};
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const DeviceInfo copy = device;  // copies share the record
        EXPECT_EQ(Convert(copy.Stamps.get()).size(), 6u);
        EXPECT_NE(String(copy.Stamps.get()), "");
        const std::string json = ToJSON(copy);
        EXPECT_NE(json.find(R"("stamps":{"stamps":{"ATTLOG":)"), std::string::npos) << json;
        reads.fetch_add(1);
      }
    });
  }
  for (auto& t : writers) t.join();
  while (reads.load() < 10) std::this_thread::yield();
  done.store(true);
  for (auto& t : readers) t.join();

  EXPECT_EQ(device.Stamps->Get("ATTLOG"), kWrites);
  EXPECT_EQ(device.Stamps->Get("OPERLOG"), kWrites);
  EXPECT_EQ(String(device.Stamps.get()), "ATTLOG=2000, EXTRA0=1, EXTRA1=1, OPERLOG=2000");
}

}  // namespace
}  // namespace model
