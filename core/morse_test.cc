// The Morse table and its three readers: the simulated station's text
// keyer, the transmit queue and the receiver's decoder each key or read
// every sign as the table says, and know no sign the table does not hold.
#include "core/morse.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/screen.h"
#include "sim/cw_generator.h"
#include "receiver/decoder.h"
#include "transmitter/queue.h"

namespace {

std::string Keyed(const std::string& text) {
  std::vector<std::string> characters;
  std::string error;
  if (!sim::TextToElements(text, characters, error)) return "(no Morse)";
  std::string keyed;
  for (const std::string& c : characters) keyed += (keyed.empty() ? "" : "|") + c;
  return keyed;
}

std::string Shown(const char* pattern) { return pattern ? pattern : "(none)"; }

bool Reads(MorseCode code, const char* text) { return CodeText(code).Equals(text); }

TEST(MorseTable, EachSignIsKeyedAndReadAsTheTableSays) {
  for (const morse::Sign& sign : morse::signs) {
    SCOPED_TRACE(sign.name);
    if (sign.text != 0) {
      EXPECT_EQ(Keyed(std::string(1, sign.text)), sign.elements);
      char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(sign.text)));
      EXPECT_EQ(Keyed(std::string(1, lower)), sign.elements);
    }
    if (sign.key != 0) { EXPECT_EQ(Shown(CharacterPattern(sign.key)), sign.elements); }
    if (sign.networkSign != 0) { EXPECT_EQ(Shown(NetworkSignPattern(sign.networkSign)), sign.elements); }
    if (sign.decoded != nullptr) {
      MorseCode code = morse::CodeOf(sign.elements);
      EXPECT_TRUE(Reads(code, sign.decoded)) << "code " << code;
    }
  }
}

TEST(MorseTable, ReadersKnowNoOtherSign) {
  std::set<char> texts;
  std::set<uint8_t> keys, networkSigns;
  for (const morse::Sign& sign : morse::signs) {
    if (sign.text != 0) texts.insert(sign.text);
    if (sign.key != 0) keys.insert(sign.key);
    if (sign.networkSign != 0) networkSigns.insert(sign.networkSign);
  }
  for (int b = 1; b < 256; b++) {
    auto ch = static_cast<uint8_t>(b);
    auto text = static_cast<char>(ch);
    SCOPED_TRACE("character " + std::to_string(b));
    if (!std::isspace(ch) && text != '<' && !texts.count(static_cast<char>(std::toupper(ch)))) {
      EXPECT_EQ(Keyed(std::string(1, text)), "(no Morse)");
    }
    if (!keys.count(UpperCase(ch))) { EXPECT_EQ(CharacterPattern(ch), nullptr); }
    if (!networkSigns.count(ch)) { EXPECT_EQ(NetworkSignPattern(ch), nullptr); }
  }
  // Every pattern of up to seven elements the table does not decode reads
  // as the unknown glyph, unless its first 16 positions are a short sign.
  for (int length = 1; length <= 7; length++)
    for (int bits = 0; bits < (1 << length); bits++) {
      std::string elements;
      for (int e = 0; e < length; e++) elements += (bits >> e & 1) ? '-' : '.';
      MorseCode code = morse::CodeOf(elements.c_str());
      bool known = false;
      for (const morse::Sign& sign : morse::signs) {
        if (sign.decoded == nullptr) continue;
        MorseCode signCode = morse::CodeOf(sign.elements);
        if (signCode == code || (signCode <= 0xFFFF && signCode == (code & 0xFFFF))) known = true;
      }
      if (!known) { EXPECT_TRUE(Reads(code, "\xB0")) << elements; }
    }
}

// Two signs with one character would leave one of them unreachable for
// that reader; two decoded signs with one code, one of them unread.
TEST(MorseTable, EachReadersCharactersAndCodesAreDistinct) {
  std::set<char> texts;
  std::set<uint8_t> keys, networkSigns;
  std::set<MorseCode> codes;
  std::set<std::string> patterns;
  for (const morse::Sign& sign : morse::signs) {
    SCOPED_TRACE(sign.name);
    EXPECT_EQ(std::strspn(sign.elements, ".-"), std::strlen(sign.elements));
    EXPECT_GT(std::strlen(sign.elements), 0u);
    EXPECT_TRUE(patterns.insert(sign.elements).second) << "a second sign " << sign.elements;
    if (sign.text != 0) { EXPECT_TRUE(texts.insert(sign.text).second); }
    if (sign.key != 0) { EXPECT_TRUE(keys.insert(sign.key).second); }
    if (sign.networkSign != 0) { EXPECT_TRUE(networkSigns.insert(sign.networkSign).second); }
    if (sign.decoded != nullptr) { EXPECT_TRUE(codes.insert(morse::CodeOf(sign.elements)).second); }
  }
}

}  // namespace
