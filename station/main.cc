// The program entry: the station itself, or one of its offline commands.
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/audio_port.h"
#include "netkey/netkey.h"
#include "platform/platform.h"
#include "sim/port_recordings.h"
#include "station/command_line.h"
#include "station/offline.h"
#include "station/options.h"
#include "station/ports_command.h"
#include "station/settings.h"
#include "station/startup.h"
#include "station/usage.h"

int main(int argc, char** argv) {
  // The commands print; what they print must get there.
  if (argc >= 2 && std::strcmp(argv[1], "decode") == 0) return FinishStandardOutput(DecodeMain(argc, argv));
  if (argc >= 2 && std::strcmp(argv[1], "make-recording") == 0)
    return FinishStandardOutput(MakeRecordingMain(argc, argv));
  if (argc >= 2 && std::strcmp(argv[1], "ports") == 0) return FinishStandardOutput(PortsMain(argc, argv));
  UseToneDetectorForAudioPorts();
  UseRecordingsForSimulatedPorts();
  StationOptions options;
  std::string error;
  if (!ParseStationOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "tonekey: %s (see tonekey --help)\n", error.c_str());
    return 2;
  }
  bool answersOnly = false;  // --help and --version start nothing
  Arguments args(argc, argv, 1);
  while (args.Next())
    if (args.IsHelp() || args.Arg() == "--version") answersOnly = true;
  if (!answersOnly && !ChooseStartPorts(options, CommandLinePorts(argc, argv), error)) {
    std::fprintf(stderr, "tonekey: %s\n", error.c_str());
    return 2;
  }
  if (!answersOnly && !LoadStationSettings(options, error)) {
    std::fprintf(stderr, "tonekey: %s\n", error.c_str());
    return 2;
  }
  if (!answersOnly && !CheckLogbookOptions(options, error)) {
    std::fprintf(stderr, "tonekey: %s\n", error.c_str());
    return 2;
  }
  // Bound before the screen is taken, so a port in use is said plainly.
  if (options.cwdaemon && !OpenNetKeying(options.cwdaemonBind, options.cwdaemonPort, error)) {
    std::fprintf(stderr, "tonekey: --cwdaemon: %s\n", error.c_str());
    return 2;
  }
  PlatformStart(argc, argv, UsageText);
  OpenStationTranscript(options);
  StationMain(options);
  // Said after the sign-off; the station itself ended well, and so does
  // the exit status.
  if (!SaveTransmitSpeed(error)) std::fprintf(stderr, "tonekey: the transmit speed was not saved: %s\n", error.c_str());
  return PlatformFinish();
}
