// Listings, uploads, changes and polls of one tenant overlapping on many connections.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "api_fixture.h"

namespace app::api::testing {
namespace {

// One thread uploads while three others list, create and delete users, and poll, until the
// uploader clears the flag.
TEST(RestApiConcurrency, ListingsSeeWholeUploadsWhileTerminalsAndOperatorsWork) {
  ApiServers api;
  api.RegisterTerminal("T1");
  constexpr int kBatches = 60;
  constexpr int kPerBatch = 50;
  // Batch b holds punches at 08:b, so that no punch repeats (a repeated one is not stored).
  auto batch = [&](int b) {
    std::string body;
    // Pads the minute to two digits, so batch 7 is stamped 08:07. Batches run from 0 to 59, which
    // is as far as a minute goes: kBatches cannot grow beyond 60 with this scheme.
    const std::string minute = (b < 10 ? "0" : "") + std::to_string(b);
    for (int i = 0; i < kPerBatch; ++i) body += std::to_string(i) + "\t2024-01-05 08:" + minute + ":00\t0\t1\t0\t0\t0\n";
    return body;
  };

  std::atomic<bool> uploading{true};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kBatches; ++i) {
      // The reply counts the stored punches, so the literal has to change together with kPerBatch.
      EXPECT_EQ(api.Push("POST", "/iclock/cdata?SN=T1&table=ATTLOG", batch(i)).body, "OK: 50");
    }
    uploading = false;
  });
  threads.emplace_back([&] {
    size_t last = 0;
    while (uploading) {
      boost::json::value data = DataOf(api.Api("GET", "/api/attendance"), 200,
                                       "Attendance records retrieved successfully");
      // A failed ASSERT here leaves only this lambda; the other threads run on and are still
      // joined.
      ASSERT_TRUE(data.is_array());
      const size_t n = data.as_array().size();
      // A listing that caught half an upload might hold 120 records, and 120 % 50 leaves 20.
      EXPECT_EQ(n % kPerBatch, 0u) << "an upload is seen whole or not at all";
      EXPECT_GE(n, last);
      last = n;
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; uploading; ++i) {
      // A fresh PIN each round keeps the creation from meeting an existing user.
      const std::string pin = std::to_string(i);
      EXPECT_EQ(api.Api("POST", "/api/users?createOnDevices=true", R"({"pin":")" + pin + R"(","name":"N"})").status, 201);
      EXPECT_EQ(api.Api("DELETE", "/api/users/" + pin + "?deleteFromDevices=true").status, 200);
    }
  });
  threads.emplace_back([&] {
    while (uploading) EXPECT_EQ(api.Push("GET", "/iclock/getrequest?SN=T1").status, 200);
  });
  for (std::thread& t : threads) t.join();

  boost::json::value all = DataOf(api.Api("GET", "/api/attendance"), 200, "Attendance records retrieved successfully");
  // Counted after all joins: 60 batches of 50 make 3000 records.
  EXPECT_EQ(all.as_array().size(), static_cast<size_t>(kBatches * kPerBatch));
}

}  // namespace
}  // namespace app::api::testing
