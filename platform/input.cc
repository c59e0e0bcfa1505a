// The keyboard: terminal input decoded into key codes and queued (mouse
// reports go to the mouse driver), and the foreground's wait for a key,
// during which the tick runs and the terminal is kept up to date, resizes
// included.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>

#include "platform/internal.h"
#include "platform/keys.h"

namespace platform {

void CheckPendingSignal();

static std::deque<uint8_t> keyQueue;
static std::atomic<bool> eventPosted{false};
static KeyDecoder decoder;
// When the last byte of a sequence still pending arrived; -1 when none is.
static int64_t pendingSince = -1;

void ClearKeys() {
  keyQueue.clear();
  eventPosted.store(false);
  decoder = KeyDecoder();
  pendingSince = -1;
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
  for (const MouseReport& m : mice) MouseEvent(m.column, m.row, m.buttons);
  keyQueue.insert(keyQueue.end(), keys.begin(), keys.end());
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
