// Plain letters for the log file.
#include "logbook/plain_letters.h"

#include <cstdint>

#include "platform/cp437.h"

namespace {

// U+00C0..U+00FF, one letter each; '-' has no plain letter, '*' is one of
// the letters that become two.
constexpr char latin1[] =
    "AAAAAA*CEEEEIIII"  // C0..CF: Æ at C6
    "DNOOOOO-OUUUUY**"  // D0..DF: × at D7, Þ DE, ß DF
    "aaaaaa*ceeeeiiii"  // E0..EF: æ at E6
    "dnooooo-ouuuuy*y";  // F0..FF: ÷ at F7, þ FE

// U+0100..U+017F, the Latin Extended-A letters; '*' as above.
constexpr char extendedA[] =
    "AaAaAaCcCcCcCcDd"  // 100..10F
    "DdEeEeEeEeEeGgGg"  // 110..11F
    "GgGgHhHhIiIiIiIi"  // 120..12F
    "Ii**JjKkkLlLlLlL"  // 130..13F: Ĳ ĳ at 132, 133
    "lLlNnNnNnnNnOoOo"  // 140..14F
    "Oo**RrRrRrSsSsSs"  // 150..15F: Œ œ at 152, 153
    "SsTtTtTtUuUuUuUu"  // 160..16F
    "UuUuWwYyYZzZzZzs";  // 170..17F

std::string TwoLetters(char32_t u) {
  switch (u) {
    case 0xC6: return "AE";
    case 0xE6: return "ae";
    case 0xDE: return "TH";
    case 0xFE: return "th";
    case 0xDF: return "ss";
    case 0x132: return "IJ";
    case 0x133: return "ij";
    case 0x152: return "OE";
    case 0x153: return "oe";
    default: return "";
  }
}

bool Capital(char c) { return c >= 'A' && c <= 'Z'; }

// Appends the plain form of u; a sharp s after a capital is SS.
void AppendPlain(std::string& out, char32_t u) {
  std::string plain = PlainLetterOf(u);
  if (u == 0xDF && !out.empty() && Capital(out.back())) plain = "SS";
  out += plain;
}

}  // namespace

std::string PlainLetterOf(char32_t u) {
  if (u >= 32 && u <= 126) return std::string(1, static_cast<char>(u));
  if (u == 0xA0) return " ";
  char c = 0;
  if (u >= 0xC0 && u <= 0xFF) c = latin1[u - 0xC0];
  else if (u >= 0x100 && u <= 0x17F) c = extendedA[u - 0x100];
  if (c == '*') return TwoLetters(u);
  if (c == 0 || c == '-') return "";
  return std::string(1, c);
}

std::string PlainFromCp437(const std::string& text) {
  std::string out;
  for (char c : text) {
    uint8_t code = static_cast<uint8_t>(c);
    // Codes 0..31 and 127 are control characters in a text, not the
    // graphic forms the screen shows for them.
    if (code < 32 || code == 127) continue;
    AppendPlain(out, platform::Cp437ToUnicode(code));
  }
  return out;
}

std::string PlainFromUtf8(const std::string& text) {
  std::string out;
  size_t i = 0, n = text.size();
  while (i < n) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    int more;
    char32_t u;
    if (b < 0x80) {
      more = 0, u = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      more = 1, u = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2, u = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3, u = b & 0x07;
    } else {
      i++;  // not a lead byte
      continue;
    }
    size_t j = i + 1;
    for (; j < n && j <= i + static_cast<size_t>(more); j++) {
      uint8_t next = static_cast<uint8_t>(text[j]);
      if ((next & 0xC0) != 0x80) break;
      u = (u << 6) | (next & 0x3F);
    }
    if (j != i + 1 + static_cast<size_t>(more)) {
      i = j;  // cut short: the bytes read so far are dropped
      continue;
    }
    i = j;
    // Overlong forms and surrogates are not characters.
    bool overlong = (more == 2 && u < 0x800) || (more == 3 && (u < 0x10000 || u > 0x10FFFF));
    if (overlong || (u >= 0xD800 && u <= 0xDFFF)) continue;
    if (u < 32 || u == 127) continue;
    AppendPlain(out, u);
  }
  return out;
}
