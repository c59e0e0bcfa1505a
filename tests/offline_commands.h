// Running an offline command (`decode`, `make-recording`) in the test
// process as its command line would, with its status and what it printed;
// and a temporary directory for the files it reads and writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "station/offline.h"

struct CommandOutcome {
  int status;
  std::string out, err;
};

// argv is the whole command line, program name first.
inline CommandOutcome RunCommand(int (*command)(int, char**), std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = command(static_cast<int>(args.size()), argv.data());
  CommandOutcome outcome{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  return outcome;
}

inline CommandOutcome Decode(std::vector<std::string> args) {
  args.insert(args.begin(), {"tonekey", "decode"});
  return RunCommand(DecodeMain, args);
}

inline CommandOutcome MakeRecording(std::vector<std::string> args) {
  args.insert(args.begin(), {"tonekey", "make-recording"});
  return RunCommand(MakeRecordingMain, args);
}
