// The operator's own station: call, name, locator and power, as given on the
// command line or in the station settings file. The banner, the sign-off
// and the QSO log read them; an empty field was not given, and the station
// then shows what it shows without one.
//
// Foreground only: the tick never reads these.
#pragma once

#include <string>

struct OperatorStation {
  std::string call;   // upper case, as a call sign is written ("DL1ABC")
  std::string name;   // the operator's first name ("Joerg"), ASCII
  std::string grid;   // Maidenhead locator ("JO62qm")
  std::string power;  // transmit power in watts, as written ("100")
};

extern OperatorStation operatorStation;

// The banner's call line: the call's characters spaced out between "** "
// and " **", centred in the banner box's row; unspaced when spaced it
// would not fit. With no call, the station's own banner line.
std::string BannerCallLine(const std::string& call);
// The sign-off: "73 de NAME - CALL!", "73 de CALL!" or "73 de NAME!";
// with neither, the station's own.
std::string SignOffLine(const OperatorStation& own);
