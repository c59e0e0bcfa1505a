// The receive windows: what the station's receiver tells, drawn. Drawn
// from inside the tick: nothing here allocates or waits.
#include "tui/receive_windows.h"

#include "core/watched_state.h"

#include "core/layout.h"
#include "core/screen.h"
#include "core/station_state.h"
#include "platform/platform.h"
#include "tui/speed_readout.h"

ReceiveWindows receiveWindows;
// The windows' cursors, watched by the tick's check.
#define WINDOWS_FIELD(f) \
  WatchedBlock { "the receive windows' " #f, &receiveWindows.f, sizeof receiveWindows.f }
static const WatchTickState receiveWindowsWatch{WINDOWS_FIELD(inputCursorX),     WINDOWS_FIELD(inputCursorY),
                                                WINDOWS_FIELD(correctedCursorX), WINDOWS_FIELD(correctedCursorY),
                                                WINDOWS_FIELD(textCursorX),      WINDOWS_FIELD(textCursorY)};
#undef WINDOWS_FIELD

namespace {

constexpr uint8_t MarkGlyph = 0xFE;  // small filled square
constexpr int InputColor = 4;
constexpr int DecodeColor = 11;
constexpr uint8_t ArrowUp = 0x18;
constexpr uint8_t ArrowDown = 0x19;

void ResetReceiveWindows() { receiveWindows.Reset(); }
const bool registered = (AtStationReset(ResetReceiveWindows), true);

// The speed field after "SPEED:", its indicator and the words per minute.
void WriteSpeed(const SpeedChange& change, uint8_t indicator) {
  GotoXY(StatusField(SpeedColumn), 1);
  WriteNumber(700 / change.samplePeriod, 3);
  WriteChar(indicator);
  ShowReceiveWordsPerMinute(change.wordsPerMinute);
}

}  // namespace

void ShowReceiveWordsPerMinute(int wordsPerMinute) { ShowSpeedInWordsPerMinute(RxWpmColumn, wordsPerMinute); }

void ReceiveWindows::ClearText() {
  UseArea(TextArea);
  ClrScr();
  textCursorX = 1;
  textCursorY = 1;
}

void ReceiveWindows::Sampled(bool mark, bool shown) {
  UseArea(InputArea);
  TextColor(InputColor);
  if (!shown) return;
  GotoXY(inputCursorX, inputCursorY);
  WriteChar(mark ? MarkGlyph : ' ');
  inputCursorX = static_cast<int16_t>(WhereX());
  inputCursorY = static_cast<int16_t>(WhereY());
}

void ReceiveWindows::PatternFound(const uint8_t (&)[35], int, const CorrectedText& line) {
  TextColor(DecodeColor);
  UseArea(CorrectedArea);
  GotoXY(correctedCursorX, correctedCursorY);
  WriteText(line.chars, line.length);
  correctedCursorX = static_cast<int16_t>(WhereX());
  correctedCursorY = static_cast<int16_t>(WhereY());
}

void ReceiveWindows::CharacterDecoded(MorseCode, const BoundedText<3>& text) {
  UseArea(TextArea);
  GotoXY(textCursorX, textCursorY);
  WriteText(text);
  textCursorX = static_cast<int16_t>(WhereX());
  textCursorY = static_cast<int16_t>(WhereY());
}

void ReceiveWindows::WordGap() {
  UseArea(TextArea);
  GotoXY(textCursorX, textCursorY);
  WriteChar(' ');
  textCursorX = static_cast<int16_t>(WhereX());
  textCursorY = static_cast<int16_t>(WhereY());
}

void ReceiveWindows::SpeedChanged(const SpeedChange& change) {
  if (change.step == SpeedStep::Reset) {
    // Home: "..." over the speed until the synchro or a key shows one.
    GotoXY(StatusField(SpeedResetColumn), 1);
    WriteText("...");
    ShowReceiveWordsPerMinute(change.wordsPerMinute);
    return;
  }
  uint8_t indicator = change.step == SpeedStep::Faster ? ArrowUp : change.step == SpeedStep::Slower ? ArrowDown : '!';
  if (!change.bySynchro) {
    // A key's step, in the status window the command loop has chosen.
    if (change.changed) WriteSpeed(change, indicator);
    return;
  }
  // The synchro's verdict, drawn from the tick: the screen is held for it
  // meanwhile.
  ScopedMode held(ModeIdle);
  UseArea(StatusArea);
  TextColor(change.step == SpeedStep::Held ? 15 : 7);
  if (change.changed || change.step == SpeedStep::Held) WriteSpeed(change, indicator);
}

bool ReceiveWindows::QuietSampleChangesNothing() const {
  // Sampled's UseArea and TextColor must find the console as they leave it.
  ConsoleState c = console;
  return c.windowLeft == InputArea.x1 - 1 && c.windowTop == InputArea.y1 - 1 && c.windowRight == InputArea.x2 - 1 &&
         c.windowBottom == InputArea.y2 - 1 && c.cursorColumn == c.windowLeft && c.cursorRow == c.windowTop &&
         c.textAttr == static_cast<uint8_t>((c.textAttr & 0x70) | InputColor);
}
