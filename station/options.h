// The station's own command-line options: network keying, PTT, the key
// line and the key-down limit, the transcript and the rig daemon, and the
// operator's own station and start speed (which the settings file also
// gives). They are taken out of the arguments before the platform reads
// the rest.
#pragma once

#include <string>

#include "files/station_settings.h"

struct StationOptions {
  bool cwdaemon = false;
  int cwdaemonPort = 6789;
  std::string cwdaemonBind = "127.0.0.1";
  bool pttRts = false;
  int pttLeadMilliseconds = 30;
  int pttTailMilliseconds = 100;
  bool keyRts = false;
  double maxKeyDownSeconds = 3;
  std::string transcript;  // --transcript FILE; empty: none
  std::string rigctld;     // --rigctld HOST:PORT; empty: none
  StationSettings settings;  // --call, --name, --grid, --power, --wpm
};

// Removes the station's options from argv (argc shrinks); false with the
// reason in error for a bad value or a bad combination.
bool ParseStationOptions(int& argc, char** argv, StationOptions& options, std::string& error);
// Puts the key line, PTT and limit options into the station record (after
// SetStartValues).
void ApplyKeyingOptions(const StationOptions& options);
// Resolves the rigctld address and checks that the transcript can be
// written, before the screen is taken; nothing is opened or made, so a
// start that fails later leaves nothing behind. On failure returns false
// with error.
bool CheckLogbookOptions(const StationOptions& options, std::string& error);
// Opens the transcript once the machine has started; a failure here (the
// file changed since it was checked) is told on stderr, and the station
// runs without a transcript.
void OpenStationTranscript(const StationOptions& options);
