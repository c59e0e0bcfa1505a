// ADIF 3.1 in its ADI form, as the QSO log writes it: fields
// "<NAME:LENGTH>value" (the length in bytes), the header that opens a new
// file, one record a contact; ADIF's bands and the band of a frequency; a
// frequency as the operator types it.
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
  int64_t frequencyHz = 0;  // the frequency; 0 when not known
  std::string band;         // ADIF's band; empty: the frequency's band
  std::string reportReceived;  // the report he gave; may be empty
  std::string comment;         // may be empty
  // The operator's own station, in UTF-8 (as the command line and the
  // settings give it); empty when not set.
  std::string stationCall, operatorCall, myGrid, power;
};

// What ADIF's String type allows of text kept in CP437: the characters
// 32..126, letters outside ASCII as their plain letters (plain_letters.h);
// the rest are left out, and blanks at either end taken off.
std::string AdifText(const std::string& text);
// The same of text in UTF-8.
std::string AdifTextOfUtf8(const std::string& text);
// "<NAME:LENGTH>value" of the value as it is; empty when the value is.
std::string AdifField(const char* name, const std::string& value);
// The header of a new file, created at the given UTC milliseconds: a line
// of text (an ADI header must not begin with "<"), then ADIF_VER,
// PROGRAMID, PROGRAMVERSION, CREATED_TIMESTAMP and <EOH>.
std::string AdifHeader(int64_t created);
// One record, one line: CALL, QSO_DATE, TIME_ON, TIME_OFF (and
// QSO_DATE_OFF when the contact ran past midnight), MODE CW, RST_SENT,
// RST_RCVD, NAME, FREQ, BAND, COMMENT, STATION_CALLSIGN and OPERATOR (both
// the operator's call), MY_GRIDSQUARE, TX_PWR (when a number), <EOR>.
// Empty fields are left out. BAND is the contact's band, else its
// frequency's; FREQ is left out when it lies outside that band.
std::string AdifRecord(const Contact& contact);

// ADIF's band enumeration, lowest first, edges inclusive, in Hz.
struct AdifBandRange {
  int64_t low, high;
  const char* name;  // "20m"
};
int AdifBandCount();
const AdifBandRange& AdifBandAt(int index);
// ADIF's band of a frequency ("20m"), or nullptr outside every band.
const char* AdifBand(int64_t hertz);
// The band of that name, in any case ("20M", " 70cm"), as ADIF spells it;
// nullptr when ADIF has none of that name.
const char* AdifBandNamed(const std::string& name);
// The frequency in MHz to the Hz: "14.025000".
std::string MegahertzText(int64_t hertz);

// A frequency as the operator types it: a number of kHz from 1000 on
// ("14025", "14025.5", up to 3 decimals), below that of MHz ("14.025",
// "0.1375", up to 6 decimals); a decimal comma counts as a point; blanks at
// either end are ignored. False for anything else, or for 0.
bool ParseFrequencyText(const std::string& text, int64_t& hertz);
// The frequency as the log form shows it, read back the same way: kHz from
// 1 MHz on ("14025", "14025.5"), MHz below ("0.1375").
std::string FrequencyFieldText(int64_t hertz);
