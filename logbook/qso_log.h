// The QSO log: a contact appended as one ADIF record to TONEKEY.ADI in the
// current directory; the contact the CORRESPONDENT box holds, with the
// rig's frequency when rigctld gives it; and the search of the log for a
// contact made before with the same call on the same band and mode.
#pragma once

#include <string>

#include "logbook/adif.h"

extern const char logFileName[];  // "TONEKEY.ADI"

// The most the search reads of the log: its last 16 MiB.
constexpr size_t MaxLogBytesSearched = size_t{16} << 20;

struct LogOutcome {
  bool logged;          // a record was written
  std::string message;  // for the operator, one line of at most 70 characters
};

// The contact in the box (macro slots 1..3, callEnteredAt), ending now,
// with the operator's own station, and the rig's frequency when rigctld is
// named and answers; rigNote then tells the frequency and band, or why
// there is none ("" without rigctld). Asking the rig takes at most its
// limit, the tick running meanwhile; within the retry time after a failure
// it is not asked (AskRigFrequency).
Contact ContactInTheBox(std::string& rigNote);

// Appends the contact. Without a call or a band (the contact's, else its
// frequency's) nothing is written. A failing write is told in the message,
// never ends the program.
LogOutcome WriteContact(const Contact& contact);

// A contact found in the log.
struct WorkedBefore {
  std::string date;  // YYYYMMDD
  std::string time;  // HHMM or HHMMSS
  std::string band;  // as ADIF spells it
};
// The latest record of the log with this call (in any case), band and
// mode CW, read beside the tick; false when there is none, no log, or the
// log cannot be read. Records that cannot be read are passed over.
bool FindWorkedBefore(const std::string& call, const std::string& band, WorkedBefore& found);
// "DL1ABC worked 2026-12-20 1403Z on 20m".
std::string WorkedBeforeText(const std::string& call, const WorkedBefore& found);
