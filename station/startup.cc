// Start-up, the main screen and shutdown.
#include "station/startup.h"

#include "core/screen.h"
#include "files/buffer_files.h"
#include "files/config.h"
#include "platform/platform.h"
#include "station/receive_loop.h"
#include "core/ports.h"
#include "core/station_state.h"
#include "station/tick.h"
#include "tui/help.h"
#include "tui/mouse.h"
#include "tui/popup.h"

static void WriteAtScreen(int x, int y, const char* text) {
  GotoXY(x, y);
  WriteText(text);
}

// The boxes of the upper screen with their labels, in drawing order.
void DrawMainScreen() {
  DrawBox(50, 15, 79, 19, 15);
  WriteAtScreen(58, 15, " CORRESPONDENT ");
  WriteAtScreen(53, 16, "HIS CALL :");
  WriteAtScreen(53, 17, "HIS RST  :  599");
  WriteAtScreen(53, 18, "HIS NAME :");
  DrawBox(50, 9, 79, 14, 7);
  for (int i = 1; i <= 4; i++) WriteAtScreen(51, 9 + i, bannerLines[i]);
  DrawBox(1, 1, 79, 4, 13);
  WriteAtScreen(18, 1, " INPUT ");
  DrawBox(1, 5, 79, 8, 14);
  WriteAtScreen(18, 5, " CORRECTED ");
  DrawBox(1, 9, 48, 18, 12);
  WriteAtScreen(18, 9, " TEXT ");
}

// The status box with its five fields, then the three file lines.
void DrawStatusLine() {
  DrawBox(1, 23, 79, 25, 15);
  GotoXY(3, 24);
  WriteText("SPEED:");
  WriteNumber(700 / station.samplePeriod, 3);
  WriteAtScreen(15, 24, "SYNCHRO: AUTO F");
  WriteAtScreen(32, 24, "RX: COM3/CTS");
  GotoXY(48, 24);
  WriteText("WORD-SEP: ");
  WriteNumber(station.wordSeparation, 2);
  GotoXY(63, 24);
  WriteText("TX: ");
  WriteNumber(station.txSpeed, 3);
  WriteText("/COM2");
  WriteAtScreen(51, 20, "BUFFERS FILE:  ....  (ALT-B)");
  WriteAtScreen(51, 21, "MACROS  FILE:  ....  (ALT-M)");
  WriteAtScreen(51, 22, "CONFIG  FILE:  none");
}

void StartUp() {
  InitPopups();
  station.testMode = false;
  FindPorts();
  station.fastSynchro = true;
  station.viewOpen = false;
  station.macroFileName.Clear();
  station.bufferFileName.Clear();
  station.bufferMenuChoice = 0;
  station.macroMenuChoice = 0;
  station.mousePresent = MouseReset();
  station.txSpeed = 70;
  station.txQueue.Clear();
  // Set directly, not computed from txSpeed: the start-up timing differs
  // from the timing after a speed change.
  station.dotTicks = 14;
  station.dashTicks = 42;
  station.elementGapTicks = 10;
  station.letterGapTicks = 42;
  station.rxStatusPort = station.msrPort[3];
  station.txControlPort = station.mcrPort[2];
  station.rxLineBit = 4;
  station.txElementTicks = 0;
  station.txElementStep = 0;
  station.operatingMode = ModeReceive;
  CursorOff();
  station.chainCounter = 0;
  station.autoSynchro = true;
  station.rxLineName.Assign("CTS");
  station.wordSeparation = 7;
  ClrScr();
  station.samplePeriod = 10;
  station.elementCount = 1;
  station.synchroCount = 1;
  station.inputCursorX = station.inputCursorY = 1;
  station.correctedCursorX = station.correctedCursorY = 1;
  station.textCursorX = station.textCursorY = 1;
  station.quitRequested = false;
  station.hisCall.Clear();
  station.hisRst.Clear();
  station.hisName.Clear();
  station.macroSlots[2].Assign("599");
  DrawMainScreen();
  ListMacroFiles();
  ListBufferFiles();
  // The pointer reaches only the buffer boxes and the macro row.
  MouseSetXRange(0, 376);
  MouseSetYRange(138, 168);
  DrawMacroLabels(false);
  DrawBufferBoxes(false);
  DrawStatusLine();
  if (ConfigFileExists()) {
    GotoXY(51, 22);
    WriteText("CONFIG  FILE:  ");
    WriteText(configFileName);
    ReadConfig();
  }
  ReceiverHelp();
}

void RunStation() {
  station.savedTimerVector = PreviousTimerHandler;
  InstallTick(TimerInterrupt);
  station.chainInterval = 15;
  while (!station.quitRequested) {
    WaitForKey();
    ReceiveCommandLoop();
  }
}

void Shutdown() {
  ClearControlBit(static_cast<uint16_t>(station.rxStatusPort - 2), 0);
  MouseSetXRange(0, 632);
  MouseSetYRange(0, 198);
  MouseHide();
  RemoveTick();
  CursorOn();
  // Everything is let go before the sign-off, which goes to the terminal's
  // normal screen.
  ReleaseMachine();
  Window(1, 1, 80, 25);
  TextColor(7);
  ClrScr();
  WriteText(signOffText);
  WriteLine();
}

void StationMain() {
  StartUp();
  RunStation();
  Shutdown();
}
