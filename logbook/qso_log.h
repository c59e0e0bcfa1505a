// The QSO log: the contact in the CORRESPONDENT box appended as one ADIF
// record to TONEKEY.ADI in the current directory, with the rig's frequency
// when rigctld gives it.
#pragma once

#include <string>

extern const char logFileName[];  // "TONEKEY.ADI"

struct LogOutcome {
  bool logged;          // a record was written
  std::string message;  // for the operator, one line of at most 70 characters
};

// Logs the committed contact (macro slots 1..3, callEnteredAt), ending it
// now. Without a call nothing is written. A failing write is told in the
// message, never ends the program. Runs in the foreground with the tick
// idle; asking the rig takes at most its limit.
LogOutcome LogContact();
