// The rig's frequency, asked of Hamlib's network rig daemon, rigctld: the
// command "f" answers with the frequency in Hz on one line (an error as
// "RPRT -n"). Asked in the foreground only, within a fixed limit.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

constexpr int RigAnswerLimitMilliseconds = 300;

// The daemon to ask from now on; an empty address asks none.
void UseRigctld(const NetworkAddress& address);
bool RigctldInUse();
// Asks the daemon for the frequency. On success sets hertz (above 0);
// otherwise returns false with why ("rigctld: reason").
bool AskRigFrequency(int64_t& hertz, std::string& why);
// Reads the daemon's answer line to "f".
bool ParseFrequencyAnswer(const std::string& answer, int64_t& hertz, std::string& why);
