// The CP437 code page: each of its 256 codes as a Unicode character, and
// back.
#pragma once

#include <cstdint>

namespace platform {

// The Unicode character that shows CP437 code ch (the graphic forms for
// codes 0..31 and 127, as a PC text screen shows them).
char32_t Cp437ToUnicode(uint8_t ch);
// The CP437 code of a Unicode character; -1 when CP437 has none.
int UnicodeToCp437(char32_t u);

}  // namespace platform
