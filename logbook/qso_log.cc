// The QSO log.
#include "logbook/qso_log.h"

#include "core/operator_station.h"
#include "core/station_state.h"
#include "logbook/adif_read.h"
#include "logbook/rig.h"
#include "platform/platform.h"

// WriteContact appends to this file and FindWorkedBefore searches it, so both must use the same
// name.
const char logFileName[] = "TONEKEY.ADI";

// Goes by the stored length and does not look for a closing zero.
template <int N>
static std::string Str(const BoundedText<N>& text) {
  return std::string(reinterpret_cast<const char*>(text.chars), text.length);
}

// The message line is cut to what a message box shows.
static std::string Line(std::string text) {
  // 67 bytes and the three dots make 70.
  if (text.size() > 70) text = text.substr(0, 67) + "...";
  return text;
}

Contact ContactInTheBox(std::string& rigNote) {
  Contact contact;
  contact.call = Str(station.macroSlots[1]);
  contact.report = Str(station.macroSlots[2]);
  contact.name = Str(station.macroSlots[3]);
  contact.timeOff = UtcMilliseconds();
  // Without a noted start the contact begins and ends at the same moment, so timeOff must be set
  // first.
  contact.timeOn = station.callEnteredAt != 0 ? station.callEnteredAt : contact.timeOff;
  contact.stationCall = operatorStation.call;
  contact.operatorCall = operatorStation.call;
  contact.myGrid = operatorStation.grid;
  contact.power = operatorStation.power;
  // Emptied first, so that without a rig in use no note from an earlier call remains.
  rigNote.clear();
  if (RigctldInUse()) {
    std::string why;
    if (AskRigFrequency(contact.frequencyHz, why)) {
      const char* band = AdifBand(contact.frequencyHz);
      rigNote = MegahertzText(contact.frequencyHz) + " MHz" + (band ? std::string(" ") + band : " (no band)");
    } else {
      // Zero means no frequency; WriteContact then needs a chosen band.
      contact.frequencyHz = 0;
      rigNote = "no frequency: " + why;
    }
  }
  return contact;
}

// Call and band are checked before the file is touched, so a refused contact leaves no trace in
// the log.
LogOutcome WriteContact(const Contact& contact) {
  std::string call = AdifText(contact.call);
  if (call.empty()) return {false, "No call to log: enter his call first (Enter)"};
  // A chosen band goes before the one the frequency falls in.
  const char* band = contact.band.empty() ? AdifBand(contact.frequencyHz) : AdifBandNamed(contact.band);
  if (!band) return {false, "Not logged: no band"};
  std::string error;
  if (!AppendToFile(logFileName, AdifHeader(contact.timeOff), AdifRecord(contact), error))
    return {false, Line("Not logged: " + error)};
  // The message names the frequency only if it lies in the band logged: 14400000 Hz with 10m gives
  // just ", 10m".
  const char* frequencyBand = contact.frequencyHz > 0 ? AdifBand(contact.frequencyHz) : nullptr;
  std::string what = std::string(", ") + band;
  if (frequencyBand && std::string(frequencyBand) == band)
    what = ", " + MegahertzText(contact.frequencyHz) + " MHz " + band;
  return {true, Line(call + " logged" + what)};
}

static bool SameLetters(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

static bool AllDigits(const std::string& text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

// found is written only on a match. The work below changes any, latest and found by reference, so
// it must be finished when RunBesideTick returns.
bool FindWorkedBefore(const std::string& call, const std::string& band, WorkedBefore& found) {
  std::string wanted = AdifText(call);
  const char* wantedBand = AdifBandNamed(band);
  if (wanted.empty() || !wantedBand) return false;
  bool any = false;
  std::string latest;  // date and time of the latest found, to compare
  RunBesideTick([&] {
    std::string bytes, error;
    bool whole;
    if (!ReadFileTail(logFileName, MaxLogBytesSearched, bytes, whole, error)) return;
    // A tail that is not the whole file may begin inside a record, so reading starts after its
    // first <EOR>.
    ReadAdif(bytes, !whole, [&](const AdifReadRecord& record) {
      const std::string* recordCall = record.Find("CALL");
      const std::string* recordBand = record.Find("BAND");
      const std::string* mode = record.Find("MODE");
      const std::string* date = record.Find("QSO_DATE");
      const std::string* time = record.Find("TIME_ON");
      if (!recordCall || !recordBand || !mode || !date || !time) return;
      if (!SameLetters(AdifText(*recordCall), wanted) || !SameLetters(*mode, "CW")) return;
      const char* named = AdifBandNamed(*recordBand);
      // This compares pointers, not letters: it relies on AdifBandNamed returning the same pointer
      // for the same band.
      if (!named || named != wantedBand) return;
      if (date->size() != 8 || !AllDigits(*date) || (time->size() != 4 && time->size() != 6) || !AllDigits(*time))
        return;
      // Padded to 14 digits, 1403 becoming 140300, the texts sort in order of time.
      std::string when = *date + *time + (time->size() == 4 ? "00" : "");
      // At equal times the record later in the file wins.
      if (any && when < latest) return;
      any = true;
      latest = when;
      found = {*date, *time, named};
    });
  });
  return any;
}

// Needs the 8-digit date and the time of 4 or 6 digits that FindWorkedBefore lets through; seconds
// are dropped, so 123456 shows as 1234Z.
std::string WorkedBeforeText(const std::string& call, const WorkedBefore& found) {
  return AdifText(call) + " worked " + found.date.substr(0, 4) + "-" + found.date.substr(4, 2) + "-" +
         found.date.substr(6, 2) + " " + found.time.substr(0, 4) + "Z on " + found.band;
}
