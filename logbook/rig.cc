// The rig's frequency from rigctld.
#include "logbook/rig.h"

#include <chrono>
#include <cstdlib>

// Keeps one daemon address and, after a failed question, answers from the stored reason until the
// retry time instead of connecting. A question passes the in-use check, then the retry check, then
// one network exchange whose line the parser turns into hertz; failing at either of the last two
// steps starts the wait. The statics have no lock, so calls must not overlap.
static NetworkAddress rigctld;

// The last failure: its reason, and when the daemon may be asked again.
static bool failed = false;
static std::string failure;
static int64_t retryAt = 0;

static int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
static int64_t (*rigClock)() = SteadyMilliseconds;

void UseRigClock(int64_t (*milliseconds)()) { rigClock = milliseconds ? milliseconds : SteadyMilliseconds; }

void UseRigctld(const NetworkAddress& address) {
  rigctld = address;
  failed = false;
}

bool RigctldInUse() { return !rigctld.Empty(); }

bool ParseFrequencyAnswer(const std::string& answer, int64_t& hertz, std::string& why) {
  if (answer.rfind("RPRT", 0) == 0) {
    why = "rig error (" + answer.substr(0, 40) + ")";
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
  // At most 12 digits pass, so the conversion below cannot overflow 64 bits, and the end check
  // refuses trailing text such as " Hz".
  if (digits == 0 || digits > 12 || end != answer.size()) {
    why = "not a frequency: '" + answer.substr(0, 40) + "'";
    return false;
  }
  // Conversion stops at the point, so "7030500.9" gives 7030500.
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
  int64_t now = rigClock();
  if (failed && now < retryAt) {
    // Rounds up: 4999 ms left gives 5 and 1 ms gives 1, so the message never says 0 s.
    int64_t seconds = (retryAt - now + 999) / 1000;
    why = "rigctld: " + failure + "; again in " + std::to_string(seconds) + " s";
    return false;
  }
  std::string answer, error;
  if (!AskNetworkLine(rigctld, "f\n", RigAnswerLimitMilliseconds, answer, error) ||
      !ParseFrequencyAnswer(answer, hertz, error)) {
    failed = true;
    failure = error;
    // The clock is read again because the question itself takes time; the wait counts from the
    // failure.
    retryAt = rigClock() + RigRetryMilliseconds;
    why = "rigctld: " + error;
    return false;
  }
  failed = false;
  return true;
}
