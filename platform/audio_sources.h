// The capture sources a receive port can name as audio:device=: PulseAudio's
// sources (through its asynchronous API, with every wait bounded) and ALSA's
// capture devices (its device name hints). Listing opens no stream and no
// device, so it is safe beside a running station.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct CaptureSource {
  std::string name;         // as the sound system names it
  std::string description;  // one line
  bool monitor = false;     // a sink's monitor: what is played to the sink
  std::string monitorOf;    // that sink's name, when known
  bool isDefault = false;   // the server's default source
};

// PulseAudio's sources, the server's default first marked. Never starts a
// server. False with error ("no sound server (Connection refused)", "no
// answer from the sound server within 2 s", a library that cannot be
// loaded) when the list cannot be had within timeoutMilliseconds.
bool ListPulseSources(std::vector<CaptureSource>& sources, int timeoutMilliseconds, std::string& error);

// ALSA's PCM devices that can capture (those whose hint says input, or
// both ways). False with error when ALSA cannot be loaded or gives no list.
bool ListAlsaCaptureDevices(std::vector<CaptureSource>& devices, std::string& error);

// What audio:device= takes for an ALSA device name. The port's options
// are split at commas, so arguments written NAME:A=x,B=y become ALSA's
// other form NAME:{A=x B=y}; empty when the name cannot be written without
// a comma.
std::string AlsaDeviceOption(const std::string& name);

}  // namespace platform
