// Text for the log file, which holds ASCII only: every letter outside
// ASCII becomes its plain letter, the letter without its accents (Jörg
// Jorg, José Jose, Åsa Asa, Øyvind Oyvind, Zoë Zoe); the letters that are
// two in ASCII become two (ß ss, or SS after a capital; Æ AE, Œ OE, Þ TH,
// Ĳ IJ). A no-break space is a space. Anything else outside the printable
// ASCII characters 32..126 (Greek, symbols, control characters, box
// drawing) is left out.
#pragma once

#include <string>

// The plain form of one Unicode character: "" when it has none.
std::string PlainLetterOf(char32_t u);
// Text as the station keeps it, in CP437.
std::string PlainFromCp437(const std::string& text);
// Text in UTF-8 (the command line, a settings file); bytes that are not
// well-formed UTF-8 are left out.
std::string PlainFromUtf8(const std::string& text);
