// The one-line field editor.
#include "tui/field_editor.h"

#include <cstring>

#include "core/screen.h"
#include "core/station_state.h"
#include "platform/key_codes.h"
#include "platform/platform.h"

namespace {

// The text being edited and the room it has.
struct Text {
  uint8_t* chars;
  // A reference to the caller's own length, so each insertion or deletion is visible to the caller
  // at once, and Esc does not bring the old text back.
  uint8_t& length;
  int room;
};

void WriteBlanks(int count) {
  for (int i = 0; i < count; i++) WriteChar(' ');
}

// Removes the character at 1-based position p, if there is one.
void DeleteAt(Text& text, int p) {
  if (p < 1 || p > text.length) return;
  // Closes the gap: with "ABCD" and p = 2, two bytes move from index 2 to index 1, leaving "ACD".
  std::memmove(text.chars + p - 1, text.chars + p, static_cast<size_t>(text.length - p));
  text.length--;
}

// Inserts ch at position p, or at the end when p lies past it.
void InsertAt(Text& text, int p, uint8_t ch) {
  if (text.length >= text.room) return;
  // The clamp makes the move below zero bytes long: with length 3 and p = 7, p becomes 4 and ch is
  // simply appended.
  if (p > text.length) p = text.length + 1;
  std::memmove(text.chars + p, text.chars + p - 1, static_cast<size_t>(text.length - p + 1));
  text.chars[p - 1] = ch;
  text.length++;
}

void CursorShapeForMode() {
  if (station.insertMode)
    SetCursorShape(0, 31);
  else
    SetCursorShape(30, 31);
}

}  // namespace

void EditText(int16_t x, int16_t y, int16_t maxLen, uint8_t* chars, uint8_t& length, const FieldRules& rules,
              uint8_t& code) {
  Text text{chars, length, maxLen};
  code = EditDone;
  GotoXY(x, y);
  WriteText(text.chars, text.length);
  for (;;) {
    uint8_t key = ReadKey();
    // Folding comes before rules.accepted is asked, so a field that folds need only accept
    // capitals.
    if (rules.foldCase) key = UpperCase(key);
    bool ends = false;
    if (key == KeyEnter) {
      code = EditDone;
      ends = true;
    } else if (key == KeyEsc) {
      code = EditCancel;
      ends = true;
    } else if (key == KeyTab && rules.tabMoves) {
      code = EditDown;
      ends = true;
    } else if (key == KeyBackspace) {
      if (text.length > 0) {
        text.length--;
        GotoXY(x, y);
        // Blanks the whole field first, because the shorter text written afterwards would not
        // cover the old last character.
        WriteBlanks(maxLen);
        station.editCursor = static_cast<uint8_t>(text.length + 1);
        GotoXY(x, y);
        WriteText(text.chars, text.length);
      }
    } else if (key != KeyExtended && rules.accepted(key)) {
      if (text.length < maxLen) {
        // Overwriting is a deletion followed by an insertion at the same position. Past the end
        // nothing is deleted, so typing there appends.
        if (!station.insertMode) DeleteAt(text, station.editCursor);
        InsertAt(text, station.editCursor, key);
        GotoXY(x, y);
        WriteText(text.chars, text.length);
        // Uses the position before the increment: from cursor 3 the screen cursor goes to x + 3,
        // the column of position 4.
        GotoXY(x + station.editCursor, y);
        station.editCursor++;
      }
    } else if (key == KeyExtended) {
      // An extended key arrives as two reads. The second must be taken here, or the next pass
      // would treat the scan code as typed text.
      uint8_t scan = ReadKey();
      switch (scan) {
        case KeyIns:
          station.insertMode = !station.insertMode;
          CursorShapeForMode();
          break;
        case KeyLeft:
          if (station.editCursor > 1) {
            station.editCursor--;
            GotoXY(x + station.editCursor - 1, y);
          }
          break;
        case KeyRight:
          if (station.editCursor < maxLen) station.editCursor++;
          GotoXY(x + station.editCursor - 1, y);
          break;
        case KeyDel:
          DeleteAt(text, station.editCursor);
          GotoXY(x, y);
          WriteText(text.chars, text.length);
          // The redrawn text is one shorter, so this blank wipes the cell its last character used
          // to occupy.
          WriteChar(' ');
          GotoXY(x + station.editCursor - 1, y);
          break;
        case KeyUp:
          code = EditUp;
          ends = true;
          break;
        case KeyDown:
          code = EditDown;
          ends = true;
          break;
        case KeyShiftTab:
          if (rules.tabMoves) {
            code = EditUp;
            ends = true;
          }
          break;
        case KeyPgUp:
        case KeyPgDn:
          if (rules.pageKeys) {
            code = scan == KeyPgUp ? EditPageUp : EditPageDown;
            ends = true;
          }
          break;
        case KeyEnd:
          text.length = 0;
          GotoXY(x, y);
          WriteBlanks(maxLen);
          GotoXY(x, y);
          station.editCursor = 1;
          break;
        default:
          break;
      }
    }
    // A break inside the switch leaves only the switch, so the flag carries the decision to end
    // out to the loop.
    if (ends) break;
  }
  station.editCursor = static_cast<uint8_t>(text.length + 1);
}
