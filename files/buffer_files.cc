// Buffer and macro files, and their indicators on the main screen.
#include "files/buffer_files.h"

#include "platform/platform.h"
#include "station/startup.h"
#include "station/station_state.h"

void DrawMacroLabels(bool show) {
  Window(1, 22, 79, 22);
  if (!show) ClrScr();
  for (int i = 1; i <= 15; i++) {
    TextColor(show && !station.macroSlots[i].Empty() ? 15 : 8);
    GotoXY(3 * i - 1, 1);
    WriteChar(static_cast<uint8_t>(slotLabels[i - 1]));
  }
  TextColor(15);
  GotoXY(47, 1);
  WriteChar('F');
}

void DrawBufferBoxes(bool show) {
  Window(1, 19, 49, 21);
  ClrScr();
  int n = show ? station.bufferCount : 8;
  for (int i = 1; i <= n; i++) {
    uint8_t colour = !station.buffers[i].Empty() ? 10 : 8;
    DrawBox(static_cast<int16_t>(6 * i - 5), 1, static_cast<int16_t>(6 * i), 3, colour);
    GotoXY(6 * i - 3, 2);
    WriteChar('F');
    WriteNumber(i, 1);
  }
  Window(1, 1, 80, 25);
  if (!show) station.bufferCount = 0;
}

// The file menus come with the file loaders.
void BufferFileMenu() {}
void MacroFileMenu() {}
