// ADIF records and header: the exact fields of a contact, the characters
// ADIF does not allow, the bands by frequency and by name, and the
// frequency as the operator types it.
#include "logbook/adif.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Times are milliseconds since 1970 in UTC. The second lies 307 seconds after the first, on the
// same day; the last two are 271 seconds apart with midnight between them, which is what brings
// QSO_DATE_OFF into the record.
constexpr int64_t May1At123456 = 1714566896000;  // 2024-05-01 12:34:56 UTC
constexpr int64_t May1At124003 = 1714567203000;
constexpr int64_t May1At235830 = 1714607910000;
constexpr int64_t May2At000301 = 1714608181000;

// Sets the fields nearly every case needs; the others keep the defaults of Contact, and the cases
// that need them go through With.
Contact Make(const char* call, const char* report, const char* name, int64_t on, int64_t off, int64_t hertz) {
  Contact contact;
  contact.call = call;
  contact.report = report;
  contact.name = name;
  contact.timeOn = on;
  contact.timeOff = off;
  contact.frequencyHz = hertz;
  return contact;
}

// The contact comes by value, so the change is made to a copy and base stays the same for the
// cases after it. The change is a plain function pointer, which a lambda converts to only if it
// captures nothing.
Contact With(Contact contact, void (*change)(Contact&)) {
  change(contact);
  return contact;
}

// The part shared by the records of DL1ABC from 12:34:56 to 12:40:03. It ends with a blank, so a
// case adds its next field directly. Cases with another call or other times spell out the whole
// record.
constexpr char Start[] = "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <TIME_ON:6>123456 <TIME_OFF:6>124003 <MODE:2>CW ";

// The number in each tag counts the bytes of the value as written, after blanks are trimmed and
// letters replaced: " QRP, nice fist  " becomes 14 bytes, and "73 Stra\xE1" "e" becomes the 10
// bytes of "73 Strasse". Frequencies are in MHz with six decimals, so 7025000 Hz takes 8 bytes,
// 14025300 Hz 9 and 432100000 Hz 10. A chosen band wins over the frequency: 14400000 Hz with 10m
// leaves BAND and drops FREQ.
TEST(AdifRecord, FieldsOfAContact) {
  // Frequency 0 means none is known, so base by itself yields neither FREQ nor BAND.
  const Contact base = Make("DL1ABC", "599", "HANS", May1At123456, May1At124003, 0);
  struct Case {
    const char* what;
    Contact contact;
    std::string record;
  } cases[] = {
      {"call, report and name", base, std::string(Start) + "<RST_SENT:3>599 <NAME:4>HANS <EOR>\n"},
      {"no name", Make("DL1ABC", "579", "", May1At123456, May1At124003, 0),
       std::string(Start) + "<RST_SENT:3>579 <EOR>\n"},
      {"the rig's frequency", Make("DL1ABC", "599", "HANS", May1At123456, May1At124003, 14025300),
       std::string(Start) + "<RST_SENT:3>599 <NAME:4>HANS <FREQ:9>14.025300 <BAND:3>20m <EOR>\n"},
      {"a frequency outside the bands, no band chosen",
       Make("DL1ABC", "599", "", May1At123456, May1At124003, 15000000),
       std::string(Start) + "<RST_SENT:3>599 <FREQ:9>15.000000 <EOR>\n"},
      {"a band without a frequency, named in any case", With(base, [](Contact& c) { c.band = "160M"; }),
       std::string(Start) + "<RST_SENT:3>599 <NAME:4>HANS <BAND:4>160m <EOR>\n"},
      {"a frequency outside the band chosen is left out",
       With(base, [](Contact& c) { c.frequencyHz = 14400000, c.band = "10m"; }),
       std::string(Start) + "<RST_SENT:3>599 <NAME:4>HANS <BAND:3>10m <EOR>\n"},
      {"a frequency inside the band chosen",
       With(base, [](Contact& c) { c.frequencyHz = 432100000, c.band = "70CM"; }),
       std::string(Start) + "<RST_SENT:3>599 <NAME:4>HANS <FREQ:10>432.100000 <BAND:4>70cm <EOR>\n"},
      {"report received and comment",
       With(base, [](Contact& c) { c.reportReceived = "579", c.comment = " QRP, nice fist  "; }),
       std::string(Start) + "<RST_SENT:3>599 <RST_RCVD:3>579 <NAME:4>HANS <COMMENT:14>QRP, nice fist <EOR>\n"},
      {"the operator's own station",
       With(base, [](Contact& c) { c.stationCall = c.operatorCall = "QX9ZZ", c.myGrid = "JO62qm", c.power = "100"; }),
       std::string(Start) + "<RST_SENT:3>599 <NAME:4>HANS <STATION_CALLSIGN:5>QX9ZZ <OPERATOR:5>QX9ZZ "
                            "<MY_GRIDSQUARE:6>JO62qm <TX_PWR:3>100 <EOR>\n"},
      {"a power that is not a number is left out", With(base, [](Contact& c) { c.power = "100W"; }),
       std::string(Start) + "<RST_SENT:3>599 <NAME:4>HANS <EOR>\n"},
      {"a power with a decimal point", With(base, [](Contact& c) { c.power = "0.5"; }),
       std::string(Start) + "<RST_SENT:3>599 <NAME:4>HANS <TX_PWR:3>0.5 <EOR>\n"},
      {"the operator's station in UTF-8, as plain letters",
       With(base, [](Contact& c) { c.stationCall = "QX9ZZ", c.operatorCall = "Q\xC3\x98X"; }),
       std::string(Start) + "<RST_SENT:3>599 <NAME:4>HANS <STATION_CALLSIGN:5>QX9ZZ <OPERATOR:3>QOX <EOR>\n"},
      {"no report", Make("QX9ZZ/P", "", "", May1At123456, May1At124003, 0),
       "<CALL:7>QX9ZZ/P <QSO_DATE:8>20240501 <TIME_ON:6>123456 <TIME_OFF:6>124003 <MODE:2>CW <EOR>\n"},
      // CP437 0x9A is U-umlaut, 0x94 o-umlaut, 0xC4 a box line, 0xE0
      // alpha: the letters as plain letters, the rest left out; the lengths
      // count the bytes written.
      {"letters outside ASCII and characters ADIF does not allow",
       Make(" DL1ABC ", "5NN", "M\x9ALLER\xC4", May1At123456, May1At124003, 0),
       std::string(Start) + "<RST_SENT:3>5NN <NAME:6>MULLER <EOR>\n"},
      {"a name of nothing but such characters", Make("DL1ABC", "599", "\xE0\xC4\x01", May1At123456, May1At124003, 0),
       std::string(Start) + "<RST_SENT:3>599 <EOR>\n"},
      {"a comment with plain letters",
       With(base, [](Contact& c) { c.name = "J\x94rg", c.comment = "73 Stra\xE1" "e"; }),
       std::string(Start) + "<RST_SENT:3>599 <NAME:4>Jorg <COMMENT:10>73 Strasse <EOR>\n"},
      {"past midnight", Make("DL1ABC", "599", "", May1At235830, May2At000301, 7025000),
       "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <TIME_ON:6>235830 <QSO_DATE_OFF:8>20240502 <TIME_OFF:6>000301 "
       "<MODE:2>CW <RST_SENT:3>599 <FREQ:8>7.025000 <BAND:3>40m <EOR>\n"},
  };
  // The whole text is compared, so the order of the fields, the blank after each value and the
  // closing line end are all part of what is checked.
  for (const Case& c : cases) EXPECT_EQ(AdifRecord(c.contact), c.record) << c.what;
}

TEST(AdifRecord, HeaderOfANewFile) {
  // The length of the version is worked out from the macro, so the test holds when the version
  // changes. The timestamp is 15 bytes: 8 of date, a blank and 6 of time.
  EXPECT_EQ(AdifHeader(May1At123456),
            "tonekey QSO log\n"
            "<ADIF_VER:5>3.1.4\n"
            "<PROGRAMID:7>tonekey\n"
            "<PROGRAMVERSION:" + std::to_string(std::strlen(TONEKEY_PROJECT_VERSION)) + ">" TONEKEY_PROJECT_VERSION "\n"
            "<CREATED_TIMESTAMP:15>20240501 123456\n"
            "<EOH>\n");
}

// Both edges are inside the band, and one hertz past an edge is outside it: 14350000 is 20m,
// 14350001 is nothing. Where two bands touch, the next hertz belongs to the neighbour, as 54000000
// is 6m and 54000001 is 5m.
TEST(AdifBands, EdgesBelongToTheBand) {
  struct Case {
    // The upper bands need 64 bits: 10368000000 Hz is already more than 32 bits hold.
    int64_t hertz;
    const char* band;  // nullptr: in no band
  } cases[] = {
      {-1, nullptr},          {0, nullptr},           {100000, nullptr},      {135699, nullptr},
      {135700, "2190m"},      {137800, "2190m"},      {137801, nullptr},      {472000, "630m"},
      {479000, "630m"},       {1799999, nullptr},     {1800000, "160m"},      {2000000, "160m"},
      {2000001, nullptr},     {3500000, "80m"},       {4000000, "80m"},       {5060000, "60m"},
      {5450000, "60m"},       {6999999, nullptr},     {7000000, "40m"},       {7300000, "40m"},
      {7300001, nullptr},     {10100000, "30m"},      {10150000, "30m"},      {10150001, nullptr},
      {14000000, "20m"},      {14350000, "20m"},      {14350001, nullptr},    {14400000, nullptr},
      {18068000, "17m"},      {18168000, "17m"},      {21000000, "15m"},      {21450000, "15m"},
      {24890000, "12m"},      {24990000, "12m"},      {28000000, "10m"},      {29700000, "10m"},
      {29700001, nullptr},    {50000000, "6m"},       {54000000, "6m"},       {54000001, "5m"},
      {70000000, "4m"},       {71000000, "4m"},       {143999999, nullptr},   {144000000, "2m"},
      {148000000, "2m"},      {222000000, "1.25m"},   {420000000, "70cm"},    {450000000, "70cm"},
      {1296200000, "23cm"},   {10368000000, "3cm"},   {24048000000, "1.25cm"}, {81000000000, "4mm"},
      {81000000001, nullptr},
  };
  for (const Case& c : cases) {
    const char* band = AdifBand(c.hertz);
    // A band that should be missing is checked for a null pointer. Its name goes into the message
    // only when that check fails, and then the pointer is not null.
    if (c.band)
      EXPECT_STREQ(band, c.band) << c.hertz;
    else
      EXPECT_EQ(band, nullptr) << c.hertz << " is in " << band;
  }
}

// Blanks around a name are dropped but not those inside it, so " 70CM " is found and "2 0m" is
// not. The whole name has to match: "20" lacks its unit and "20mm" has a letter too many. The
// answer is the lower-case name, however it was typed.
TEST(AdifBands, NamesInAnyCase) {
  struct Case {
    const char* typed;
    const char* band;
  } cases[] = {
      {"20m", "20m"},   {"20M", "20m"},  {" 70CM ", "70cm"}, {"1.25m", "1.25m"}, {"2190M", "2190m"},
      {"4MM", "4mm"},   {"25m", nullptr}, {"20", nullptr},   {"", nullptr},      {"m", nullptr},
      {"20mm", nullptr}, {"2 0m", nullptr},
  };
  for (const Case& c : cases) {
    const char* band = AdifBandNamed(c.typed);
    if (c.band)
      EXPECT_STREQ(band, c.band) << c.typed;
    else
      EXPECT_EQ(band, nullptr) << c.typed << " named " << band;
  }
  // The enumeration runs from the lowest band up, without overlaps.
  for (int i = 1; i < AdifBandCount(); i++) EXPECT_GT(AdifBandAt(i).low, AdifBandAt(i - 1).high) << AdifBandAt(i).name;
}

// The number itself picks the unit: "1000" is 1000 kHz, while "999" is 999 MHz. Nothing finer than
// a hertz is taken, which allows three decimals in kilohertz and six in megahertz, so "14025.123"
// passes and "14025.1234" is refused. A comma counts as the decimal point.
TEST(FrequencyText, KilohertzFrom1000OnElseMegahertz) {
  struct Case {
    const char* typed;
    int64_t hertz;  // 0: refused
  } cases[] = {
      {"14025", 14025000},     {"14.025", 14025000},    {"14025.5", 14025500},  {"14025,5", 14025500},
      {" 7030 ", 7030000},     {"7.0301", 7030100},     {"3.5", 3500000},        {"1000", 1000000},
      {"999.999999", 999999999}, {"999", 999000000},    {"0.1375", 137500},      {".475", 475000},
      {"144300", 144300000},   {"432.1", 432100000},   {"14025.123", 14025123}, {"10368000", 10368000000},
      {"", 0},                 {" ", 0},                {".", 0},                {"14025.", 0},
      {"14.0250001", 0},       {"14025.1234", 0},       {"0", 0},                {"0.0", 0},
      {"-14025", 0},           {"14 025", 0},           {"1e3", 0},              {"14.025.5", 0},
      {"14025kHz", 0},         {"1234567890", 0},
  };
  for (const Case& c : cases) {
    int64_t hertz = -1;
    bool taken = ParseFrequencyText(c.typed, hertz);
    // A 0 in the table stands for refusal, so "0" and "0.0" must be turned down like text that is
    // no number. After a refusal the value of hertz is not looked at.
    EXPECT_EQ(taken, c.hertz != 0) << "'" << c.typed << "'";
    if (taken) {
      EXPECT_EQ(hertz, c.hertz) << "'" << c.typed << "'";
    }
  }
}

// From 1000000 Hz up the text is in kilohertz, below that in megahertz. 475000 Hz has to show as
// "0.475", because "475" would be read back as 475 MHz.
TEST(FrequencyText, TheFormShowsWhatReadsBackTheSame) {
  struct Case {
    int64_t hertz;
    const char* shown;
  } cases[] = {
      {14025000, "14025"}, {14025500, "14025.5"}, {7000123, "7000.123"}, {1000000, "1000"},
      {137500, "0.1375"},  {475000, "0.475"},     {999999, "0.999999"},  {145000000, "145000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrequencyFieldText(c.hertz), c.shown) << c.hertz;
    int64_t hertz = 0;
    // The order matters: the parser fills hertz first, and only when it succeeds is the value
    // compared.
    EXPECT_TRUE(ParseFrequencyText(FrequencyFieldText(c.hertz), hertz) && hertz == c.hertz) << c.shown;
  }
}

}  // namespace
