// Transmit mode: the operator types into the TRANSMIT popup while the tick
// keys the queue from its front.
//
// Every foreground change of the queue happens while the tick is held off
// (the tick runs only while this loop waits for a key), so the tick never
// sees a partly changed queue.
//
// The key line is never left down by anything done here: a buffer sent in
// the middle of a character cuts that character short with the key up and
// starts the new text from its first step; the keyboard help releases the
// key line and sidetone for as long as it is shown (the element in progress
// is keyed again when keying resumes); a change of transmit port releases
// the old port first; leaving goes through StopTransmit.
//
// A mouse view (opened by the tick while the right button is held) lies
// above the TRANSMIT popup and owns the console window; any key that draws
// or closes popups closes the view first, so the popups stay in order and
// the text lands in the TRANSMIT window.
//
// Network text is taken by the tick and shown here as typed text is. Text
// that arrives in receive mode opens transmit mode (NetworkTransmitMode),
// which closes by itself once everything is sent, unless the operator
// pressed a key in it meanwhile: from the first key on it is the
// operator's, and Esc leaves it as usual. Backspace never reaches into
// network text; Esc stops it and drops what is still waiting for the queue.
#include "transmitter/transmit_mode.h"

#include "core/layout.h"
#include "core/port_devices.h"
#include "core/ports.h"
#include "core/screen.h"
#include "core/station_state.h"
#include "netkey/netkey.h"
#include "platform/key_codes.h"
#include "platform/platform.h"
#include "transmitter/keyer.h"
#include "transmitter/network_send.h"
#include "transmitter/test_mode.h"
#include "tui/help.h"
#include "tui/mouse.h"
#include "tui/popup.h"
#include "tui/speed_readout.h"

void (*transmitLogForm)() = nullptr;

constexpr int EchoCapacity = 3000;
constexpr int WindowColumns = 69;  // columns 6..74 inside the frame


static bool Accepted(uint8_t ch) {
  switch (ch) {
    case KeyCtrlA: case KeyTab: case KeyCtrlS: case KeyCtrlT:
    case ' ': case '%': case ',': case '.': case '/': case '=': case '?':
      return true;
    default:
      return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z');
  }
}

static void OpenTransmitWindow() {
  OpenPopup(5, 2, 75, 7, " *** TRANSMIT *** ", 11, 15);
  ClrScr();
  TextColor(15);
}

static void CloseMouseView() {
  if (!station.viewOpen) return;
  station.viewOpen = false;
  ClosePopup();
}

// Once the echo is full, further characters are still queued and shown but
// no longer recorded, so a redraw shows the first 3000.
static void RecordEcho(uint8_t ch) {
  if (station.txEchoCount < 0) station.txEchoCount = 0;
  if (station.txEchoCount >= EchoCapacity) return;
  station.txEchoCount++;
  station.txEcho[station.txEchoCount] = ch;
}

// Closes the TRANSMIT popup, writes one status line field, reopens the
// popup and replays the echo into it.
static void RedrawWithStatus(int16_t column, long value, int width) {
  CloseMouseView();
  ClosePopup();
  UseArea(StatusArea);
  TextColor(15);
  GotoXY(StatusField(column), 1);
  WriteNumber(value, width);
  OpenTransmitWindow();
  int count = station.txEchoCount;
  if (count > EchoCapacity) count = EchoCapacity;
  for (int i = 1; i <= count; i++) WriteChar(station.txEcho[i]);
}

void EchoTransmitted(uint8_t ch) {
  RecordEcho(ch);
  WriteChar(ch);
}

static void TypeCharacter(uint8_t ch) {
  if (station.txQueue.length >= 255) {
    FlushKeys();
    return;
  }
  RecordEcho(ch);
  WriteChar(ch);
  station.txQueue.Append(ch);
}

// Erases the character before the noted cursor position. In the window's
// first column that is the last column of the row above.
static void EraseBefore(int x, int y) {
  if (x > 1) {
    GotoXY(x - 1, y);
    WriteChar(' ');
    GotoXY(x - 1, y);
  } else if (y > 1) {
    GotoXY(WindowColumns, y - 1);
    WriteChar(' ');
    GotoXY(WindowColumns, y - 1);
  }
}

static void Backspace(int x, int y) {
  if (station.txQueue.length <= station.txNetworkHeld) return;
  if (station.txEchoCount > 0) station.txEchoCount--;
  station.txQueue.length--;
  if (station.txQueue.Empty()) StopTransmit();
  EraseBefore(x, y);
}

static void SendBuffer(int n) {
  // The character in progress ends here, key up, and the new text starts
  // from its first step.
  ReleaseKeyLine();
  station.txElementStep = 0;
  station.txElementTicks = 0;
  BoundedText<255> text;
  text.Append(' ');
  text.Append(station.buffers[n]);
  station.txQueue.Assign(text);
  station.txNetworkHeld = 0;
  station.txEchoCount = station.txQueue.length;
  for (int i = 1; i <= station.txQueue.length; i++) station.txEcho[i] = station.txQueue.At(i);
  WriteText(station.txQueue);
}

static void ChoosePort(int n) {
  if (n > ComPortCount()) return;
  station.configDirty = true;
  if (KeyLineDown() && ComPort(n) != station.txPort) ReleaseKeyLine();
  station.txPort = ComPort(n);
  RedrawWithStatus(TxPortColumn, n, 1);
  DrawPortDevices();
}

static int txWpmShown = -1;

void ShowTransmitWordsPerMinute() {
  txWpmShown = TransmitWordsPerMinute();
  ShowSpeedInWordsPerMinute(TxWpmColumn, txWpmShown);
}

bool TransmitSpeedShown() { return station.txSpeedShown == station.txSpeed && txWpmShown == TransmitWordsPerMinute(); }

static void ShowSpeed() {
  station.txSpeedShown = station.txSpeed;
  RedrawWithStatus(TxSpeedColumn, station.txSpeed, 3);
  ShowTransmitWordsPerMinute();
}

static void StopSending() {
  StopTransmit();
  DropWaitingNetworkText();
}

static void ShowKeyboardHelp() {
  // Keying pauses while the help is shown; the transmitter is not left
  // keyed for that time.
  ReleaseKeyLine();
  KeyboardHelp();
}

// Keying goes on while the form is open: the tick only keys, and the
// window it covers is put back as it was.
static void OpenLogForm() {
  station.txWindowCovered = true;
  int x = WhereX(), y = WhereY();
  transmitLogForm();
  GotoXY(x, y);
  station.txWindowCovered = false;
}

// The scan codes transmit mode acts on: Alt-H, Alt-L, F1..F8, Del, Up,
// Down, Alt-1..Alt-4.
static bool TransmitScanCode(uint8_t scan) {
  return scan == KeyAltH || (scan == KeyAltL && transmitLogForm) || (scan >= KeyF1 && scan <= KeyF8) ||
         scan == KeyDel || scan == KeyUp || scan == KeyDown || (scan >= KeyAlt1 && scan <= KeyAlt4);
}

static void ExtendedKey(uint8_t scan) {
  if (scan == KeyAltH) {
    ShowKeyboardHelp();
  } else if (scan == KeyAltL) {
    OpenLogForm();
  } else if (scan >= KeyF1 && scan <= KeyF8) {
    SendBuffer(scan - KeyF1 + 1);
  } else if (scan == KeyDel) {
    ClrScr();
  } else if (scan == KeyUp || scan == KeyDown) {
    ChangeTxSpeed(scan);
    ShowSpeed();
  } else if (scan >= KeyAlt1 && scan <= KeyAlt4) {
    ChoosePort(scan - KeyAlt1 + 1);
  }
}

void EnterTransmitMode() {
  station.operatingMode = ModeTransmit;
  station.txEchoCount = 0;
  OpenTransmitWindow();
  StopTransmit();
  CursorOn();
  if (station.mousePresent) MouseShow();
}

bool TransmitKey() {
  uint8_t ch = UpperCase(ReadKey());
  station.txOpenedByNetwork = false;  // the operator's from here on
  if (ch == KeyExtended) {
    uint8_t scan = ReadKey();
    if (!TransmitScanCode(scan)) return true;
    CloseMouseView();
    ExtendedKey(scan);
    return true;
  }
  if (ch == KeyEsc) {
    if (station.txQueue.Empty() && !NetTextWaiting() && !TuneActive()) return false;
    StopSending();
    return true;
  }
  if (!Accepted(ch) && ch != KeyBackspace) return true;
  CloseMouseView();
  int x = WhereX();
  int y = WhereY();
  if (ch == KeyBackspace) Backspace(x, y);
  else TypeCharacter(ch);
  return true;
}

void LeaveTransmitMode() {
  StopTransmit();
  station.txOpenedByNetwork = false;
  CloseMouseView();
  ClosePopup();
  CursorOff();
  if (station.mousePresent) MouseHide();
  station.operatingMode = ModeReceive;
}

void ShowKeyDownNotice() {
  if (station.keyDownLimitHit) {
    station.keyDownLimitHit = false;
    ScopedMode dialog(ModeIdle);
    CloseMouseView();
    MessageBox("Key line held down too long: released, queue emptied");
  }
  if (station.testDtrLimitHit) {
    CloseMouseView();
    ShowTestModeLimit();
  }
}

bool TransmitEvent() {
  ShowKeyDownNotice();
  if (!TransmitSpeedShown()) ShowSpeed();
  return !(station.txOpenedByNetwork && station.txQueue.Empty() && !NetTextWaiting() && !TuneActive());
}

static void RunTransmitMode() {
  for (;;) {
    if (WaitForKeyOrEvent()) {
      if (!TransmitEvent()) break;
    } else if (!TransmitKey()) {
      break;
    }
  }
  LeaveTransmitMode();
}

void TransmitMode() {
  EnterTransmitMode();
  RunTransmitMode();
}

void NetworkTransmitMode() {
  EnterTransmitMode();
  station.txOpenedByNetwork = true;
  RunTransmitMode();
}
