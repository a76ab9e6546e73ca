// The connection caps and body bounds of the two listeners as the configuration sets
// them, and as they are derived from the descriptor limit when it does not.
#include "app/config/connection_caps.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/fd_limit.h"

namespace app::config {
namespace {

TEST(ConnectionCaps, ConfiguredValuesWinAndZeroSharesTheDescriptorsThreeToOne) {
  Config cfg;
  cfg.Server.Orvex.MaxConnections = 5000;
  cfg.Server.API.MaxConnections = 700;
  EXPECT_EQ(OrvexConnectionCap(cfg), 5000u);
  EXPECT_EQ(APIConnectionCap(cfg), 700u);

  const uint64_t limit = platform::DescriptorSoftLimit();
  const uint64_t left = limit > platform::kReservedDescriptors ? limit - platform::kReservedDescriptors : 0;
  for (int64_t unset : {0, -1}) {
    cfg.Server.Orvex.MaxConnections = unset;
    cfg.Server.API.MaxConnections = unset;
    EXPECT_EQ(OrvexConnectionCap(cfg), std::max<uint64_t>(64, left / 4 * 3)) << unset;
    EXPECT_EQ(APIConnectionCap(cfg), std::max<uint64_t>(64, left / 4)) << unset;
    EXPECT_LE(OrvexConnectionCap(cfg) + APIConnectionCap(cfg), std::max<uint64_t>(left, 128)) << unset;
  }
}

TEST(ConnectionCaps, BodiesInFlightTakeTheDefaultUnlessSetPositive) {
  EXPECT_EQ(Config{}.Server.Orvex.MaxInflightBodyBytes, 256 * 1024 * 1024);
  EXPECT_EQ(Config{}.Server.API.MaxInflightBodyBytes, 256 * 1024 * 1024);
  EXPECT_EQ(InflightBodyBytes(1000), 1000u);
  EXPECT_EQ(InflightBodyBytes(0), 256u * 1024 * 1024);
  EXPECT_EQ(InflightBodyBytes(-5), 256u * 1024 * 1024);
}

}  // namespace
}  // namespace app::config
