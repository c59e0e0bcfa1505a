// ADIF 3.1 records and header.
#include "logbook/adif.h"

#include <cinttypes>
#include <cstdio>

#include "logbook/plain_letters.h"
#include "platform/platform.h"
#include "platform/version.h"

// Takes off blanks only, not tabs. A text of nothing but blanks is answered first, since substr
// would throw on a start of npos.
static std::string Trimmed(const std::string& kept) {
  size_t first = kept.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return kept.substr(first, kept.find_last_not_of(' ') - first + 1);
}

// Trimming comes after the conversion, so blanks that reach an end only through it are taken off
// too.
std::string AdifText(const std::string& text) { return Trimmed(PlainFromCp437(text)); }

std::string AdifTextOfUtf8(const std::string& text) { return Trimmed(PlainFromUtf8(text)); }

// ADIF's Number: digits, at most one point, perhaps a minus in front.
static bool AdifNumber(const std::string& text) {
  // A minus is skipped only when something follows it; "-" alone reaches the loop and is refused
  // there. "1.2.3" fails at its second point, and "." at the end for want of a digit.
  size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
  int digits = 0, points = 0;
  for (; i < text.size(); i++) {
    if (text[i] >= '0' && text[i] <= '9') digits++;
    else if (text[i] == '.' && points++ == 0) continue;
    else return false;
  }
  return digits > 0;
}

// The length is that of the value as written, in bytes, so any conversion must be done before the
// call: CALL with QX9ZZ gives "<CALL:5>QX9ZZ".
std::string AdifField(const char* name, const std::string& value) {
  if (value.empty()) return "";
  return "<" + std::string(name) + ":" + std::to_string(value.size()) + ">" + value;
}

static std::string DateText(const UtcTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", t.year, t.month, t.day);
  return text;
}

static std::string TimeText(const UtcTime& t) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d%02d%02d", t.hour, t.minute, t.second);
  return text;
}

// The timestamp is date, blank and time, 8 + 1 + 6 = 15 characters, in the same UTC as the
// records.
std::string AdifHeader(int64_t created) {
  UtcTime t = UtcTimeOf(created);
  return "tonekey QSO log\n" + AdifField("ADIF_VER", AdifVersion) + "\n" + AdifField("PROGRAMID", "tonekey") + "\n" +
         AdifField("PROGRAMVERSION", TonekeyVersion) + "\n" +
         AdifField("CREATED_TIMESTAMP", DateText(t) + " " + TimeText(t)) + "\n<EOH>\n";
}

std::string AdifRecord(const Contact& contact) {
  UtcTime on = UtcTimeOf(contact.timeOn);
  UtcTime off = UtcTimeOf(contact.timeOff);
  // A band name that ADIF does not have gives null and then "", which leaves BAND out; it does not
  // fall back to the frequency's band.
  const char* band = contact.band.empty() ? AdifBand(contact.frequencyHz) : AdifBandNamed(contact.band);
  if (!band) band = "";
  const char* frequencyBand = contact.frequencyHz > 0 ? AdifBand(contact.frequencyHz) : nullptr;
  // With no band to contradict it, a known frequency is kept even outside every band. At 14025000
  // Hz, band "20M" writes both fields, while "40m" writes BAND alone. The null test must come
  // before the string is made.
  bool frequencyFits = contact.frequencyHz > 0 && (*band == 0 || (frequencyBand && std::string(frequencyBand) == band));
  // Converted once and used both for the test and for the value: "100" is written, "5 W" is left
  // out.
  std::string power = AdifTextOfUtf8(contact.power);
  std::string fields[] = {
      AdifField("CALL", AdifText(contact.call)),
      AdifField("QSO_DATE", DateText(on)),
      AdifField("TIME_ON", TimeText(on)),
      AdifField("QSO_DATE_OFF", DateText(off) == DateText(on) ? "" : DateText(off)),
      AdifField("TIME_OFF", TimeText(off)),
      AdifField("MODE", "CW"),
      AdifField("RST_SENT", AdifText(contact.report)),
      AdifField("RST_RCVD", AdifText(contact.reportReceived)),
      AdifField("NAME", AdifText(contact.name)),
      AdifField("FREQ", frequencyFits ? MegahertzText(contact.frequencyHz) : ""),
      AdifField("BAND", band),
      AdifField("COMMENT", AdifText(contact.comment)),
      AdifField("STATION_CALLSIGN", AdifTextOfUtf8(contact.stationCall)),
      AdifField("OPERATOR", AdifTextOfUtf8(contact.operatorCall)),
      AdifField("MY_GRIDSQUARE", AdifTextOfUtf8(contact.myGrid)),
      AdifField("TX_PWR", AdifNumber(power) ? power : ""),
  };
  std::string record;
  for (const std::string& field : fields)
    if (!field.empty()) record += field + " ";
  return record + "<EOR>\n";
}

// ADIF's band enumeration, edges inclusive, in Hz; up to 4 mm, beyond which
// the enumeration's edges have moved between versions.
static const AdifBandRange bands[] = {
    {135700, 137800, "2190m"},           {472000, 479000, "630m"},
    {501000, 504000, "560m"},            {1800000, 2000000, "160m"},
    {3500000, 4000000, "80m"},           {5060000, 5450000, "60m"},
    {7000000, 7300000, "40m"},           {10100000, 10150000, "30m"},
    {14000000, 14350000, "20m"},         {18068000, 18168000, "17m"},
    {21000000, 21450000, "15m"},         {24890000, 24990000, "12m"},
    {28000000, 29700000, "10m"},         {40000000, 45000000, "8m"},
    {50000000, 54000000, "6m"},          {54000001, 69900000, "5m"},
    {70000000, 71000000, "4m"},          {144000000, 148000000, "2m"},
    {222000000, 225000000, "1.25m"},     {420000000, 450000000, "70cm"},
    {902000000, 928000000, "33cm"},      {1240000000, 1300000000, "23cm"},
    {2300000000, 2450000000, "13cm"},    {3300000000, 3500000000, "9cm"},
    {5650000000, 5925000000, "6cm"},     {10000000000, 10500000000, "3cm"},
    {24000000000, 24250000000, "1.25cm"}, {47000000000, 47200000000, "6mm"},
    {75500000000, 81000000000, "4mm"},
};

int AdifBandCount() { return static_cast<int>(sizeof bands / sizeof bands[0]); }

// The index is not checked; it must lie from 0 to AdifBandCount() - 1.
const AdifBandRange& AdifBandAt(int index) { return bands[index]; }

// No two ranges overlap, 5m starting 1 Hz above the end of 6m, so the first match is the only one.
// The name returned belongs to the static table and stays valid.
const char* AdifBand(int64_t hertz) {
  for (const AdifBandRange& band : bands)
    if (hertz >= band.low && hertz <= band.high) return band.name;
  return nullptr;
}

// Lowering ASCII capitals is enough, as the table's names are all lower case: " 70CM" becomes
// "70cm".
const char* AdifBandNamed(const std::string& name) {
  std::string wanted = Trimmed(name);
  for (char& c : wanted)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const AdifBandRange& band : bands)
    if (wanted == band.name) return band.name;
  return nullptr;
}

std::string MegahertzText(int64_t hertz) {
  char text[32];
  // The rest is padded to six digits, without which 14025000 would come out as "14.25000" and not
  // "14.025000".
  std::snprintf(text, sizeof text, "%" PRId64 ".%06" PRId64, hertz / 1000000, hertz % 1000000);
  return text;
}

// Splits at the first point or comma; a second one lands in the fraction and is refused there as
// no digit. Refusals before the final sum leave hertz untouched.
bool ParseFrequencyText(const std::string& text, int64_t& hertz) {
  std::string number = Trimmed(text);
  size_t point = number.find_first_of(".,");
  std::string whole = number.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : number.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  // Nine digits keep units below 10^9, so even times 1000 for kHz the result stays far inside 64
  // bits.
  if (whole.size() > 9) return false;
  for (const std::string* part : {&whole, &fraction})
    for (char c : *part)
      if (c < '0' || c > '9') return false;
  if (point != std::string::npos && fraction.empty()) return false;  // "14025."
  int64_t units = 0;
  for (char c : whole) units = units * 10 + (c - '0');
  // kHz from 1000 on, MHz below: the unit's decimals that reach the Hz.
  bool kilohertz = units >= 1000;
  size_t decimals = kilohertz ? 3 : 6;
  if (fraction.size() > decimals) return false;
  // Filled up with zeros, the fraction counts whole Hz: "14025.5" gives "500", so 14025 * 1000 +
  // 500 = 14025500.
  fraction.append(decimals - fraction.size(), '0');
  int64_t part = 0;
  for (char c : fraction) part = part * 10 + (c - '0');
  hertz = kilohertz ? units * 1000 + part : units * 1000000 + part;
  return hertz > 0;
}

// Changing units at 1 MHz puts the shown number at 1000 or more for kHz and below 1 for MHz, so
// ParseFrequencyText picks the same unit again.
std::string FrequencyFieldText(int64_t hertz) {
  char text[32];
  if (hertz >= 1000000)
    std::snprintf(text, sizeof text, "%" PRId64 ".%03" PRId64, hertz / 1000, hertz % 1000);
  else
    std::snprintf(text, sizeof text, "%" PRId64 ".%06" PRId64, hertz / 1000000, hertz % 1000000);
  std::string shown = text;
  while (shown.back() == '0') shown.pop_back();
  // The point is always in the text, so the zeros taken off never reach the whole number:
  // "14000.000" becomes "14000." and then "14000".
  if (shown.back() == '.') shown.pop_back();
  return shown;
}
