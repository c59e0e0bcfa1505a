// Popup windows, menus and the message box.
//
// The popup stack takes its entries from a fixed pool, so opening and
// closing a popup never allocates: the mouse view is opened and closed by
// the tick, which must not wait on the heap.
#include "tui/popup.h"

#include <cstring>

#include "core/screen.h"
#include "platform/platform.h"
#include "tui/video.h"

const uint8_t singleFrame[8] = {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9};
const uint8_t doubleFrame[8] = {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC};

// One open popup, linked through below to the one opened before it; the lowest has null there.
struct PopupWindow {
  PopupWindow* below;
  WindowState savedState;
  uint8_t title[63];
  uint8_t titleLength;
  uint8_t titleAttr;
  uint8_t frameAttr;
  // Room for a full screen, so a window of any size fits. The cells are packed at the window's own
  // width, not at ScreenColumns.
  Cell saved[ScreenColumns * ScreenRows];
  uint8_t left, top, right, bottom;  // the screen cells saved, 0-based, inclusive
  bool inUse;
};

// Far deeper than the station ever nests (transmit window, help, view).
constexpr int PopupPoolSize = 16;
static PopupWindow popupPool[PopupPoolSize];
static PopupWindow* popupTop = nullptr;

// Takes the first free entry. Nothing is returned after FatalError, so this relies on that call
// not coming back.
static PopupWindow* TakeEntry() {
  for (PopupWindow& entry : popupPool)
    if (!entry.inUse) {
      entry.inUse = true;
      return &entry;
    }
  FatalError("more popup windows open than the screen can hold");
}

// Forgets the open popups without restoring the screen beneath them.
void InitPopups() {
  for (PopupWindow& entry : popupPool) entry.inUse = false;
  popupTop = nullptr;
}

int PopupDepth() {
  int depth = 0;
  for (PopupWindow* p = popupTop; p; p = p->below) depth++;
  return depth;
}

void OpenPopup(int x1, int y1, int x2, int y2, const uint8_t* title, int titleLength, uint8_t titleAttr,
               uint8_t frameAttr) {
  if (titleLength > 63) titleLength = 63;
  // Must run while popupTop is still the old popup, and before the cells are saved, so that the
  // saved copy holds its frame in the inactive style.
  RedrawTopFrame(false);
  PopupWindow* entry = TakeEntry();
  entry->below = popupTop;
  // Saved before Window replaces the state that ClosePopup has to bring back.
  SaveWindowState(entry->savedState);
  std::memcpy(entry->title, title, static_cast<size_t>(titleLength));
  entry->titleLength = static_cast<uint8_t>(titleLength);
  entry->titleAttr = titleAttr;
  entry->frameAttr = frameAttr;
  Window(x1, y1, x2, y2);
  // Read before DrawFrame, so the edges take in the frame as well as the interior.
  entry->left = console.windowLeft;
  entry->top = console.windowTop;
  entry->right = console.windowRight;
  entry->bottom = console.windowBottom;
  VideoSaveWindow(entry->saved);
  DrawFrame(entry->title, entry->titleLength, doubleFrame, titleAttr, frameAttr);
  popupTop = entry;
}

void OpenPopup(int x1, int y1, int x2, int y2, const char* title, uint8_t titleAttr, uint8_t frameAttr) {
  OpenPopup(x1, y1, x2, y2, reinterpret_cast<const uint8_t*>(title), static_cast<int>(std::strlen(title)), titleAttr,
            frameAttr);
}

void ClosePopup() {
  PopupWindow* entry = popupTop;
  if (!entry) return;
  // Widens the window from the interior back to the framed rectangle, so the restore covers the
  // same cells that were saved.
  GrowWindow();
  VideoRestoreWindow(entry->saved);
  RestoreWindowState(entry->savedState);
  // The entry is unlinked before RedrawTopFrame, which then gives the newly uncovered popup its
  // active frame.
  popupTop = entry->below;
  entry->inUse = false;
  RedrawTopFrame(true);
}

// What lies at a cell beneath every popup is the saved copy of the lowest
// popup that covers it, or the screen itself where none does.
static Cell* SavedCellBeneath(int column, int row) {
  Cell* lowest = nullptr;
  for (PopupWindow* p = popupTop; p; p = p->below) {
    if (column < p->left || column > p->right || row < p->top || row > p->bottom) continue;
    int width = p->right - p->left + 1;
    // The walk goes from the top popup down, so a later match replaces an earlier one and the
    // lowest wins. With left 29, right 75 and top 9, the width is 47, and column 31, row 10 is
    // index 47 + 2 = 49.
    lowest = &p->saved[(row - p->top) * width + (column - p->left)];
  }
  return lowest;
}

Cell CellBeneathPopups(int column, int row) {
  const Cell* saved = SavedCellBeneath(column, row);
  return saved ? *saved : GetCell(column, row);
}

// A cell written into a saved copy appears on the screen when the popup holding that copy closes.
void PutCellBeneathPopups(int column, int row, Cell cell) {
  if (Cell* saved = SavedCellBeneath(column, row)) *saved = cell;
  else PutCell(column, row, cell);
}

void RedrawTopFrame(bool active) {
  PopupWindow* top = popupTop;
  if (!top) return;
  // Expects the current window to be the top popup's interior; DrawFrame then works on the full
  // rectangle again.
  GrowWindow();
  if (active)
    DrawFrame(top->title, top->titleLength, doubleFrame, top->titleAttr, top->frameAttr);
  else
    DrawFrame(top->title, top->titleLength, singleFrame, top->frameAttr, top->frameAttr);
}

void WriteAt(int x, int y, const uint8_t* text, int length) { VideoWriteText(x, y, text, length, console.textAttr); }

void WriteAt(int x, int y, const char* text) { VideoWriteText(x, y, text, console.textAttr); }

// Exclusive-or makes the change its own undo: a second call with the same mask restores the
// attribute. The cursor is left wherever the cell write puts it.
void ToggleCellAttr(int x, int y, uint8_t mask) {
  GotoXY(x, y);
  Cell cell = ReadCellAtCursor();
  WriteCellAtCursor(cell.ch, static_cast<uint8_t>(cell.attr ^ mask));
}

void HighlightBar(int x, int y, int count, uint8_t mask) {
  for (int i = 0; i < count; i++) ToggleCellAttr(x + i, y, mask);
}

// Folds the two reads of an extended key into one code. MenuChoose tells the kinds apart by
// comparing with 256.
uint16_t ReadKeyCode() {
  uint8_t key = ReadKey();
  if (key == KeyExtended) return ExtendedKeyCode(ReadKey());
  return key;
}

// Only the typed key is folded, so hotKeys must hold capitals. The result is 1-based, with 0 for
// no match: 'b' in "ABC" gives 2.
uint8_t HotKeyIndex(const char* hotKeys, uint8_t key) {
  key = UpperCase(key);
  for (int i = 0; hotKeys[i]; i++)
    if (static_cast<uint8_t>(hotKeys[i]) == key) return static_cast<uint8_t>(i + 1);
  return 0;
}

int8_t MenuChoose(int8_t x1, int8_t y1, int8_t x2, int8_t y2, int8_t initial, int8_t barMask, const char* hotKeys) {
  CursorOff();
  int width = x2 - x1;
  // Rows count from 0 here: y1 = 5 and y2 = 9 let sel run from 0 to 4.
  int last = y2 - y1;
  uint8_t mask = static_cast<uint8_t>(barMask);
  // A negative initial starts the bar on the first row, yet Esc still returns the negative value.
  int sel = initial < 0 ? 0 : initial;
  int shown = sel;
  HighlightBar(x1, y1 + sel, width, mask);
  uint16_t key;
  do {
    key = ReadKeyCode();
    if (key < 256) {
      uint8_t p = HotKeyIndex(hotKeys, static_cast<uint8_t>(key));
      if (p > 0) {
        // The old bar is toggled off before sel changes, since its row could not be found
        // afterwards. A hot key only moves the bar; Enter makes the choice.
        HighlightBar(x1, y1 + sel, width, mask);
        sel = p - 1;
        HighlightBar(x1, y1 + sel, width, mask);
      }
    } else {
      HighlightBar(x1, y1 + sel, width, mask);
      if (key == ExtendedKeyCode(KeyUp) && sel > 0)
        sel--;
      else if (key == ExtendedKeyCode(KeyDown) && sel < last)
        sel++;
      HighlightBar(x1, y1 + sel, width, mask);
    }
    // Remembers the lit row before Esc puts initial into sel, so the last toggle clears the right
    // bar.
    shown = sel;
    if (key == KeyEsc) sel = initial;
  } while (key != KeyEsc && key != KeyEnter);
  HighlightBar(x1, y1 + shown, width, mask);
  CursorOn();
  return static_cast<int8_t>(sel);
}

uint8_t MessageBox(const char* text) {
  uint8_t attr = console.textAttr;
  int length = static_cast<int>(std::strlen(text));
  if (length > 255) length = 255;
  // Half the box width: a 20-character text gives 10 + 3 = 13, so the box spans columns 27 to 53.
  // The cap of 39 keeps it within columns 1 to 79.
  int w = (length + 1) / 2 + 3;
  if (w > 39) w = 39;
  OpenPopup(40 - w, 12, 40 + w, 14, "Message", 0x4F, 0x4E);
  TextBackground(4);
  TextColor(15);
  ClrScr();
  WriteAt(3, 1, reinterpret_cast<const uint8_t*>(text), length);
  uint8_t key = ReadKey();
  ClosePopup();
  // Put back after ClosePopup, so the caller's colours hold whatever the box set.
  console.textAttr = attr;
  return key;
}

// Drops the keys already waiting, and returns at once when there are none.
void FlushKeys() {
  while (KeyPressed()) ReadKey();
}
