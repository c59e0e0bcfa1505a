// The receive-mode command loop: every waiting key is handled and its change
// shown on the status line; then the loop returns.
#include "station/receive_loop.h"

#include "core/layout.h"
#include "core/port_devices.h"
#include "core/ports.h"
#include "core/screen.h"
#include "core/start_values.h"
#include "core/station_state.h"
#include "files/buffer_files.h"
#include "files/config.h"
#include "netkey/netkey.h"
#include "platform/key_codes.h"
#include "platform/platform.h"
#include "receiver/receiver.h"
#include "station/correspondent.h"
#include "station/log_form.h"
#include "transmitter/keyer.h"
#include "transmitter/network_send.h"
#include "transmitter/test_mode.h"
#include "transmitter/transmit_mode.h"
#include "tui/help.h"
#include "tui/popup.h"
#include "tui/receive_windows.h"

namespace {

void ShowWordSeparation() {
  GotoXY(StatusField(WordSepColumn), 1);
  WriteNumber(stationReceiver.wordSeparation, 2);
}

void ChooseReceivePort(int n) {
  if (n > ComPortCount()) return;
  station.configDirty = true;
  station.rxPort = ComPort(n);
  // PTT up on this port (a transmission's tail) keeps its RTS.
  if (!PttHolds(station.rxPort)) station.rxPort.Lower(LineRts);
  GotoXY(StatusField(RxPortColumn), 1);
  WriteNumber(n, 1);
  DrawPortDevices();
}

void ChooseReceiveLine(uint8_t bit) {
  station.configDirty = true;
  station.rxLine = static_cast<StatusLine>(bit);
  station.rxLineName.Assign(lineNames[bit]);
  GotoXY(StatusField(RxLineColumn), 1);
  WriteText(station.rxLineName);
  WriteChar(' ');
}

void HandleExtendedKey(uint8_t scan) {
  switch (scan) {
    case KeyAltT:
      ToggleTestMode();
      break;
    case KeyAltH:
      ReceiverHelp();
      break;
    case KeyAltX:
      ExitDialog();
      break;
    case KeyAltB:
      BufferFileMenu();
      break;
    case KeyAltM:
      MacroFileMenu();
      break;
    case KeyF9:
      stationReceiver.autoSynchro = !stationReceiver.autoSynchro;
      GotoXY(StatusField(SynchroColumn), 1);
      WriteText(stationReceiver.autoSynchro ? "AUTO  " : "MANUAL");
      break;
    case KeyF10:
      TransmitMode();
      break;
    case KeyHome:
      stationReceiver.ResetSpeed();
      break;
    case KeyUp:
      if (!stationReceiver.autoSynchro) stationReceiver.SpeedUp(1);
      break;
    case KeyLeft:
      if (stationReceiver.wordSeparation > 3) stationReceiver.wordSeparation--;
      ShowWordSeparation();
      break;
    case KeyRight:
      if (stationReceiver.wordSeparation < 20) stationReceiver.wordSeparation++;
      ShowWordSeparation();
      break;
    case KeyEnd:
      ClearCorrespondent();
      break;
    case KeyAltL:
      LogForm();
      break;
    case KeyDown:
      if (!stationReceiver.autoSynchro) stationReceiver.SpeedDown(1);
      break;
    case KeyDel:
      receiveWindows.ClearText();
      break;
    case KeyCtrlF9:
      stationReceiver.fastSynchro = !stationReceiver.fastSynchro;
      GotoXY(StatusField(SynchroColumn), 1);
      WriteText(stationReceiver.fastSynchro ? "AUTO F" : "AUTO S");
      break;
    case KeyAlt1:
    case KeyAlt2:
    case KeyAlt3:
    case KeyAlt4:
      ChooseReceivePort(scan - KeyAlt1 + 1);
      break;
    case KeyAlt5:  // CTS
    case KeyAlt6:  // DSR
    case KeyAlt7:  // RI
    case KeyAlt8:  // DCD
      ChooseReceiveLine(static_cast<uint8_t>(scan - KeyAlt5 + 4));
      break;
    default:
      break;
  }
}

}  // namespace

void ReceiveCommandLoop() {
  while (KeyPressed()) {
    UseArea(StatusArea);
    TextColor(15);
    uint8_t key = ReadKey();
    // The cursor is put back after the key: a dialog may move it.
    int cursorX = WhereX();
    int cursorY = WhereY();
    switch (UpperCase(key)) {
      case KeyExtended:
        HandleExtendedKey(ReadKey());
        break;
      case KeySpace:
        TransmitMode();
        break;
      case KeyEnter:
        CorrespondentEntry();
        break;
      case KeyEsc:
        // Esc ends a tune carrier the network keys; another leaves.
        if (TuneActive()) StopTransmit();
        else ExitDialog();
        break;
      default:
        break;
    }
    GotoXY(cursorX, cursorY);
  }
}

void ReceiveModeEvents() {
  ShowKeyDownNotice();
  if (!TransmitSpeedShown()) {
    UseArea(StatusArea);
    TextColor(15);
    GotoXY(StatusField(TxSpeedColumn), 1);
    WriteNumber(station.txSpeed, 3);
    station.txSpeedShown = station.txSpeed;
    ShowTransmitWordsPerMinute();
  }
  // Text after a tune carrier waits for its end (the tick says when).
  if (NetTextWaiting() && !TuneActive()) NetworkTransmitMode();
}

// As Esc in transmit mode, and more: PTT goes down at once, not after its
// tail. Test mode stays on, with its notice: ending it would redraw the
// notice's row, which a popup open meanwhile (the exit dialog) may cover
// and put back as it was when it closes. Its DTR goes down and stays down;
// Alt-T twice raises it again.
void StopKeying() {
  StopTransmit();
  DropWaitingNetworkText();
  DropPttNow();
  DropTestModeDtr();
}
