// The argument walk and the numbers every command reads the same way.
#include "station/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the number readers with tables of texts and bounds, and the argument walk by comparing
// what it reports with an expected string. The Walk helper builds an argv, steps through it and
// writes down each argument's kind, name and value. The last test drives the walk by hand to tell
// looking at the following argument from taking it.
TEST(CommandLine, WholeNumbersAreDigitsAloneWithinTheirRange) {
  const struct {
    const char* text;
    long low, high;
    bool ok;
    long value;
  } cases[] = {
      {"0", 0, 5, true, 0},
      {"5", 0, 5, true, 5},
      {"007", 0, 10, true, 7},
      {"4294967295", 0, 4294967295L, true, 4294967295L},
      {"6", 0, 5, false, 0},
      {"2", 3, 20, false, 0},
      {"", 0, 5, false, 0},
      {"+5", 0, 5, false, 0},
      {"-0", 0, 5, false, 0},
      {" 5", 0, 5, false, 0},
      {"5 ", 0, 5, false, 0},
      {"1.0", 0, 5, false, 0},
      {"0x1", 0, 5, false, 0},
      {"12ab", 0, 100000, false, 0},
      {"99999999999999999999999", 0, 4294967295L, false, 0},  // beyond a long
  };
  for (const auto& c : cases) {
    // No accepted case here expects -1, so finding it afterwards proves that a refusal wrote
    // nothing.
    long value = -1;
    EXPECT_EQ(WholeNumberIn(c.text, c.low, c.high, value), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(value, c.ok ? c.value : -1) << "'" << c.text << "': a refused text leaves the value";
  }
}

TEST(CommandLine, NumbersAreReadWholeWithinTheirRange) {
  const struct {
    const char* text;
    double low, high;
    bool ok;
    double value;
  } cases[] = {
      {"0.5", 0.5, 60, true, 0.5},
      {"60", 0.5, 60, true, 60},
      {"1e1", 0, 60, true, 10},
      {"-40", -40, 100, true, -40},
      {"0.4", 0.5, 60, false, 0},
      {"60.001", 0.5, 60, false, 0},
      {"3s", 0.5, 60, false, 0},
      {"", 0.5, 60, false, 0},
      {" ", 0.5, 60, false, 0},
      {"nan", 0, 60, false, 0},
      {"inf", 0, 60, false, 0},
  };
  for (const auto& c : cases) {
    double value = -1;
    EXPECT_EQ(NumberIn(c.text, c.low, c.high, value), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(value, c.ok ? c.value : -1) << "'" << c.text << "'";
  }
  double value = -1;
  // The explicit length 3 keeps the NUL in the string. strtod stops after "5", one character in,
  // which is not start + 3, so the text is refused. The literal is split because "\00" would be
  // read as one octal escape.
  EXPECT_FALSE(NumberIn(std::string("5\0" "0", 3), 0, 60, value)) << "a NUL inside";
}

// Each argument as the walk sees it: help, option or name, and its value
// in brackets where one is written inline or the option is "--value".
std::string Walk(std::vector<std::string> args, bool inlineValues) {
  // The walk starts at index 2, so two words must stand before the arguments under test. They go
  // in before the pointers are collected, since inserting may move the strings.
  args.insert(args.begin(), {"tonekey", "command"});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Arguments walk(static_cast<int>(args.size()), argv.data(), 2, inlineValues);
  std::string out;
  while (walk.Next()) {
    out += out.empty() ? "" : " ";
    out += walk.IsHelp() ? "help:" : walk.IsOption() ? "option:" : "name:";
    out += walk.Name();
    std::string value;
    // An option other than "--value" takes nothing from the argument after it. With "--value"
    // twice, the second is taken as the first one's value, so the walk reports a single option.
    if (walk.HasInlineValue() || walk.Name() == "--value") {
      if (walk.TakeValue(value))
        out += "[" + value + "]";
      else
        out += " (no value)";
    }
  }
  return out;
}

TEST(CommandLine, ArgumentsWithTheirValues) {
  const struct {
    std::vector<std::string> args;
    bool inlineValues;
    const char* walked;
  } cases[] = {
      {{}, true, ""},
      {{"--value", "7", "file"}, true, "option:--value[7] name:file"},
      {{"--value=7", "file"}, true, "option:--value[7] name:file"},
      {{"--value=", "file"}, true, "option:--value[] name:file"},
      {{"--a=b=c"}, true, "option:--a[b=c]"},
      {{"--value", "--value"}, true, "option:--value[--value]"},
      {{"-h", "--help", "-", "--value"}, true, "help:-h help:--help name:- option:--value (no value)"},
      {{"--value=7", "8"}, false, "option:--value=7 name:8"},
  };
  for (const auto& c : cases) EXPECT_EQ(Walk(c.args, c.inlineValues), c.walked);
}

TEST(CommandLine, TheFollowingArgumentIsTakenOnlyWhenAsked) {
  std::vector<std::string> args = {"tonekey", "command", "--x", "one", "two"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The count 5 leaves out the closing null pointer. At "two" the index is 4, and 4 + 1 is not
  // below 5, so Following returns nullptr.
  Arguments walk(5, argv.data(), 2);
  ASSERT_TRUE(walk.Next());
  EXPECT_STREQ(walk.Following(), "one");
  EXPECT_STREQ(walk.Following(), "one");
  EXPECT_STREQ(walk.TakeFollowing(), "one");
  ASSERT_TRUE(walk.Next());
  EXPECT_EQ(walk.Arg(), "two");
  EXPECT_EQ(walk.Current(), argv[4]);
  EXPECT_EQ(walk.Following(), nullptr);
  EXPECT_EQ(walk.TakeFollowing(), nullptr);
  EXPECT_FALSE(walk.Next());
  // A failed Next parks the index at argc, so asking again must still give false.
  EXPECT_FALSE(walk.Next());
}

}  // namespace
