// The station's Morse: one table of signs, read by the text keyer of the
// simulated stations (recordings, the demo contact), by the transmit queue
// and by the receiver's decoder.
//
// Each sign names, for each reader, the character it stands for there; a
// sign a reader does not know has 0 (or no text) in that reader's column.
// The readers differ in what they know and in what they show: those
// differences are the table's own entries, each with its comment, so
// changing a pattern changes it for every reader at once.
//
// The decoder's tables are built from this one at compile time: a sign's
// code is its ideal element pattern read as bits (a dot one mark position,
// a dash three, one space position between elements; position n is bit
// n - 1). Codes of up to 16 positions go to the first stage, which the
// decoder matches against the low 16 bits of what it heard; longer ones go
// to the second stage, matched whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/queue_codes.h"

namespace morse {

struct Sign {
  const char* name;      // how the operator writes it: "A", "AR", ...
  const char* elements;  // '.' and '-'
  char text;             // the character that keys it in a simulated station's text, or 0
  uint8_t key;           // the transmit queue's character for it, or 0
  uint8_t networkSign;   // the character after QueueNetworkSign that keys it, or 0
  const char* decoded;   // the receiver's text for it, or nullptr
};

inline constexpr Sign signs[] = {
    // name  elements   text  key  network  decoded
    {"A", ".-", 'A', 'A', 0, "A"},
    {"B", "-...", 'B', 'B', 0, "B"},
    {"C", "-.-.", 'C', 'C', 0, "C"},
    {"D", "-..", 'D', 'D', 0, "D"},
    {"E", ".", 'E', 'E', 0, "E"},
    {"F", "..-.", 'F', 'F', 0, "F"},
    {"G", "--.", 'G', 'G', 0, "G"},
    {"H", "....", 'H', 'H', 0, "H"},
    {"I", "..", 'I', 'I', 0, "I"},
    {"J", ".---", 'J', 'J', 0, "J"},
    {"K", "-.-", 'K', 'K', 0, "K"},
    {"L", ".-..", 'L', 'L', 0, "L"},
    {"M", "--", 'M', 'M', 0, "M"},
    {"N", "-.", 'N', 'N', 0, "N"},
    {"O", "---", 'O', 'O', 0, "O"},
    {"P", ".--.", 'P', 'P', 0, "P"},
    {"Q", "--.-", 'Q', 'Q', 0, "Q"},
    {"R", ".-.", 'R', 'R', 0, "R"},
    {"S", "...", 'S', 'S', 0, "S"},
    {"T", "-", 'T', 'T', 0, "T"},
    {"U", "..-", 'U', 'U', 0, "U"},
    {"V", "...-", 'V', 'V', 0, "V"},
    {"W", ".--", 'W', 'W', 0, "W"},
    {"X", "-..-", 'X', 'X', 0, "X"},
    {"Y", "-.--", 'Y', 'Y', 0, "Y"},
    {"Z", "--..", 'Z', 'Z', 0, "Z"},
    {"0", "-----", '0', '0', 0, "0"},
    {"1", ".----", '1', '1', 0, "1"},
    {"2", "..---", '2', '2', 0, "2"},
    {"3", "...--", '3', '3', 0, "3"},
    {"4", "....-", '4', '4', 0, "4"},
    {"5", ".....", '5', '5', 0, "5"},
    {"6", "-....", '6', '6', 0, "6"},
    {"7", "--...", '7', '7', 0, "7"},
    {"8", "---..", '8', '8', 0, "8"},
    {"9", "----.", '9', '9', 0, "9"},
    {".", ".-.-.-", '.', '.', 0, "."},
    {",", "--..--", ',', ',', 0, ","},
    {"?", "..--..", '?', '?', 0, "?"},
    {"/", "-..-.", '/', '/', 0, "/"},
    // The double dash reads set apart, as the break between thoughts it is.
    {"=", "-...-", '=', '=', 0, " = "},
    // The hyphen: a simulated station keys it and the receiver reads it set
    // apart, but the keyboard has no key for it (a typed '-' keys nothing).
    {"-", "-....-", '-', 0, 0, " - "},
    // AR: '+' in a simulated station's text, Ctrl-A from the keyboard.
    {"AR", ".-.-.", '+', QueueAr, 0, " AR"},
    // SK and "understood" come from the keyboard's control keys only; the
    // receiver shows "understood" as a blank and a check mark.
    {"SK", "...-.-", 0, QueueSk, 0, " SK"},
    {"SN", "...-.", 0, QueueUnderstood, 0, " \xFB"},
    // KN: '(' in a simulated station's text and in network text.
    {"KN", "-.--.", '(', 0, '(', " KN"},
    // AS and BK: only network text keys them as one sign ('&', '>').
    {"AS", ".-...", 0, 0, '&', " AS"},
    {"BK", "-...-.-", 0, 0, '>', " BK"},
    // Punctuation the keyboard has no key for and the receiver does not
    // read: a simulated station and network text key it.
    {")", "-.--.-", ')', 0, ')', nullptr},
    {":", "---...", ':', 0, ':', nullptr},
    {";", "-.-.-.", ';', 0, ';', nullptr},
    {"'", ".----.", '\'', 0, '\'', nullptr},
    {"\"", ".-..-.", '"', 0, '"', nullptr},
    {"@", ".--.-.", '@', 0, '@', nullptr},
    // Only network text keys these.
    {"$", "...-..-", 0, 0, '$', nullptr},
    {"_", "..--.-", 0, 0, '_', nullptr},
    // The receiver reads four dashes as 9: a nine whose last dot was lost.
    // Its code is also the first 16 positions of 9 and of 0, so in the
    // first stage every longer code that begins with four dashes reads 9
    // too, unless the second stage knows it (0 and 9 themselves).
    {"9 without its dot", "----", 0, 0, 0, "9"},
};

// The decoder's code of an element pattern.
constexpr uint32_t CodeOf(const char* elements) {
  uint32_t code = 0;
  int position = 0;
  for (const char* e = elements; *e != 0; e++) {
    if (e != elements) position++;  // the space between elements
    int marks = *e == '-' ? 3 : 1;
    for (int m = 0; m < marks; m++) code |= uint32_t{1} << position++;
  }
  return code;
}

struct DecodedCode {
  uint32_t code;
  const char* text;
};

namespace detail {

template <bool Long>
constexpr size_t DecodedCount() {
  size_t count = 0;
  for (const Sign& sign : signs)
    if (sign.decoded != nullptr && (CodeOf(sign.elements) > 0xFFFF) == Long) count++;
  return count;
}

template <bool Long>
constexpr std::array<DecodedCode, DecodedCount<Long>()> DecodedCodes() {
  std::array<DecodedCode, DecodedCount<Long>()> codes{};
  size_t n = 0;
  for (const Sign& sign : signs)
    if (sign.decoded != nullptr && (CodeOf(sign.elements) > 0xFFFF) == Long)
      codes[n++] = {CodeOf(sign.elements), sign.decoded};
  return codes;
}

// A reader's column as a table indexed by its character.
template <typename Column>
constexpr std::array<const char*, 256> ByCharacter(Column column) {
  std::array<const char*, 256> table{};
  for (const Sign& sign : signs) {
    auto ch = static_cast<uint8_t>(column(sign));
    if (ch != 0) table[ch] = sign.elements;
  }
  return table;
}

inline constexpr auto byText = ByCharacter([](const Sign& sign) { return sign.text; });
inline constexpr auto byKey = ByCharacter([](const Sign& sign) { return sign.key; });
inline constexpr auto byNetworkSign = ByCharacter([](const Sign& sign) { return sign.networkSign; });

}  // namespace detail

// The decoder's first stage (codes of up to 16 positions) and second stage.
inline constexpr auto shortCodes = detail::DecodedCodes<false>();
inline constexpr auto longCodes = detail::DecodedCodes<true>();

// The elements a simulated station keys for an (upper-case) character of
// its text, the transmit queue for a queue character, and network text for
// the character after QueueNetworkSign; nullptr where there is no sign.
constexpr const char* TextElements(char ch) { return detail::byText[static_cast<uint8_t>(ch)]; }
constexpr const char* KeyElements(uint8_t ch) { return detail::byKey[ch]; }
constexpr const char* NetworkSignElements(uint8_t ch) { return detail::byNetworkSign[ch]; }

}  // namespace morse
