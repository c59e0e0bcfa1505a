// The rig's frequency from rigctld.
#include "logbook/rig.h"

#include <cstdlib>

static NetworkAddress rigctld;

void UseRigctld(const NetworkAddress& address) { rigctld = address; }

bool RigctldInUse() { return !rigctld.Empty(); }

bool ParseFrequencyAnswer(const std::string& answer, int64_t& hertz, std::string& why) {
  if (answer.rfind("RPRT", 0) == 0) {
    why = "the rig gave no frequency (" + answer + ")";
    return false;
  }
  // Hz, as digits with perhaps a fraction ("14025000", "14025000.000000").
  size_t digits = 0;
  while (digits < answer.size() && answer[digits] >= '0' && answer[digits] <= '9') digits++;
  size_t end = digits;
  if (end < answer.size() && answer[end] == '.') {
    end++;
    while (end < answer.size() && answer[end] >= '0' && answer[end] <= '9') end++;
  }
  if (digits == 0 || digits > 12 || end != answer.size()) {
    why = "not a frequency: '" + answer.substr(0, 40) + "'";
    return false;
  }
  hertz = std::strtoll(answer.c_str(), nullptr, 10);
  if (hertz <= 0) {
    why = "not a frequency: '" + answer + "'";
    return false;
  }
  return true;
}

bool AskRigFrequency(int64_t& hertz, std::string& why) {
  if (!RigctldInUse()) {
    why = "no rigctld named";
    return false;
  }
  std::string answer, error;
  if (!AskNetworkLine(rigctld, "f\n", RigAnswerLimitMilliseconds, answer, error) ||
      !ParseFrequencyAnswer(answer, hertz, error)) {
    why = "rigctld: " + error;
    return false;
  }
  return true;
}
