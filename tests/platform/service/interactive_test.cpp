#include "platform/service/interactive.h"

#include <gtest/gtest.h>

namespace platform::service {
namespace {

TEST(ServiceInteractive, OnlyAChildOfPid1WithAnInvocationIdIsAService) {
  struct Case {
    pid_t parent;
    const char* invocationId;
    bool interactive;
  };
  const Case cases[] = {
      {1, "0b5c2e7f9a0d4e6f8a1b2c3d4e5f6a7b", false},  // started by systemd
      {1, nullptr, true},                               // daemonised from a shell
      {1, "", true},
      {4242, "0b5c2e7f9a0d4e6f8a1b2c3d4e5f6a7b", true},  // a terminal started by the user manager
      {4242, nullptr, true},                              // a login shell
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsInteractive(c.parent, c.invocationId), c.interactive)
        << c.parent << " " << (c.invocationId ? c.invocationId : "(unset)");
  }
}

}  // namespace
}  // namespace platform::service
