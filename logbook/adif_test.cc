// ADIF records and header: the exact fields of a contact, the characters
// ADIF does not allow, the band of a frequency.
#include "logbook/adif.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr int64_t May1At123456 = 1714566896000;  // 2024-05-01 12:34:56 UTC
constexpr int64_t May1At124003 = 1714567203000;
constexpr int64_t May1At235830 = 1714607910000;
constexpr int64_t May2At000301 = 1714608181000;

TEST(AdifRecord, FieldsOfAContact) {
  struct Case {
    const char* what;
    Contact contact;
    const char* record;
  } cases[] = {
      {"call, report and name",
       {"DL1ABC", "599", "HANS", May1At123456, May1At124003, 0, ""},
       "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <TIME_ON:6>123456 <TIME_OFF:6>124003 <MODE:2>CW <RST_SENT:3>599 "
       "<NAME:4>HANS <EOR>\n"},
      {"no name",
       {"DL1ABC", "579", "", May1At123456, May1At124003, 0, ""},
       "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <TIME_ON:6>123456 <TIME_OFF:6>124003 <MODE:2>CW <RST_SENT:3>579 "
       "<EOR>\n"},
      {"the rig's frequency",
       {"DL1ABC", "599", "HANS", May1At123456, May1At124003, 14025300, ""},
       "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <TIME_ON:6>123456 <TIME_OFF:6>124003 <MODE:2>CW <RST_SENT:3>599 "
       "<NAME:4>HANS <FREQ:9>14.025300 <BAND:3>20m <EOR>\n"},
      {"a frequency outside the bands has no band",
       {"DL1ABC", "599", "", May1At123456, May1At124003, 15000000, ""},
       "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <TIME_ON:6>123456 <TIME_OFF:6>124003 <MODE:2>CW <RST_SENT:3>599 "
       "<FREQ:9>15.000000 <EOR>\n"},
      {"no report",
       {"QX9ZZ/P", "", "", May1At123456, May1At124003, 0, ""},
       "<CALL:7>QX9ZZ/P <QSO_DATE:8>20240501 <TIME_ON:6>123456 <TIME_OFF:6>124003 <MODE:2>CW <EOR>\n"},
      // CP437 0x81 is u-umlaut, 0xE1 sharp s: ADIF's String has neither;
      // the lengths count the bytes that are kept.
      {"characters ADIF does not allow",
       {" DL1ABC ", "5NN", "M\x81LLER\xE1", May1At123456, May1At124003, 0, ""},
       "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <TIME_ON:6>123456 <TIME_OFF:6>124003 <MODE:2>CW <RST_SENT:3>5NN "
       "<NAME:5>MLLER <EOR>\n"},
      {"a name of nothing but such characters",
       {"DL1ABC", "599", "\x81\x84", May1At123456, May1At124003, 0, ""},
       "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <TIME_ON:6>123456 <TIME_OFF:6>124003 <MODE:2>CW <RST_SENT:3>599 "
       "<EOR>\n"},
      {"the own call as station and operator",
       {"DL1ABC", "599", "HANS", May1At123456, May1At124003, 14025300, "VP2E/QX9ZZ"},
       "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <TIME_ON:6>123456 <TIME_OFF:6>124003 <MODE:2>CW <RST_SENT:3>599 "
       "<NAME:4>HANS <FREQ:9>14.025300 <BAND:3>20m <STATION_CALLSIGN:10>VP2E/QX9ZZ <OPERATOR:10>VP2E/QX9ZZ <EOR>\n"},
      {"past midnight",
       {"DL1ABC", "599", "", May1At235830, May2At000301, 7025000, ""},
       "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <TIME_ON:6>235830 <QSO_DATE_OFF:8>20240502 <TIME_OFF:6>000301 "
       "<MODE:2>CW <RST_SENT:3>599 <FREQ:8>7.025000 <BAND:3>40m <EOR>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(AdifRecord(c.contact), c.record) << c.what;
}

TEST(AdifRecord, HeaderOfANewFile) {
  EXPECT_EQ(AdifHeader(May1At123456),
            "tonekey QSO log\n"
            "<ADIF_VER:5>3.1.4\n"
            "<PROGRAMID:7>tonekey\n"
            "<PROGRAMVERSION:" + std::to_string(std::strlen(TONEKEY_PROJECT_VERSION)) + ">" TONEKEY_PROJECT_VERSION "\n"
            "<CREATED_TIMESTAMP:15>20240501 123456\n"
            "<EOH>\n");
}

TEST(AdifRecord, BandEdgesBelongToTheBand) {
  struct Case {
    int64_t hertz;
    const char* band;
  } cases[] = {
      {1799999, nullptr}, {1800000, "160m"},   {2000000, "160m"},  {3573000, "80m"},    {5357000, "60m"},
      {10136000, "30m"},  {14350000, "20m"},   {14350001, nullptr}, {18100000, "17m"},  {21074000, "15m"},
      {24915000, "12m"},  {28074000, "10m"},   {50313000, "6m"},   {145000000, "2m"},   {432100000, "70cm"},
      {1296200000, "23cm"}, {10368000000, "3cm"}, {100000, nullptr},
  };
  for (const Case& c : cases) {
    const char* band = AdifBand(c.hertz);
    if (c.band)
      EXPECT_STREQ(band, c.band) << c.hertz;
    else
      EXPECT_EQ(band, nullptr) << c.hertz << " is in " << band;
  }
}

}  // namespace
