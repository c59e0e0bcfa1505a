// Endings of the program: a fatal error releases every line before it
// reports.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/headless_fixture.h"

TEST(ProgramEnding, FatalErrorDropsTheLinesAndReports) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string log = ::testing::TempDir() + "fatal_com1.log";
  std::remove(log.c_str());
  EXPECT_EXIT(
      {
        ClearStationState();
        StartHeadless({{"sim:log=" + log}});
        PortOut(0x3FC, 0x03);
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
