// The check of the tick's planner in verify mode: before a run of ticks
// the planner says only count, everything a tick can change is copied (the
// station record, the state subsystems watch outside it, the console's
// cells, window and cursor, the serial ports' control registers, the open
// popups); after each tick of the run it must be the same but for the
// counters, and at the end of the run the planner's counting must leave
// the counters as running the ticks did. Any difference ends the program
// with the tick and what changed.
//
// The copies are static: the check runs on the tick, which allocates
// nothing until it fails.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/audio_port.h"
#include "core/station_fields.h"
#include "core/station_state.h"
#include "core/watched_state.h"
#include "netkey/netkey.h"
#include "platform/platform.h"
#include "station/tick.h"
#include "tui/popup.h"

namespace {

// The counters a tick that only counts changes.
struct Counters {
  uint16_t chainCounter;
  int32_t rxTickCounter;
  unsigned long previousTimerCalls;
  int refreshCountdown;
};

Counters ReadCounters() {
  return {station.chainCounter, station.rxTickCounter, previousTimerCalls, refreshCountdown};
}

void WriteCounters(const Counters& c) {
  station.chainCounter = c.chainCounter;
  station.rxTickCounter = c.rxTickCounter;
  previousTimerCalls = c.previousTimerCalls;
  refreshCountdown = c.refreshCountdown;
}

constexpr size_t WatchedBytes = 16384;

alignas(StationState) unsigned char recordBefore[sizeof(StationState)];
alignas(StationState) unsigned char recordNow[sizeof(StationState)];
unsigned char watchedBefore[WatchedBytes];
Cell screenBefore[ScreenRows][ScreenColumns];
ConsoleState consoleBefore;
uint8_t controlBefore[5];
int portsBefore = 0;
int popupsBefore = 0;
uint64_t takenBefore = 0;
Counters countersBefore, countersRun;

[[noreturn]] void Fail(const std::string& what) { FatalError("tick check: " + what); }

[[noreturn]] void Changed(uint64_t tick, const std::string& what) {
  Fail("tick " + std::to_string(tick) + " was planned as only counting, yet it changed " + what);
}

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

uint8_t ControlRegister(int n) { return PortIn(static_cast<uint16_t>(SerialPortBase(n) + 4)); }

// The record as it is, with the counters as they were.
void CopyRecordWithoutCounters() {
  std::memcpy(recordNow, &station, sizeof station);
  constexpr size_t chain = offsetof(StationState, chainCounter), rx = offsetof(StationState, rxTickCounter);
  std::memcpy(recordNow + chain, recordBefore + chain, sizeof station.chainCounter);
  std::memcpy(recordNow + rx, recordBefore + rx, sizeof station.rxTickCounter);
}

void Snapshot() {
  takenBefore = NetKeyingCounters().taken;
  std::memcpy(recordBefore, &station, sizeof station);
  countersBefore = ReadCounters();
  size_t at = 0;
  for (int i = 0; i < WatchedBlockCount(); i++) {
    const WatchedBlock& block = WatchedBlockAt(i);
    if (at + block.size > WatchedBytes) Fail(std::string("no room to keep ") + block.name);
    std::memcpy(watchedBefore + at, block.data, block.size);
    at += block.size;
  }
  for (int row = 0; row < ScreenRows; row++)
    for (int column = 0; column < ScreenColumns; column++) screenBefore[row][column] = GetCell(column, row);
  consoleBefore = console;
  portsBefore = SerialPortCount();
  for (int n = 1; n <= portsBefore && n <= 4; n++) controlBefore[n] = ControlRegister(n);
  popupsBefore = PopupDepth();
}

bool CheckTick(uint64_t tick) {
  // A request the network thread put in the mailbox meanwhile is work the
  // planner could not have seen.
  if (NetKeyingCounters().taken != takenBefore) return false;
  CopyRecordWithoutCounters();
  if (std::memcmp(recordNow, recordBefore, sizeof station) != 0) {
    size_t at = 0;
    while (recordNow[at] == recordBefore[at]) at++;
    std::string field = StationFieldAt(at);
    if (field.empty()) field = "byte " + std::to_string(at);
    Changed(tick, "station." + field + " (its byte " + Hex(recordBefore[at]) + " became " + Hex(recordNow[at]) + ")");
  }
  size_t at = 0;
  for (int i = 0; i < WatchedBlockCount(); i++) {
    const WatchedBlock& block = WatchedBlockAt(i);
    if (std::memcmp(watchedBefore + at, block.data, block.size) != 0) Changed(tick, block.name);
    at += block.size;
  }
  for (int row = 0; row < ScreenRows; row++)
    for (int column = 0; column < ScreenColumns; column++) {
      Cell was = screenBefore[row][column], now = GetCell(column, row);
      if (now == was) continue;
      Changed(tick, "the console at column " + std::to_string(column + 1) + ", row " + std::to_string(row + 1) +
                        " (character " + Hex(was.ch) + " attribute " + Hex(was.attr) + " became " + Hex(now.ch) +
                        " attribute " + Hex(now.attr) + ")");
    }
  const ConsoleState& c = console;
  const ConsoleState& b = consoleBefore;
  if (c.windowLeft != b.windowLeft || c.windowTop != b.windowTop || c.windowRight != b.windowRight ||
      c.windowBottom != b.windowBottom)
    Changed(tick, "the console's window");
  if (c.cursorColumn != b.cursorColumn || c.cursorRow != b.cursorRow) Changed(tick, "the console's cursor");
  if (c.textAttr != b.textAttr) Changed(tick, "the console's attribute");
  for (int n = 1; n <= portsBefore && n <= 4; n++) {
    uint8_t now = ControlRegister(n);
    if (now != controlBefore[n])
      Changed(tick, "COM" + std::to_string(n) + "'s control register (" + Hex(controlBefore[n]) + " became " +
                        Hex(now) + ")");
  }
  if (PopupDepth() != popupsBefore) Changed(tick, "the popups open");
  return true;
}

void BeforeCounting() {
  countersRun = ReadCounters();
  WriteCounters(countersBefore);
}

void AfterCounting(uint64_t count) {
  Counters counted = ReadCounters();
  auto differ = [&](const char* name, long long planned, long long run) {
    if (planned == run) return;
    Fail("counting " + std::to_string(count) + " ticks to tick " + std::to_string(TickNumber()) + " gave " + name +
         " " + std::to_string(planned) + " where running them gave " + std::to_string(run));
  };
  differ("station.chainCounter", counted.chainCounter, countersRun.chainCounter);
  differ("station.rxTickCounter", counted.rxTickCounter, countersRun.rxTickCounter);
  differ("previousTimerCalls", static_cast<long long>(counted.previousTimerCalls),
         static_cast<long long>(countersRun.previousTimerCalls));
  differ("refreshCountdown", counted.refreshCountdown, countersRun.refreshCountdown);
}

}  // namespace

const TickVerifier stationTickVerifier = {Snapshot, CheckTick, BeforeCounting, AfterCounting};
