// The keyer. Every element is a step that counts ticks on the station
// record and returns at once; a mark writes all the control lines of the
// transmit port on each of its ticks (the key line raised for a mark,
// lowered between; DTR unless the command line chose RTS) and sounds the sidetone
// exactly while the key is down.
//
// With PTT on RTS, RTS of the transmit port goes up before the first
// element of a transmission and the element waits pttLeadTicks; RTS stays
// in every write of the lines while PTT is up, and goes down
// pttTailTicks after the last element, once no mark is ahead in the queue.
//
// KeyLineTick, every tick in every mode, holds the key-down limit: a key
// line down longer than maxKeyDownTicks is released and the queue emptied;
// PTT up with the key up that long is dropped, and so is the DTR that test
// mode raised on the transmit port (the receive port chosen as the transmit
// port too). The keyer's own writes of that port's lines replace test mode's
// DTR: from the first of them the line is the keyer's and its limits hold.
//
// Weighting (the network's, -50..50) lengthens every mark by a share of the
// dot and shortens the gap after it by as much, so a character keeps its
// length. A tune carrier, keyed by KeyLineTick in every mode, holds the key
// line down as one long mark: after the PTT lead, for its ticks or until
// the key-down limit or a stop; text in the queue waits for its end.
//
// With no transmit port (one the machine lacks) no line is written at all;
// the sidetone still follows the elements, so the operator can practise
// and hear what would be sent.
#include "transmitter/keyer.h"

#include <climits>
#include <cmath>

#include "core/ports.h"
#include "core/start_values.h"
#include "core/station_state.h"
#include "core/watched_state.h"
#include "platform/key_codes.h"
#include "platform/platform.h"
#include "transmitter/queue.h"

constexpr uint8_t RtsMask = 2;

// The port whose key line the keyer holds down, none while it is up. Kept so
// that a key line left down on a port that is no longer the transmit port
// (the port was changed in the middle of a mark) is released too.
static SerialPort keyedPort;
static bool keyIsDown = false;
static int32_t keyDownTicks = 0;   // ticks the key line has been down
static int32_t pttLeadLeft = 0;    // ticks before the first element may key
static int32_t pttIdleTicks = 0;   // ticks PTT has been up with the key up
static int32_t tuneTicksLeft = 0;  // ticks of tune carrier still to key
static bool tuneKeyed = false;     // the tune carrier holds the key line down
static int markWeight = 0;         // ticks weighting added to the mark in progress
static int gapShortening = 0;      // ticks the gap after the last mark is shorter
static const WatchTickState keyerWatch{{"the keyer's keyedPort", &keyedPort, sizeof keyedPort},
                                       {"the keyer's keyIsDown", &keyIsDown, sizeof keyIsDown},
                                       {"the keyer's keyDownTicks", &keyDownTicks, sizeof keyDownTicks},
                                       {"the keyer's pttLeadLeft", &pttLeadLeft, sizeof pttLeadLeft},
                                       {"the keyer's pttIdleTicks", &pttIdleTicks, sizeof pttIdleTicks},
                                       {"the keyer's tuneTicksLeft", &tuneTicksLeft, sizeof tuneTicksLeft},
                                       {"the keyer's tuneKeyed", &tuneKeyed, sizeof tuneKeyed},
                                       {"the keyer's markWeight", &markWeight, sizeof markWeight},
                                       {"the keyer's gapShortening", &gapShortening, sizeof gapShortening}};

static uint8_t PttMaskOn(SerialPort port) { return station.pttPort.Present() && station.pttPort == port ? RtsMask : 0; }

static void DropPtt() {
  SerialPort port = station.pttPort;
  if (!port.Present()) return;
  station.pttPort = SerialPort();
  pttLeadLeft = 0;
  port.Lower(LineRts);
}

// PTT up on the transmit port, the lead to count from now.
static void RaisePtt() {
  SerialPort port = station.txPort;
  if (!station.pttOnRts || !port.Present() || station.pttPort == port) return;
  DropPtt();
  station.pttPort = port;
  port.Raise(LineRts);
  uint16_t lead = station.pttLeadTicks;
  if (station.networkLeadTicks > lead) lead = station.networkLeadTicks;
  pttLeadLeft = lead;
  pttIdleTicks = 0;
}

// Before each mark: PTT up and its lead over.
static bool PttReady() {
  if (!station.pttOnRts || !station.txPort.Present()) return true;
  RaisePtt();
  return pttLeadLeft == 0;
}

// Every write of all of a port's control lines by the keyer.
static void WriteLines(SerialPort port, uint8_t value) {
  if (port == station.testDtrPort) station.testDtrPort = SerialPort();
  port.WriteControlLines(value);
}

static void ReleaseOtherPort() {
  if (!keyedPort.Present() || keyedPort == station.txPort) return;
  if (station.pttPort == keyedPort) DropPtt();
  WriteLines(keyedPort, 0);
}

static void PressKey() {
  ReleaseOtherPort();
  SerialPort port = station.txPort;
  if (port.Present()) WriteLines(port, static_cast<uint8_t>(station.keyLineBits | PttMaskOn(port)));
  if (!keyIsDown) keyDownTicks = 0;
  keyedPort = port;
  keyIsDown = true;
  if (station.sidetoneHertz > 0 && station.sidetoneVolume > 0) Sound(station.sidetoneHertz);
  else NoSound();
}

static void LiftKey() {
  ReleaseOtherPort();
  SerialPort port = station.txPort;
  if (port.Present()) WriteLines(port, PttMaskOn(port));
  keyedPort = SerialPort();
  keyIsDown = false;
  NoSound();
}

void ReleaseKeyLine() { LiftKey(); }

bool KeyLineDown() { return keyIsDown; }

bool PttHolds(SerialPort port) { return port.Present() && station.pttPort == port; }

// The ticks weighting adds to each mark and takes from the gap after it:
// 1.2 % of the dot for each step of weighting (at 50 the dot is 1.6 dots
// long, at -50 0.4, as a weighted cwdaemon keys it), in whole ticks, with
// at least a tick left to the dot and to the element gap. A character
// keeps its length, and so the speed its words per minute.
static int WeightTicks() {
  int weight = station.keyerWeight;
  if (weight == 0) return 0;
  // A mark of limit L holds the key line down for L ticks.
  int dot = station.dotTicks;
  int ticks = (12 * weight * dot + (weight > 0 ? 500 : -500)) / 1000;
  if (ticks > station.elementGapTicks) ticks = station.elementGapTicks;
  if (ticks < 1 - dot) ticks = 1 - dot;
  return ticks;
}

static void MarkStep(uint8_t limit) {
  if (!PttReady()) {
    // A mark waiting for the lead (a new transmit port) holds no key line.
    if (keyIsDown) LiftKey();
    return;
  }
  PressKey();
  // The weighting of a mark is taken on its first tick and holds for it
  // and the gap after it, whatever changes meanwhile.
  if (station.txElementTicks == 0) markWeight = WeightTicks();
  if (station.txElementTicks < limit + markWeight) {
    station.txElementTicks++;
    return;
  }
  station.txElementTicks = 0;
  station.txElementStep++;
  gapShortening = markWeight;
  LiftKey();
}

static void GapStep(int limit) {
  limit -= gapShortening;
  if (limit < 0) limit = 0;
  if (station.txElementTicks < limit) {
    station.txElementTicks++;
    return;
  }
  station.txElementTicks = 0;
  station.txElementStep++;
  gapShortening = 0;
}

void SendDot() { MarkStep(station.dotTicks); }
void SendDash() { MarkStep(station.dashTicks); }
void ElementGap() { GapStep(station.elementGapTicks); }
void LetterGap() { GapStep(station.letterGapTicks); }
void HalfLetterGap() { GapStep(station.letterGapTicks / 2); }

void StopTransmit() {
  LiftKey();
  tuneTicksLeft = 0;
  tuneKeyed = false;
  gapShortening = 0;
  station.txElementTicks = 0;
  station.txElementStep = 0;
  station.txQueue.Clear();
  station.txNetworkHeld = 0;
}

// The tick on which test mode's DTR on the transmit port has been up for
// the limit; 0 when it is not up there.
static uint64_t TestDtrDueTick() {
  if (!station.testDtrPort.Present() || station.testDtrPort != station.txPort) return 0;
  int32_t limit = station.maxKeyDownTicks < 1 ? 1 : station.maxKeyDownTicks;
  return station.testDtrSince + static_cast<uint64_t>(limit);
}

static void TestDtrTick() {
  uint64_t due = TestDtrDueTick();
  if (due == 0 || TickNumber() < due) return;
  station.testDtrPort.Lower(LineDtr);
  station.testDtrPort = SerialPort();
  station.testDtrLimitHit = true;
  PostForegroundEvent();
}

void StartTune(int seconds) {
  StopTransmit();
  if (seconds > 0) tuneTicksLeft = TicksForMilliseconds(seconds * 1000.0);
}

bool TuneActive() { return tuneTicksLeft > 0 || tuneKeyed; }

// The tune carrier: after the PTT lead, the key line down on each of its
// ticks, up on the tick after the last.
static void TuneTick() {
  if (tuneTicksLeft > 0) {
    if (!PttReady()) return;
    PressKey();
    tuneKeyed = true;
    tuneTicksLeft--;
  } else if (tuneKeyed) {
    tuneKeyed = false;
    LiftKey();
    PostForegroundEvent();  // transmit mode opened for the network may close
  }
}

void KeyLineTick() {
  TestDtrTick();
  if (TuneActive()) TuneTick();
  if (keyIsDown) {
    pttIdleTicks = 0;
    if (++keyDownTicks > station.maxKeyDownTicks) {
      StopTransmit();
      keyDownTicks = 0;
      station.keyDownLimitHit = true;
      PostForegroundEvent();
    }
  } else {
    keyDownTicks = 0;
  }
  if (!station.pttPort.Present()) return;
  if (station.pttPort != station.txPort && !keyIsDown) {
    DropPtt();  // the transmit port was changed
    return;
  }
  if (pttLeadLeft > 0) pttLeadLeft--;
  if (keyIsDown) return;
  if (pttIdleTicks < INT32_MAX) pttIdleTicks++;
  bool wanted = station.pttRequested || MarksAhead() || TuneActive();
  if ((!wanted && pttIdleTicks > station.pttTailTicks) || pttIdleTicks > station.maxKeyDownTicks) {
    DropPtt();
    station.pttRequested = false;
  }
}

bool KeyLineTickIdle() { return !keyIsDown && keyDownTicks == 0 && !station.pttPort.Present() && !TuneActive(); }

uint64_t KeyLineTicksOnlyCounting(uint64_t limit) {
  if (!KeyLineTickIdle()) return 0;
  uint64_t due = TestDtrDueTick();
  if (due == 0) return limit;
  uint64_t now = TickNumber();
  if (due <= now + 1) return 0;
  return due - now - 1 < limit ? due - now - 1 : limit;
}

void RequestPtt(bool on) {
  station.pttRequested = on && station.pttOnRts;
  if (station.pttRequested) RaisePtt();
}

void DropPttNow() {
  station.pttRequested = false;
  DropPtt();
}

// The limits in force, as the keyer uses them.
static KeyerTiming TimingInForce() {
  return KeyerTiming{station.dotTicks, station.dashTicks, station.elementGapTicks, station.letterGapTicks};
}

static bool SameTiming(const KeyerTiming& a, const KeyerTiming& b) {
  return a.dotTicks == b.dotTicks && a.dashTicks == b.dashTicks && a.elementGapTicks == b.elementGapTicks &&
         a.letterGapTicks == b.letterGapTicks;
}

// From limits that are not the table's for txSpeed (the start timing, set
// directly while the speed shows 70), a step goes to the table's nearest
// speed that keys faster (Up) or slower (Down) than the limits in force,
// so that the first step goes the way its arrow says. None that way: the
// speed and the limits stay as they are.
static void StepFromOffTableTiming(uint8_t scanCode) {
  double now = WordsPerMinute(TimingInForce());
  int16_t chosen = 0;
  for (int16_t speed = 20; speed <= 140; speed = static_cast<int16_t>(speed + 2)) {
    double wpm = WordsPerMinute(TimingForSpeed(speed));
    if (scanCode == KeyUp && wpm > now && chosen == 0) chosen = speed;
    if (scanCode == KeyDown && wpm < now) chosen = speed;
  }
  if (chosen == 0) return;
  station.txSpeed = chosen;
  SetSpeedTiming();
}

void ChangeTxSpeed(uint8_t scanCode) {
  bool arrow = scanCode == KeyUp || scanCode == KeyDown;
  if (arrow && station.dotTicks != 0 && !SameTiming(TimingInForce(), TimingForSpeed(station.txSpeed))) {
    StepFromOffTableTiming(scanCode);
    return;
  }
  if (scanCode == KeyUp && station.txSpeed < 140) station.txSpeed = static_cast<int16_t>(station.txSpeed + 2);
  if (scanCode == KeyDown && station.txSpeed > 20) station.txSpeed = static_cast<int16_t>(station.txSpeed - 2);
  SetSpeedTiming();
}

void SetStartSpeed() {
  station.txSpeed = StartTxSpeed;
  station.dotTicks = StartDotTicks;
  station.dashTicks = StartDashTicks;
  station.elementGapTicks = StartElementGapTicks;
  station.letterGapTicks = StartLetterGapTicks;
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

KeyerTiming TimingForSpeed(int16_t speed) {
  int addend = 0;
  for (const SpeedRange& range : speedRanges)
    if (speed >= range.low && speed <= range.high) addend = range.addend;
  KeyerTiming timing{};
  int a = speed + addend;
  if (addend == 0 || a <= 0) return timing;
  timing.dotTicks = static_cast<uint8_t>(1000 / a);
  timing.dashTicks = static_cast<uint8_t>(3000 / a);
  timing.letterGapTicks = timing.dashTicks;
  timing.elementGapTicks = static_cast<uint8_t>(timing.dashTicks / 4);
  return timing;
}

void SetSpeedTiming() {
  // txSpeed only ever moves in steps of 2 within 20..140; anything else
  // leaves the limits as they are rather than dividing by nothing.
  KeyerTiming timing = TimingForSpeed(station.txSpeed);
  if (timing.dotTicks == 0) return;
  station.dotTicks = timing.dotTicks;
  station.dashTicks = timing.dashTicks;
  station.letterGapTicks = timing.letterGapTicks;
  station.elementGapTicks = timing.elementGapTicks;
}

// Ticks the keyer takes for "PARIS " with these limits: a mark of limit L
// takes L + 1 ticks, a gap of limit G takes G + 1, and every character one
// more tick for its removal from the queue.
static long ParisTicks(const KeyerTiming& t) {
  static const char* const paris[] = {".--.", ".-", ".-.", "..", "..."};
  long ticks = 0;
  for (const char* pattern : paris) {
    for (int i = 0; pattern[i] != 0; i++) {
      ticks += (pattern[i] == '.' ? t.dotTicks : t.dashTicks) + 1;
      ticks += (pattern[i + 1] != 0 ? t.elementGapTicks : t.letterGapTicks) + 1;
    }
    ticks += 1;
  }
  return ticks + t.letterGapTicks + 2;  // the space
}

double WordsPerMinute(const KeyerTiming& timing) {
  long ticks = ParisTicks(timing);
  return ticks > 0 ? 60.0 * TimerClock / (static_cast<double>(ticks) * TimerDivisor) : 0;
}

int TransmitWordsPerMinute() { return static_cast<int>(WordsPerMinute(TimingInForce()) + 0.5); }

int16_t SpeedForWordsPerMinute(int wpm) {
  int16_t best = 20;
  double bestError = 1e9;
  for (int16_t speed = 20; speed <= 140; speed = static_cast<int16_t>(speed + 2)) {
    double error = WordsPerMinute(TimingForSpeed(speed)) - wpm;
    if (error < 0) error = -error;
    if (error < bestError - 1e-9) {
      bestError = error;
      best = speed;
    }
  }
  return best;
}

// The words per minute last asked for over the network and the speed they
// came to: steps go on from what was asked, not from what the table could
// give, so that "+" from 44 still reaches 46 and 48 where the table has
// nothing nearer 46 than 44. Any other change of the speed leaves them
// behind (they no longer match what is in force).
static int askedWpm = 0;
static int16_t askedSpeed = 0;

static int NetworkWordsPerMinute() {
  bool asked = askedWpm != 0 && station.txSpeed == askedSpeed &&
               SameTiming(TimingInForce(), TimingForSpeed(station.txSpeed));
  return asked ? askedWpm : TransmitWordsPerMinute();
}

void SetTransmitWordsPerMinute(int wpm) {
  station.txSpeed = SpeedForWordsPerMinute(wpm);
  SetSpeedTiming();
  askedWpm = wpm;
  askedSpeed = station.txSpeed;
}

void StepTransmitWordsPerMinute(int step) {
  int wpm = NetworkWordsPerMinute() + step;
  if (wpm < 4) wpm = 4;
  if (wpm > 60) wpm = 60;
  // Never the other way: above 60 a step up keys no slower, below the
  // table's lowest a step down no faster.
  double now = WordsPerMinute(TimingInForce());
  double then = WordsPerMinute(TimingForSpeed(SpeedForWordsPerMinute(wpm)));
  if ((step > 0 && then < now) || (step < 0 && then > now)) return;
  SetTransmitWordsPerMinute(wpm);
}

bool StartSpeedInForce() {
  return station.txSpeed == StartTxSpeed && station.dotTicks == StartDotTicks && station.dashTicks == StartDashTicks &&
         station.elementGapTicks == StartElementGapTicks && station.letterGapTicks == StartLetterGapTicks;
}
