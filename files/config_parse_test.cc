// The configuration file's parser, from the file's bytes: what each line
// names.
#include "files/config_parse.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/case_names.h"

namespace {

// A line as "RX1 RX3 TX2 DCD BUF[name] MAC[name]"; "-" when it names nothing.
std::string Describe(const ConfigLine& line) {
  std::string text;
  // The space goes in only once text holds something, so no item has to know whether it is the
  // first.
  auto add = [&](const std::string& item) { text += (text.empty() ? "" : " ") + item; };
  for (int n = 1; n <= 4; n++)
    if (line.rxPorts >> n & 1) add("RX" + std::to_string(n));
  for (int n = 1; n <= 4; n++)
    if (line.txPorts >> n & 1) add("TX" + std::to_string(n));
  if (line.lineBit != 0) add(lineNames[line.lineBit]);
  // Built from the stored length, so a NUL inside a name would be kept and show up in the
  // comparison.
  std::string name(reinterpret_cast<const char*>(line.fileName.chars), line.fileName.length);
  if (line.bufferFile) add("BUF[" + name + "]");
  if (line.macroFile) add("MAC[" + name + "]");
  // ParseConfigLine fills fileName only when a suffix was found. A name without either flag breaks
  // that rule, and this item makes it visible in the result.
  if (!line.bufferFile && !line.macroFile && !name.empty()) add("NAME[" + name + "]");
  return text.empty() ? "-" : text;
}

// Every line of a file, described, joined by " | ".
std::string DescribeFile(const std::string& bytes) {
  // No lines at all give "", while a single line naming nothing gives "-", so a lost line cannot
  // pass for an empty one.
  std::string text;
  for (const ConfigLine& line : ParseConfig(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
    text += (text.empty() ? "" : " | ") + Describe(line);
  return text;
}

// The bytes of a file and the text DescribeFile must return for them.
struct ConfigCase {
  const char* name;
  std::string file;
  const char* lines;
};

// GoogleTest finds this overload by the argument's type and prints the name in place of the raw
// bytes of the struct.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

// In the case of the 45 characters, 38 dots and the 7 of "RXPORT1" just fit, so the key is found.
// With 39 dots the digit is the 46th character, and the "RXPORT" that is left matches no key. In
// "\x1ARXPORT4" the escape ends before the R, which is no hex digit.
const ConfigCase configCases[] = {
    {"no bytes, no line", "", ""},
    {"what the writer writes", "RXPORT3\r\nTXPORT2\r\nCTS\r\nDX.MAC\r\nDX.BUF\r\n",
     "RX3 | TX2 | CTS | MAC[DX.MAC] | BUF[DX.BUF]"},
    {"a missing receive port runs into the transmit item", "RXPORTTXPORT2\r\nDSR\r\n", "TX2 | DSR"},
    {"port and line on one line", "RXPORT1 DCD\r\n", "RX1 DCD"},
    {"every port key found", "RXPORT1RXPORT4TXPORT3TXPORT2\r\n", "RX1 RX4 TX2 TX3"},
    {"the last line name in the table's order", "DCD CTS RI\r\n", "DCD"},
    {"port and line keys match by case", "rxport2\r\ntxport1\r\ndsr\r\nRxPort1\r\n", "- | - | - | -"},
    {"a line matching nothing still counts", "HELLO\r\n\r\nRXPORT2\r\n", "- | - | RX2"},
    {"a name with RI in it sets the line", "TRIAL.BUF\r\n", "RI BUF[TRIAL.BUF]"},
    {"a lower-case buffer file name", "trial.buf\r\n", "BUF[trial.buf]"},
    {"a mixed-case macro file name", "Qso.Mac\r\n", "MAC[Qso.Mac]"},
    {"a name holding both keys names both files", "X.BUF.MAC\r\n", "BUF[X.BUF.MAC] MAC[X.BUF.MAC]"},
    {"a file name is the line's first 12 characters", "ABCDEFGH.BUF  RXPORT1\r\n", "RX1 BUF[ABCDEFGH.BUF]"},
    {"a key cut by the 12 still names a file", "LONGERNAME.MAC\r\n", "MAC[LONGERNAME.M]"},
    {"only the first 45 characters count", std::string(38, '.') + "RXPORT1\r\n" + std::string(39, '.') + "RXPORT1\r\n",
     "RX1 | -"},
    {"CR alone ends a line, Ctrl-Z the file", "RXPORT2\rTXPORT1\x1ARXPORT4\r\n", "RX2 | TX1"},
    {"a split key is no key", ".BU\r\nF\r\nRXPORT\r\n1\r\n", "- | - | - | -"},
};

class ConfigCases : public ::testing::TestWithParam<ConfigCase> {};

// Compares whole descriptions, so a key found by mistake fails a case just as a missed one does.
TEST_P(ConfigCases, WhatEachLineNames) {
  const ConfigCase& c = GetParam();
  EXPECT_EQ(DescribeFile(c.file), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Files, ConfigCases, ::testing::ValuesIn(configCases), NamedCase());

TEST(ConfigParse, EveryListedNameSpellingIsAFileName) {
  // Whatever the case of its suffix, a name the lists offer, written on its
  // own line, names a file of the right kind.
  for (const char* suffix : {".BUF", ".buf", ".Buf", ".bUF"}) {
    // Seven characters, within the 12 that fileName holds, so the name must come back whole and in
    // its own spelling.
    std::string name = std::string("QSO") + suffix;
    ConfigLine line = ParseConfigLine(reinterpret_cast<const uint8_t*>(name.data()), static_cast<int>(name.size()));
    EXPECT_TRUE(line.bufferFile) << name;
    EXPECT_FALSE(line.macroFile) << name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.fileName.chars), line.fileName.length), name);
  }
  for (const char* suffix : {".MAC", ".mac", ".Mac", ".maC"}) {
    std::string name = std::string("QSO") + suffix;
    ConfigLine line = ParseConfigLine(reinterpret_cast<const uint8_t*>(name.data()), static_cast<int>(name.size()));
    EXPECT_TRUE(line.macroFile) << name;
    // Each suffix may set only its own flag.
    EXPECT_FALSE(line.bufferFile) << name;
  }
}

}  // namespace
