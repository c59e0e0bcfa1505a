// The direct video writer: cells stored straight into the screen, relative
// to the console's current window, without moving the cursor or touching
// the console's attribute; nothing wraps or scrolls.
#include "tui/video.h"

#include <cstring>

// Screen column and row (0-based) of window position (x, y), or false when
// the position lies outside the window. Columns and rows beyond 255 do not
// exist, as on the PC.
static bool WindowCell(int x, int y, int& column, int& row) {
  // Without this test x = 0 would give the column just left of the window, which the upper-bound
  // checks below let through.
  if (x < 1 || y < 1) return false;
  column = x - 1 + console.windowLeft;
  row = y - 1 + console.windowTop;
  return column <= 255 && column <= console.windowRight && row <= 255 && row <= console.windowBottom;
}

// Writes count cells from text, or the character repeated when text is null. Only the right end is
// clipped: a start outside the window drops the whole run, even where later cells would fall
// inside.
static void WriteRun(int x, int y, const uint8_t* text, uint8_t repeated, int count, uint8_t attr) {
  int column, row;
  if (count <= 0 || !WindowCell(x, y, column, row)) return;
  // Both edges are inclusive: from column 17 with the right edge at 19 there is room for 3 cells.
  int room = console.windowRight - column + 1;
  if (count > room) count = room;
  for (int i = 0; i < count; i++) PutCell(column + i, row, Cell{text ? text[i] : repeated, attr});
}

void VideoWriteText(int x, int y, const uint8_t* text, int length, uint8_t attr) {
  if (length > 255) length = 255;
  WriteRun(x, y, text, 0, length, attr);
}

void VideoWriteText(int x, int y, const char* text, uint8_t attr) {
  VideoWriteText(x, y, reinterpret_cast<const uint8_t*>(text), static_cast<int>(std::strlen(text)), attr);
}

void VideoWriteRepeat(int x, int y, int count, uint8_t ch, uint8_t attr) { WriteRun(x, y, nullptr, ch, count, attr); }

void VideoSaveWindow(Cell* buffer) {
  for (int row = console.windowTop; row <= console.windowBottom; row++)
    for (int column = console.windowLeft; column <= console.windowRight; column++) *buffer++ = GetCell(column, row);
}

// The buffer carries no position or size, so the window must have the same edges as when the cells
// were saved.
void VideoRestoreWindow(const Cell* buffer) {
  for (int row = console.windowTop; row <= console.windowBottom; row++)
    for (int column = console.windowLeft; column <= console.windowRight; column++) PutCell(column, row, *buffer++);
}

uint16_t WindowBufferSize() {
  int width = console.windowRight - console.windowLeft + 1;
  int height = console.windowBottom - console.windowTop + 1;
  return static_cast<uint16_t>(width * height * 2);
}

void SaveWindowState(WindowState& state) {
  state.windowLeft = console.windowLeft;
  state.windowTop = console.windowTop;
  state.windowRight = console.windowRight;
  state.windowBottom = console.windowBottom;
  state.cursorColumn = static_cast<uint8_t>(WhereX());
  state.cursorRow = static_cast<uint8_t>(WhereY());
  state.textAttr = console.textAttr;
}

void RestoreWindowState(const WindowState& state) {
  console.windowLeft = state.windowLeft;
  console.windowTop = state.windowTop;
  console.windowRight = state.windowRight;
  console.windowBottom = state.windowBottom;
  // The cursor position is relative to the window, so the edges must be back before it is placed.
  GotoXY(state.cursorColumn, state.cursorRow);
  console.textAttr = state.textAttr;
}

// Undoes the shrink that ends DrawFrame, taking the window from a frame's interior back to its
// border. An edge already at 0 has no cell beyond it.
void GrowWindow() {
  console.windowLeft--;
  console.windowTop--;
  console.windowRight++;
  console.windowBottom++;
}

void DrawFrame(const uint8_t* title, int titleLength, const FrameSet frame, uint8_t titleAttr, uint8_t frameAttr) {
  int w = console.windowRight - console.windowLeft + 1;
  int h = console.windowBottom - console.windowTop + 1;
  if (titleLength > 63) titleLength = 63;
  VideoWriteRepeat(1, 1, 1, frame[0], frameAttr);
  // In a window two cells wide the count is 0 and WriteRun writes nothing, so the corners stand
  // side by side.
  VideoWriteRepeat(2, 1, w - 2, frame[1], frameAttr);
  VideoWriteRepeat(w, 1, 1, frame[2], frameAttr);
  if (titleLength > w - 2) titleLength = w - 2;
  // Comes after the top line because it overwrites part of it. An odd spare cell goes to the
  // right: width 70 and length 63 give 7 / 2 + 1 = column 4.
  if (titleLength > 0) VideoWriteText((w - titleLength) / 2 + 1, 1, title, titleLength, titleAttr);
  for (int row = 2; row <= h - 1; row++) {
    VideoWriteRepeat(1, row, 1, frame[3], frameAttr);
    VideoWriteRepeat(w, row, 1, frame[4], frameAttr);
  }
  VideoWriteRepeat(1, h, 1, frame[5], frameAttr);
  VideoWriteRepeat(2, h, w - 2, frame[6], frameAttr);
  VideoWriteRepeat(w, h, 1, frame[7], frameAttr);
  // The shrink comes last because the writes above count from the frame's own corner. The window
  // needs at least three cells each way to leave any interior.
  console.windowLeft++;
  console.windowTop++;
  console.windowRight--;
  console.windowBottom--;
}
