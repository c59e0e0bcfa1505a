// The receive-mode command loop.
#include "station/receive_loop.h"

#include "files/config.h"
#include "platform/platform.h"
#include "station/station_state.h"
#include "tui/help.h"

static uint8_t UpperCase(uint8_t key) { return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 32) : key; }

static void HandleExtendedKey(uint8_t scan) {
  switch (scan) {
    case 35:  // Alt-H
      ReceiverHelp();
      break;
    case 45:  // Alt-X
      ExitDialog();
      break;
    default:
      break;
  }
}

void ReceiveCommandLoop() {
  while (KeyPressed()) {
    Window(4, 24, 78, 24);
    TextColor(15);
    uint8_t key = ReadKey();
    station.statusCursorX = static_cast<int16_t>(WhereX());
    station.statusCursorY = static_cast<int16_t>(WhereY());
    key = UpperCase(key);
    switch (key) {
      case 0:
        HandleExtendedKey(ReadKey());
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

void ToggleTestMode() {}
