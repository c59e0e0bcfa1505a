// The station's own options taken out of the command line, and what they
// refuse before anything starts.
#include "station/station_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "logbook/rig.h"
#include "logbook/transcript.h"

namespace {

// Runs the parser over a table of command lines, then calls the apply step directly with values it
// must refuse or accept. The second test also checks for side effects: no address in use after a
// refusal, no transcript made or opened by a check.
TEST(StationOptions, TakenOutOfTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    bool taken;
    std::vector<std::string> rest;
    const char *transcript, *rigctld, *error;
  } cases[] = {
      {{"tonekey", "sim", "--transcript", "t.txt", "sim:loop"}, true, {"tonekey", "sim", "sim:loop"}, "t.txt", "", ""},
      {{"tonekey", "--rigctld=localhost:4532", "--demo", "--transcript=x"}, true, {"tonekey", "--demo"}, "x",
       "localhost:4532", ""},
      {{"tonekey", "/dev/ttyUSB0"}, true, {"tonekey", "/dev/ttyUSB0"}, "", "", ""},
      {{"tonekey", "--transcript"}, false, {}, "", "", "--transcript needs a FILE: --transcript FILE"},
      {{"tonekey", "--rigctld="}, false, {}, "", "", "--rigctld needs a HOST:PORT: --rigctld HOST:PORT"},
      {{"tonekey", "--transcript", "a", "--transcript", "b"}, false, {}, "", "", "--transcript is given twice"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = c.args;
    std::vector<char*> args;
    // args points into the strings of words, so words must outlive it and must not be changed
    // while args is in use.
    for (std::string& word : words) args.push_back(word.data());
    StationOptions options;
    std::string error;
    ASSERT_EQ(TakeStationOptions(args, options, error), c.taken) << c.args[1];
    EXPECT_EQ(error, c.error);
    // After a refusal only the error is compared; the rest and the options have no expected values
    // in the table.
    if (!c.taken) continue;
    std::vector<std::string> rest(args.begin(), args.end());
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(options.transcript, c.transcript);
    EXPECT_EQ(options.rigctld, c.rigctld);
  }
}

TEST(StationOptions, WhatCannotBeUsedIsRefusedBeforeTheStart) {
  std::string error;
  EXPECT_FALSE(ApplyStationOptions({"", "localhost"}, error));
  // Only the start of the message is compared, so more text may follow it.
  EXPECT_EQ(error.rfind("--rigctld: 'localhost' is not HOST:PORT", 0), 0u) << error;
  EXPECT_FALSE(RigctldInUse());
  EXPECT_FALSE(ApplyStationOptions({"/", ""}, error));
  EXPECT_EQ(error, "--transcript: /: it is a directory, not a plain file");
  EXPECT_FALSE(ApplyStationOptions({"/nonexistent/qso.txt", ""}, error));
  EXPECT_EQ(error, "--transcript: /nonexistent/qso.txt: cannot be made: No such file or directory");
  // A transcript that can be made is not made yet: a start that fails
  // after this leaves nothing behind.
  char pattern[] = "/tmp/tonekey-options-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so pattern has to be a writable array.
  std::string directory = mkdtemp(pattern);
  std::string path = directory + "/qso.txt";
  EXPECT_TRUE(ApplyStationOptions({path, ""}, error)) << error;
  // access returns 0 for a file that exists, so any other result here means the check did not make
  // it.
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_FALSE(TranscriptOpen());
  rmdir(directory.c_str());
  ASSERT_TRUE(ApplyStationOptions({"", "127.0.0.1:4532"}, error)) << error;
  EXPECT_TRUE(RigctldInUse());
  // The address in use outlives this test, so an empty one replaces it for the tests that run
  // afterwards.
  UseRigctld(NetworkAddress{});
}

}  // namespace
