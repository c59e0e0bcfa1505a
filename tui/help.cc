// The help popups. Each is a fixed list of lines, headings in magenta and
// keys in green, shown until one key is pressed; the last line is written
// without a line break, so nothing scrolls.
#include "tui/help.h"

#include "core/screen.h"
#include "core/station_state.h"
#include "platform/platform.h"
#include "tui/mouse.h"
#include "tui/popup.h"

struct HelpLine {
  // Handed to TextColor as it stands before the line is written.
  uint8_t colour;
  const char* text;
};

// 0x18 / 0x19 are the up and down arrows, 0x1B / 0x1A left and right.
static const HelpLine receiverLines[] = {
    {5, "    RECEIVER:"},
    {2, "    \x18\x19        -  manual synchro UP/DOWN"},
    {2, "    \x1B\x1A        -  word separation"},
    {2, "    ENTER     -  correspondent window"},
    {2, "    ALT-1..4  -  RX port COM1..4"},
    {2, "    ALT-5..7  -  RX modem to CTS/DSR/RI/DCD"},
    {2, "    ALT-B/M   -  buffers / macros file menu"},
    {2, "    ALT-H     -  help"},
    {2, "    ALT-L     -  log contact to TONEKEY.ADI"},
    {2, "    ALT-T     -  test mode"},
    {2, "    F9(CtrF9) -  synchro AUTO/MANUAL (F/S)"},
    {2, "    F10/SPACE -  toggle TX mode"},
    {2, "    DEL       -  clear text window"},
    {2, "    END       -  clear CORRESPONDENT window"},
    {2, "    HOME      -  retrive synchro loop"},
    {2, "    ESC/ALT-X -  exit"},
    {5, "    TRANSMITTER:"},
    {2, "    \x18\x19       -  CW speed UP / DOWN"},
    {2, "    F1..8    -  send buffer 1..8"},
    {2, "    ALT-1..4 -  TX port COM1..4"},
    {2, "    ALT-H    -  help"},
    {2, "    DEL      -  clear TRANSMIT window"},
    {2, "    ESC      -  TX stop / toggle RX mode"},
};

// The 13 lines exactly fill the popup KeyboardHelp opens: rows 10 to 24 are 15, less two for the
// frame. A line added here needs a taller popup there. The receiver list is as tight, with 23
// lines in rows 1 to 25.
static const HelpLine keyboardLines[] = {
    {5, "    KEYBOARD :"},
    {2, "    \x18\x19       -  CW speed UP / DOWN"},
    {2, "    F1..8    -  send buffer 1..8"},
    {2, "    CTRL-A   -  send \"AR\""},
    {2, "    CTRL-T   -  send \"TU\""},
    {2, "    CTRL-S   -  send \"SK\""},
    {2, "    TAB      -  send \"understood\""},
    {2, "    ALT-1..4 -  TX port COM1..4"},
    {2, "    ALT-H    -  keyboard help"},
    {2, "    DEL      -  clear TRANSMIT window"},
    {2, "    ESC      -  TX stop / toggle RX mode"},
    {2, "    MOUSE_L  -  send buffer / macro"},
    {2, "    MOUSE_R  -  view buffer / macro"},
};

// N is deduced from the array, so the loop follows the list as lines are added or removed. The
// argument must be the array itself, since a pointer would not match.
template <int N>
static void WriteHelpLines(const HelpLine (&lines)[N]) {
  for (int i = 0; i < N; i++) {
    TextColor(lines[i].colour);
    WriteText(lines[i].text);
    if (i < N - 1) WriteLine();
  }
}

void ReceiverHelp() {
  // A named object lives to the end of the function, so it spans the wait for a key and the
  // closing of the popup.
  ScopedMode dialog(ModeIdle);
  OpenPopup(31, 1, 77, 25, " *** HELP *** ", 11, 12);
  ClrScr();
  WriteHelpLines(receiverLines);
  ReadKey();
  ClosePopup();
}

void KeyboardHelp() {
  ScopedMode dialog(ModeIdle);
  CursorOff();
  // The pointer stays hidden while the popup saves, draws and restores cells. It is shown again
  // only after ClosePopup, under the same mousePresent test, so the two calls stay paired.
  if (station.mousePresent) MouseHide();
  OpenPopup(30, 10, 76, 24, " *** KEYBOARD HELP *** ", 11, 12);
  ClrScr();
  WriteHelpLines(keyboardLines);
  ReadKey();
  ClosePopup();
  CursorOn();
  if (station.mousePresent) MouseShow();
}
