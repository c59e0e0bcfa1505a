// The configuration file and the exit dialog.
#include "files/config.h"

#include "platform/platform.h"
#include "station/startup.h"
#include "station/station_state.h"
#include "tui/popup.h"

static bool IsYes(uint8_t key) { return key == 13 || key == 'Y' || key == 'y'; }

void ExitDialog() {
  station.operatingMode = ModeIdle;
  CursorOn();
  OpenPopup(21, 12, 62, 14, " EXIT ", 12, 14);
  ClrScr();
  GotoXY(2, 1);
  WriteText("  Do you really want to quit ?  (Y/N) ");
  GotoXY(35, 1);
  uint8_t key = ReadKey();
  ClosePopup();
  if (!IsYes(key)) {
    CursorOff();
    station.operatingMode = ModeReceive;
    return;
  }
  station.quitRequested = true;
  if (station.configDirty) {
    OpenPopup(21, 14, 62, 16, " SAVE ", 12, 14);
    ClrScr();
    GotoXY(2, 1);
    WriteText("  Save changes to .CFG file  ?  (Y/N) ");
    GotoXY(35, 1);
    key = ReadKey();
    ClosePopup();
  }
}
