// The live station's own options, beside the machine's: --transcript FILE
// and --rigctld HOST:PORT. They are taken out of the command line before
// the rest goes to PlatformStart.
#pragma once

#include <string>
#include <vector>

struct StationOptions {
  std::string transcript;  // the transcript's file; empty: none
  std::string rigctld;     // HOST:PORT of rigctld; empty: none
};

// Takes the options (as "--name VALUE" or "--name=VALUE") out of args,
// which keeps args[0] and everything else in order. A name without its
// value, or given twice, returns false with error.
bool TakeStationOptions(std::vector<char*>& args, StationOptions& options, std::string& error);
// Resolves the rigctld address and checks that the transcript can be
// written, before the screen is taken; nothing is opened or made, so a
// start that fails later leaves nothing behind. On failure returns false
// with error.
bool ApplyStationOptions(const StationOptions& options, std::string& error);
// Opens the transcript once the machine has started; a failure here (the
// file changed since it was checked) is told on stderr, and the station
// runs without a transcript.
void OpenStationTranscript(const StationOptions& options);
