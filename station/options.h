// The station's own command-line options: network keying, PTT, the key
// line and the key-down limit, the transcript and the rig daemon, and the
// operator's own station and start speed (which the settings file also
// gives). They are taken out of the arguments before the platform reads
// the rest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  std::string rigctld;     // --rigctld HOST[:PORT]; empty: none
  StationSettings settings;  // --call, --name, --grid, --power, --wpm
  // --rx PORT[:LINE] and --tx PORT as given (empty: not given), and what
  // ChooseStartPorts found them to be: COMn 1..4, the line's bit 4..7
  // (lineNames); 0 where not given.
  std::string rx, tx;
  int rxPort = 0, txPort = 0;
  uint8_t rxLine = 0;
};

// The port rigctld listens on when --rigctld names only the host.
constexpr int RigctldDefaultPort = 4532;

// Removes the station's options from argv (argc shrinks); false with the
// reason in error for a bad value or a bad combination.
bool ParseStationOptions(int& argc, char** argv, StationOptions& options, std::string& error);
// Finds the ports --rx and --tx name among devices, the ports the command
// line gives (CommandLinePorts): COM1..COM4 by number (any case), or a
// device by the name it was given as; the receive line CTS, DSR, RI or DCD
// (any case) after a colon. False with the reason in error for a port that
// is not there, a name that is no device given, a bad line.
bool ChooseStartPorts(StationOptions& options, const std::vector<std::string>& devices, std::string& error);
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
