// The QSO log.
#include "logbook/qso_log.h"

#include "core/operator_station.h"
#include "core/station_state.h"
#include "logbook/adif.h"
#include "logbook/rig.h"
#include "platform/platform.h"

const char logFileName[] = "TONEKEY.ADI";

template <int N>
static std::string Str(const BoundedText<N>& text) {
  return std::string(reinterpret_cast<const char*>(text.chars), text.length);
}

// The message line is cut to what a message box shows.
static std::string Line(std::string text) {
  if (text.size() > 70) text = text.substr(0, 67) + "...";
  return text;
}

LogOutcome LogContact() {
  Contact contact;
  contact.call = Str(station.macroSlots[1]);
  contact.report = Str(station.macroSlots[2]);
  contact.name = Str(station.macroSlots[3]);
  contact.stationCall = operatorStation.call;
  std::string call = AdifText(contact.call);
  if (call.empty()) return {false, "No call to log: enter his call first (Enter)"};
  contact.timeOff = UtcMilliseconds();
  contact.timeOn = station.callEnteredAt != 0 ? station.callEnteredAt : contact.timeOff;

  std::string rigNote;
  if (RigctldInUse()) {
    std::string why;
    if (AskRigFrequency(contact.frequencyHz, why)) {
      const char* band = AdifBand(contact.frequencyHz);
      rigNote = ", " + MegahertzText(contact.frequencyHz) + " MHz" + (band ? std::string(" ") + band : " (no band)");
    } else {
      contact.frequencyHz = 0;
      rigNote = ", no frequency: " + why;
    }
  }

  std::string error;
  if (!AppendToFile(logFileName, AdifHeader(contact.timeOff), AdifRecord(contact), error))
    return {false, Line("Not logged: " + error)};
  return {true, Line(call + " logged" + (rigNote.empty() ? " in " + std::string(logFileName) : rigNote))};
}
