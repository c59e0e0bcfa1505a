// Server addresses as the command line gives them, and one question to a
// server that answers, never answers or drops the connection.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/platform.h"
#include "tests/rigctld.h"

// Checks which address texts resolve, and what a question gives back for each way a server can
// behave. The address test walks a table of good and bad texts. The question tests then call
// AskNetworkLine against a FaultyRig or a LoopbackPort, comparing the answer or the exact error
// text, and for the rig also the number of connections and the time taken.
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
    // Fresh for each row, so a message left by an earlier row cannot pass for this one's.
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

// One question, one connection, whatever the server does; a server that
// never answers costs the limit and no more.
TEST(NetworkQuestion, OneConnectionWhateverTheServerDoes) {
  using rigctld_test::FaultyRig;
  struct Case {
    const char* what;
    FaultyRig::Behaviour behaviour;
    const char* answer;
    bool answered;
    const char* result;  // the answer, or the error
  } cases[] = {
      {"an answer", FaultyRig::Answer, "14025000\r\nRPRT 0\n", true, "14025000"},
      {"no answer", FaultyRig::Silent, "", false, "no answer within 300 ms"},
      {"every connection dropped", FaultyRig::Drop, "", false, "closed without an answer"},
      {"half a line, then closed", FaultyRig::Answer, "14025", false, "closed without an answer"},
  };
  for (const Case& c : cases) {
    // A new rig for each row, so the count of connections below starts over with it.
    FaultyRig rig(c.behaviour, c.answer);
    ASSERT_FALSE(rig.Address().Empty());
    std::string answer, error;
    auto start = std::chrono::steady_clock::now();
    bool answered = AskNetworkLine(rig.Address(), "f\n", 300, answer, error);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(answered, c.answered) << c.what << ": " << error;
    // One column serves both outcomes: the answer when there is one, else the error.
    EXPECT_EQ(answered ? answer : error, c.result) << c.what;
    EXPECT_EQ(rig.Connections(), 1) << c.what;
    // Well above the 300 ms limit, to leave room for a slow machine.
    EXPECT_LT(took.count(), 1000) << c.what;
    if (c.behaviour == FaultyRig::Silent) {
      // A silent server has to use up the limit; the bound leaves 5 ms of slack below 300.
      EXPECT_GE(took.count(), 295) << c.what;
    }
  }
}

TEST(NetworkQuestion, APortNobodyListensOnIsRefused) {
  NetworkAddress address;
  std::string answer, error;
  {
    // The port object lives until the question is over; only the error is needed after the block.
    rigctld_test::LoopbackPort closed(false);
    ASSERT_TRUE(ResolveNetworkAddress(closed.HostPort(), address, error)) << error;
    EXPECT_FALSE(AskNetworkLine(address, "f\n", 300, answer, error));
  }
  // The system's own text for ECONNREFUSED, which Connect puts in error and AskOnce leaves alone.
  EXPECT_EQ(error, "Connection refused");
}
