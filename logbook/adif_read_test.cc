// The ADI reader: what other loggers write (headers, any case, blanks and
// line ends, types), what is broken (passed over, never more than the
// text), and starting in the middle of a file.
#include "logbook/adif_read.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The records as "NAME=value NAME=value" lines.
std::string Records(std::string_view text, bool fromMiddle = false) {
  std::string out;
  // ReadAdif clears and refills one record after each call, so the callback copies what it needs
  // into text before it returns.
  ReadAdif(text, fromMiddle, [&](const AdifReadRecord& record) {
    std::string line;
    // A value of length 0 still shows, as "NAME=", so an empty field can be told from a missing
    // one.
    for (const auto& [name, value] : record.fields) line += (line.empty() ? "" : " ") + name + "=" + value;
    out += line + "\n";
  });
  return out;
}

// The COMMENT case shows that the length decides where a value ends: the 9 bytes "<EOR> a>b" are
// taken whole, so the <EOR> inside them ends no record. The cases without <EOH> are read from the
// first byte.
TEST(AdifRead, WhatLoggersWrite) {
  struct Case {
    const char* what;
    std::string text;
    std::string records;
  } cases[] = {
      {"a header, then records",
       "Log of QX9ZZ\n<ADIF_VER:5>3.1.4 <PROGRAMID:3>XYZ\n<EOH>\n<CALL:6>DL1ABC <BAND:3>20m <EOR>\n"
       "<CALL:5>QX2AB<BAND:3>40m<EOR>",
       "CALL=DL1ABC BAND=20m\nCALL=QX2AB BAND=40m\n"},
      {"names and tags in any case", "x<eoh><call:6>dl1abc <Band:3>20M <eOr>", "CALL=dl1abc BAND=20M\n"},
      {"no header", "<CALL:6>DL1ABC<EOR><CALL:5>QX2AB<EOR>", "CALL=DL1ABC\nCALL=QX2AB\n"},
      {"a header that starts with a field", "<ADIF_VER:5>3.1.4<EOH><CALL:6>DL1ABC<EOR>", "CALL=DL1ABC\n"},
      {"line ends, tabs and text between fields",
       "h <EOH>\r\n<CALL:6>DL1ABC\r\n\t<QSO_DATE:8>20261220 junk <TIME_ON:4>1403\n<EOR>\r\n",
       "CALL=DL1ABC QSO_DATE=20261220 TIME_ON=1403\n"},
      {"a type after the length", "h<EOH><FREQ:6:N>14.025<QSO_DATE:8:D>20261220<EOR>",
       "FREQ=14.025 QSO_DATE=20261220\n"},
      {"values holding < and >, and line ends", "h<EOH><COMMENT:9><EOR> a>b<NOTES:3>a\nb<EOR>",
       "COMMENT=<EOR> a>b NOTES=a\nb\n"},
      {"a value of length 0", "h<EOH><CALL:6>DL1ABC<NAME:0><EOR>", "CALL=DL1ABC NAME=\n"},
      {"bytes outside ASCII kept as written", "h<EOH><NAME:5>J\xC3\xB6rg<EOR>", "NAME=J\xC3\xB6rg\n"},
      {"an <EOR> with no fields makes no record", "h<EOH><EOR><EOR><CALL:2>AB<EOR>", "CALL=AB\n"},
      {"a record without <EOR> at the end is not one", "h<EOH><CALL:2>AB<EOR><CALL:2>CD", "CALL=AB\n"},
      {"a header without <EOH> is text before the records", "Log\n<CALL:2>AB<EOR>", "CALL=AB\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Records(c.text), c.records) << c.what;
}

// A refused tag costs only its "<", and the search goes on from the next character. With <CALL:99>
// only the 7 bytes "CD<EOR>" are left, so the field is refused, and the <EOR> then found closes a
// record with no fields, which is not reported. In "<CALL:2:S<BAND:3>20m" the type stops at the
// second "<", and BAND is read from there.
TEST(AdifRead, WhatIsBrokenIsPassedOver) {
  struct Case {
    const char* what;
    std::string text;
    std::string records;
  } cases[] = {
      {"a length past the end", "h<EOH><CALL:2>AB<EOR><CALL:99>CD<EOR>", "CALL=AB\n"},
      {"a tag without a length", "h<EOH><CALL>AB<CALL:2>CD<EOR>", "CALL=CD\n"},
      {"a length of too many digits", "h<EOH><CALL:99999999999999999999>AB<EOR><CALL:2>CD<EOR>", "CALL=CD\n"},
      {"no name", "h<EOH><:2>AB<CALL:2>CD<EOR>", "CALL=CD\n"},
      {"a name with a blank", "h<EOH><MY CALL:2>AB<EOR>", ""},
      {"an unclosed tag", "h<EOH><CALL:2", ""},
      {"a lone <", "h<EOH><", ""},
      {"a type never closed", "h<EOH><CALL:2:S<BAND:3>20m<EOR>", "BAND=20m\n"},
      {"nothing", "", ""},
      {"nothing but a header", "just text", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Records(c.text), c.records) << c.what;
}

TEST(AdifRead, FromTheMiddleOfAFileTheFirstPartRecordIsPassedOver) {
  // The tail of a long log, cut inside a record, the cut through a value
  // that looks like fields.
  std::string tail = "ENT:20>x <CALL:5>QX9ZZ <BAND:2>2m <EOR>\n<CALL:6>DL1ABC <EOR>\n";
  EXPECT_EQ(Records(tail, true), "CALL=DL1ABC\n");
  // Read as a whole file, the same bytes have no <EOH>, so reading starts at 0 and the cut record
  // comes out with the fields it has left.
  EXPECT_EQ(Records(tail, false), "CALL=QX9ZZ BAND=2m\nCALL=DL1ABC\n");
  EXPECT_EQ(Records("no end of a record here <CALL:2>AB", true), "");
}

TEST(AdifRead, RandomBytesNeverCrashAndEndWithTheText) {
  // Pieces of tags, mixed at random; run under the sanitizers in CI.
  const char* pieces[] = {"<", ">", ":", "<EOR>", "<eoh>", "<CALL:", "2>", "99", "AB", ":N>", " ", "\n", "\xC3", "0>"};
  // The fixed seed gives the same 2000 texts on each run, so a failure can be repeated.
  std::mt19937 random(18);
  for (int n = 0; n < 2000; n++) {
    std::string text;
    int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; i++) text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    size_t fields = 0;
    // Odd rounds start in the middle, even ones at the beginning.
    ReadAdif(text, n % 2 == 1, [&](const AdifReadRecord& record) {
      for (const auto& field : record.fields) {
        // Each value is a slice of the text that the reader then steps past. Slices never overlap,
        // so their sizes cannot add up to more than the text.
        fields += field.second.size();
        EXPECT_FALSE(field.first.empty());
      }
    });
    EXPECT_LE(fields, text.size()) << text;
  }
  // A large file of nothing but tag openings reads as nothing.
  EXPECT_EQ(Records(std::string(1 << 20, '<')), "");
  // Each "<" followed by another has no name and is refused at once, and the whole record behind
  // the run of them must still be found.
  EXPECT_EQ(Records("h<EOH>" + std::string(1 << 20, '<') + "<CALL:2>AB<EOR>"), "CALL=AB\n");
}

}  // namespace
