// The log form.
//
// The popup lies over rows 9..20, between the TRANSMIT window (rows 2..7)
// and the macro labels and status line (rows 22 and 24), so in transmit
// mode the text being keyed and the speed stay in sight.
#include "station/log_form.h"

#include <cstring>
#include <string>

#include "core/screen.h"
#include "core/station_state.h"
#include "logbook/adif.h"
#include "logbook/qso_log.h"
#include "platform/key_codes.h"
#include "platform/platform.h"
#include "tui/field_editor.h"
#include "tui/popup.h"

namespace {

constexpr int FormLeft = 8, FormTop = 9, FormRight = 72, FormBottom = 20;
constexpr int InnerWidth = FormRight - FormLeft - 1;
constexpr int16_t LabelColumn = 2, ValueColumn = 13;
constexpr int NoteRow = 9, KeysRow = 10;
constexpr uint8_t ValueColor = 15, LabelColor = 7, NoteColor = 14;

constexpr char FormKeys[] = "Enter: log  Esc: leave  Tab/Up/Down: field  PgUp/PgDn: band";
constexpr char AgainKeys[] = "Enter: log it again   Esc: back to the form";

bool CallKey(uint8_t k) { return (k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9') || k == '/'; }
bool ReportKey(uint8_t k) { return (k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9') || k == '+' || k == '-'; }
bool FrequencyKey(uint8_t k) { return (k >= '0' && k <= '9') || k == '.' || k == ','; }
bool BandKey(uint8_t k) { return (k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9') || k == '.'; }
// Printable ASCII and the letters of CP437 (written as plain letters).
bool TextKey(uint8_t k) {
  return (k >= 32 && k <= 126) || (k >= 0x80 && k <= 0x9A) || (k >= 0xA0 && k <= 0xA5) || k == 0xE1;
}

enum FieldIndex { CallField, NameField, SentField, ReceivedField, FrequencyField, BandField, CommentField, FieldCount };

struct Field {
  const char* label;
  int16_t maxLen;
  FieldRules rules;
  const char* hint;  // after the value; may be empty
  uint8_t chars[InnerWidth];
  uint8_t length;

  std::string Text() const { return std::string(reinterpret_cast<const char*>(chars), length); }
  void Set(const std::string& text) {
    size_t room = static_cast<size_t>(maxLen);
    length = static_cast<uint8_t>(text.size() < room ? text.size() : room);
    std::memcpy(chars, text.data(), length);
  }
};

Field fields[FieldCount] = {
    {"HIS CALL :", 12, {CallKey, true, true, true}, "", {}, 0},
    {"HIS NAME :", 20, {TextKey, false, true, true}, "", {}, 0},
    {"RST SENT :", 6, {ReportKey, true, true, true}, "", {}, 0},
    {"RST RCVD :", 6, {ReportKey, true, true, true}, "", {}, 0},
    {"FREQUENCY:", 12, {FrequencyKey, false, true, true}, "kHz from 1000 on, else MHz", {}, 0},
    {"BAND     :", 6, {BandKey, true, true, true}, "PgUp/PgDn: step through the bands", {}, 0},
    {"COMMENT  :", InnerWidth - ValueColumn - 1, {TextKey, false, true, true}, "", {}, 0},
};

int16_t RowOf(int field) { return static_cast<int16_t>(field + 1); }

void DrawField(int field) {
  const Field& f = fields[field];
  TextColor(ValueColor);
  GotoXY(ValueColumn, RowOf(field));
  for (int i = 0; i < f.maxLen; i++) WriteChar(' ');
  GotoXY(ValueColumn, RowOf(field));
  WriteText(f.chars, f.length);
}

// A row of text, written without moving the cursor (the last row's last
// cell would scroll the window).
void WriteRow(int row, const std::string& text, uint8_t color) {
  TextColor(color);
  std::string shown = " " + text.substr(0, InnerWidth - 2);
  shown.resize(InnerWidth, ' ');
  WriteAt(1, row, shown.c_str());
}

void Note(const std::string& text) { WriteRow(NoteRow, text, NoteColor); }

void DrawForm() {
  ClrScr();
  for (int i = 0; i < FieldCount; i++) {
    TextColor(LabelColor);
    WriteAt(LabelColumn, RowOf(i), fields[i].label);
    if (*fields[i].hint) WriteAt(ValueColumn + fields[i].maxLen + 2, RowOf(i), fields[i].hint);
    DrawField(i);
  }
  WriteRow(KeysRow, FormKeys, LabelColor);
}

// The frequency typed: 0 when none, -1 when it is not a frequency.
int64_t TypedFrequency() {
  std::string text = AdifText(fields[FrequencyField].Text());
  if (text.empty()) return 0;
  int64_t hertz;
  return ParseFrequencyText(text, hertz) ? hertz : -1;
}

constexpr char NotAFrequency[] = "Not a frequency: 14025.5 (kHz, from 1000 on) or 14.025 (MHz)";

// After the frequency changed: its band goes into the band field; outside
// every band the field is emptied for the operator to choose one.
void BandFromFrequency() {
  int64_t hertz = TypedFrequency();
  if (hertz < 0) {
    Note(NotAFrequency);
    return;
  }
  if (hertz == 0) return;
  const char* band = AdifBand(hertz);
  if (band) {
    fields[BandField].Set(band);
    Note(MegahertzText(hertz) + " MHz: " + band);
  } else {
    fields[BandField].Set("");
    Note(MegahertzText(hertz) + " MHz is in no band: choose one; FREQ is left out");
  }
  DrawField(BandField);
}

// After the band changed: a frequency outside it is left out of the record.
void CheckBandAgainstFrequency() {
  const char* band = AdifBandNamed(fields[BandField].Text());
  int64_t hertz = TypedFrequency();
  if (!band || hertz <= 0) return;
  const char* frequencyBand = AdifBand(hertz);
  if (frequencyBand && std::strcmp(frequencyBand, band) == 0) {
    Note(MegahertzText(hertz) + " MHz: " + band);
    return;
  }
  Note(MegahertzText(hertz) + " MHz is not in " + band + ": FREQ is left out");
}

// PgDn steps up in frequency, PgUp down, round the ends; from no band they
// start at 160m and 10m.
void StepBand(int direction) {
  const char* current = AdifBandNamed(fields[BandField].Text());
  int count = AdifBandCount();
  int index = -1;
  for (int i = 0; i < count; i++)
    if (current == AdifBandAt(i).name) index = i;
  if (index < 0) {
    const char* start = direction > 0 ? "160m" : "10m";
    for (int i = 0; i < count; i++)
      if (std::strcmp(AdifBandAt(i).name, start) == 0) index = i;
  } else {
    index = (index + direction + count) % count;
  }
  fields[BandField].Set(AdifBandAt(index).name);
  DrawField(BandField);
  CheckBandAgainstFrequency();
}

// Shows the contact found in the log; true when the operator logs again.
bool LogAgain(const std::string& call, const WorkedBefore& before) {
  Note(WorkedBeforeText(call, before));
  WriteRow(KeysRow, AgainKeys, LabelColor);
  CursorOff();
  uint16_t key;
  do key = ReadKeyCode();
  while (key != KeyEnter && key != KeyEsc);
  CursorOn();
  WriteRow(KeysRow, FormKeys, LabelColor);
  Note("");
  return key == KeyEnter;
}

// Checks the fields; false with the note told and the field to go to.
bool Complete(int& field) {
  if (AdifText(fields[CallField].Text()).empty()) {
    Note("No call: type his call");
    field = CallField;
    return false;
  }
  if (TypedFrequency() < 0) {
    Note(NotAFrequency);
    field = FrequencyField;
    return false;
  }
  std::string band = AdifText(fields[BandField].Text());
  if (band.empty()) {
    Note("No band: type it (20m) or step with PgUp/PgDn");
    field = BandField;
    return false;
  }
  const char* named = AdifBandNamed(band);
  if (!named) {
    Note("Not one of ADIF's bands: " + band);
    field = BandField;
    return false;
  }
  fields[BandField].Set(named);
  DrawField(BandField);
  return true;
}

}  // namespace

void LogForm() {
  // The contact, and the rig asked for its frequency, before the form
  // changes anything: while the daemon is waited for, the tick goes on as
  // while the command loop waits for a key, receiving (or keying), and the
  // console it moves meanwhile is put back.
  ConsoleState waiting = console;
  std::string rigNote;
  Contact contact = ContactInTheBox(rigNote);
  console = waiting;

  // Keying goes on under the form in transmit mode; else the screen is held.
  const uint8_t mode = station.operatingMode;
  ScopedMode dialog(mode == ModeTransmit ? ModeTransmit : ModeIdle);
  uint8_t attr = console.textAttr;
  fields[CallField].Set(AdifText(contact.call));
  fields[NameField].Set(contact.name);
  fields[SentField].Set(contact.report.empty() ? "599" : contact.report);
  fields[ReceivedField].Set("");
  fields[FrequencyField].Set(contact.frequencyHz > 0 ? FrequencyFieldText(contact.frequencyHz) : "");
  fields[BandField].Set(contact.frequencyHz > 0 && AdifBand(contact.frequencyHz) ? AdifBand(contact.frequencyHz) : "");
  fields[CommentField].Set("");

  OpenPopup(FormLeft, FormTop, FormRight, FormBottom, " LOG THE CONTACT ", 12, 14);
  TextBackground(0);
  DrawForm();
  if (rigNote.rfind("no frequency", 0) == 0) {
    rigNote[0] = 'N';
    Note(rigNote);
  } else if (!rigNote.empty()) {
    Note("Rig: " + rigNote);
  } else {
    Note("Type the frequency (kHz or MHz) or the band");
  }
  CursorOn();

  int field = fields[CallField].length == 0 ? CallField : ReceivedField;
  bool open = true;
  while (open) {
    Field& f = fields[field];
    std::string before = f.Text();
    station.editCursor = static_cast<uint8_t>(f.length + 1);
    uint8_t code;
    TextColor(ValueColor);
    EditText(ValueColumn, RowOf(field), f.maxLen, f.chars, f.length, f.rules, code);
    if (code == EditCancel) {
      CursorOff();
      ClosePopup();
      break;
    }
    if (f.Text() != before) {
      if (field == FrequencyField) BandFromFrequency();
      if (field == BandField) CheckBandAgainstFrequency();
    }
    if (code == EditUp) {
      field = (field + FieldCount - 1) % FieldCount;
    } else if (code == EditDown) {
      field = (field + 1) % FieldCount;
    } else if (code == EditPageUp || code == EditPageDown) {
      StepBand(code == EditPageDown ? 1 : -1);
    } else if (Complete(field)) {
      contact.call = fields[CallField].Text();
      contact.name = fields[NameField].Text();
      contact.report = fields[SentField].Text();
      contact.reportReceived = fields[ReceivedField].Text();
      contact.comment = fields[CommentField].Text();
      contact.band = fields[BandField].Text();
      int64_t hertz = TypedFrequency();
      contact.frequencyHz = hertz > 0 ? hertz : 0;
      WorkedBefore worked;
      if (FindWorkedBefore(contact.call, contact.band, worked) && !LogAgain(contact.call, worked)) continue;
      contact.timeOff = UtcMilliseconds();
      if (contact.timeOn > contact.timeOff) contact.timeOn = contact.timeOff;
      LogOutcome outcome = WriteContact(contact);
      if (outcome.logged) {
        CursorOff();
        ClosePopup();
        open = false;
      }
      // Not written: the form stays under the message, with what was
      // typed, for another try or Esc.
      MessageBox(outcome.message.c_str());
    }
  }

  CursorOff();
  console.textAttr = attr;
  if (mode == ModeTransmit) CursorOn();
}
