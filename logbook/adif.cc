// ADIF 3.1 records and header.
#include "logbook/adif.h"

#include <cinttypes>
#include <cstdio>

#include "platform/platform.h"
#include "platform/version.h"

std::string AdifText(const std::string& text) {
  std::string kept;
  for (char c : text)
    if (c >= 32 && c <= 126) kept += c;
  size_t first = kept.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return kept.substr(first, kept.find_last_not_of(' ') - first + 1);
}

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

std::string AdifHeader(int64_t created) {
  UtcTime t = UtcTimeOf(created);
  return "tonekey QSO log\n" + AdifField("ADIF_VER", AdifVersion) + "\n" + AdifField("PROGRAMID", "tonekey") + "\n" +
         AdifField("PROGRAMVERSION", TonekeyVersion) + "\n" +
         AdifField("CREATED_TIMESTAMP", DateText(t) + " " + TimeText(t)) + "\n<EOH>\n";
}

std::string AdifRecord(const Contact& contact) {
  UtcTime on = UtcTimeOf(contact.timeOn);
  UtcTime off = UtcTimeOf(contact.timeOff);
  std::string fields[] = {
      AdifField("CALL", AdifText(contact.call)),
      AdifField("QSO_DATE", DateText(on)),
      AdifField("TIME_ON", TimeText(on)),
      AdifField("QSO_DATE_OFF", DateText(off) == DateText(on) ? "" : DateText(off)),
      AdifField("TIME_OFF", TimeText(off)),
      AdifField("MODE", "CW"),
      AdifField("RST_SENT", AdifText(contact.report)),
      AdifField("NAME", AdifText(contact.name)),
      AdifField("FREQ", contact.frequencyHz > 0 ? MegahertzText(contact.frequencyHz) : ""),
      AdifField("BAND", contact.frequencyHz > 0 && AdifBand(contact.frequencyHz) ? AdifBand(contact.frequencyHz) : ""),
      AdifField("STATION_CALLSIGN", AdifText(contact.stationCall)),
      AdifField("OPERATOR", AdifText(contact.stationCall)),
  };
  std::string record;
  for (const std::string& field : fields)
    if (!field.empty()) record += field + " ";
  return record + "<EOR>\n";
}

// ADIF's band enumeration, edges inclusive, in Hz; up to 4 mm, beyond which
// the enumeration's edges have moved between versions.
struct Band {
  int64_t low, high;
  const char* name;
};
static const Band bands[] = {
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

const char* AdifBand(int64_t hertz) {
  for (const Band& band : bands)
    if (hertz >= band.low && hertz <= band.high) return band.name;
  return nullptr;
}

std::string MegahertzText(int64_t hertz) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64 ".%06" PRId64, hertz / 1000000, hertz % 1000000);
  return text;
}
