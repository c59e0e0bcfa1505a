// Plain letters for the log: names as the station keeps them (CP437) and
// as UTF-8 gives them, letters that become two, characters with no plain
// form, and UTF-8 that is not well formed.
#include "logbook/plain_letters.h"

#include <gtest/gtest.h>

namespace {

TEST(PlainLetters, NamesFromCp437) {
  // CP437: 0x94 o-umlaut, 0x89 e-diaeresis, 0x82 e-acute, 0x8F A-ring,
  // 0x81 u-umlaut, 0x9A U-umlaut, 0xE1 sharp s, 0x92 AE, 0xA4 n-tilde.
  struct Case {
    std::string cp437;
    const char* plain;
  } cases[] = {
      {"J\x94rg", "Jorg"},          {"J\x99RG", "JORG"},           {"Zo\x89", "Zoe"},
      {"Jos\x82", "Jose"},          {"\x8Fsa", "Asa"},             {"M\x81ller", "Muller"},
      {"M\x9ALLER", "MULLER"},      {"Stra\xE1" "e", "Strasse"},   {"STRA\xE1" "E", "STRASSE"},
      {"\xE1", "ss"},               {"\x92SIR", "AESIR"},          {"Espa\xA4" "a", "Espana"},
      {"\x80" "a\x87" "a", "Caca"},  {"HANS", "HANS"},              {"5NN <", "5NN <"},
      // No plain form: Greek alpha, a box line, a block, the pound sign,
      // control characters; a no-break space is a space.
      {"a\xE0" "b", "ab"},          {"\xC4\xC4X\xDB", "X"},        {"\x9C" "5", "5"},
      {"A\x01\x1B\x7F" "B", "AB"},  {"A\xFF" "B", "A B"},          {std::string("\0A", 2), "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainFromCp437(c.cp437), c.plain) << c.plain;
}

TEST(PlainLetters, NamesFromUtf8) {
  struct Case {
    const char* utf8;
    const char* plain;
  } cases[] = {
      {"J\xC3\xB6rg", "Jorg"},            // Jörg
      {"Zo\xC3\xAB", "Zoe"},              // Zoë
      {"Jos\xC3\xA9", "Jose"},            // José
      {"\xC3\x85sa", "Asa"},              // Åsa
      {"\xC3\x98yvind", "Oyvind"},        // Øyvind, which CP437 lacks
      {"Gro\xC3\x9F", "Gross"},           // Groß
      {"GRO\xC3\x9F", "GROSS"},
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "Lodz"},  // Łódź
      {"\xC4\x8C" "ech", "Cech"},         // Čech
      {"\xC5\x92uvre", "OEuvre"},         // Œuvre
      {"\xC3\x9Eor", "THor"},             // Þor
      {"\xC3\x90" "a\xC3\xB0", "Dad"},    // Ðað
      {"\xE2\x82\xAC" "5", "5"},          // the euro sign has no plain form
      {"\xCE\xB1\xCE\xB2", ""},           // Greek
      {"\xF0\x9F\x93\xBB" "73", "73"},    // an emoji, four bytes
      {"a\xC2\xA0" "b", "a b"},           // no-break space
      {"3\xC3\x97" "4", "34"},            // the multiplication sign
  };
  for (const Case& c : cases) EXPECT_EQ(PlainFromUtf8(c.utf8), c.plain) << c.plain;
}

TEST(PlainLetters, BytesThatAreNotUtf8AreLeftOut) {
  struct Case {
    std::string bytes;
    const char* plain;
  } cases[] = {
      {"A\xC3", "A"},                       // cut short at the end
      {"A\xC3(B", "A(B"},                   // cut short by an ASCII byte
      {"\xC0\xAF" "A", "A"},                // overlong "/"
      {"\xE0\x80\xAF" "A", "A"},            // overlong, three bytes
      {"\xED\xA0\x80" "A", "A"},            // a surrogate
      {"\xF4\x90\x80\x80" "A", "A"},        // past U+10FFFF
      {"\x80\xBF\xFE\xFF" "A", "A"},        // stray continuation and never-used bytes
      {"\xC3\xB6\xC3", "o"},
      {std::string("A\0B", 3), "AB"},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainFromUtf8(c.bytes), c.plain) << c.plain;
}

TEST(PlainLetters, EveryResultIsPrintableAscii) {
  for (int code = 0; code < 256; code++) {
    std::string plain = PlainFromCp437(std::string(1, static_cast<char>(code)));
    for (char c : plain) EXPECT_TRUE(c >= 32 && c <= 126) << "CP437 " << code;
  }
  for (char32_t u = 0; u < 0x3000; u++)
    for (char c : PlainLetterOf(u)) EXPECT_TRUE(c >= 32 && c <= 126) << "U+" << std::hex << static_cast<int>(u);
}

}  // namespace
