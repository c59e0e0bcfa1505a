// Server addresses as the command line gives them.
#include <gtest/gtest.h>

#include "platform/platform.h"

TEST(NetworkAddress, HostAndPortAreBothNeeded) {
  struct Case {
    const char* text;
    bool taken;
  } cases[] = {
      {"127.0.0.1:4532", true}, {"localhost:4532", true}, {"[::1]:4532", true}, {"127.0.0.1:65535", true},
      {"::1:4532", false},      {"[::1]4532", false},     {"localhost", false}, {":4532", false},
      {"localhost:", false},    {"localhost:0", false},   {"localhost:65536", false}, {"localhost:45x2", false},
      {"[]:4532", false},
  };
  for (const Case& c : cases) {
    NetworkAddress address;
    std::string error;
    EXPECT_EQ(ResolveNetworkAddress(c.text, address, error), c.taken) << c.text << ": " << error;
    if (c.taken) {
      EXPECT_EQ(address.name, c.text);
      EXPECT_FALSE(address.Empty());
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}
