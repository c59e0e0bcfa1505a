// The receive-mode command loop: every waiting key is handled and its change
// shown on the status line; then the loop returns. And test mode, which
// marks the screen and raises DTR of the receive port.
#include "station/receive_loop.h"

#include "core/screen.h"
#include "files/buffer_files.h"
#include "files/config.h"
#include "platform/platform.h"
#include "receiver/synchro.h"
#include "station/correspondent.h"
#include "core/ports.h"
#include "core/station_state.h"
#include "transmitter/transmit_mode.h"
#include "tui/help.h"

namespace {

constexpr uint8_t DtrBit = 0;
constexpr uint8_t RtsBit = 1;


// Status-line window columns of the fields the keys rewrite.
constexpr int SynchroField = 21;
constexpr int PortDigitField = 36;
constexpr int LineNameField = 38;
constexpr int WordSepField = 55;

void ShowWordSeparation() {
  GotoXY(WordSepField, 1);
  WriteNumber(station.wordSeparation, 2);
}

void ChooseReceivePort(int n) {
  if (n > ComPortCount()) return;
  station.configDirty = true;
  station.rxStatusPort = station.msrPort[n];
  ClearControlBit(static_cast<uint16_t>(station.rxStatusPort - 2), RtsBit);
  GotoXY(PortDigitField, 1);
  WriteNumber(n, 1);
}

void ChooseReceiveLine(uint8_t bit) {
  station.configDirty = true;
  station.rxLineBit = bit;
  station.rxLineName.Assign(lineNames[bit]);
  GotoXY(LineNameField, 1);
  WriteText(station.rxLineName);
  WriteChar(' ');
}

void ClearTextWindow() {
  Window(4, 10, 45, 17);
  ClrScr();
  station.textCursorX = 1;
  station.textCursorY = 1;
}

void HandleExtendedKey(uint8_t scan) {
  switch (scan) {
    case 20:  // Alt-T
      ToggleTestMode();
      break;
    case 35:  // Alt-H
      ReceiverHelp();
      break;
    case 45:  // Alt-X
      ExitDialog();
      break;
    case 48:  // Alt-B
      BufferFileMenu();
      break;
    case 50:  // Alt-M
      MacroFileMenu();
      break;
    case 67:  // F9
      station.autoSynchro = !station.autoSynchro;
      GotoXY(SynchroField, 1);
      WriteText(station.autoSynchro ? "AUTO  " : "MANUAL");
      break;
    case 68:  // F10
      TransmitMode();
      break;
    case 71:  // Home
      station.samplePeriod = 10;
      ResetSynchro();
      GotoXY(7, 1);
      WriteText("...");
      break;
    case 72:  // Up
      if (!station.autoSynchro) SpeedUp(1);
      break;
    case 75:  // Left
      if (station.wordSeparation > 3) station.wordSeparation--;
      ShowWordSeparation();
      break;
    case 77:  // Right
      if (station.wordSeparation < 20) station.wordSeparation++;
      ShowWordSeparation();
      break;
    case 79:  // End
      ClearCorrespondent();
      break;
    case 80:  // Down
      if (!station.autoSynchro) SpeedDown(1);
      break;
    case 83:  // Del
      ClearTextWindow();
      break;
    case 102:  // Ctrl-F9
      station.fastSynchro = !station.fastSynchro;
      GotoXY(SynchroField, 1);
      WriteText(station.fastSynchro ? "AUTO F" : "AUTO S");
      break;
    case 120:
    case 121:
    case 122:
    case 123:  // Alt-1 .. Alt-4
      ChooseReceivePort(scan - 119);
      break;
    case 124:
    case 125:
    case 126:
    case 127:  // Alt-5 .. Alt-8: CTS, DSR, RI, DCD
      ChooseReceiveLine(static_cast<uint8_t>(scan - 120));
      break;
    default:
      break;
  }
}

}  // namespace

void ReceiveCommandLoop() {
  while (KeyPressed()) {
    Window(4, 24, 78, 24);
    TextColor(15);
    uint8_t key = ReadKey();
    station.statusCursorX = static_cast<int16_t>(WhereX());
    station.statusCursorY = static_cast<int16_t>(WhereY());
    switch (UpperCase(key)) {
      case 0:
        HandleExtendedKey(ReadKey());
        break;
      case 32:
        TransmitMode();
        break;
      case 13:
        CorrespondentEntry();
        break;
      case 27:
        ExitDialog();
        break;
      default:
        break;
    }
    GotoXY(station.statusCursorX, station.statusCursorY);
  }
}

// The register on which test mode raised DTR. The receive port may change
// while test mode is on; leaving test mode must still lower the DTR it
// raised, or a line that may key a transmitter stays up with nothing on
// the screen to say so.
static uint16_t testModeDtrPort = 0;

void ToggleTestMode() {
  Window(1, 1, 80, 25);
  uint16_t control = static_cast<uint16_t>(station.rxStatusPort - 2);
  if (!station.testMode) {
    station.testMode = true;
    TextColor(140);  // light red, blinking
    GotoXY(57, 12);
    WriteText(" *** T E S T *** ");
    SetControlBit(control, DtrBit);
    testModeDtrPort = control;
  } else {
    NoSound();
    station.testMode = false;
    TextColor(7);
    GotoXY(57, 12);
    for (int i = 0; i < 19; i++) WriteChar(0xC4);
    ClearControlBit(control, DtrBit);
    if (testModeDtrPort != control) ClearControlBit(testModeDtrPort, DtrBit);
    testModeDtrPort = 0;
  }
}
