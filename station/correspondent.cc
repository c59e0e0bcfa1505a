// Correspondent entry and the field editor.
#include "station/correspondent.h"

#include <cstring>

#include "core/layout.h"
#include "core/screen.h"
#include "files/buffer_files.h"
#include "platform/key_codes.h"
#include "platform/platform.h"
#include "tui/popup.h"

void CursorInsertShape() { SetCursorShape(0, 31); }
void CursorOverwriteShape() { SetCursorShape(30, 31); }

static bool Accepted(uint8_t key) {
  return key == ' ' || key == '!' || key == '%' || key == '/' || (key >= '0' && key <= '9') ||
         (key >= 'A' && key <= 'Z');
}

static void WriteBlanks(int count) {
  for (int i = 0; i < count; i++) WriteChar(' ');
}

// Removes the character at 1-based position p, if there is one.
static void DeleteAt(BoundedText<12>& text, int p) {
  if (p < 1 || p > text.length) return;
  std::memmove(text.chars + p - 1, text.chars + p, static_cast<size_t>(text.length - p));
  text.length--;
}

// Inserts ch at position p, or at the end when p lies past it.
static void InsertAt(BoundedText<12>& text, int p, uint8_t ch) {
  if (text.length >= text.capacity) return;
  if (p > text.length) p = text.length + 1;
  std::memmove(text.chars + p, text.chars + p - 1, static_cast<size_t>(text.length - p + 1));
  text.chars[p - 1] = ch;
  text.length++;
}

void EditField(int16_t x, int16_t y, int16_t maxLen, BoundedText<12>& text, uint8_t& code) {
  code = EditDone;
  GotoXY(x, y);
  WriteText(text);
  for (;;) {
    uint8_t key = UpperCase(ReadKey());
    uint8_t lastKey = key;  // the scan code, for an extended key
    if (key == KeyEnter) {
      code = EditDone;
    } else if (key == KeyEsc) {
      code = EditCancel;
    } else if (key == KeyBackspace) {
      if (!text.Empty()) {
        text.length--;
        GotoXY(x, y);
        WriteBlanks(maxLen);
        station.editCursor = static_cast<uint8_t>(text.length + 1);
        GotoXY(x, y);
        WriteText(text);
      }
    } else if (Accepted(key)) {
      if (text.length < maxLen) {
        if (!station.insertMode) DeleteAt(text, station.editCursor);
        InsertAt(text, station.editCursor, key);
        GotoXY(x, y);
        WriteText(text);
        GotoXY(x + station.editCursor, y);
        station.editCursor++;
      }
    } else if (key == KeyExtended) {
      uint8_t scan = ReadKey();
      lastKey = scan;
      switch (scan) {
        case KeyIns:
          station.insertMode = !station.insertMode;
          if (station.insertMode)
            CursorInsertShape();
          else
            CursorOverwriteShape();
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
          WriteText(text);
          WriteChar(' ');
          GotoXY(x + station.editCursor - 1, y);
          break;
        case KeyUp:
          code = EditUp;
          break;
        case KeyDown:
          code = EditDown;
          break;
        case KeyEnd:
          text.Clear();
          GotoXY(x, y);
          WriteBlanks(maxLen);
          GotoXY(x, y);
          station.editCursor = 1;
          break;
        default:
          break;
      }
    }
    if (lastKey == KeyEnter || code == EditUp || code == EditDown || code == EditCancel) break;
  }
  station.editCursor = static_cast<uint8_t>(text.length + 1);
}

void CorrespondentEntry() {
  station.operatingMode = ModeIdle;
  const ScreenArea& box = CorrespondentBox;
  OpenPopup(box.x1, box.y1, box.x2, box.y2, " NEW CORRESPONDENT ", 12, 14);
  CursorOn();
  ClrScr();
  // Positions inside the popup, which covers the correspondent box.
  const int16_t label = CorrespondentLabelColumn - box.x1;
  const int16_t value = CorrespondentValueColumn - box.x1;
  GotoXY(label, CallRow - box.y1);
  WriteText("HIS CALL :  ");
  GotoXY(label, ReportRow - box.y1);
  WriteText("HIS RST  :  ");
  GotoXY(label, NameRow - box.y1);
  WriteText("HIS NAME :  ");

  struct Field {
    BoundedText<12>* text;
    int16_t row, maxLen;
  } fields[3] = {{&station.hisCall, CallRow - box.y1, 11},
                 {&station.hisRst, ReportRow - box.y1, 6},
                 {&station.hisName, NameRow - box.y1, 11}};
  int field = 0;
  for (;;) {
    Field& f = fields[field];
    station.editCursor = static_cast<uint8_t>(f.text->length + 1);
    uint8_t code;
    EditField(value, f.row, f.maxLen, *f.text, code);
    if (code == EditCancel) break;
    if (code == EditDone) {
      if (field == 1 && station.hisRst.Empty()) station.hisRst.Assign("599");
      if (field == 2) {
        // The contact starts when its call is first entered; a later entry
        // that keeps the call (adding the name) keeps the time.
        bool newCall = station.macroSlots[1].length != station.hisCall.length ||
                       std::memcmp(station.macroSlots[1].chars, station.hisCall.chars, station.hisCall.length) != 0;
        if (newCall || station.callEnteredAt == 0)
          station.callEnteredAt = station.hisCall.Empty() ? 0 : UtcMilliseconds();
        station.macroSlots[1].Assign(station.hisCall);
        station.macroSlots[2].Assign(station.hisRst);
        station.macroSlots[3].Assign(station.hisName);
        break;
      }
      field++;
    } else if (code == EditUp) {
      field = (field + 2) % 3;
    } else {
      field = (field + 1) % 3;
    }
  }

  CursorOff();
  ClosePopup();
  Window(62, CallRow, 78, NameRow);
  for (int i = 1; i <= 3; i++) {
    GotoXY(CorrespondentValueColumn - 61, i);
    WriteBlanks(13);
    GotoXY(CorrespondentValueColumn - 61, i);
    WriteText(station.macroSlots[i]);
  }
  DrawMacroLabels(true);
  station.operatingMode = ModeReceive;
}

void ClearCorrespondent() {
  Window(64, CallRow, 78, NameRow);
  ClrScr();
  for (int i = 1; i <= 3; i++) station.macroSlots[i].Clear();
  station.hisCall.Clear();
  station.hisRst.Clear();
  station.hisName.Clear();
  station.callEnteredAt = 0;
  DrawMacroLabels(true);
}
