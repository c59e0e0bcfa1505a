// The direct video writer: cells written straight into the screen relative
// to the console's current window, rectangles of cells saved and put back,
// the console state saved and restored as one record, and frames.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct WindowState {
  uint8_t windowLeft, windowTop, windowRight, windowBottom;  // as the console keeps them, 0-based
  uint8_t cursorColumn, cursorRow;                            // window-relative, 1-based
  uint8_t textAttr;
};

// Frame characters: top-left, top line, top-right, left side, right side,
// bottom-left, bottom line, bottom-right.
using FrameSet = uint8_t[8];

// Writes text (at most 255 characters) with attr from window position
// (x, y) rightwards, cut at the window's right edge; out-of-window
// positions write nothing. The cursor does not move.
void VideoWriteText(int x, int y, const uint8_t* text, int length, uint8_t attr);
void VideoWriteText(int x, int y, const char* text, uint8_t attr);
void VideoWriteRepeat(int x, int y, int count, uint8_t ch, uint8_t attr);
// Copies the current window's cells, row by row, into buffer and back.
void VideoSaveWindow(Cell* buffer);
void VideoRestoreWindow(const Cell* buffer);
// Bytes for the current window's cells: width * height * 2.
uint16_t WindowBufferSize();
void SaveWindowState(WindowState& state);
void RestoreWindowState(const WindowState& state);
// One cell out on every side, without a check.
void GrowWindow();
// Draws the frame on the window's border cells with the title (at most 63
// characters, cut to the inner width) centred in the top line, then shrinks
// the window by one cell on every side.
void DrawFrame(const uint8_t* title, int titleLength, const FrameSet frame, uint8_t titleAttr, uint8_t frameAttr);
