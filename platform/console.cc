// The text console: an 80x25 grid of CP437 cells with a current window, a
// cursor and a text attribute, and the character output that wraps at the
// window's right edge and scrolls the window past its bottom row.
#include <time.h>

#include <cstdio>
#include <cstring>

#include "platform/internal.h"

ConsoleState console = {0, 0, ScreenColumns - 1, ScreenRows - 1, 0, 0, 0x07};

namespace platform {

Cell screen[ScreenRows][ScreenColumns];
uint8_t cursorStart = 6, cursorEnd = 7;
bool bellPending = false;

static std::atomic<bool> screenChanged{false};

// The sleeping tick's changes (a sample echoed every few hundredths of a
// second while text comes in) are drawn together, at most this long after
// the first of them: the tick wakes the foreground for the first and then
// for the one it owes when this has passed or it is about to sleep past it.
constexpr int64_t DrawTogetherNanoseconds = 100000000;
static bool wakeOwed = false;
static int64_t tickWokeForeground = 0;  // when the tick last did

static int64_t Monotonic() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Every writer of the screen and TakeScreenChanged hold the station lock, so
// a flag seen set is one not yet taken: the write is drawn with it.
void MarkScreenChanged() {
  if (screenChanged.load(std::memory_order_relaxed)) return;
  if (screenChanged.exchange(true, std::memory_order_acq_rel)) return;
  if (OnTickThread() && TicksPlanned()) {
    const int64_t now = Monotonic();
    if (now - tickWokeForeground < DrawTogetherNanoseconds) {
      wakeOwed = true;
      return;
    }
    tickWokeForeground = now;
  }
  WakeForeground();
}

void PassOnScreenChanges(int64_t sleepUntil) {
  if (!wakeOwed) return;
  const int64_t due = tickWokeForeground + DrawTogetherNanoseconds;
  if (sleepUntil <= due && Monotonic() < due) return;
  wakeOwed = false;
  tickWokeForeground = Monotonic();
  WakeForeground();
}

bool TakeScreenChanged() {
  wakeOwed = false;
  return screenChanged.exchange(false, std::memory_order_acq_rel);
}

static void Store(int column, int row, Cell cell) {
  Cell& at = screen[row][column];
  if (at == cell) return;
  at = cell;
  MarkScreenChanged();
}

static void PlainOut(const char* text) {
  if (terminalReleased && !headless) TerminalPlainWrite(text, static_cast<int>(std::strlen(text)));
}

}  // namespace platform

using namespace platform;

// A hidden cursor shows nowhere: where it stands goes out with the next
// picture drawn for a change that shows (its shape made visible is one),
// so moving it alone wakes nobody.
static void MoveCursor(int column, int row) {
  if (column == console.cursorColumn && row == console.cursorRow) return;
  console.cursorColumn = column;
  console.cursorRow = row;
  if (!(cursorStart & 0x20)) MarkScreenChanged();
}

void Window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || x1 > x2 || x2 > ScreenColumns || y1 < 1 || y1 > y2 || y2 > ScreenRows) return;
  console.windowLeft = static_cast<uint8_t>(x1 - 1);
  console.windowTop = static_cast<uint8_t>(y1 - 1);
  console.windowRight = static_cast<uint8_t>(x2 - 1);
  console.windowBottom = static_cast<uint8_t>(y2 - 1);
  MoveCursor(console.windowLeft, console.windowTop);
}

void GotoXY(int x, int y) {
  int column = console.windowLeft + x - 1;
  int row = console.windowTop + y - 1;
  if (x < 1 || y < 1 || column > console.windowRight || row > console.windowBottom) return;
  MoveCursor(column, row);
}

int WhereX() { return console.cursorColumn - console.windowLeft + 1; }
int WhereY() { return console.cursorRow - console.windowTop + 1; }

void TextColor(int c) {
  if (c > 15) c = (c & 15) + 128;
  console.textAttr = static_cast<uint8_t>((console.textAttr & 0x70) | c);
}

void TextBackground(int b) {
  console.textAttr = static_cast<uint8_t>((console.textAttr & 0x8F) | ((b & 7) << 4));
}

void ClrScr() {
  for (int row = console.windowTop; row <= console.windowBottom && row < ScreenRows; row++)
    for (int column = console.windowLeft; column <= console.windowRight && column < ScreenColumns; column++)
      Store(column, row, Cell{' ', console.textAttr});
  MoveCursor(console.windowLeft, console.windowTop);
  if (console.windowLeft == 0 && console.windowTop == 0 && console.windowRight == ScreenColumns - 1 &&
      console.windowBottom == ScreenRows - 1)
    PlainOut("\x1b[H\x1b[2J");
}

// Scrolls the window up one row; the new bottom row is blank in the current
// attribute. The change is marked once, not cell by cell.
static void ScrollWindowUp() {
  bool changed = false;
  const int left = console.windowLeft;
  const size_t width = static_cast<size_t>(console.windowRight - left + 1);
  for (int row = console.windowTop; row < console.windowBottom; row++) {
    Cell* to = &screen[row][left];
    const Cell* from = &screen[row + 1][left];
    if (std::memcmp(to, from, width * sizeof(Cell)) == 0) continue;
    std::memcpy(to, from, width * sizeof(Cell));
    changed = true;
  }
  const Cell blank{' ', console.textAttr};
  for (int column = left; column <= console.windowRight; column++) {
    Cell& at = screen[console.windowBottom][column];
    if (at == blank) continue;
    at = blank;
    changed = true;
  }
  if (changed) MarkScreenChanged();
}

static void NextRow(int& row) {
  if (row < console.windowBottom) {
    row++;
  } else {
    ScrollWindowUp();
  }
}

void WriteChar(uint8_t ch) {
  int column = console.cursorColumn;
  int row = console.cursorRow;
  // A cursor left outside the window (a window changed under it) writes at
  // the window's edge, as the console clamps it.
  switch (ch) {
    case 7:
      bellPending = true;
      MarkScreenChanged();
      return;
    case 8:
      if (column > console.windowLeft) column--;
      break;
    case 10:
      NextRow(row);
      break;
    case 13:
      column = console.windowLeft;
      break;
    default:
      if (column < ScreenColumns && row < ScreenRows) Store(column, row, Cell{ch, console.textAttr});
      column++;
      if (column > console.windowRight) {
        column = console.windowLeft;
        NextRow(row);
      }
      break;
  }
  MoveCursor(column, row);
}

void WriteText(const uint8_t* text, int count) {
  for (int i = 0; i < count; i++) WriteChar(text[i]);
  if (terminalReleased && !headless) TerminalPlainWrite(reinterpret_cast<const char*>(text), count);
}

void WriteText(const char* text) {
  WriteText(reinterpret_cast<const uint8_t*>(text), static_cast<int>(std::strlen(text)));
}

// As "%*ld" formats it, by hand: snprintf cost more than the rest of the
// synchro's batch.
void WriteNumber(long value, int width) {
  char digits[32];
  int n = 0;
  unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[sizeof digits - 1 - n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (value < 0) digits[sizeof digits - 1 - n++] = '-';
  int pad = width > n ? width - n : 0;
  char padded[sizeof digits + 64];
  if (pad > 64) pad = 64;
  std::memset(padded, ' ', static_cast<size_t>(pad));
  std::memcpy(padded + pad, digits + sizeof digits - n, static_cast<size_t>(n));
  WriteText(reinterpret_cast<const uint8_t*>(padded), pad + n);
}

void WriteLine() {
  WriteChar(13);
  WriteChar(10);
  PlainOut("\r\n");
}

void SetCursorShape(uint8_t start, uint8_t end) {
  if (cursorStart == start && cursorEnd == end) return;
  cursorStart = start;
  cursorEnd = end;
  MarkScreenChanged();
}

Cell ReadCellAtCursor() { return GetCell(console.cursorColumn, console.cursorRow); }

void WriteCellAtCursor(uint8_t ch, uint8_t attr) { PutCell(console.cursorColumn, console.cursorRow, Cell{ch, attr}); }

Cell GetCell(int column, int row) {
  if (column < 0 || column >= ScreenColumns || row < 0 || row >= ScreenRows) return Cell{' ', 0x07};
  return screen[row][column];
}

const Cell* ScreenCells() { return &screen[0][0]; }

void PutCell(int column, int row, Cell cell) {
  if (column < 0 || column >= ScreenColumns || row < 0 || row >= ScreenRows) return;
  Store(column, row, cell);
}
