// ADIF 3.1 in its ADI form, as the QSO log writes it: fields
// "<NAME:LENGTH>value" (the length in bytes), the header that opens a new
// file, one record a contact, and the band of a frequency.
#pragma once

#include <cstdint>
#include <string>

constexpr char AdifVersion[] = "3.1.4";

// One contact as the log records it. Texts are as the station keeps them
// (CP437); times are UTC milliseconds.
struct Contact {
  std::string call;    // his call
  std::string report;  // the report sent to him
  std::string name;    // his name; may be empty
  int64_t timeOn = 0;   // when his call was entered
  int64_t timeOff = 0;  // when the contact was logged
  int64_t frequencyHz = 0;  // the rig's frequency; 0 when not known
  std::string stationCall;   // the operator's own call; may be empty
};

// What ADIF's String type allows of text: the characters 32..126; the rest
// are left out, and blanks at either end taken off.
std::string AdifText(const std::string& text);
// "<NAME:LENGTH>value" of the value as it is; empty when the value is.
std::string AdifField(const char* name, const std::string& value);
// The header of a new file, created at the given UTC milliseconds: a line
// of text (an ADI header must not begin with "<"), then ADIF_VER,
// PROGRAMID, PROGRAMVERSION, CREATED_TIMESTAMP and <EOH>.
std::string AdifHeader(int64_t created);
// One record, one line: CALL, QSO_DATE, TIME_ON, TIME_OFF (and
// QSO_DATE_OFF when the contact ran past midnight), MODE CW, RST_SENT,
// NAME, FREQ and BAND, STATION_CALLSIGN and OPERATOR (both the own call),
// <EOR>. Empty fields are left out; FREQ and BAND
// only with a frequency (BAND only inside an amateur band).
std::string AdifRecord(const Contact& contact);
// ADIF's band of a frequency ("20m"), or nullptr outside every band.
const char* AdifBand(int64_t hertz);
// The frequency in MHz to the Hz: "14.025000".
std::string MegahertzText(int64_t hertz);
