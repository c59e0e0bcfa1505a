// Correspondent entry and the field editor.
#include "station/correspondent.h"

#include <cstring>

#include "core/layout.h"
#include "core/screen.h"
#include "files/buffer_files.h"
#include "platform/key_codes.h"
#include "platform/platform.h"
#include "tui/field_editor.h"
#include "tui/popup.h"

// Lets the operator enter the other station's call, report and name in a popup, and clears them
// again. The editor changes hisCall, hisRst and hisName in place, while macroSlots 1 to 3 take
// them over only on Enter in the last field. After a cancel the typing therefore stays for the
// next entry, but the box is redrawn from the slots. The time of the call is kept beside them and
// is 0 while there is no call.
void CursorInsertShape() { SetCursorShape(0, 31); }
void CursorOverwriteShape() { SetCursorShape(30, 31); }

static bool Accepted(uint8_t key) {
  return key == ' ' || key == '!' || key == '%' || key == '/' || (key >= '0' && key <= '9') ||
         (key >= 'A' && key <= 'Z');
}

static void WriteBlanks(int count) {
  for (int i = 0; i < count; i++) WriteChar(' ');
}

void EditField(int16_t x, int16_t y, int16_t maxLen, BoundedText<12>& text, uint8_t& code) {
  static const FieldRules rules{Accepted, true, false, false};
  // The limit may not exceed the array behind the text, whatever length the caller asks for.
  if (maxLen > text.capacity) maxLen = text.capacity;
  EditText(x, y, maxLen, text.chars, text.length, rules, code);
}

void CorrespondentEntry() {
  ScopedMode dialog(ModeIdle);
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
      // Only Enter fills in the default; leaving an empty report with Up or Down keeps it empty.
      if (field == 1 && station.hisRst.Empty()) station.hisRst.Assign("599");
      if (field == 2) {
        // The contact starts when its call is first entered; a later entry
        // that keeps the call (adding the name) keeps the time.
        bool newCall = station.macroSlots[1].length != station.hisCall.length ||
                       std::memcmp(station.macroSlots[1].chars, station.hisCall.chars, station.hisCall.length) != 0;
        // This comparison needs the old slot 1, so it must come before the assignments below.
        if (newCall || station.callEnteredAt == 0)
          station.callEnteredAt = station.hisCall.Empty() ? 0 : UtcMilliseconds();
        station.macroSlots[1].Assign(station.hisCall);
        station.macroSlots[2].Assign(station.hisRst);
        station.macroSlots[3].Assign(station.hisName);
        break;
      }
      field++;
    } else if (code == EditUp) {
      // Adding 2 steps back without going negative: from field 0 it gives 2, the name.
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
    // Blanks go first so that a shorter value leaves no tail of a longer one.
    WriteBlanks(13);
    GotoXY(CorrespondentValueColumn - 61, i);
    WriteText(station.macroSlots[i]);
  }
  DrawMacroLabels(true);
}

void ClearCorrespondent() {
  Window(64, CallRow, 78, NameRow);
  ClrScr();
  // Slots and edit fields are both emptied; a call left in hisCall would reappear in the next
  // popup.
  for (int i = 1; i <= 3; i++) station.macroSlots[i].Clear();
  station.hisCall.Clear();
  station.hisRst.Clear();
  station.hisName.Clear();
  station.callEnteredAt = 0;
  DrawMacroLabels(true);
}
