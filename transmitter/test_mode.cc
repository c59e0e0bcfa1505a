// Test mode and its bound.
#include "transmitter/test_mode.h"

#include <cstdio>
#include <cstring>

#include "core/layout.h"
#include "core/ports.h"
#include "core/screen.h"
#include "core/station_state.h"
#include "platform/platform.h"
#include "tui/popup.h"

namespace {

// The port on which test mode raised DTR. The receive port may change
// while test mode is on; leaving test mode must still lower the DTR it
// raised, or a line that may key a transmitter stays up with nothing on
// the screen to say so.
SerialPort testModeDtrPort;

// The blinking notice is easy to miss (and a terminal may not blink at
// all): a steady label says it too, on the banner box's lower edge.
constexpr char LabelText[] = " TEST MODE: Alt-T ENDS IT ";
constexpr int LabelLength = sizeof LabelText - 1;
constexpr int LabelColumn = BannerBox.x1 + 1 + (BannerBox.x2 - BannerBox.x1 - 1 - LabelLength) / 2;
constexpr uint8_t LabelAttr = 0x4F;  // white on red
Cell underLabel[LabelLength];
bool labelShown = false;

void ShowLabel() {
  for (int i = 0; i < LabelLength; i++) {
    underLabel[i] = GetCell(LabelColumn - 1 + i, BannerBox.y2 - 1);
    PutCell(LabelColumn - 1 + i, BannerBox.y2 - 1, Cell{static_cast<uint8_t>(LabelText[i]), LabelAttr});
  }
  labelShown = true;
}

void HideLabel() {
  if (!labelShown) return;
  for (int i = 0; i < LabelLength; i++) PutCell(LabelColumn - 1 + i, BannerBox.y2 - 1, underLabel[i]);
  labelShown = false;
}

}  // namespace

void ToggleTestMode() {
  UseArea(FullScreen);
  SerialPort control = station.rxPort;
  station.testDtrLimitHit = false;
  if (!station.testMode) {
    station.testMode = true;
    TextColor(140);  // light red, blinking
    GotoXY(TestNoticeColumn, TestNoticeRow);
    WriteText(" *** T E S T *** ");
    control.Raise(LineDtr);
    testModeDtrPort = control;
    station.testDtrPort = control;
    station.testDtrSince = TickNumber();
    ShowLabel();
  } else {
    NoSound();
    station.testMode = false;
    TextColor(7);
    GotoXY(TestNoticeColumn, TestNoticeRow);
    for (int i = 0; i < 19; i++) WriteChar(0xC4);
    control.Lower(LineDtr);
    if (testModeDtrPort != control) testModeDtrPort.Lower(LineDtr);
    testModeDtrPort = SerialPort();
    station.testDtrPort = SerialPort();
    HideLabel();
  }
}

void DropTestModeDtr() {
  testModeDtrPort.Lower(LineDtr);
  station.testDtrPort = SerialPort();
}

void ShowTestModeLimit() {
  if (!station.testDtrLimitHit) return;
  station.testDtrLimitHit = false;
  int port = testModeDtrPort.Number();
  if (station.testMode) {
    // As Alt-T leaves it, written cell by cell: transmit mode's window and
    // cursor stay as they are.
    station.testMode = false;
    for (int i = 0; i < 19; i++) PutCell(TestNoticeColumn - 1 + i, TestNoticeRow - 1, Cell{0xC4, 0x07});
    HideLabel();
    testModeDtrPort = SerialPort();
  }
  char seconds[16];
  std::snprintf(seconds, sizeof seconds, "%.1f", station.maxKeyDownTicks * (double(TimerDivisor) / TimerClock));
  size_t length = std::strlen(seconds);
  if (length > 2 && std::strcmp(seconds + length - 2, ".0") == 0) seconds[length - 2] = 0;
  char text[80];
  std::snprintf(text, sizeof text, "Test mode off: DTR of COM%d was up %s s, the key-down limit", port, seconds);
  ScopedMode dialog(ModeIdle);
  MessageBox(text);
}
