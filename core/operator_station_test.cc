// The banner's call line and the sign-off made of the operator's station.
#include "core/operator_station.h"

#include <gtest/gtest.h>

#include "core/station_state.h"

namespace {

TEST(OperatorStation, BannerCallLineIsCentredInItsRowAndAlwaysFits) {
  struct Case {
    const char *call, *line;
  } cases[] = {
      {"", "       ** Q X 9 Z Z **"},
      // The station's own call comes out as its own line.
      {"QX9ZZ", "       ** Q X 9 Z Z **"},
      {"QX2ABC", "      ** Q X 2 A B C **"},
      {"K1A", "         ** K 1 A **"},
      {"VP2E/QX9ZZ", "  ** V P 2 E / Q X 9 Z Z **"},
      {"VP2E/QX9ZZ/", " ** V P 2 E / Q X 9 Z Z / **"},  // 11: spaced, 27 columns
      {"VP2E/QX9ZZ/M", "     ** VP2E/QX9ZZ/M **"},  // 12: unspaced
  };
  for (const Case& c : cases) {
    std::string line = BannerCallLine(c.call);
    EXPECT_EQ(line, c.line) << c.call;
    EXPECT_LE(line.size(), 28u) << c.call;  // the banner box's inner row
  }
  EXPECT_EQ(BannerCallLine(""), bannerLines[2]);
}

TEST(OperatorStation, SignOff) {
  struct Case {
    const char *call, *name, *signOff;
  } cases[] = {
      {"", "", "73 de Sam - QX9ZZ!"},
      {"QX2ABC", "Joe", "73 de Joe - QX2ABC!"},
      {"QX2ABC", "", "73 de QX2ABC!"},
      {"", "Joe", "73 de Joe!"},
  };
  for (const Case& c : cases) {
    OperatorStation own;
    own.call = c.call;
    own.name = c.name;
    EXPECT_EQ(SignOffLine(own), c.signOff) << c.call << "/" << c.name;
  }
  EXPECT_EQ(SignOffLine(OperatorStation{}), signOffText);
}

}  // namespace
