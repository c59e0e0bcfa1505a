// The rig's frequency: the daemon's answer read, and a daemon that fails
// asked no more than once in the retry time.
#include "logbook/rig.h"

#include <gtest/gtest.h>

#include "tests/rigctld.h"

namespace {

TEST(RigAnswer, HertzOrWhyNot) {
  struct Case {
    const char* answer;
    int64_t hertz;     // 0: refused
    const char* why;   // when refused
  } cases[] = {
      {"14025000", 14025000, ""},
      {"7030500.000000", 7030500, ""},
      {"RPRT -11", 0, "rig error (RPRT -11)"},
      {"", 0, "not a frequency: ''"},
      {"0", 0, "not a frequency: '0'"},
      {"14025000 Hz", 0, "not a frequency: '14025000 Hz'"},
      {"1402500000000", 0, "not a frequency: '1402500000000'"},
  };
  for (const Case& c : cases) {
    int64_t hertz = 0;
    std::string why;
    EXPECT_EQ(ParseFrequencyAnswer(c.answer, hertz, why), c.hertz != 0) << c.answer;
    if (c.hertz != 0) {
      EXPECT_EQ(hertz, c.hertz) << c.answer;
    } else {
      EXPECT_EQ(why, c.why) << c.answer;
    }
  }
}

int64_t now = 0;
int64_t TestClock() { return now; }

class RigRetry : public ::testing::Test {
 protected:
  void SetUp() override {
    now = 1000000;
    UseRigClock(TestClock);
  }
  void TearDown() override {
    UseRigClock(nullptr);
    UseRigctld(NetworkAddress{});
  }
  // Asks; the outcome as the log form's note would begin it.
  static std::string Ask() {
    int64_t hertz = 0;
    std::string why;
    if (AskRigFrequency(hertz, why)) return std::to_string(hertz);
    return why;
  }
};

// A daemon that drops every connection, or never answers: one connection
// for the question, none while the retry time runs, one again after it.
TEST_F(RigRetry, AFailedQuestionIsNotAskedAgainForAWhile) {
  using rigctld_test::FaultyRig;
  for (FaultyRig::Behaviour behaviour : {FaultyRig::Drop, FaultyRig::Silent}) {
    FaultyRig rig(behaviour);
    UseRigctld(rig.Address());
    std::string reason = behaviour == FaultyRig::Drop ? "closed without an answer" : "no answer within 300 ms";
    EXPECT_EQ(Ask(), "rigctld: " + reason);
    EXPECT_EQ(rig.Connections(), 1);
    now += 1;
    EXPECT_EQ(Ask(), "rigctld: " + reason + "; again in 5 s");
    now += RigRetryMilliseconds - 1001;
    EXPECT_EQ(Ask(), "rigctld: " + reason + "; again in 1 s");
    EXPECT_EQ(rig.Connections(), 1) << "asked again within the retry time";
    // Once the time is over it is asked again; it answers now, and a
    // question after an answer waits for nothing.
    now += 1000;
    rig.SetBehaviour(FaultyRig::Answer, "14025000\n");
    EXPECT_EQ(Ask(), "14025000");
    EXPECT_EQ(Ask(), "14025000");
    EXPECT_EQ(rig.Connections(), 3);
    // Another daemon named is asked at once, whatever the last one did.
    rig.SetBehaviour(behaviour);
    EXPECT_EQ(Ask(), "rigctld: " + reason);
    FaultyRig other(FaultyRig::Answer, "7030500\n");
    UseRigctld(other.Address());
    EXPECT_EQ(Ask(), "7030500");
  }
}

// A rig error answered counts as a failure too: the daemon is working, but
// asking it again at once would only give the same.
TEST_F(RigRetry, ARigErrorWaitsTooAndNoDaemonIsNeverAsked) {
  rigctld_test::FaultyRig rig(rigctld_test::FaultyRig::Answer, "RPRT -11\n");
  UseRigctld(rig.Address());
  EXPECT_EQ(Ask(), "rigctld: rig error (RPRT -11)");
  EXPECT_EQ(Ask(), "rigctld: rig error (RPRT -11); again in 5 s");
  EXPECT_EQ(rig.Connections(), 1);
  UseRigctld(NetworkAddress{});
  EXPECT_EQ(Ask(), "no rigctld named");
}

}  // namespace
