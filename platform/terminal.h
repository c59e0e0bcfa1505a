// How the terminal writer shows a cell's attribute and the cursor shape, and
// what it shares with the mouse driver. Pure functions, so that the rules can
// be checked without a terminal.
#pragma once

#include <cstdint>

namespace platform {

// What the terminal can show: no colours, 8 colours (bright foregrounds as
// bold), or 16 colours with enough pairs for every foreground on every
// background.
enum class ColourDepth { None, Eight, Sixteen };

// The terminal colour of PC colour 0..7 (black, blue, green, cyan, red,
// magenta, brown, light grey) in the terminal's own order.
int TerminalColourOf(int pcColour);

// How one attribute byte is shown: a colour pair and the attributes that go
// with it.
struct CellLook {
  int pair;
  bool bold, blink, reverse;
  bool operator==(const CellLook& o) const {
    return pair == o.pair && bold == o.bold && blink == o.blink && reverse == o.reverse;
  }
};
CellLook LookOfAttribute(uint8_t attr, ColourDepth depth);
// The highest colour pair a depth uses (pairs 1..this are initialised).
int HighestPair(ColourDepth depth);
// The terminal foreground and background colours of a pair.
void ColoursOfPair(int pair, ColourDepth depth, int& foreground, int& background);

// How a cursor shape (BIOS start and end scan line) is shown: the curses
// visibility (0 hidden, 1 normal, 2 very visible) and the DECSCUSR style (1
// blinking block, 2 steady block, 3 blinking underline, 4 steady underline,
// 5 blinking bar, 6 steady bar; 0 when hidden).
struct CursorLook {
  int visibility;
  int style;
  bool operator==(const CursorLook& o) const { return visibility == o.visibility && style == o.style; }
};
CursorLook LookOfCursor(uint8_t start, uint8_t end);

// The notice shown while the terminal is smaller than the screen.
void SmallTerminalNotice(int columns, int rows, char* text, int size);

// Whether the terminal reports mouse events (decided when it is taken).
bool TerminalReportsMouse();
// Whether the mouse driver wants the terminal's mouse reporting on: the
// pointer is shown. Read by the terminal writer under the lock.
bool MouseReportingWanted();

}  // namespace platform
