// The code table and the character output.
//
// A character's code is its ideal element pattern read as bits: position n
// of the pattern (a dot one mark position, a dash three, one space position
// between elements) is bit n - 1. The normalizer turns the quantized
// samples into that pattern; the table turns the code into text.
#include "receiver/decoder.h"

#include "core/layout.h"
#include "core/ports.h"
#include "core/screen.h"
#include "platform/platform.h"

void (*textStreamHook)(const uint8_t* text, int count) = nullptr;

namespace {

constexpr int DecodeColor = 11;
constexpr uint8_t MarkPositionGlyph = 0xDF;  // upper half block
constexpr uint8_t UnknownGlyph = 0xB0;       // light shade

void CorrectedWindow() { UseArea(CorrectedArea); }
void TextWindow() { UseArea(TextArea); }

struct TableEntry {
  uint16_t key;
  const char* text;
};

// First stage: the low 16 bits of the code.
constexpr TableEntry shortCodes[] = {
    {29, "A"},      {343, "B"},      {1495, "C"},     {87, "D"},       {1, "E"},        {373, "F"},
    {375, "G"},     {85, "H"},       {5, "I"},        {7645, "J"},     {471, "K"},      {349, "L"},
    {119, "M"},     {23, "N"},       {1911, "O"},     {1501, "P"},     {7543, "Q"},     {93, "R"},
    {21, "S"},      {7, "T"},        {117, "U"},      {469, "V"},      {477, "W"},      {1879, "X"},
    {7639, "Y"},    {1399, "Z"},     {30583, "9"},    {22391, "8"},    {5495, "7"},     {1367, "6"},
    {341, "5"},     {1877, "4"},     {7637, "3"},     {30581, "2"},    {5975, "/"},     {22389, "?"},
    {7511, " = "},  {30039, " - "},  {5981, " AR"},   {30165, " SK"},  {24023, " KN"},  {1373, " AS"},
    {1493, " \xFB"},  // understood: a blank and a check mark
};

struct LongEntry {
  MorseCode code;
  const char* text;
};

// Second stage: the whole code, for the characters longer than 16 positions.
constexpr LongEntry longCodes[] = {
    {0x77777, "0"}, {0x1DDDD, "1"}, {0x17777, "9"}, {0x77577, ","}, {0x75D57, " BK"}, {0x1D75D, "."},
};

}  // namespace

BoundedText<3> CodeText(MorseCode code) {
  BoundedText<3> text;
  uint16_t low = static_cast<uint16_t>(code & 0xFFFF);
  if (low != 0) {
    const char* found = nullptr;
    for (const TableEntry& entry : shortCodes)
      if (entry.key == low) {
        found = entry.text;
        break;
      }
    if (found)
      text.Assign(found);
    else
      text.Assign(&UnknownGlyph, 1);
  }
  for (const LongEntry& entry : longCodes)
    if (entry.code == code) text.Assign(entry.text);
  return text;
}

MorseCode BuildCode() {
  uint8_t* corrected = station.correctedElements;
  const uint8_t* raw = station.rxElements;
  for (int p = 0; p <= 34; p++) corrected[p] = 0;
  int k = 1;
  int j = 1;
  do {
    uint8_t a = raw[k], b = raw[k + 1], c = raw[k + 2];
    int copied, advance;
    if (a == b && b == c) {  // a whole dash, or three spaces of the tail
      copied = 3;
      advance = 3;
    } else if (a != b && b != c) {  // 0 1 0 or 1 0 1
      copied = 2;
      advance = 2;
    } else if (a != b) {  // 0 1 1 or 1 0 0: one sample before a longer run
      copied = 1;
      advance = 1;
    } else {  // 0 0 1 or 1 1 0: a two-sample run shrinks to one position
      copied = 1;
      advance = 2;
    }
    const uint8_t values[3] = {a, b, c};
    for (int i = 0; i < copied; i++) corrected[j++] = values[i];
    k += advance;
  } while (k < 32);

  CorrectedWindow();
  GotoXY(station.correctedCursorX, station.correctedCursorY);
  MorseCode code = 0;
  int blanks = 0;
  for (int m = 1; m <= j; m++) {
    if (corrected[m] == 1) {
      blanks = 0;
      code = static_cast<MorseCode>(SetBit(static_cast<int32_t>(code), static_cast<uint8_t>(m - 1)));
      WriteChar(MarkPositionGlyph);
    } else {
      if (blanks < 4) WriteChar(' ');
      blanks++;
    }
  }
  WriteText("/   ");
  station.correctedCursorX = static_cast<int16_t>(WhereX());
  station.correctedCursorY = static_cast<int16_t>(WhereY());
  return code;
}

void DecodeCharacter() {
  TextColor(DecodeColor);
  MorseCode code = BuildCode();
  station.decodedText = CodeText(code);
  TextWindow();
  GotoXY(station.textCursorX, station.textCursorY);
  WriteText(station.decodedText);
  station.textCursorX = static_cast<int16_t>(WhereX());
  station.textCursorY = static_cast<int16_t>(WhereY());
  if (textStreamHook && !station.decodedText.Empty())
    textStreamHook(station.decodedText.chars, station.decodedText.length);
}

void WriteWordGap() {
  TextWindow();
  GotoXY(station.textCursorX, station.textCursorY);
  WriteChar(' ');
  station.textCursorX = static_cast<int16_t>(WhereX());
  station.textCursorY = static_cast<int16_t>(WhereY());
  static const uint8_t blank = ' ';
  if (textStreamHook) textStreamHook(&blank, 1);
}
