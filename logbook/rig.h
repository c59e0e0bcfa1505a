// The rig's frequency, asked of Hamlib's network rig daemon, rigctld: the
// command "f" answers with the frequency in Hz on one line (an error as
// "RPRT -n"). Asked in the foreground, on one connection within a fixed
// limit, the tick running meanwhile; after a failure the daemon is left
// alone for a while, so a daemon that is down or drops every connection
// costs neither it nor the operator more than one try in that time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

constexpr int RigAnswerLimitMilliseconds = 300;
// After a failed question the next is asked no sooner than this.
constexpr int RigRetryMilliseconds = 5000;

// The daemon to ask from now on; an empty address asks none. Forgets a
// failure of the one before.
void UseRigctld(const NetworkAddress& address);
bool RigctldInUse();
// Asks the daemon for the frequency. On success sets hertz (above 0);
// otherwise returns false with why ("rigctld: reason"). Within
// RigRetryMilliseconds of a failure it is not asked: false with the
// failure's reason and when it is asked again ("rigctld: reason; again in
// 4 s").
bool AskRigFrequency(int64_t& hertz, std::string& why);
// The clock the retry is timed by, in milliseconds (a steady clock unless a
// test gives another; nullptr: the steady clock again).
void UseRigClock(int64_t (*milliseconds)());
// Reads the daemon's answer line to "f".
bool ParseFrequencyAnswer(const std::string& answer, int64_t& hertz, std::string& why);
