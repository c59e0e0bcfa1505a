// The live station's own options.
#include "station/station_options.h"

#include <cstdio>

#include "logbook/rig.h"
#include "logbook/transcript.h"
#include "platform/platform.h"

// Splits the command line into the station's options and the rest, and puts the options to use in
// two later steps: one that can still refuse the start and one that only reports a failure.
// StationOptions carries the values between them, and an empty string means "not given" at every
// step.
bool TakeStationOptions(std::vector<char*>& args, StationOptions& options, std::string& error) {
  struct Known {
    const char* name;
    std::string* value;
    const char* what;
  } known[] = {{"--transcript", &options.transcript, "FILE"}, {"--rigctld", &options.rigctld, "HOST:PORT"}};
  std::vector<char*> rest;
  for (size_t i = 0; i < args.size(); i++) {
    std::string arg = args[i];
    bool taken = false;
    for (const Known& k : known) {
      std::string name = k.name;
      // The "=" is part of the match, so --transcripts=x is not mistaken for --transcript and
      // stays in the rest.
      bool joined = arg.rfind(name + "=", 0) == 0;
      if (arg != name && !joined) continue;
      if (!k.value->empty()) {
        error = name + " is given twice";
        return false;
      }
      std::string value;
      if (joined) {
        value = arg.substr(name.size() + 1);
      } else if (i + 1 < args.size()) {
        // Moves i onto the value, so the outer loop does not read it as an argument of its own.
        value = args[++i];
      }
      if (value.empty()) {
        error = name + " needs a " + k.what + ": " + name + " " + k.what;
        return false;
      }
      *k.value = value;
      taken = true;
    }
    if (!taken) rest.push_back(args[i]);
  }
  // args is replaced only once every word has passed; a false return above leaves it as it was.
  args = rest;
  return true;
}

bool ApplyStationOptions(const StationOptions& options, std::string& error) {
  if (!options.rigctld.empty()) {
    NetworkAddress address;
    std::string reason;
    if (!ResolveNetworkAddress(options.rigctld, address, reason)) {
      error = "--rigctld: " + reason;
      return false;
    }
    UseRigctld(address);
  }
  if (!options.transcript.empty() && !CheckTranscript(options.transcript, error)) return false;
  return true;
}

void OpenStationTranscript(const StationOptions& options) {
  std::string error;
  if (!options.transcript.empty() && !OpenTranscript(options.transcript, error))
    std::fprintf(stderr, "tonekey: %s; no transcript was kept\n", error.c_str());
}
