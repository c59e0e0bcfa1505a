// Endings of the program: a fatal error releases every line before it
// reports.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/internal.h"
#include "tests/headless_fixture.h"

TEST(ProgramEnding, FatalErrorDropsTheLinesAndReports) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string log = ::testing::TempDir() + "fatal_com1.log";
  std::remove(log.c_str());
  EXPECT_EXIT(
      {
        ClearStationState();
        StartHeadless({{"sim:log=" + log}});
        SetSerialControlLines(1, 0x03);
        FatalError("cannot write TEST.CFG: No space left on device");
      },
      ::testing::ExitedWithCode(1), "tonekey: cannot write TEST.CFG: No space left on device");
  std::ifstream in(log);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  std::istringstream fields(last);
  std::string tick, micros, value;
  fields >> tick >> micros >> value;
  EXPECT_EQ(value, "0x00") << "last logged change: " << last;
}

// A fatal error on the tick's thread, while the terminal is taken (and
// stderr with it, kept off the screen): the lines still go down, and the
// message still reaches the stderr the program was started with.
TEST(ProgramEnding, FatalErrorOnTheTickReachesStderr) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string log = ::testing::TempDir() + "fatal_tick_com1.log";
  std::remove(log.c_str());
  EXPECT_EXIT(
      {
        ClearStationState();
        StartHeadless({{"sim:log=" + log}});
        SetSerialControlLines(1, 0x01);
        // The machine as the program runs it: stderr aside, a real tick.
        platform::headless = false;
        platform::SoundStart();
        InstallTick([] { FatalError("more popup windows open than the screen can hold"); });
        for (int i = 0; i < 100; i++) usleep(100000);
      },
      ::testing::ExitedWithCode(1), "tonekey: more popup windows open than the screen can hold");
  std::ifstream in(log);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  EXPECT_NE(last.find("0x00"), std::string::npos) << "last logged change: " << last;
}
