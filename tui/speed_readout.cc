// A speed in words per minute on the status box's top border.
//
// The cells are written beneath the open popups (a help screen may cover
// the border), so a popup never shows a figure drawn over it and the
// figure in force is there when the popup closes. No allocation: the
// receive figure is written from the tick.
#include "tui/speed_readout.h"

#include "core/layout.h"
#include "platform/platform.h"
#include "tui/popup.h"

void ShowSpeedInWordsPerMinute(int column, int wpm) {
  if (wpm < 0) wpm = 0;
  if (wpm > 999) wpm = 999;
  char text[WpmWidth] = {' ', ' ', ' ', ' ', ' ', 'W', 'P', 'M', ' '};
  for (int i = 3; i >= 1; i--) {
    text[i] = static_cast<char>('0' + wpm % 10);
    wpm /= 10;
    if (wpm == 0) break;
  }
  for (int i = 0; i < WpmWidth; i++) {
    int x = column - 1 + i, y = WpmRow - 1;
    Cell beneath = CellBeneathPopups(x, y);
    PutCellBeneathPopups(x, y, Cell{static_cast<uint8_t>(text[i]), beneath.attr});
  }
}
