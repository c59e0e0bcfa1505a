// The keyboard: terminal input decoded into key codes and queued (mouse
// reports go to the mouse driver), and the foreground's wait for a key,
// during which the tick runs and the terminal is kept up to date, resizes
// included.
//
// While the terminal is too small to show the screen, nothing the operator
// cannot see may act: what the station was sending stops, keys and mouse
// reports are dropped, the mouse buttons count as let go. Only the first Esc
// or Alt-X is kept, and read once the screen is back, so that what it opens
// is seen.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>

#include "platform/internal.h"
#include "platform/key_codes.h"
#include "platform/keys.h"

namespace platform {

static std::deque<uint8_t> keyQueue;
static std::atomic<bool> eventPosted{false};
static KeyDecoder decoder;
// When the last byte of a sequence still pending arrived; -1 when none is.
static int64_t pendingSince = -1;

// The keyboard is shut off while the terminal is too small; keptKey holds
// the Esc or Alt-X kept meanwhile (keptLength codes, 0 when none).
static bool keysShut = false;
static uint8_t keptKey[2];
static int keptLength = 0;

void ClearKeys() {
  keyQueue.clear();
  eventPosted.store(false);
  decoder = KeyDecoder();
  pendingSince = -1;
  keysShut = false;
  keptLength = 0;
}

int FirstEndingKey(const std::deque<uint8_t>& keys, uint8_t key[2]) {
  for (size_t i = 0; i < keys.size(); i++) {
    if (keys[i] == KeyExtended && i + 1 < keys.size()) {
      if (keys[++i] != KeyAltX) continue;
      key[0] = KeyExtended;
      key[1] = KeyAltX;
      return 2;
    }
    if (keys[i] == KeyEsc) {
      key[0] = KeyEsc;
      return 1;
    }
  }
  return 0;
}

// Drops keys, keeping the first Esc or Alt-X of all those dropped since the
// keyboard was shut.
static void DropKeys(std::deque<uint8_t>& keys) {
  if (keptLength == 0) keptLength = FirstEndingKey(keys, keptKey);
  keys.clear();
}

static void ShutKeysWhileTooSmall(std::vector<MouseReport>& mice) {
  if (TerminalTooSmall()) {
    if (!keysShut) {
      keysShut = true;
      keptLength = 0;
      MouseLetGo();
      StopStationKeying();
    }
    DropKeys(keyQueue);
    mice.clear();
  } else if (keysShut) {
    keysShut = false;
    keyQueue.insert(keyQueue.end(), keptKey, keptKey + keptLength);
    keptLength = 0;
  }
}

// Milliseconds until a pending sequence times out (0: now), -1 if none.
static int PendingTimeoutMilliseconds() {
  if (pendingSince < 0) return -1;
  int64_t left = decoder.PendingDelayMilliseconds() * 1000 - (MicrosecondsSinceStart() - pendingSince);
  return left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
}

void PollInput() {
  if (headless) return;
  std::vector<uint8_t> keys;
  std::vector<MouseReport> mice;
  uint8_t bytes[256];
  bool got = false;
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0 || !(input.revents & POLLIN)) break;
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) break;
    got = true;
    for (ssize_t i = 0; i < n; i++) decoder.Feed(bytes[i], keys, &mice);
  }
  if (!decoder.Pending()) {
    pendingSince = -1;
  } else if (got || pendingSince < 0) {
    // The wait for the rest of a sequence counts from its latest byte.
    pendingSince = MicrosecondsSinceStart();
  } else if (PendingTimeoutMilliseconds() == 0) {
    decoder.Flush(keys);
    pendingSince = -1;
  }
  keyQueue.insert(keyQueue.end(), keys.begin(), keys.end());
  ShutKeysWhileTooSmall(mice);
  for (const MouseReport& m : mice) MouseEvent(m.column, m.row, m.buttons);
}

}  // namespace platform

using namespace platform;

bool KeyPressed() {
  CheckPendingSignal();
  PollInput();
  return !keyQueue.empty();
}

void PostForegroundEvent() {
  eventPosted.store(true);
  WakeForeground();
}

// Waits for a key, or also for an event when events count.
static bool WaitForInput(bool events) {
  for (;;) {
    CheckPendingSignal();
    PollInput();
    if (events && eventPosted.exchange(false)) return true;
    if (!keyQueue.empty()) return false;
    if (headless) {
      std::fprintf(stderr, "tonekey: a key was read with none queued on the headless machine\n");
      std::abort();
    }
    TerminalFlush();
    int timeout = PendingTimeoutMilliseconds();
    pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {WakeReadFd(), POLLIN, 0}};
    UnlockStation();
    int ready = poll(waits, 2, timeout);
    LockStation();
    if (ready < 0 && errno != EINTR) FatalError("cannot wait for the keyboard");
    if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) FatalError("the terminal went away");
    DrainWake();
  }
}

void WaitForKey() { WaitForInput(false); }

bool WaitForKeyOrEvent() { return WaitForInput(true); }

static std::function<void()> keyReadHook;

void SetHeadlessKeyReadHook(std::function<void()> hook) { keyReadHook = std::move(hook); }

uint8_t ReadKey() {
  WaitForKey();
  if (headless && keyReadHook) keyReadHook();
  uint8_t key = keyQueue.front();
  keyQueue.pop_front();
  return key;
}

void PushKeys(const std::vector<uint8_t>& keys) { keyQueue.insert(keyQueue.end(), keys.begin(), keys.end()); }
