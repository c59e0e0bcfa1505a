// `tonekey ports`: the serial devices a user would name on the command
// line, with what each needs for receiving, and the capture sources an
// audio port can name. Reads sysfs and the /dev/serial/by-id links and asks
// the sound systems for their lists; it opens no device and no stream, so
// it is safe beside a running station.
#pragma once

#include <string>
#include <vector>

#include "platform/audio_sources.h"

// argv[0] is the program, argv[1] "ports".
int PortsMain(int argc, char** argv);
// The listing for the system under root ("/", or a faked tree in tests).
std::string PortsListing(const std::string& root);

// The sound systems' lists as asked for, or why each could not be had.
struct SoundSources {
  bool pulseListed = false, alsaListed = false;
  std::string pulseError, alsaError;
  std::vector<platform::CaptureSource> pulse, alsa;
};
// Asks PulseAudio (never waiting more than two seconds) and ALSA.
SoundSources ListSoundSources();
// The capture sources as `tonekey ports` prints them: each as the exact
// audio port name that takes it.
std::string SoundSourcesListing(const SoundSources& sources);
