// The keyer. Every element is a step that counts ticks on the station
// record and returns at once; a mark writes the whole modem control
// register of the transmit port on each of its ticks (1 down, 0 up) and
// sounds the 500 Hz sidetone exactly while the key is down.
//
// With no transmit port (txControlPort 0) no register is written at all;
// the sidetone still follows the elements, so the operator can practise
// and hear what would be sent.
#include "transmitter/keyer.h"

#include "core/station_state.h"
#include "platform/key_codes.h"
#include "platform/platform.h"

constexpr int SidetoneHertz = 500;

// The port whose key line the keyer holds down, 0 while it is up. Kept so
// that a key line left down on a port that is no longer the transmit port
// (the port was changed in the middle of a mark) is released too.
static uint16_t keyedPort = 0;
static bool keyIsDown = false;

static void PressKey() {
  if (keyedPort != 0 && keyedPort != station.txControlPort) PortOut(keyedPort, 0);
  if (station.txControlPort != 0) PortOut(station.txControlPort, 1);
  keyedPort = station.txControlPort;
  keyIsDown = true;
  Sound(SidetoneHertz);
}

static void LiftKey() {
  if (keyedPort != 0 && keyedPort != station.txControlPort) PortOut(keyedPort, 0);
  if (station.txControlPort != 0) PortOut(station.txControlPort, 0);
  keyedPort = 0;
  keyIsDown = false;
  NoSound();
}

void ReleaseKeyLine() { LiftKey(); }

bool KeyLineDown() { return keyIsDown; }

static void MarkStep(uint8_t limit) {
  PressKey();
  if (station.txElementTicks < limit) {
    station.txElementTicks++;
    return;
  }
  station.txElementTicks = 0;
  station.txElementStep++;
  LiftKey();
}

static void GapStep(uint8_t limit) {
  if (station.txElementTicks < limit) {
    station.txElementTicks++;
    return;
  }
  station.txElementTicks = 0;
  station.txElementStep++;
}

void SendDot() { MarkStep(station.dotTicks); }
void SendDash() { MarkStep(station.dashTicks); }
void ElementGap() { GapStep(station.elementGapTicks); }
void LetterGap() { GapStep(station.letterGapTicks); }

void StopTransmit() {
  LiftKey();
  station.txElementTicks = 0;
  station.txElementStep = 0;
  station.txQueue.Clear();
}

void ChangeTxSpeed(uint8_t scanCode) {
  if (scanCode == KeyUp && station.txSpeed < 140) station.txSpeed = static_cast<int16_t>(station.txSpeed + 2);
  if (scanCode == KeyDown && station.txSpeed > 20) station.txSpeed = static_cast<int16_t>(station.txSpeed - 2);
  SetSpeedTiming();
}

// The divisor's addend for each range of speeds, ranges inclusive.
struct SpeedRange {
  int16_t low, high;
  int16_t addend;
};
static const SpeedRange speedRanges[] = {
    {20, 25, 5},   {26, 30, 7},    {31, 43, 10},   {44, 53, 14},
    {54, 80, 20},  {81, 105, 29},  {106, 130, 40}, {131, 140, 55},
};

void SetSpeedTiming() {
  int s = station.txSpeed;
  int addend = 0;
  for (const SpeedRange& range : speedRanges)
    if (s >= range.low && s <= range.high) addend = range.addend;
  // txSpeed only ever moves in steps of 2 within 20..140; anything else
  // leaves the limits as they are rather than dividing by nothing.
  int a = s + addend;
  if (addend == 0 || a <= 0) return;
  station.dotTicks = static_cast<uint8_t>(1000 / a);
  station.dashTicks = static_cast<uint8_t>(3000 / a);
  station.letterGapTicks = station.dashTicks;
  station.elementGapTicks = static_cast<uint8_t>(station.dashTicks / 4);
}
