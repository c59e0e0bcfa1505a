// The line sampler: one read of the receive line per sample, echoed in the
// INPUT window, fed to the synchro batch and quantized into the element
// buffer, with the ends of characters and words decided here.
#include "receiver/sampler.h"

#include "core/layout.h"
#include "core/ports.h"
#include "core/screen.h"
#include "core/station_state.h"
#include "platform/platform.h"
#include "receiver/decoder.h"

uint8_t (*readReceiveStatus)(uint16_t address) = PortIn;
ReceiveStatusForecast receiveStatusForecast = {PortIn, PortInForecast};

namespace {

constexpr uint8_t MarkGlyph = 0xFE;  // small filled square
constexpr int InputColor = 4;

// Marks are stored at positions 1..31 only; the spaces that end a full
// character go to 32..34.
constexpr uint8_t FullBuffer = 32;

void EchoSample(uint8_t glyph) {
  GotoXY(station.inputCursorX, station.inputCursorY);
  WriteChar(glyph);
  station.inputCursorX = static_cast<int16_t>(WhereX());
  station.inputCursorY = static_cast<int16_t>(WhereY());
}

void AddSynchroSample(uint8_t value) {
  if (station.autoSynchro && station.synchroCount < 20) {
    station.synchroSamples[station.synchroCount] = value;
    station.synchroCount++;
  }
}

// The level of the receive line: true while the tone is heard.
bool LineIsMark() {
  // A receive port the machine lacks (address 0) is never read: its line
  // counts as idle, a space on every sample.
  if (station.rxStatusPort == 0) return false;
  uint8_t status = readReceiveStatus(station.rxStatusPort);
  if (station.rxLineBit > 31) return false;
  return TestBit(status, station.rxLineBit);
}

void SampleMark() {
  if (station.elementCount >= FullBuffer) return;  // ignored entirely
  EchoSample(MarkGlyph);
  AddSynchroSample(1);
  station.spaceRun = 0;
  station.charDone = false;
  station.gapCount = 0;
  station.wordDone = false;
  if (station.markRun < 3) {
    station.rxElements[station.elementCount] = 1;
    station.elementCount++;
    station.markRun++;
  }
}

void EndCharacter() {
  DecodeCharacter();
  station.elementCount = 1;
  for (uint8_t& position : station.rxElements) position = 0;
  station.spaceRun = 0;
  station.markRun = 0;
  station.charDone = true;
}

void SampleSpace() {
  if (station.gapCount < station.wordSeparation) station.gapCount++;
  if (!station.charDone) {
    AddSynchroSample(0);
    station.markRun = 0;
    EchoSample(' ');
    if (station.spaceRun < 3 && station.elementCount <= 34) {
      station.rxElements[station.elementCount] = 0;
      station.elementCount++;
      station.spaceRun++;
    }
    if (station.spaceRun > 2) EndCharacter();
  }
  if (station.gapCount >= station.wordSeparation && !station.wordDone) {
    WriteWordGap();
    station.gapCount = 0;
    station.wordDone = true;
  }
}

}  // namespace

void SampleLine() {
  station.rxTickCounter = 0;
  UseArea(InputArea);
  TextColor(InputColor);
  if (LineIsMark())
    SampleMark();
  else
    SampleSpace();
}

uint64_t SamplesIdleThrough(uint64_t tick) {
  // A sampler at rest for neither a mark nor a space has work, whatever the
  // line reads.
  bool restsOnMark = station.elementCount >= FullBuffer;
  bool restsOnSpace = station.charDone && station.wordDone && station.gapCount >= station.wordSeparation;
  if (!restsOnMark && !restsOnSpace) return tick - 1;
  bool mark = false;
  uint64_t through = UINT64_MAX;
  if (station.rxStatusPort != 0 && station.rxLineBit <= 31) {
    uint8_t status = 0;
    if (receiveStatusForecast.reader != readReceiveStatus || !receiveStatusForecast.forecast ||
        !receiveStatusForecast.forecast(station.rxStatusPort, tick, status, through))
      return tick - 1;
    mark = TestBit(status, station.rxLineBit);
  }
  // SampleLine's UseArea and TextColor must find the console as they leave it.
  ConsoleState c = console;
  if (c.windowLeft != InputArea.x1 - 1 || c.windowTop != InputArea.y1 - 1 || c.windowRight != InputArea.x2 - 1 ||
      c.windowBottom != InputArea.y2 - 1 || c.cursorColumn != c.windowLeft || c.cursorRow != c.windowTop ||
      c.textAttr != static_cast<uint8_t>((c.textAttr & 0x70) | InputColor))
    return tick - 1;
  return (mark ? restsOnMark : restsOnSpace) ? through : tick - 1;
}
