// Sending and viewing with the mouse in transmit mode. The buffer boxes
// F1..F8 (rows 19..21, six columns each) and the slot labels 0..F (row 22,
// three columns each) are buttons: a left press sends the buffer or macro,
// a right press shows its text while the button is held. Runs in the tick.
#include "transmitter/mouse_send.h"

#include "core/layout.h"
#include "core/station_state.h"
#include "platform/platform.h"
#include "transmitter/queue.h"
#include "tui/popup.h"

constexpr int16_t BufferRowsTop = PointerY(BufferBoxes.y1), BufferRowsBottom = PointerY(BufferBoxes.y2),
                  LabelRow = PointerY(MacroLabelRow);

// Queues a space (the word gap) and the text, and makes the transmit
// window's record and display start afresh from it.
static void SendText(const uint8_t* text, int length) {
  station.txQueue.Clear();
  station.txQueue.Append(' ');
  station.txQueue.Append(text, length);
  station.txNetworkHeld = 0;
}

static void EchoQueue() {
  int length = station.txQueue.length;
  for (int i = 1; i <= length; i++) station.txEcho[i] = station.txQueue.At(i);
  station.txEchoCount = length;
  WriteText(station.txQueue);
}

static void OpenView(int y1, int y2, const char* kind, char label, const uint8_t* text, int length) {
  // " * CURRENT " kind "-" label " TEXT * ", in fixed texts: the tick takes
  // nothing from the heap.
  BoundedText<32> title, part;
  title.Assign(" * CURRENT ");
  part.Assign(kind);
  title.Append(part);
  title.Append('-');
  title.Append(static_cast<uint8_t>(label));
  part.Assign(" TEXT * ");
  title.Append(part);
  station.viewOpen = true;
  OpenPopup(1, y1, 48, y2, title.chars, title.length, 9, 10);
  ClrScr();
  WriteText(text, length);
}

void MouseSend(int16_t x, int16_t y, int16_t buttons) {
  bool overBuffers = y >= BufferRowsTop && y <= BufferRowsBottom;
  bool overLabels = y == LabelRow;
  if (x < 0 || (!overBuffers && !overLabels)) return;
  int n = x / (BufferBoxWidth * PointerUnits) + 1;   // buffer box under the pointer
  int m = x / (MacroLabelWidth * PointerUnits) + 1;  // slot label under the pointer; 16 is the greeting
  if (buttons == 1) {
    if (!station.txQueue.Empty()) return;
    if (overBuffers) {
      if (n >= 1 && n <= station.bufferCount && n <= 8) SendText(station.buffers[n].chars, station.buffers[n].length);
    } else if (m <= 15) {
      SendText(station.macroSlots[m].chars, station.macroSlots[m].length);
    } else if (m == 16) {
      BoundedText<2> greeting = GreetingText();
      SendText(greeting.chars, greeting.length);
    } else {
      return;
    }
    EchoQueue();
  } else if (buttons == 2) {
    if (station.viewOpen) return;
    if (overBuffers) {
      if (n > 8 || station.buffers[n].Empty()) return;
      OpenView(9, 18, "BUFFER", bufferDigits[n - 1], station.buffers[n].chars, station.buffers[n].length);
    } else if (m <= 15) {
      if (station.macroSlots[m].Empty()) return;
      OpenView(19, 21, "MACRO", slotLabels[m - 1], station.macroSlots[m].chars, station.macroSlots[m].length);
    } else if (m == 16) {
      BoundedText<2> greeting = GreetingText();
      OpenView(19, 21, "MACRO", slotLabels[15], greeting.chars, greeting.length);
    }
  }
}
