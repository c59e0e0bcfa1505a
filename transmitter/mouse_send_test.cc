// Sending and viewing buffers and macros with the mouse, and the tick's
// mouse work taking nothing from the heap.
#include "transmitter/mouse_send.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "core/start_values.h"
#include "files/buffer_files.h"
#include "tests/headless_fixture.h"
#include "transmitter/queue.h"
#include "tui/popup.h"

// The test program's own operator new (it replaces the global one in every
// test): it counts what a thread takes from the heap while that thread has
// countingAllocations set.
namespace {
thread_local bool countingAllocations = false;
thread_local int allocations = 0;
}  // namespace

// Not inlined: where a delete is inlined the compiler would see free() meet
// a pointer from new.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (countingAllocations) allocations++;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

class MouseSending : public HeadlessStation {
 protected:
  void SetUp() override {
    HeadlessStation::SetUp();
    InitPopups();
    station.operatingMode = ModeTransmit;
    station.mousePresent = true;
    station.buffers[1].Assign("CQ CQ");
    station.buffers[2].Assign("TEST DE QX9ZZ");
    station.buffers[3].Assign("73");
    station.bufferCount = 3;
    station.macroSlots[1].Assign("DL1ABC");
    station.macroSlots[2].Clear();  // an empty slot: no report yet
    // The transmit window, where the queued text is shown.
    Window(6, 3, 74, 6);
    TextColor(15);
  }
  template <int N>
  static std::string Str(const BoundedText<N>& text) {
    return std::string(reinterpret_cast<const char*>(text.chars), text.length);
  }
  static std::string Echo() { return std::string(station.txEcho + 1, station.txEcho + 1 + station.txEchoCount); }
  // Driver units of the cell at 1-based (column, row).
  static void Click(int column, int row, int buttons) {
    MouseSend(static_cast<int16_t>((column - 1) * 8), static_cast<int16_t>((row - 1) * 8),
              static_cast<int16_t>(buttons));
  }
};

TEST_F(MouseSending, LeftPressQueuesTheBoxOrLabelUnderThePointer) {
  struct Case {
    const char* name;
    int column, row;
    const char* queued;
  } cases[] = {
      {"box 3, first column", 13, 20, " 73"},
      {"box 3, last column, top row", 18, 19, " 73"},
      {"box 1, bottom row", 1, 21, " CQ CQ"},
      {"box 4: no buffer loaded there", 19, 20, ""},
      {"label of slot 1", 2, 22, " DL1ABC"},
      {"cell after the label of slot 1", 3, 22, " DL1ABC"},
      {"label of an empty slot: a word gap", 5, 22, " "},
  };
  for (const Case& c : cases) {
    station.txQueue.Clear();
    station.txEchoCount = 5;
    Click(c.column, c.row, 1);
    EXPECT_EQ(Str(station.txQueue), c.queued) << c.name;
    EXPECT_EQ(Echo(), c.queued) << c.name;
  }
  EXPECT_EQ(Text(6, 3, 14), " 73 73 CQ CQ D");  // written at the window's cursor
}

TEST_F(MouseSending, GreetingLabel) {
  Click(47, 22, 1);
  BoundedText<2> greeting = GreetingText();
  EXPECT_EQ(Str(station.txQueue), " " + Str(greeting));
}

TEST_F(MouseSending, NothingWhileQueuedOrForOtherButtonsOrPlaces) {
  station.txQueue.Assign("BUSY");
  Click(1, 20, 1);
  EXPECT_EQ(Str(station.txQueue), "BUSY");
  station.txQueue.Clear();
  auto screen = Snapshot();
  struct Case {
    int column, row, buttons;
  } cases[] = {{1, 20, 3}, {1, 20, 4}, {1, 18, 1}, {1, 23, 1}, {49, 20, 1}, {50, 22, 1}, {60, 22, 2}};
  for (const Case& c : cases) {
    Click(c.column, c.row, c.buttons);
    EXPECT_TRUE(station.txQueue.Empty()) << c.column << "," << c.row;
    EXPECT_FALSE(station.viewOpen);
  }
  EXPECT_EQ(Snapshot(), screen);
}

TEST_F(MouseSending, RightPressShowsTheBufferUntilClosed) {
  auto screen = Snapshot();
  Click(8, 20, 2);
  ASSERT_TRUE(station.viewOpen);
  EXPECT_EQ(Text(11, 9, 27), " * CURRENT BUFFER-2 TEXT * ");
  EXPECT_EQ(At(11, 9).attr, 9);
  EXPECT_EQ(At(1, 9).ch, 0xC9);
  EXPECT_EQ(At(1, 9).attr, 10);
  EXPECT_EQ(At(48, 18).ch, 0xBC);
  EXPECT_EQ(Text(2, 10, 13), "TEST DE QX9ZZ");
  EXPECT_TRUE(station.txQueue.Empty());
  Click(1, 20, 2);  // one view at a time
  EXPECT_EQ(PopupDepth(), 1);
  station.viewOpen = false;
  ClosePopup();
  EXPECT_EQ(Snapshot(), screen);
}

// Each view's title names its own box or slot, framed on both sides.
TEST_F(MouseSending, ViewTitlesNameTheBoxOrSlot) {
  for (int n = 1; n <= 8; n++) station.buffers[n].Assign("TEXT");
  for (int m = 1; m <= 15; m++) station.macroSlots[m].Assign("TEXT");
  auto screen = Snapshot();
  const std::string line = "\xCD";  // the double frame's top line
  for (int n = 1; n <= 8; n++) {
    Click(6 * n - 3, 20, 2);
    ASSERT_TRUE(station.viewOpen) << n;
    EXPECT_EQ(Text(10, 9, 29), line + " * CURRENT BUFFER-" + "12345678"[n - 1] + " TEXT * " + line) << n;
    EXPECT_EQ(At(11, 9).attr, 9);
    station.viewOpen = false;
    ClosePopup();
  }
  for (int m = 1; m <= 16; m++) {
    Click(3 * m - 1, 22, 2);
    ASSERT_TRUE(station.viewOpen) << m;
    EXPECT_EQ(Text(11, 19, 28), line + " * CURRENT MACRO-" + "0123456789ABCDEF"[m - 1] + " TEXT * " + line) << m;
    EXPECT_EQ(At(12, 19).attr, 9);
    station.viewOpen = false;
    ClosePopup();
  }
  EXPECT_EQ(Snapshot(), screen);
}

TEST_F(MouseSending, RightPressShowsAMacroOrTheGreeting) {
  Click(2, 22, 2);
  ASSERT_TRUE(station.viewOpen);
  EXPECT_EQ(Text(12, 19, 26), " * CURRENT MACRO-0 TEXT * ");
  EXPECT_EQ(Text(2, 20, 6), "DL1ABC");
  station.viewOpen = false;
  ClosePopup();
  Click(46, 22, 2);
  EXPECT_TRUE(station.viewOpen);
  EXPECT_EQ(Text(12, 19, 26), " * CURRENT MACRO-F TEXT * ");
  station.viewOpen = false;
  ClosePopup();
  // Empty buffers and slots open nothing, loaded or not.
  for (int column : {26, 5}) {
    Click(column, column == 26 ? 20 : 22, 2);
    EXPECT_FALSE(station.viewOpen) << column;
  }
}

// ---------------------------------------------------------------------------
// The tick's mouse watch, with mouse events as the terminal reports them.

#include "core/ports.h"
#include "station/tick.h"
#include "transmitter/keyer.h"
#include "tui/mouse.h"

class MouseWatch : public HeadlessStation {
 protected:
  void SetUp() override {
    Start({"sim", "sim"});
    InitPopups();
    EnableHeadlessMouse(true);
    SetStartValues();
    station.mousePresent = MouseReset();
    MouseSetXRange(0, 376);
    MouseSetYRange(138, 168);
    station.buffers[1].Assign("E");
    station.buffers[2].Assign("TEST");
    station.bufferCount = 2;
    station.operatingMode = ModeTransmit;
    Window(6, 3, 74, 6);
  }
  static void Ticks(int n) {
    for (int i = 0; i < n; i++) TimerInterrupt();
  }
  static bool KeyDown() { return (ComPort(2).ControlLines() & 1) != 0; }
};

TEST_F(MouseWatch, RightPressStopsSendingAndShowsTheViewWhileHeld) {
  ASSERT_TRUE(station.mousePresent);
  auto screen = Snapshot();
  station.txQueue.Assign("PARIS");
  Ticks(3);
  ASSERT_TRUE(KeyDown());
  PushMouseEvent(7, 19, 2);  // right button down on box 2
  Ticks(1);
  EXPECT_TRUE(station.txQueue.Empty());
  EXPECT_FALSE(KeyDown());
  EXPECT_TRUE(station.viewOpen);  // in the same tick
  EXPECT_EQ(Text(2, 10, 4), "TEST");
  Ticks(50);
  EXPECT_TRUE(station.viewOpen);
  PushMouseEvent(30, 3, 2);  // held while the pointer wanders off
  Ticks(5);
  EXPECT_TRUE(station.viewOpen);
  PushMouseEvent(30, 3, 0);
  Ticks(1);
  EXPECT_FALSE(station.viewOpen);
  EXPECT_EQ(PopupDepth(), 0);
  EXPECT_EQ(Snapshot(), screen);
}

// A dialog over the TRANSMIT window (the log form) owns the console: the
// buttons send nothing and show nothing, but a right press still stops
// sending.
TEST_F(MouseWatch, UnderADialogTheButtonsOnlyStop) {
  station.txWindowCovered = true;
  auto screen = Snapshot();
  PushMouseEvent(2, 19, 1);  // left on box 1
  Ticks(3);
  PushMouseEvent(2, 19, 0);
  Ticks(3);
  EXPECT_TRUE(station.txQueue.Empty());
  PushMouseEvent(7, 19, 2);  // right on box 2
  Ticks(3);
  EXPECT_FALSE(station.viewOpen);
  EXPECT_EQ(PopupDepth(), 0);
  EXPECT_EQ(Snapshot(), screen);
  PushMouseEvent(7, 19, 0);
  Ticks(1);
  station.txQueue.Assign("PARIS");
  Ticks(3);
  ASSERT_TRUE(KeyDown());
  PushMouseEvent(7, 19, 2);
  Ticks(1);
  EXPECT_TRUE(station.txQueue.Empty());
  EXPECT_FALSE(KeyDown());
  EXPECT_FALSE(station.viewOpen);
  EXPECT_EQ(Snapshot(), screen);
  // Uncovered, the same left press sends.
  PushMouseEvent(7, 19, 0);
  Ticks(1);
  station.txWindowCovered = false;
  PushMouseEvent(2, 19, 1);
  Ticks(1);
  EXPECT_FALSE(station.txQueue.Empty());
}

TEST_F(MouseWatch, RightPressOverNothingOnlyStops) {
  station.txQueue.Assign("PARIS");
  Ticks(3);
  PushMouseEvent(30, 21, 2);  // the label row, an empty slot
  Ticks(1);
  EXPECT_TRUE(station.txQueue.Empty());
  EXPECT_FALSE(KeyDown());
  EXPECT_FALSE(station.viewOpen);
}

// The whole band the pointer is held to stops a transmission, row 18 (above
// the boxes) included; nothing outside it does.
TEST_F(MouseWatch, RightPressInTheBandStopsSending) {
  struct Case {
    int column, row;  // 1-based screen cell
    bool stops, view;
  } cases[] = {{1, 18, true, false},   {48, 18, true, false},  {24, 18, true, false},
               {1, 22, true, false},   {30, 20, true, false},  {48, 22, true, true},  // the greeting
               {1, 17, false, false},  {49, 18, false, false}, {49, 20, false, false},
               {1, 23, false, false}};
  auto screen = Snapshot();
  for (const Case& c : cases) {
    station.txQueue.Assign("PARIS");
    Ticks(3);
    ASSERT_TRUE(KeyDown());
    PushMouseEvent(c.column - 1, c.row - 1, 2);
    Ticks(1);
    EXPECT_EQ(station.txQueue.Empty(), c.stops) << c.column << "," << c.row;
    EXPECT_EQ(KeyDown(), !c.stops) << c.column << "," << c.row;
    EXPECT_EQ(station.viewOpen, c.view) << c.column << "," << c.row;
    PushMouseEvent(c.column - 1, c.row - 1, 0);
    StopTransmit();
    Ticks(1);
    EXPECT_EQ(Snapshot(), screen) << c.column << "," << c.row;
  }
}

TEST_F(MouseWatch, HeldLeftButtonRepeatsUntilReleased) {
  PushMouseEvent(2, 19, 1);  // left on box 1: " E"
  int marks = 0;
  bool was = false;
  for (int i = 0; i < 600; i++) {
    Ticks(1);
    if (KeyDown() && !was) marks++;
    was = KeyDown();
  }
  EXPECT_GE(marks, 3);
  PushMouseEvent(2, 19, 0);
  while (!station.txQueue.Empty()) Ticks(1);
  int after = 0;
  for (int i = 0; i < 600; i++) {
    Ticks(1);
    if (KeyDown()) after++;
  }
  EXPECT_EQ(after, 0);
}

// Stopping, viewing, closing and sending with the mouse, all in the tick:
// none of it takes memory from the heap.
TEST_F(MouseWatch, MouseWorkOfTheTickTakesNothingFromTheHeap) {
  station.macroSlots[1].Assign("DL1ABC");
  auto ticks = [](int n) {
    countingAllocations = true;
    Ticks(n);
    countingAllocations = false;
  };
  allocations = 0;
  station.txQueue.Assign("PARIS");
  ticks(3);
  PushMouseEvent(7, 19, 2);  // stop, and view buffer 2
  ticks(5);
  ASSERT_TRUE(station.viewOpen);
  PushMouseEvent(7, 19, 0);
  ticks(1);
  ASSERT_FALSE(station.viewOpen);
  for (int column : {1, 45}) {  // slot 1, the greeting
    PushMouseEvent(column, 21, 2);
    ticks(1);
    EXPECT_TRUE(station.viewOpen) << column;
    PushMouseEvent(column, 21, 0);
    ticks(1);
  }
  PushMouseEvent(2, 19, 1);  // send buffer 1 and the greeting
  ticks(200);
  PushMouseEvent(45, 21, 1);
  ticks(200);
  PushMouseEvent(45, 21, 0);
  EXPECT_EQ(allocations, 0);
}

// The tick reads the position afresh each time the queue runs empty: a held
// left button dragged onto another box sends that box next.
TEST_F(MouseWatch, HeldLeftButtonSendsTheBoxItIsDraggedTo) {
  PushMouseEvent(2, 19, 1);  // box 1: " E"
  Ticks(1);
  EXPECT_EQ(station.txQueue.At(2), 'E');
  PushMouseEvent(9, 19, 1);  // dragged onto box 2
  int ticks = 0;
  while (station.txQueue.length != 5 && ticks++ < 600) Ticks(1);
  ASSERT_EQ(station.txQueue.length, 5);
  EXPECT_EQ(std::string(station.txQueue.chars, station.txQueue.chars + 5), " TEST");
  PushMouseEvent(9, 19, 0);
}

TEST_F(MouseWatch, LeftPressWhileSendingWaitsForTheQueueToEmpty) {
  station.txQueue.Assign("EE");
  Ticks(2);
  PushMouseEvent(8, 19, 1);
  Ticks(1);
  EXPECT_EQ(station.txQueue.At(1), 'E');  // still the typed text
  PushMouseEvent(8, 19, 0);
  while (!station.txQueue.Empty()) Ticks(1);
  Ticks(10);
  EXPECT_TRUE(station.txQueue.Empty());  // released before the queue ran empty: nothing sent
}

// A send with the mouse in transmit mode opened for network text makes the
// window the operator's: it no longer closes by itself.
TEST_F(MouseWatch, ALeftPressTakesTheWindowFromTheNetwork) {
  station.txOpenedByNetwork = true;
  PushMouseEvent(7, 19, 1);  // left button on box 2
  Ticks(1);
  ASSERT_FALSE(station.txQueue.Empty());
  EXPECT_FALSE(station.txOpenedByNetwork);
}
