// Popup windows that remember the cells they cover, frames that show which
// popup is on top, a pick list with a highlight bar and hot keys, a message
// box, and the small keyboard services they use.
#pragma once

#include <cstdint>

#include "platform/key_codes.h"
#include "platform/platform.h"

extern const uint8_t singleFrame[8];
extern const uint8_t doubleFrame[8];

void InitPopups();
// Opens a framed popup over (x1, y1)-(x2, y2), screen positions; the console
// window is left on its interior, which is not cleared.
void OpenPopup(int x1, int y1, int x2, int y2, const char* title, uint8_t titleAttr, uint8_t frameAttr);
void OpenPopup(int x1, int y1, int x2, int y2, const uint8_t* title, int titleLength, uint8_t titleAttr,
               uint8_t frameAttr);
// Closes the top popup and puts back its cells and the console state;
// nothing when none is open.
void ClosePopup();
void RedrawTopFrame(bool active);
// Number of popups open.
int PopupDepth();
// The main screen's cell at 0-based (column, row) as it lies beneath the
// open popups: read, or written so that it shows when the popups over it
// close; on the screen itself where no popup covers it.
Cell CellBeneathPopups(int column, int row);
void PutCellBeneathPopups(int column, int row, Cell cell);

// Text at window position (x, y) in the current attribute, cut at the
// window's right edge; the cursor does not move.
void WriteAt(int x, int y, const uint8_t* text, int length);
void WriteAt(int x, int y, const char* text);

// A pick list over rows y1..y2 of the current window, bar over columns
// x1..x2-1; returns the 0-based index chosen, or initial on Esc.
int8_t MenuChoose(int8_t x1, int8_t y1, int8_t x2, int8_t y2, int8_t initial, int8_t barMask, const char* hotKeys);
// Shows text in a centred popup until a key is pressed; returns that key.
uint8_t MessageBox(const char* text);
void FlushKeys();
// A key as one code: a character 1..255, or scan code * 256.
uint16_t ReadKeyCode();
uint8_t HotKeyIndex(const char* hotKeys, uint8_t key);
void HighlightBar(int x, int y, int count, uint8_t mask);
void ToggleCellAttr(int x, int y, uint8_t mask);
