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
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/audio_port.h"
#include "core/station_fields.h"
#include "core/station_state.h"
#include "core/watched_state.h"
#include "netkey/netkey.h"
#include "platform/platform.h"
#include "receiver/receiver.h"
#include "station/tick.h"
#include "tui/popup.h"

namespace {

// The counters a tick that only counts changes.
struct Counters {
  int32_t rxTickCounter;
  int refreshCountdown;
};

Counters ReadCounters() { return {stationReceiver.rxTickCounter, refreshCountdown}; }

void WriteCounters(const Counters& c) {
  stationReceiver.rxTickCounter = c.rxTickCounter;
  refreshCountdown = c.refreshCountdown;
}

constexpr size_t WatchedBytes = 16384;

alignas(StationState) unsigned char recordBefore[sizeof(StationState)];
unsigned char watchedBefore[WatchedBytes];
Cell screenBefore[ScreenRows][ScreenColumns];
ConsoleState consoleBefore;
uint8_t controlBefore[5];
int portsBefore = 0;
int popupsBefore = 0;
uint64_t postingsBefore = 0;
uint64_t blocksBefore = 0;  // AudioBlocksPosted, likewise
Counters countersBefore, countersRun;

// The copies and comparisons. They run on every tick in verify mode and
// read only what the lock keeps still; under a sanitizer they go word by
// word, out of its sight: its checks of a library comparison of the whole
// record on every tick would cost many times the tick.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
__attribute__((no_sanitize("thread", "address", "undefined"))) bool SameBytes(const void* a, const void* b, size_t n) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t u, v;
    __builtin_memcpy(&u, x + i, 8);
    __builtin_memcpy(&v, y + i, 8);
    if (u != v) return false;
  }
  for (; i < n; i++)
    if (x[i] != y[i]) return false;
  return true;
}

__attribute__((no_sanitize("thread", "address", "undefined"))) void CopyBytes(void* to, const void* from, size_t n) {
  unsigned char* x = static_cast<unsigned char*>(to);
  const unsigned char* y = static_cast<const unsigned char*>(from);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t u;
    __builtin_memcpy(&u, y + i, 8);
    __builtin_memcpy(x + i, &u, 8);
  }
  for (; i < n; i++) x[i] = y[i];
}
#else
bool SameBytes(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }
void CopyBytes(void* to, const void* from, size_t n) { std::memcpy(to, from, n); }
#endif

[[noreturn]] void Fail(const std::string& what) { FatalError("tick check: " + what); }

[[noreturn]] void Changed(uint64_t tick, const std::string& what) {
  Fail("tick " + std::to_string(tick) + " was planned as only counting, yet it changed " + what);
}

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

uint8_t ControlRegister(int n) { return SerialControlLines(n); }

// The first byte of the record (it holds no counter) that differs from
// the copy; sizeof station when none does.
size_t FirstRecordChange() {
  const unsigned char* now = reinterpret_cast<const unsigned char*>(&station);
  if (SameBytes(now, recordBefore, sizeof station)) return sizeof station;
  for (size_t at = 0;; at++)
    if (now[at] != recordBefore[at]) return at;
}

// What the network thread has given the tick: read before the planner is
// asked, so that a request it could not have seen shows.
void BeforePlanning() {
  postingsBefore = NetPostings();
  blocksBefore = AudioBlocksPosted();
}

void Snapshot() {
  CopyBytes(recordBefore, &station, sizeof station);
  countersBefore = ReadCounters();
  size_t at = 0;
  for (int i = 0; i < WatchedBlockCount(); i++) {
    const WatchedBlock& block = WatchedBlockAt(i);
    if (at + block.size > WatchedBytes) Fail(std::string("no room to keep ") + block.name);
    CopyBytes(watchedBefore + at, block.data, block.size);
    at += block.size;
  }
  CopyBytes(screenBefore, ScreenCells(), sizeof screenBefore);
  consoleBefore = console;
  portsBefore = SerialPortCount();
  for (int n = 1; n <= portsBefore && n <= 4; n++) controlBefore[n] = ControlRegister(n);
  popupsBefore = PopupDepth();
}

bool CheckTick(uint64_t tick) {
  // A request the network thread put in the mailbox meanwhile is work the
  // planner could not have seen.
  if (NetPostings() != postingsBefore) return false;
  // So is audio the capture thread handed an audio port's decoder.
  if (AudioBlocksPosted() != blocksBefore) return false;
  if (size_t at = FirstRecordChange(); at < sizeof station) {
    std::string field = StationFieldAt(at);
    if (field.empty()) field = "byte " + std::to_string(at);
    unsigned now = reinterpret_cast<const unsigned char*>(&station)[at];
    Changed(tick, "station." + field + " (its byte " + Hex(recordBefore[at]) + " became " + Hex(now) + ")");
  }
  size_t at = 0;
  for (int i = 0; i < WatchedBlockCount(); i++) {
    const WatchedBlock& block = WatchedBlockAt(i);
    if (!SameBytes(watchedBefore + at, block.data, block.size)) Changed(tick, block.name);
    at += block.size;
  }
  if (!SameBytes(screenBefore, ScreenCells(), sizeof screenBefore))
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
  differ("the receiver's rxTickCounter", counted.rxTickCounter, countersRun.rxTickCounter);
  differ("refreshCountdown", counted.refreshCountdown, countersRun.refreshCountdown);
}

}  // namespace

const TickVerifier stationTickVerifier = {BeforePlanning, Snapshot, CheckTick, BeforeCounting, AfterCounting};
