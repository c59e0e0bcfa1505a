// Start-up, the main screen and shutdown.
#include "station/startup.h"

#include "core/layout.h"
#include "core/operator_station.h"
#include "core/port_devices.h"
#include "core/ports.h"
#include "core/screen.h"
#include "core/start_values.h"
#include "core/station_state.h"
#include "files/buffer_files.h"
#include "files/config.h"
#include "logbook/transcript.h"
#include "netkey/netkey.h"
#include "platform/platform.h"
#include "receiver/receiver.h"
#include "receiver/synchro.h"
#include "station/log_form.h"
#include "station/receive_loop.h"
#include "station/settings.h"
#include "station/tick.h"
#include "transmitter/queue.h"
#include "transmitter/transmit_mode.h"
#include "tui/help.h"
#include "tui/mouse.h"
#include "tui/popup.h"
#include "tui/receive_windows.h"

namespace {

// The transcript's copy: the TEXT window's stream.
ReceivedText transcriptCopy([](void*, const uint8_t* text, int count) { TranscriptReceived(text, count); }, nullptr);

}  // namespace

void ListenToStationReceiver() { stationReceiver.Listen(&receiveWindows); }

void StopTranscriptCopy() { stationReceiver.StopListening(&transcriptCopy); }

static void WriteAtScreen(int x, int y, const char* text) {
  GotoXY(x, y);
  WriteText(text);
}

// The boxes of the upper screen with their labels, in drawing order.
void DrawMainScreen() {
  const ScreenArea& c = CorrespondentBox;
  DrawBox(c.x1, c.y1, c.x2, c.y2, 15);
  WriteAtScreen(58, c.y1, " CORRESPONDENT ");
  WriteAtScreen(CorrespondentLabelColumn, CallRow, "HIS CALL :");
  WriteAtScreen(CorrespondentLabelColumn, ReportRow, "HIS RST  :  599");
  WriteAtScreen(CorrespondentLabelColumn, NameRow, "HIS NAME :");
  const ScreenArea& b = BannerBox;
  DrawBox(b.x1, b.y1, b.x2, b.y2, 7);
  for (int i = 1; i <= 4; i++)
    WriteAtScreen(b.x1 + 1, b.y1 + i, i == 2 ? BannerCallLine(operatorStation.call).c_str() : bannerLines[i]);
  // Each window's box lies one column and row around it, except that the
  // boxes stand at column 1 while the text starts at column 4.
  DrawBox(1, InputArea.y1 - 1, 79, InputArea.y2 + 1, 13);
  WriteAtScreen(18, InputArea.y1 - 1, " INPUT ");
  DrawBox(1, CorrectedArea.y1 - 1, 79, CorrectedArea.y2 + 1, 14);
  WriteAtScreen(18, CorrectedArea.y1 - 1, " CORRECTED ");
  DrawBox(1, TextArea.y1 - 1, 48, TextArea.y2 + 1, 12);
  WriteAtScreen(18, TextArea.y1 - 1, " TEXT ");
}

// The status box with its five fields, then the three file lines.
void DrawStatusLine() {
  DrawBox(1, StatusRow - 1, 79, StatusRow + 1, 15);
  WriteAtScreen(SpeedColumn - 6, StatusRow, "SPEED:");
  WriteNumber(700 / stationReceiver.samplePeriod, 3);
  WriteAtScreen(SynchroColumn - 9, StatusRow, "SYNCHRO: AUTO F");
  WriteAtScreen(RxPortColumn - 7, StatusRow, "RX: COM3/CTS");
  WriteAtScreen(WordSepColumn - 10, StatusRow, "WORD-SEP: ");
  WriteNumber(stationReceiver.wordSeparation, 2);
  WriteAtScreen(TxSpeedColumn - 4, StatusRow, "TX: ");
  WriteNumber(station.txSpeed, 3);
  station.txSpeedShown = station.txSpeed;
  WriteText("/COM2");
  ShowReceiveWordsPerMinute(ReceiveWordsPerMinute(stationReceiver.samplePeriod));
  ShowTransmitWordsPerMinute();
  WriteAtScreen(FileLabelColumn, BufferFileRow, "BUFFERS FILE:  ....  (ALT-B)");
  WriteAtScreen(FileLabelColumn, MacroFileRow, "MACROS  FILE:  ....  (ALT-M)");
  WriteAtScreen(FileLabelColumn, ConfigFileRow, "CONFIG  FILE:  none");
}

// The start-up ports the command line chose, shown on the status line as
// the keys that choose them would show them. They are start values: the
// exit does not ask to save them.
static void UseStartPorts(const StationOptions& options, bool configRead) {
  int rx = options.rxPort, tx = options.txPort;
  if (!configRead && ComPortCount() == 1) {
    if (rx == 0) rx = 1;
    if (tx == 0) tx = 1;
  }
  UseArea(StatusArea);
  TextColor(15);
  if (rx != 0) {
    station.rxPort = ComPort(rx);
    station.rxPort.Lower(LineRts);
    GotoXY(StatusField(RxPortColumn), 1);
    WriteNumber(rx, 1);
  }
  if (options.rxLine != 0) {
    station.rxLine = static_cast<StatusLine>(options.rxLine);
    station.rxLineName.Assign(lineNames[options.rxLine]);
    GotoXY(StatusField(RxLineColumn), 1);
    WriteText(station.rxLineName);
    WriteChar(' ');
  }
  if (tx != 0) {
    station.txPort = ComPort(tx);
    GotoXY(StatusField(TxPortColumn), 1);
    WriteNumber(tx, 1);
  }
  UseArea(FullScreen);
}

void StartUp(const StationOptions& options) {
  InitPopups();
  transmitLogForm = LogForm;
  SetStartValues();
  ListenToStationReceiver();
  ApplyStartWordsPerMinute();
  station.mousePresent = MouseReset();
  CursorOff();
  ClrScr();
  DrawMainScreen();
  ListMacroFiles();
  ListBufferFiles();
  // The pointer reaches only the buttons: the buffer boxes, the macro row
  // and, 6 units above the boxes, row 18, where a press only stops sending.
  MouseSetXRange(0, PointerX(48));
  MouseSetYRange(PointerY(BufferBoxes.y1) - 6, PointerY(MacroLabelRow));
  DrawMacroLabels(false);
  DrawBufferBoxes(false);
  DrawStatusLine();
  bool configRead = ConfigFileExists();
  if (configRead) {
    WriteAtScreen(FileLabelColumn, ConfigFileRow, "CONFIG  FILE:  ");
    WriteText(configFileName);
    ReadConfig();
  }
  UseStartPorts(options, configRead);
  DrawPortDevices();
  ReceiverHelp();
}

void StartTranscriptOfStation() {
  if (!TranscriptOpen()) return;
  stationReceiver.Listen(&transcriptCopy);
  keyedCharacterHook = TranscriptKeyed;
  StartTranscript();
  AtRelease(StopTranscript);
}

void RunStation() {
  StartTranscriptOfStation();
  InstallStopHandler(StopKeying);
  InstallStationTick();
  StartNetKeying();
  while (!station.quitRequested) {
    if (!WaitForKeyOrEvent()) ReceiveCommandLoop();
    if (!station.quitRequested) ReceiveModeEvents();
  }
}

void Shutdown() {
  station.rxPort.Lower(LineDtr);
  MouseSetXRange(0, 632);
  MouseSetYRange(0, 198);
  MouseHide();
  RemoveTick();
  StopNetKeying();
  CursorOn();
  // Everything is let go before the sign-off, which goes to the terminal's
  // normal screen.
  ReleaseMachine();
  UseArea(FullScreen);
  TextColor(7);
  ClrScr();
  WriteText(SignOffLine(operatorStation).c_str());
  WriteLine();
}

void StationMain(const StationOptions& options) {
  StartUp(options);
  ApplyKeyingOptions(options);
  RunStation();
  Shutdown();
}
