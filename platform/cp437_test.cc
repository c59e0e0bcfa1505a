// The CP437 code page: every code shows as its Unicode character and comes
// back from it, so that what is drawn can also be typed.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

TEST(Cp437, EveryCodeComesBackFromItsCharacter) {
  std::set<char32_t> seen;
  for (int code = 1; code < 256; code++) {
    char32_t u = Cp437ToUnicode(static_cast<uint8_t>(code));
    EXPECT_TRUE(seen.insert(u).second) << "two codes share U+" << std::hex << static_cast<int>(u);
    EXPECT_EQ(UnicodeToCp437(u), code) << code;
  }
}

TEST(Cp437, GlyphsTheScreenUses) {
  struct {
    uint8_t code;
    char32_t u;
  } glyphs[] = {
      {0x00, U' '},    {0x18, 0x2191}, {0x19, 0x2193}, {0x1A, 0x2192}, {0x1B, 0x2190}, {0x41, U'A'},
      {0x7F, 0x2302},  {0xB0, 0x2591}, {0xB3, 0x2502}, {0xBF, 0x2510}, {0xC0, 0x2514}, {0xC4, 0x2500},
      {0xC9, 0x2554},  {0xCD, 0x2550}, {0xD9, 0x2518}, {0xDA, 0x250C}, {0xDB, 0x2588}, {0xDF, 0x2580},
      {0xE1, 0x00DF},  {0xFB, 0x221A}, {0xFE, 0x25A0}, {0xFF, 0x00A0}, {0x82, 0x00E9}, {0x9C, 0x00A3},
  };
  for (const auto& g : glyphs) EXPECT_EQ(Cp437ToUnicode(g.code), g.u) << static_cast<int>(g.code);
}

TEST(Cp437, CharactersOutsideTheCodePage) {
  EXPECT_EQ(UnicodeToCp437(0x20AC), -1);  // euro
  EXPECT_EQ(UnicodeToCp437(0x1F600), -1);
  EXPECT_EQ(UnicodeToCp437(0), -1);
  EXPECT_EQ(UnicodeToCp437(0x03B2), 0xE1);  // beta typed for the sharp s glyph
}

}  // namespace
}  // namespace platform
